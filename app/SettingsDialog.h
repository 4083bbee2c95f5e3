#pragma once
// The "Document Settings and Preferences" dialog a save shows when the
// component's ShowSetupDialog is set. TqzBaseDlg is the component's base
// form: a dialog that knows its component (borrowed). TqzPDFSettingsDlg
// shows the document information, page count and viewer preferences and
// the component's save settings (encryption, open after save, e-mail); OK
// writes what the user changed, Cancel nothing. QtSettingsDialog is the
// component's dialog seam over it, registered by the program at start-up.

#include <cstdint>
#include <map>
#include <string>

#include <QDialog>

#include "component/ComponentServices.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace qz::component {
class TqzCustomPDFDocument;
}  // namespace qz::component

namespace qz::app {

namespace texts {
inline const QString kSettingsCaption = QStringLiteral("Document Settings and Preferences");
}  // namespace texts

class TqzBaseDlg : public QDialog {
    Q_OBJECT
public:
    explicit TqzBaseDlg(QWidget* owner = nullptr);

    component::TqzCustomPDFDocument* PDFDoc() const { return FPDFDoc; }
    // Stores the reference; the component must outlive the dialog.
    virtual void SetPDFDoc(component::TqzCustomPDFDocument* document) { FPDFDoc = document; }

protected:
    component::TqzCustomPDFDocument* FPDFDoc = nullptr;
};

class TqzPDFSettingsDlg : public TqzBaseDlg {
    Q_OBJECT
public:
    explicit TqzPDFSettingsDlg(QWidget* owner = nullptr);

    // Stores the component and shows its settings.
    void SetPDFDoc(component::TqzCustomPDFDocument* document) override;
    // Writes the changed settings into the component, then closes with OK.
    void accept() override;

private:
    void BuildDocumentTab(QTabWidget& tabs);
    void BuildViewerTab(QTabWidget& tabs);
    void BuildSecurityTab(QTabWidget& tabs);
    void BuildSaveTab(QTabWidget& tabs);
    void ShowSettings();
    void WriteSettings();

    // Every field by object name, with what it showed when it was filled:
    // only fields the user changed are written, so a date shown in the
    // model's display form is never written back as a date.
    std::map<std::string, QLineEdit*> FTexts;
    std::map<std::string, QString> FShownTexts;
    std::map<std::string, QCheckBox*> FBoxes;
    std::map<std::string, bool> FShownBoxes;
    QLabel* FPageCount = nullptr;
    QWidget* FSecurity = nullptr;
    QComboBox* FLevel = nullptr;
    int FShownLevel = 0;
    QSpinBox* FPort = nullptr;
};

// Shows TqzPDFSettingsDlg modally for the component. Called from another
// thread (a merge running off the window's thread), it runs the dialog on
// the application's thread and waits for it.
class QtSettingsDialog final : public component::TqzSettingsDialog {
public:
    int32_t ShowModal(component::TqzCustomPDFDocument& component) override;
};

}  // namespace qz::app
