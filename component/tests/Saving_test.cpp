/*
 * Tests how the component saves: onto its own source file, with a write that fails half-way, to
 * places that cannot be created, with no document, and with a cancelled settings dialog. They also
 * check status events, linked-control messages, the opener, reloading after a save, saving to a
 * stream, and encryption that is kept or replaced. ThreeMarkedFiles supplies a_, b_ and c_ with 1,
 * 2 and 3 pages marked A, B and C. AnsweringDialog and RecordingOpener stand in for user
 * interaction, so the tests can check whether the dialog was asked and what the component tried to
 * open.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"
#include "core/PDBaseExceptions.h"
#include "document/PDBaseDoc.h"
#include "testing/Unprivileged.h"

namespace qz::component {
namespace {

using SavingTest = ThreeMarkedFiles;

class AnsweringDialog final : public TqzSettingsDialog {
public:
    explicit AnsweringDialog(int32_t answer) : answer_(answer) {}
    // Returns the answer fixed at construction and counts how often it is asked, so a test can
    // tell whether the save consulted it.
    int32_t ShowModal(TqzCustomPDFDocument&) override {
        ++shown;
        return answer_;
    }
    int shown = 0;

private:
    int32_t answer_;
};

class RecordingOpener final : public TqzDocumentOpener {
public:
    // Records the path instead of opening anything.
    void Open(const fs::path& file) override { opened.push_back(file); }
    std::vector<fs::path> opened;
};

// Both the first and the second save overwrite a file the component reads from. The expected page
// markers show that its data was read before the file was replaced, and the folder listing shows
// that no temporary file is left behind.
TEST_F(SavingTest, SaveOntoTheLoadedFileOrAMergeSourceReadsItFirst) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    {
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(b_, ""));
        component.SaveToFile(b_, false, false);
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(b_));
    EXPECT_EQ(PageMarkers(b_), Markers("B", 2));
    {
        TqzPDFDocument component;
        component.MergeDocs(Paths({a_, b_, c_}));
        component.SaveToFile(c_, false, false);
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(c_));
    EXPECT_EQ(PageMarkers(c_), Concat({Markers("A", 1), Markers("B", 2), Markers("C", 3)}));
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
}

// Runs in a child process whose files may not grow past `limit` bytes, so
// that the write of the merged file fails half-way; gives 0 when the old
// destination and the folder are as they were and the component still
// holds its document.
int SaveBeyondFileSizeLimit(const std::vector<std::string>& list, const fs::path& destination, rlim_t limit) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process, so the catch below is reached.
    std::signal(SIGXFSZ, SIG_IGN);
    TqzPDFDocument component;
    component.MergeDocs(list);
    const auto before = FolderEntries(destination.parent_path());
    // The limit is lowered only after merging and listing the folder, and it sets soft and hard
    // limits alike. The return codes 2 to 6 tell which check failed.
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) return 2;
    try {
        component.SaveToFile(destination, false, false);
        return 3;
    } catch (const std::exception&) {
    }
    if (platform::ReadFileBytes(destination) != "old merged file") return 4;
    if (FolderEntries(destination.parent_path()) != before) return 5;
    // 6 is the 1 + 2 + 3 pages of the three sources.
    if (!component.GetIsLoaded() || component.GetPageCount() != 6) return 6;
    return 0;
}

TEST_F(SavingTest, FailedSaveLeavesTheOldDestinationAndNoStrayFile) {
    const fs::path destination = dir_.Write("merged.pdf", "old merged file");
    // EXPECT_EXIT runs this in a child process, so the lowered limit cannot reach the rest of the
    // tests; _Exit hands the check's result straight back as the exit code.
    EXPECT_EXIT(std::_Exit(SaveBeyondFileSizeLimit(Paths({a_, b_, c_}), destination, 1500)),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(SavingTest, OutputThatCannotBeCreatedRaisesCouldNotCreateFile) {
    const fs::path aFile = dir_.Write("plain.txt", "x");
    fs::create_directory(dir_.File("folder"));
    // A folder that does not exist, a path below a plain file, an existing folder, and the test
    // folder with a trailing separator. Each one must raise the same error and leave the component
    // loaded.
    std::vector<fs::path> places = {dir_.File("missing") / "out.pdf", aFile / "out.pdf", dir_.File("folder"),
                                    dir_.Path() / ""};
    const auto before = FolderEntries(dir_.Path());
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(a_, ""));
    for (const fs::path& place : places) {
        try {
            component.SaveToFile(place, false, false);
            ADD_FAILURE() << place << " was written";
        } catch (const EFileOpenError& e) {
            EXPECT_STREQ(e.what(), "Could not create file") << place;
        }
        EXPECT_TRUE(component.GetIsLoaded()) << place;
    }
    EXPECT_EQ(FolderEntries(dir_.Path()), before);
    EXPECT_TRUE(fs::is_empty(dir_.File("folder")));

    // A folder the user may not write into. Permissions do not stop the
    // superuser, so as root the saves run as an unprivileged user; a save into
    // an open folder afterwards shows that the user could reach both.
    const fs::path locked = dir_.File("locked");
    const fs::path open = dir_.File("open");
    fs::create_directory(locked);
    fs::create_directory(open);
    // The folder gets read and execute rights only, so no file can be created inside it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    testing::LetThroughWithoutPrivileges(dir_.Path());
    // Codes 1 to 4 are explained in the message below. Saving into the open folder last shows that
    // the unprivileged user could reach the locked folder too, so the refusal came from the
    // permissions.
    const int result = testing::RunWithoutPrivileges([&] {
        try {
            component.SaveToFile(locked / "out.pdf", false, false);
            return 1;
        } catch (const EFileOpenError& e) {
            if (std::string(e.what()) != "Could not create file") return 2;
        }
        if (!component.GetIsLoaded() || !fs::is_empty(locked)) return 3;
        component.SaveToFile(open / "out.pdf", false, false);
        return fs::exists(open / "out.pdf") ? 0 : 4;
    });
    EXPECT_EQ(result, 0) << "1: written into the locked folder, 2: another message, 3: unloaded or a file "
                            "left, 4: the open folder was not written, "
                         << testing::kCannotDropPrivileges << ": could not drop privileges";
    // Gives the owner write access again so the temporary folder can be removed.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SavingTest, SaveWithoutADocumentWritesNothing) {
    const fs::path out = dir_.File("out.pdf");
    TqzPDFDocument component;
    // All three save paths refuse when nothing is loaded, and Reset leaves the component in that
    // state too; the file is never created and the stream stays empty.
    EXPECT_THROW(component.SaveToFile(out, false, false), ENoDocumentError);
    platform::MemoryStream stream;
    EXPECT_THROW(component.SaveToStream(stream, false), ENoDocumentError);
    EXPECT_THROW(component.SaveChanges(true), ENoDocumentError);
    ASSERT_TRUE(component.LoadFromFile(a_, ""));
    component.Reset();
    EXPECT_THROW(component.SaveToFile(out, false, false), ENoDocumentError);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(SavingTest, CancelledSettingsDialogLeavesNothingBehind) {
    const fs::path out = dir_.Write("out.pdf", "old merged file");
    const auto before = FolderEntries(dir_.Path());
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(b_, ""));
    AnsweringDialog cancel(kModalResultCancel);
    component.SetSettingsDialog(&cancel);
    component.SetShowSetupDialog(true);
    EventLog log;
    log.Attach(component);
    RecordingControl control;
    component.RegisterLinkedControl(&control);

    // Cancelling must skip everything: no write, no status event, no control message, and no
    // unloading.
    component.SaveToFile(out, false, false);
    EXPECT_EQ(cancel.shown, 1);
    EXPECT_EQ(platform::ReadFileBytes(out), "old merged file");
    EXPECT_EQ(FolderEntries(dir_.Path()), before);
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(control.messages.empty());
    EXPECT_TRUE(component.GetIsLoaded());

    // Without ShowSetupDialog the dialog is not asked.
    component.SetShowSetupDialog(false);
    // The same dialog object is still set, but with ShowSetupDialog off it is not asked, so shown
    // stays 1 and the file is rewritten.
    component.SaveToFile(out, false, false);
    EXPECT_EQ(cancel.shown, 1);
    EXPECT_NE(platform::ReadFileBytes(out), "old merged file");
    component.UnRegisterLinkedControl(&control);
}

TEST_F(SavingTest, SaveReportsStatusTellsControlsAndOpensWhenAsked) {
    const fs::path out = dir_.File("out.pdf");
    RecordingControl control;
    RecordingOpener opener;
    {
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(b_, ""));
        component.RegisterLinkedControl(&control);
        component.SetDocumentOpener(&opener);
        EventLog log;
        log.Attach(component);

        // This save reports two status events and one saved message, and leaves the component
        // unloaded; the opener is not used yet.
        component.SaveToFile(out, false, false);
        EXPECT_EQ(log.events,
                  (std::vector<std::string>{"status: Saving File " + out.string(), "status: Save Complete"}));
        EXPECT_EQ(control.messages, std::vector<uint32_t>{kDocumentSavedMessage});
        EXPECT_FALSE(component.GetIsLoaded());
        EXPECT_TRUE(opener.opened.empty());

        control.messages.clear();
        component.SetOpenAfterSave(true);
        // This overload also saves. With OpenAfterSave on, the opener receives the output path
        // once, and the controls get two saved messages.
        component.SaveToFile(out, TqzNeedAppearanceState::naNoChange);
        EXPECT_EQ(control.messages, (std::vector<uint32_t>{kDocumentSavedMessage, kDocumentSavedMessage}));
        EXPECT_EQ(opener.opened, std::vector<fs::path>{out});
        control.messages.clear();
    }
    // Destruction tells the controls once more.
    EXPECT_EQ(control.messages, std::vector<uint32_t>{kDocumentSavedMessage});
}

// The third argument set to true reloads the output. The component then holds out.pdf, has no
// merge objects left, and the controls receive two loaded messages.
TEST_F(SavingTest, ReloadAfterSaveAndSaveChanges) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    const fs::path out = dir_.File("out.pdf");
    TqzPDFDocument component;
    RecordingControl control;
    component.RegisterLinkedControl(&control);
    component.MergeDocs(Paths({a_, b_}));
    control.messages.clear();

    component.SaveToFile(out, false, true);
    EXPECT_TRUE(component.GetIsLoaded());
    EXPECT_EQ(component.GetFileName(), out.string());
    EXPECT_EQ(component.GetMergeObjectCount(), 0);
    EXPECT_EQ(control.messages, (std::vector<uint32_t>{kDocumentLoadedMessage, kDocumentLoadedMessage}));

    // Written back where it came from, and loaded from there again.
    component.SetShowSetupDialog(true);
    AnsweringDialog cancel(kModalResultCancel);
    component.SetSettingsDialog(&cancel);
    // SaveChanges does not ask the settings dialog even with ShowSetupDialog on, and it leaves
    // that flag on. 3 pages are the 1 + 2 merged pages.
    component.SaveChanges(true);
    EXPECT_EQ(cancel.shown, 0);
    EXPECT_TRUE(component.GetShowSetupDialog());
    EXPECT_TRUE(component.GetIsLoaded());
    EXPECT_EQ(component.GetFileName(), out.string());
    EXPECT_EQ(component.GetPageCount(), 3);
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    EXPECT_EQ(PageMarkers(out), Concat({Markers("A", 1), Markers("B", 2)}));
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "out.pdf"}));
    component.UnRegisterLinkedControl(&control);
}

TEST_F(SavingTest, ASavedDocumentCanBeSavedAgain) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(c_, ""));
    const fs::path first = dir_.File("first.pdf");
    const fs::path second = dir_.File("second.pdf");
    // Two saves from one load must both give complete three-page files.
    component.SaveToFile(first, false, false);
    component.SaveToFile(second, false, false);
    for (const fs::path& out : {first, second}) {
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_EQ(PageMarkers(out), Markers("C", 3)) << out;
    }
}

TEST_F(SavingTest, SaveToStreamWritesALoadableDocument) {
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(c_, ""));
    platform::MemoryStream saved;
    component.SaveToStream(saved, false);
    // The stream has to start with the PDF header, and it is rewound before it is read back.
    EXPECT_EQ(saved.Bytes().rfind("%PDF-1.", 0), 0u);
    TqzPDFDocument reader;
    saved.SetPosition(0);
    ASSERT_TRUE(reader.LoadFromStream(saved, ""));
    EXPECT_EQ(reader.GetPageCount(), 3);
}

// qpdf's account of a file's encryption as `password` opens it.
std::string ShownEncryption(const fs::path& pdf, const std::string& password = "") {
    return testing::RunProgram({"qpdf", "--password=" + password, "--show-encryption", pdf.string()}).out;
}

TEST_F(SavingTest, EncryptedSourceGivesAnOutputEncryptedTheSameWay) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    const fs::path encrypted = Encrypted(dir_, b_, "locked.pdf", testing::QpdfEncryption::Rc4_128);
    const fs::path out = dir_.File("out.pdf");
    {
        TqzPDFDocument component;
        // The encrypted file is the first source. Its encryption carries over to the output even
        // though the settings are turned off.
        component.MergeDocs(Paths({encrypted, a_}));
        // Turning the settings off does not take the file's protection off.
        component.GetEncryption().SetEnabled(false);
        component.SaveToFile(out, false, false);
    }
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    // The same handler values: revision 3, the same /P, the owner password
    // still the owner's alone.
    const std::string input = ShownEncryption(encrypted);
    const std::string shown = ShownEncryption(out);
    // qpdf must report the same encryption for input and output. The output must open with an
    // empty user password, and "owner" must still be the owner password.
    EXPECT_EQ(shown, input);
    EXPECT_NE(shown.find("R = 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
    EXPECT_NE(ShownEncryption(out, "owner").find("Supplied password is owner password"), std::string::npos);
    EXPECT_EQ(PageMarkers(out), Concat({Markers("B", 2), Markers("A", 1)}));
}

TEST_F(SavingTest, ChangedSettingsEncryptAFullSaveAnewAndRefuseAnUpdate) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext", "pdfinfo");
    using Level = filters::published::TqzPDFEncryptionLevel;
    const fs::path encrypted = Encrypted(dir_, b_, "locked.pdf", testing::QpdfEncryption::Rc4_40);
    const fs::path plain = dir_.File("plain.pdf");
    fs::copy_file(b_, plain);
    const struct {
        const char* what;
        fs::path input;
        bool incremental;
        Level level;
        const char* revision;  // qpdf's line for the output; empty: refused
    } cases[] = {
        {"full save of an encrypted file", encrypted, false, Level::elAES128bit, "R = 4"},
        {"full save of a plain file", plain, false, Level::el128bit, "R = 3"},
        {"update of an encrypted file", encrypted, true, Level::elAES128bit, ""},
        // Its earlier objects would stay plain under the update's encryption.
        {"update of a plain file", plain, true, Level::el40bit, ""},
    };
    // made numbers the outputs, so a refused case's missing file is never confused with an earlier
    // one.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir_.File("out-" + std::to_string(made++) + ".pdf");
        TqzPDFDocument component;
        ASSERT_TRUE(component.LoadFromFile(c.input, ""));
        TqzPDFEncryptionSettings& settings = component.GetEncryption();
        settings.SetEnabled(true);
        settings.SetLevel(c.level);
        settings.SetOwnerPassword("boss");
        settings.SetUserPassword("u");
        // Rights the file granted can be taken away.
        settings.SetUserPermissions({filters::TqzUserPermissionsType::AllowCopy});
        // An empty revision marks an incremental update, which must raise kIncrementalReencryption
        // and create no file.
        if (std::string(c.revision).empty()) {
            try {
                component.SaveToFile(out, c.incremental, false);
                ADD_FAILURE() << "saved";
            } catch (const core::ExUnsupportedFeature& e) {
                EXPECT_STREQ(e.what(), document::TqzPDBaseDoc::kIncrementalReencryption);
            }
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        component.SaveToFile(out, c.incremental, false);
        const std::string shown = ShownEncryption(out, "u");
        EXPECT_NE(shown.find(c.revision), std::string::npos) << shown;
        EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
        EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
        // The owner password "boss" and the user password "u" must work and an empty one must
        // fail. The reread shows the chosen level and b_'s 2 pages.
        EXPECT_NE(ShownEncryption(out, "boss").find("Supplied password is owner password"), std::string::npos);
        EXPECT_NE(ShownEncryption(out, "").find("Incorrect password supplied"), std::string::npos);
        TqzPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromFile(out, "u"));
        EXPECT_EQ(reread.GetEncryption().Level(), c.level);
        EXPECT_EQ(reread.GetPageCount(), 2);
    }
}

}  // namespace
}  // namespace qz::component
