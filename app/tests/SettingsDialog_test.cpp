// The document settings dialog over a loaded component, without a display.

#include "app/SettingsDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "component/PDFDocument.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

// Converts UTF-8 literals, so accented and Greek text compare as the same QString the dialog
// produces.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Each test starts from a fresh three-page document with an info dictionary and viewer
// preferences, written to a temporary folder and loaded into `doc_`.
class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::PdfBuilder builder = testing::MinimalDocument(3, "S");
        // The title's octal escape is expected below to read as "Café". The creation date,
        // 2020-01-02 03:04:05, is expected back as "2/1/2020" run straight into "3:4:5".
        builder.SetInfo(builder.Add("<< /Title (Caf\\351) /Author (Ana) /CreationDate (D:20200102030405Z) >>"));
        const int32_t prefs = builder.Add("<< /CenterWindow true /HideToolbar false >>");
        // The catalog of MinimalDocument is object 1.
        builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences " + std::to_string(prefs) + " 0 R >>");
        input_ = dir_.Write("in.pdf", builder.Write());
        // An assertion in SetUp ends the test there when the document fails to load.
        ASSERT_TRUE(doc_.LoadFromFile(input_, ""));
    }

    template <class Widget>
    Widget* Find(QWidget& dialog, const char* name) {
        // Children are found by object name, so these tests depend on the dialog giving its
        // widgets exactly these names.
        auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
        // A missing child is reported with its name, but the null pointer is still returned to the
        // caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Saves the component and loads the result into `reread`.
    void SaveAndReload(component::TqzPDFDocument& reread, const std::string& password = "") {
        const fs::path out = dir_.File("out.pdf");
        doc_.SaveToFile(out, false, false);
        ASSERT_TRUE(reread.LoadFromFile(out, password));
    }

    testing::TempDir dir_;
    fs::path input_;
    component::TqzPDFDocument doc_;
};

TEST_F(SettingsDialogTest, FieldsShowTheDocumentsValues) {
    TqzPDFSettingsDlg dialog;
    dialog.SetPDFDoc(&doc_);
    EXPECT_EQ(dialog.windowTitle(), Q("Document Settings and Preferences"));
    EXPECT_EQ(dialog.PDFDoc(), &doc_);
    EXPECT_EQ(Find<QLineEdit>(dialog, "title")->text(), Q("Café"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "author")->text(), Q("Ana"));
    EXPECT_EQ(Find<QLineEdit>(dialog, "subject")->text(), QString());
    EXPECT_EQ(Find<QLineEdit>(dialog, "producer")->text(), Q("Veltrano Folhex 5.0.0.625"));
    EXPECT_TRUE(Find<QLineEdit>(dialog, "producer")->isReadOnly());
    EXPECT_EQ(Find<QLineEdit>(dialog, "creationDate")->text(), Q("2/1/20203:4:5"));
    EXPECT_EQ(Find<QLabel>(dialog, "pageCount")->text(), Q("3"));
    EXPECT_TRUE(Find<QCheckBox>(dialog, "centerWindow")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "hideToolbar")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(dialog, "encryptionEnabled")->isChecked());
    EXPECT_TRUE(Find<QWidget>(dialog, "securityTab")->isEnabled());
}

TEST_F(SettingsDialogTest, OkWritesWhatChanged) {
    {
        TqzPDFSettingsDlg dialog;
        dialog.SetPDFDoc(&doc_);
        Find<QLineEdit>(dialog, "title")->setText(Q("Ωmega & <Co>"));
        Find<QLineEdit>(dialog, "keywords")->setText(Q("one, two"));
        Find<QCheckBox>(dialog, "centerWindow")->setChecked(false);
        Find<QCheckBox>(dialog, "fitWindow")->setChecked(true);
        Find<QCheckBox>(dialog, "encryptionEnabled")->setChecked(true);
        Find<QLineEdit>(dialog, "userPassword")->setText(Q("u"));
        Find<QLineEdit>(dialog, "ownerPassword")->setText(Q("o"));
        // Index 1 of the level list is expected below to mean 128-bit encryption.
        Find<QComboBox>(dialog, "encryptionLevel")->setCurrentIndex(1);
        Find<QCheckBox>(dialog, "allowPrint")->setChecked(true);
        Find<QCheckBox>(dialog, "openAfterSave")->setChecked(false);
        // The blank entry between the commas is dropped, which leaves two recipients.
        Find<QLineEdit>(dialog, "emailTo")->setText(Q("a@x.org, , b@y.org"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(doc_.GetEncryption().Enabled());
    EXPECT_EQ(doc_.GetEncryption().UserPassword(), "u");
    EXPECT_EQ(doc_.GetEncryption().Level(), filters::published::TqzPDFEncryptionLevel::el128bit);
    EXPECT_TRUE(doc_.GetEncryption().UserPermissions().Contains(filters::TqzUserPermissionsType::AllowPrint));
    EXPECT_EQ(doc_.GetEMailInfo().RecipientList, (std::vector<std::string>{"a@x.org", "b@y.org"}));

    component::TqzPDFDocument reread;
    // The user password "u" set above is required to open the now encrypted copy.
    SaveAndReload(reread, "u");
    component::TqzPDFInfo* info = reread.GetDocInfo();
    EXPECT_EQ(info->GetTitle(), "Ωmega & <Co>");
    EXPECT_EQ(info->GetKeywords(), "one, two");
    // Fields left alone keep their entries as they were.
    EXPECT_EQ(info->GetAuthor(), "Ana");
    EXPECT_EQ(info->GetCreationDate(), "2/1/20203:4:5");
    EXPECT_FALSE(reread.GetViewerPreferences()->GetCenterWindow());
    EXPECT_TRUE(reread.GetViewerPreferences()->GetFitWindow());
    EXPECT_TRUE(reread.GetIsEncrypted());
}

TEST_F(SettingsDialogTest, CancelChangesNothing) {
    {
        TqzPDFSettingsDlg dialog;
        dialog.SetPDFDoc(&doc_);
        Find<QLineEdit>(dialog, "title")->setText(Q("Changed"));
        // Edits to the date, the preferences, encryption and the e-mail host must all be discarded
        // by reject.
        Find<QLineEdit>(dialog, "creationDate")->setText(Q("D:19990101000000Z"));
        Find<QCheckBox>(dialog, "centerWindow")->setChecked(false);
        Find<QCheckBox>(dialog, "encryptionEnabled")->setChecked(true);
        Find<QCheckBox>(dialog, "openAfterSave")->setChecked(true);
        Find<QLineEdit>(dialog, "emailHost")->setText(Q("smtp.example.org"));
        dialog.reject();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(doc_.GetEncryption().Enabled());
    EXPECT_FALSE(doc_.GetOpenAfterSave());
    EXPECT_EQ(doc_.GetEMailInfo().Host, "");
    component::TqzPDFDocument reread;
    SaveAndReload(reread);
    EXPECT_EQ(reread.GetDocInfo()->GetTitle(), "Café");
    EXPECT_EQ(reread.GetDocInfo()->GetCreationDate(), "2/1/20203:4:5");
    EXPECT_TRUE(reread.GetViewerPreferences()->GetCenterWindow());
    EXPECT_FALSE(reread.GetIsEncrypted());
}

// Answers the dialog once it is shown (it may be asked for from another
// thread, so it is looked for until it is there): sets the title and
// presses OK, or presses Cancel.
void AnswerDialog(bool ok, const QString& title) {
    // The timer is polled every 5 ms because the dialog only appears once the caller enters its
    // modal loop. The timer stops and deletes itself the first time it finds the dialog.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ok, title] {
        // This yields null until a settings dialog is the active modal widget, and any other modal
        // widget is skipped.
        auto* dialog = qobject_cast<TqzPDFSettingsDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        timer->stop();
        timer->deleteLater();
        dialog->findChild<QLineEdit*>(QStringLiteral("title"))->setText(title);
        if (ok) {
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    timer->start();
}

TEST_F(SettingsDialogTest, ASaveShowsTheRegisteredDialog) {
    QtSettingsDialog seam;
    // Registering the Qt dialog is what makes the document's setup step show a real dialog.
    component::SetDefaultSettingsDialog(&seam);
    doc_.SetShowSetupDialog(true);

    // The first answer cancels a direct InvokeSetupDialog call. The second cancels the dialog that
    // SaveToFile shows, and that cancel must stop the file from being written.
    AnswerDialog(false, Q("Cancelled"));
    EXPECT_EQ(doc_.InvokeSetupDialog(), component::kModalResultCancel);
    const fs::path out = dir_.File("shown.pdf");
    AnswerDialog(false, Q("Cancelled"));
    doc_.SaveToFile(out, false, false);
    EXPECT_FALSE(fs::exists(out));

    // Answering OK lets the save go ahead with the title typed into the dialog.
    AnswerDialog(true, Q("Shown"));
    doc_.SaveToFile(out, false, false);
    // The registration is cleared before `seam` is destroyed at the end of the test.
    component::SetDefaultSettingsDialog(nullptr);
    component::TqzPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromFile(out, ""));
    EXPECT_EQ(reread.GetDocInfo()->GetTitle(), "Shown");
}

TEST_F(SettingsDialogTest, ADialogAskedForOffTheWindowThreadRunsOnIt) {
    QtSettingsDialog seam;
    std::atomic<int32_t> result{0};
    QEventLoop loop;
    AnswerDialog(true, Q("From a worker"));
    std::thread worker([&] {
        // ShowModal is called from the worker. The dialog itself is answered by the timer, which
        // only fires while the main thread runs `loop`.
        result = seam.ShowModal(doc_);
        // The quit is queued so that it runs on the loop's own thread after ShowModal has
        // returned.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker is joined only after the loop ends, which is when its result has already been
    // stored.
    worker.join();
    EXPECT_EQ(result.load(), component::kModalResultOK);
    component::TqzPDFDocument reread;
    SaveAndReload(reread);
    EXPECT_EQ(reread.GetDocInfo()->GetTitle(), "From a worker");
}

}  // namespace
}  // namespace qz::app
