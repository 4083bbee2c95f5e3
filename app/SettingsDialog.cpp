/*
 * Builds the settings dialog from tables of fields, each giving an object name, a label and the
 * component member it shows, so that building, filling and writing all walk the same tables.
 * ShowSettings fills the widgets from the component and records what each one showed.
 * WriteSettings, run only by OK, writes some fields only when they differ from that record and
 * others every time. ShowModal runs the dialog on the application's thread, passing the call there
 * from any other thread and waiting for the answer.
 */
#include "app/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "component/ComponentExceptions.h"
#include "component/CustomPDFDocument.h"

namespace qz::app {

namespace {

using component::TqzPDFInfo;
using component::TqzPDFViewerPreferences;
using Level = filters::published::TqzPDFEncryptionLevel;
using filters::TqzUserPermissions;
using filters::TqzUserPermissionsType;

// The length is passed, so no terminating null is needed and a null inside the text is kept.
QString ToQt(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }

// The information texts: field name, label, getter, setter (none: shown only).
struct InfoText {
    const char* name;
    const char* label;
    // Read as (info->*get)(); every entry has one.
    std::string (TqzPDFInfo::*get)() const;
    // Null for a field that is only shown: BuildDocumentTab makes its edit read-only and
    // WriteSettings never writes it. In kInfoTexts only the producer is such a field.
    void (TqzPDFInfo::*set)(std::string_view);
};
// The table order is the row order on the Document tab; each name is also the edit's object name
// and its key in FTexts.
constexpr std::array<InfoText, 8> kInfoTexts{{
    {"title", "Title", &TqzPDFInfo::GetTitle, &TqzPDFInfo::SetTitle},
    {"author", "Author", &TqzPDFInfo::GetAuthor, &TqzPDFInfo::SetAuthor},
    {"subject", "Subject", &TqzPDFInfo::GetSubject, &TqzPDFInfo::SetSubject},
    {"keywords", "Keywords", &TqzPDFInfo::GetKeywords, &TqzPDFInfo::SetKeywords},
    {"creator", "Creator", &TqzPDFInfo::GetCreator, &TqzPDFInfo::SetCreator},
    {"producer", "Producer", &TqzPDFInfo::GetProducer, nullptr},
    {"creationDate", "Created", &TqzPDFInfo::GetCreationDate, &TqzPDFInfo::SetCreationDate},
    {"modDate", "Modified", &TqzPDFInfo::GetModDate, &TqzPDFInfo::SetModDate},
}};

// A viewer preference shown as a check box: object name, label, and the getter and setter of that
// one flag.
struct ViewerBox {
    const char* name;
    const char* label;
    bool (TqzPDFViewerPreferences::*get)() const;
    void (TqzPDFViewerPreferences::*set)(bool);
};
// Each entry becomes a box on the Viewer tab, in this order, keyed in FBoxes by its name.
constexpr std::array<ViewerBox, 6> kViewerBoxes{{
    {"centerWindow", "Center the window on the screen", &TqzPDFViewerPreferences::GetCenterWindow,
     &TqzPDFViewerPreferences::SetCenterWindow},
    {"displayDocTitle", "Show the document title in the title bar", &TqzPDFViewerPreferences::GetDisplayDocTitle,
     &TqzPDFViewerPreferences::SetDisplayDocTitle},
    {"fitWindow", "Fit the window to the first page", &TqzPDFViewerPreferences::GetFitWindow,
     &TqzPDFViewerPreferences::SetFitWindow},
    {"hideMenubar", "Hide the menu bar", &TqzPDFViewerPreferences::GetHideMenubar,
     &TqzPDFViewerPreferences::SetHideMenubar},
    {"hideToolbar", "Hide the tool bars", &TqzPDFViewerPreferences::GetHideToolbar,
     &TqzPDFViewerPreferences::SetHideToolbar},
    {"hideWindowUI", "Hide the window controls", &TqzPDFViewerPreferences::GetHideWindowUI,
     &TqzPDFViewerPreferences::SetHideWindowUI},
}};

// A user permission shown as a check box: object name, label and the member of the permission set
// it stands for, tested with Contains and set with Include or Exclude.
struct PermissionBox {
    const char* name;
    const char* label;
    TqzUserPermissionsType member;
};
// Laid out two to a row on the Security tab in this order: entries 0 and 1 in row 0, entries 2 and
// 3 in row 1, and so on.
constexpr std::array<PermissionBox, 8> kPermissionBoxes{{
    {"allowPrint", "Print", TqzUserPermissionsType::AllowPrint},
    {"allowHighResPrint", "Print in high quality", TqzUserPermissionsType::AllowHighResPrint},
    {"allowModify", "Change the document", TqzUserPermissionsType::AllowModify},
    {"allowCopy", "Copy text and images", TqzUserPermissionsType::AllowCopy},
    {"allowAnnotation", "Add comments", TqzUserPermissionsType::AllowAnnotation},
    {"allowFormFill", "Fill in forms", TqzUserPermissionsType::AllowFormFill},
    {"allowAccessibility", "Extract for accessibility", TqzUserPermissionsType::AllowAccessibility},
    {"allowDocAssembly", "Assemble the document", TqzUserPermissionsType::AllowDocAssembly},
}};

// The e-mail texts: field name, label, the member of the e-mail settings.
struct MailText {
    const char* name;
    const char* label;
    // A pointer to a string member, read and written as mail.*member.
    std::string component::TqzEMailInfo::*member;
};
// Each entry becomes a line edit on the Saving tab, ahead of the port; only the password's edit
// hides what is typed.
constexpr std::array<MailText, 7> kMailTexts{{
    {"emailHost", "Mail server", &component::TqzEMailInfo::Host},
    {"emailUser", "User", &component::TqzEMailInfo::UserID},
    {"emailPassword", "Password", &component::TqzEMailInfo::Password},
    {"emailFrom", "From address", &component::TqzEMailInfo::FromAddress},
    {"emailFromName", "From name", &component::TqzEMailInfo::FromName},
    {"emailReplyTo", "Reply to", &component::TqzEMailInfo::ReplyTo},
    {"emailSubject", "Subject", &component::TqzEMailInfo::Subject},
}};
// An address list of the e-mail settings, edited as a single line of comma-separated addresses.
struct MailList {
    const char* name;
    const char* label;
    std::vector<std::string> component::TqzEMailInfo::*member;
};
// Shown after the port on the Saving tab.
constexpr std::array<MailList, 3> kMailLists{{
    {"emailTo", "To", &component::TqzEMailInfo::RecipientList},
    {"emailCc", "Cc", &component::TqzEMailInfo::CCList},
    {"emailBcc", "Bcc", &component::TqzEMailInfo::BCCList},
}};

// For example {"a@x", "b@y"} shows as "a@x, b@y"; an empty list shows as an empty text.
QString JoinAddresses(const std::vector<std::string>& list) {
    QStringList parts;
    for (const std::string& item : list) parts << ToQt(item);
    return parts.join(QStringLiteral(", "));
}

// The reverse of JoinAddresses: it splits on commas, trims each part and drops empty parts, so "
// a@x, ,b@y," gives two addresses and an empty text gives none.
std::vector<std::string> SplitAddresses(const QString& text) {
    std::vector<std::string> list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        if (const QString item = part.trimmed(); !item.isEmpty()) list.push_back(FromQt(item));
    }
    return list;
}

}  // namespace

// Holds no component until SetPDFDoc is called.
TqzBaseDlg::TqzBaseDlg(QWidget* owner) : QDialog(owner) {}

// The four tabs are built in this order, then OK and Cancel. OK reaches the overridden accept, so
// changes are written before the dialog closes. The fields stay empty until SetPDFDoc fills them.
TqzPDFSettingsDlg::TqzPDFSettingsDlg(QWidget* owner) : TqzBaseDlg(owner) {
    setWindowTitle(texts::kSettingsCaption);
    setObjectName(QStringLiteral("TqzPDFSettingsDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    BuildDocumentTab(*tabs);
    BuildViewerTab(*tabs);
    BuildSecurityTab(*tabs);
    BuildSaveTab(*tabs);
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TqzPDFSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TqzPDFSettingsDlg::reject);
    layout->addWidget(buttons);
}

// Each information field gets an edit keyed by its name; the page count is a label, as it is only
// ever shown.
void TqzPDFSettingsDlg::BuildDocumentTab(QTabWidget& tabs) {
    auto* page = new QWidget(&tabs);
    auto* form = new QFormLayout(page);
    for (const InfoText& text : kInfoTexts) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(text.name));
        edit->setReadOnly(text.set == nullptr);
        FTexts[text.name] = edit;
        form->addRow(QString::fromLatin1(text.label), edit);
    }
    FPageCount = new QLabel(page);
    FPageCount->setObjectName(QStringLiteral("pageCount"));
    form->addRow(QStringLiteral("Pages"), FPageCount);
    tabs.addTab(page, QStringLiteral("Document"));
}

void TqzPDFSettingsDlg::BuildViewerTab(QTabWidget& tabs) {
    auto* page = new QWidget(&tabs);
    page->setObjectName(QStringLiteral("viewerTab"));
    auto* column = new QVBoxLayout(page);
    for (const ViewerBox& box : kViewerBoxes) {
        auto* check = new QCheckBox(QString::fromLatin1(box.label), page);
        check->setObjectName(QString::fromLatin1(box.name));
        FBoxes[box.name] = check;
        column->addWidget(check);
    }
    column->addStretch();
    tabs.addTab(page, QStringLiteral("Viewer"));
}

void TqzPDFSettingsDlg::BuildSecurityTab(QTabWidget& tabs) {
    // The tab is kept in FSecurity so that ShowSettings can disable it as a whole and
    // WriteSettings can tell from it whether to write the encryption.
    FSecurity = new QWidget(&tabs);
    FSecurity->setObjectName(QStringLiteral("securityTab"));
    auto* form = new QFormLayout(FSecurity);
    auto* enabled = new QCheckBox(QStringLiteral("Encrypt the saved document"), FSecurity);
    enabled->setObjectName(QStringLiteral("encryptionEnabled"));
    FBoxes["encryptionEnabled"] = enabled;
    form->addRow(enabled);
    // The two passwords are keyed userPassword and ownerPassword; comparing the name picks the
    // label for each.
    for (const char* name : {"userPassword", "ownerPassword"}) {
        auto* edit = new QLineEdit(FSecurity);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        FTexts[name] = edit;
        form->addRow(QString::fromLatin1(name == std::string("userPassword") ? "Open password" : "Owner password"),
                     edit);
    }
    FLevel = new QComboBox(FSecurity);
    FLevel->setObjectName(QStringLiteral("encryptionLevel"));
    // In the order of the levels.
    FLevel->addItems({QStringLiteral("40-bit RC4"), QStringLiteral("128-bit RC4"), QStringLiteral("128-bit AES")});
    form->addRow(QStringLiteral("Encryption"), FLevel);
    auto* grid = new QGridLayout;
    int index = 0;
    for (const PermissionBox& permission : kPermissionBoxes) {
        auto* check = new QCheckBox(QString::fromLatin1(permission.label), FSecurity);
        check->setObjectName(QString::fromLatin1(permission.name));
        FBoxes[permission.name] = check;
        // index / 2 gives the row and index % 2 the column: the fifth entry, index 4, lands in row
        // 2, column 0.
        grid->addWidget(check, index / 2, index % 2);
        ++index;
    }
    form->addRow(QStringLiteral("Allow"), grid);
    tabs.addTab(FSecurity, QStringLiteral("Security"));
}

// The save tab: the two after-save boxes, the e-mail texts, the port and the three address lists,
// each keyed by its object name.
void TqzPDFSettingsDlg::BuildSaveTab(QTabWidget& tabs) {
    auto* page = new QWidget(&tabs);
    auto* form = new QFormLayout(page);
    for (const auto& [name, label] : {std::pair{"openAfterSave", "Open the document after saving"},
                                      std::pair{"emailAfterSave", "Send the document by e-mail after saving"}}) {
        auto* check = new QCheckBox(QString::fromLatin1(label), page);
        check->setObjectName(QString::fromLatin1(name));
        FBoxes[name] = check;
        form->addRow(check);
    }
    for (const MailText& text : kMailTexts) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(text.name));
        // The password edit is found by comparing member pointers, not names.
        if (text.member == &component::TqzEMailInfo::Password) edit->setEchoMode(QLineEdit::Password);
        FTexts[text.name] = edit;
        form->addRow(QString::fromLatin1(text.label), edit);
    }
    FPort = new QSpinBox(page);
    FPort->setObjectName(QStringLiteral("emailPort"));
    // A stored port outside 1 to 65535 is clamped by the spin box when shown.
    FPort->setRange(1, 65535);
    form->addRow(QStringLiteral("Port"), FPort);
    for (const MailList& list : kMailLists) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(list.name));
        edit->setPlaceholderText(QStringLiteral("addresses separated by commas"));
        FTexts[list.name] = edit;
        form->addRow(QString::fromLatin1(list.label), edit);
    }
    tabs.addTab(page, QStringLiteral("Saving"));
}

// The fields are filled here, so SetPDFDoc must come before exec.
void TqzPDFSettingsDlg::SetPDFDoc(component::TqzCustomPDFDocument* document) {
    TqzBaseDlg::SetPDFDoc(document);
    ShowSettings();
}

void TqzPDFSettingsDlg::ShowSettings() {
    // With no component every field stays as it was built.
    if (FPDFDoc == nullptr) return;
    component::TqzCustomPDFDocument& doc = *FPDFDoc;

    TqzPDFInfo* info = doc.GetDocInfo();
    for (const InfoText& text : kInfoTexts) {
        // Without document information every information field is empty and disabled;
        // WriteSettings asks GetDocInfo again and then skips them.
        FTexts[text.name]->setText(info != nullptr ? ToQt((info->*text.get)()) : QString());
        FTexts[text.name]->setEnabled(info != nullptr);
    }
    FPageCount->setText(QString::number(doc.GetPageCount()));

    TqzPDFViewerPreferences* prefs = nullptr;
    // GetViewerPreferences may throw ENoDocumentError; it is caught so that the rest of the dialog
    // still fills.
    try {
        prefs = doc.GetViewerPreferences();
    } catch (const component::ENoDocumentError&) {
        // Nothing to show: the boxes stay unticked and disabled.
    }
    for (const ViewerBox& box : kViewerBoxes) {
        FBoxes[box.name]->setChecked(prefs != nullptr && (prefs->*box.get)());
        FBoxes[box.name]->setEnabled(prefs != nullptr);
    }

    // Only the owner of a protected document may change its protection.
    const component::TqzPDFEncryptionSettings& encryption = doc.GetEncryption();
    // A disabled tab still shows the stored settings, but WriteSettings leaves them as they are.
    FSecurity->setEnabled(doc.GetIsOwner() || !doc.GetIsEncrypted());
    FBoxes["encryptionEnabled"]->setChecked(encryption.Enabled());
    FTexts["userPassword"]->setText(ToQt(encryption.UserPassword()));
    FTexts["ownerPassword"]->setText(ToQt(encryption.OwnerPassword()));
    // The level's enum value is used as the combo index, matching the order of the items added in
    // BuildSecurityTab.
    FLevel->setCurrentIndex(static_cast<int>(encryption.Level()));
    for (const PermissionBox& permission : kPermissionBoxes) {
        FBoxes[permission.name]->setChecked(encryption.UserPermissions().Contains(permission.member));
    }

    FBoxes["openAfterSave"]->setChecked(doc.GetOpenAfterSave());
    FBoxes["emailAfterSave"]->setChecked(doc.GetEMailAfterSave());
    const component::TqzEMailInfo& mail = doc.GetEMailInfo();
    for (const MailText& text : kMailTexts) FTexts[text.name]->setText(ToQt(mail.*text.member));
    for (const MailList& list : kMailLists) FTexts[list.name]->setText(JoinAddresses(mail.*list.member));
    FPort->setValue(mail.Port);

    // Taken after all filling: WriteSettings compares against these values to find what the user
    // changed.
    for (const auto& [name, edit] : FTexts) FShownTexts[name] = edit->text();
    for (const auto& [name, box] : FBoxes) FShownBoxes[name] = box->isChecked();
    FShownLevel = FLevel->currentIndex();
}

void TqzPDFSettingsDlg::WriteSettings() {
    if (FPDFDoc == nullptr) return;
    component::TqzCustomPDFDocument& doc = *FPDFDoc;
    // Every name passed must be one the Build methods registered, since operator[] looks it up in
    // both maps.
    const auto textChanged = [this](const std::string& name) { return FTexts[name]->text() != FShownTexts[name]; };
    const auto boxChanged = [this](const std::string& name) { return FBoxes[name]->isChecked() != FShownBoxes[name]; };

    // Written only where the component has information, and only for settable fields whose text
    // changed.
    if (TqzPDFInfo* info = doc.GetDocInfo()) {
        for (const InfoText& text : kInfoTexts) {
            if (text.set != nullptr && textChanged(text.name)) (info->*text.set)(FromQt(FTexts[text.name]->text()));
        }
    }
    // Preferences are asked for only when a box changed; boxes disabled because
    // GetViewerPreferences threw cannot change, so it is not asked again.
    bool viewerChanged = false;
    for (const ViewerBox& box : kViewerBoxes) viewerChanged = viewerChanged || boxChanged(box.name);
    if (viewerChanged) {
        TqzPDFViewerPreferences* prefs = doc.GetViewerPreferences();
        for (const ViewerBox& box : kViewerBoxes) {
            if (boxChanged(box.name)) (prefs->*box.set)(FBoxes[box.name]->isChecked());
        }
    }

    // When the tab is enabled the flag and both passwords are written even if unchanged, and the
    // level only if its index changed.
    if (FSecurity->isEnabled()) {
        component::TqzPDFEncryptionSettings& encryption = doc.GetEncryption();
        encryption.SetEnabled(FBoxes["encryptionEnabled"]->isChecked());
        encryption.SetUserPassword(FromQt(FTexts["userPassword"]->text()));
        encryption.SetOwnerPassword(FromQt(FTexts["ownerPassword"]->text()));
        if (FLevel->currentIndex() != FShownLevel) {
            // std::max maps the index -1, which a combo box gives with no current item, to the
            // first level.
            encryption.SetLevel(static_cast<Level>(std::max(0, FLevel->currentIndex())));
        }
        // Starting from the stored set keeps any permission that has no box, while each boxed one
        // follows its tick.
        TqzUserPermissions permissions = encryption.UserPermissions();
        for (const PermissionBox& permission : kPermissionBoxes) {
            if (FBoxes[permission.name]->isChecked()) {
                permissions.Include(permission.member);
            } else {
                permissions.Exclude(permission.member);
            }
        }
        encryption.SetUserPermissions(permissions);
    }

    // These, the e-mail texts and the port are written every time. The address lists are written
    // only when their text changed, so an unedited list keeps its exact entries rather than the
    // split of its joined form.
    doc.SetOpenAfterSave(FBoxes["openAfterSave"]->isChecked());
    doc.SetEMailAfterSave(FBoxes["emailAfterSave"]->isChecked());
    // A copy of the e-mail settings is edited and set back as a whole.
    component::TqzEMailInfo mail = doc.GetEMailInfo();
    for (const MailText& text : kMailTexts) mail.*text.member = FromQt(FTexts[text.name]->text());
    for (const MailList& list : kMailLists) {
        if (textChanged(list.name)) mail.*list.member = SplitAddresses(FTexts[list.name]->text());
    }
    mail.Port = FPort->value();
    doc.SetEMailInfo(mail);
}

// The settings are written before closing, so when exec returns Accepted the component already
// holds the changes; Cancel goes through reject and writes nothing.
void TqzPDFSettingsDlg::accept() {
    WriteSettings();
    TqzBaseDlg::accept();
}

// OK maps to kModalResultOK; anything else, including closing the window, maps to
// kModalResultCancel.
int32_t QtSettingsDialog::ShowModal(component::TqzCustomPDFDocument& component) {
    const auto run = [&component] {
        // A dialog with no parent, made and destroyed within each call.
        TqzPDFSettingsDlg dialog(nullptr);
        dialog.SetPDFDoc(&component);
        return dialog.exec() == QDialog::Accepted ? component::kModalResultOK : component::kModalResultCancel;
    };
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no window to show: as the headless dialog.
    if (application == nullptr) return component::kModalResultOK;
    // On the application's thread the dialog runs directly.
    if (QThread::currentThread() == application->thread()) return run();
    int32_t result = component::kModalResultCancel;
    // From any other thread the dialog runs on the application's thread while this call waits; the
    // captured references stay valid because the call blocks until it ends. The result starts as
    // cancel.
    QMetaObject::invokeMethod(application, [&result, &run] { result = run(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace qz::app
