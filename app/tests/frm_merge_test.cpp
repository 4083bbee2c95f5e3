/*
 * Tests the merge window Tfrm_merge with runners that record, fail or block merges and releases
 * under the test's control, and dialogs that answer with preset values and record where they were
 * opened. The MergeWindow fixture builds a temporary folder, a FakeRunner, FakeDialogs and a
 * shown, active window before each test; its helpers find children by object name, fill the list
 * through the "..." button, drag with hand-made mouse events and spin the event loop until
 * merging() turns false. SlowMergeWindow and SlowReleaseWindow add a second window over blocking
 * runners, and their TearDown unblocks those runners so a failing test cannot hang. Free tests
 * cover positionOnScreen, UnavailableMergeRunner and the Qt translations.
 */
#include "app/frm_merge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/GradientPanel.h"
#include "app/MergeRunner.h"
#include "app/Translations.h"
#include "app/UnavailableMergeRunner.h"
#include "app/WindowDialogs.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

// The longest a wait for the window or a runner's thread may take. It only
// keeps a broken test from hanging: what is waited for comes at once when
// all is well, so the bound is generous for a busy machine.
constexpr int kHangGuardMs = 60'000;

// Records every request; fails when told to.
class FakeRunner final : public MergeRunner {
public:
    // One merge request as the runner received it; outputContentAtCall lets a test prove the old
    // output file was still intact when the merge began, so the window did not delete or truncate
    // it beforehand.
    struct Call {
        std::vector<fs::path> inputs;
        fs::path output;
        std::string outputContentAtCall;  // empty when there was no file
    };
    // The output is read before the call is recorded, and the call is recorded before any throw,
    // so a failed merge still counts in calls. failWith is checked first, so when both failure
    // flags are set the std::runtime_error is the one thrown.
    void merge(const std::vector<fs::path>& inputs, const fs::path& output) override {
        std::string content;
        // The stream's bool conversion is false when the file cannot be opened, so a missing
        // output leaves content empty, exactly as an empty file would.
        if (std::ifstream in(output, std::ios::binary); in) content.assign(std::istreambuf_iterator<char>(in), {});
        calls.push_back({inputs, output, content});
        if (failWith) throw std::runtime_error(*failWith);
        // An int does not derive from std::exception, which drives the window's catch-all path;
        // FailedMergeShowsTheMessageAndLeavesTheWindowUsable expects texts::kUnknownError for it.
        if (failWithNonStandard) throw 42;
    }
    // The count is atomic because the tests wait for it with qWaitFor, reading it from the test's
    // thread while releases may come from another.
    void release() noexcept override { ++releases; }
    std::vector<Call> calls;
    std::atomic<int> releases{0};
    std::optional<std::string> failWith;
    bool failWithNonStandard = false;
};

// Holds every merge until the test lets it go, as a long merge does.
class SlowRunner final : public MergeRunner {
public:
    // Blocks the calling thread until endMerge. started_ is set under the same mutex before the
    // wait, so started() turning true proves the merge is inside. The predicate form survives
    // spurious wakeups and an endMerge that came first; release_ is never reset, so every later
    // merge returns at once.
    void merge(const std::vector<fs::path>& inputs, const fs::path&) override {
        std::unique_lock lock(mutex_);
        started_ = true;
        inputs_ = inputs;
        released_.wait(lock, [this] { return release_; });
    }
    bool started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Safe to call more than once: SlowMergeWindow::TearDown calls it again after tests that
    // already ended the merge.
    void endMerge() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool started_ = false;
    bool release_ = false;
    std::vector<fs::path> inputs_;
};

// Writes each merge's number into the output at once, then holds each
// release until the test lets one go, as freeing a large merge takes long.
// Records the threads releases run on and whether a merge or release ever
// overlapped another.
class SlowReleaseRunner final : public MergeRunner {
public:
    // The counter is incremented before it is written, so the first merge writes "merge 1". The
    // temporary stream is flushed and closed at the end of the statement, so readFile sees the
    // text as soon as merge returns.
    void merge(const std::vector<fs::path>&, const fs::path& output) override {
        const Busy busy(*this);
        std::ofstream(output, std::ios::binary) << "merge " << ++merges_;
    }
    // The thread id is pushed before blocking, so waitForReleases sees that a release has begun
    // while it is still held. Each release consumes one permit from allowed_; Busy spans the whole
    // wait, so a merge that starts while a release is held sets overlapped_.
    void release() noexcept override {
        const Busy busy(*this);
        std::unique_lock lock(mutex_);
        releaseThreads_.push_back(std::this_thread::get_id());
        changed_.wait(lock, [this] { return allowed_ > 0; });
        --allowed_;
        ++released_;
    }
    // Permits add up: granting one before a release begins lets that release pass at once, and
    // TearDown grants 100 so no held release outlives the test.
    void allowReleases(int count) {
        std::lock_guard lock(mutex_);
        allowed_ += count;
        changed_.notify_all();
    }
    // Read without the mutex because merges_ is atomic and only merge writes it.
    int merges() const { return merges_; }
    int released() {
        std::lock_guard lock(mutex_);
        return released_;
    }
    std::vector<std::thread::id> releaseThreads() {
        std::lock_guard lock(mutex_);
        return releaseThreads_;
    }
    bool overlapped() const { return overlapped_; }

private:
    // Counts calls in progress. An increment that yields more than 1 means two merge or release
    // calls ran at once, and overlapped_ then stays true for good; for example a release held with
    // busy_ at 1 and a merge entering makes it 2.
    struct Busy {
        explicit Busy(SlowReleaseRunner& r) : runner(r) {
            if (++runner.busy_ > 1) runner.overlapped_ = true;
        }
        ~Busy() { --runner.busy_; }
        SlowReleaseRunner& runner;
    };
    // merges_, busy_ and overlapped_ are atomic because merge and release touch them without the
    // mutex; allowed_, released_ and releaseThreads_ are only used under mutex_.
    std::atomic<int> merges_{0};
    std::atomic<int> busy_{0};
    std::atomic<bool> overlapped_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0;
    int released_ = 0;
    std::vector<std::thread::id> releaseThreads_;
};

// Each chooser records the start folder the window passed, so tests can check where the dialogs
// open, and returns the preset answer; an empty optional answers like a cancelled dialog.
class FakeDialogs final : public WindowDialogs {
public:
    std::optional<QString> chooseFolder(QWidget*, const QString& start) override {
        folderStarts << start;
        return folderAnswer;
    }
    std::optional<QString> chooseFile(QWidget*, const QString& start) override {
        fileStarts << start;
        return fileAnswer;
    }
    // Messages are collected rather than shown, so a test can assert exactly which errors appeared
    // and how many.
    void showError(QWidget*, const QString& message) override { errors << message; }
    std::optional<QString> folderAnswer;
    std::optional<QString> fileAnswer;
    QStringList errors;
    QStringList folderStarts;
    QStringList fileStarts;
};

// The default content is a PDF header line, so files made by makeFiles begin like PDFs; the
// runners in this file never read their inputs.
void writeFile(const fs::path& path, const std::string& content = "%PDF-1.4\n") {
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened leaves the stream failed, so the iterator range is empty and the
// result is an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Delivers the event synchronously to `target` with both local and global positions. `button` is
// the button that changed and `buttons` the state after the event, so a move passes NoButton while
// LeftButton stays held.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Member order matters: temporary_ comes before folder_, which refers to its path, and runner_ and
// dialogs_ come before window_, which takes references to both; destruction runs in reverse, so
// the window goes before its runner and dialogs.
class MergeWindow : public ::testing::Test {
protected:
    // Waiting until the window is active lets focus and key events reach it on the offscreen
    // platform; an ASSERT failing here stops the test before its body runs.
    void SetUp() override {
        window_.show();
        QApplication::setActiveWindow(&window_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, kHangGuardMs));
    }
    // The error_code overload ignores the case where no test made a "locked" folder; owner_all is
    // added back so the temporary folder can be removed afterwards.
    void TearDown() override {
        // A folder a test locked is opened again, or it would stay behind.
        std::error_code ec;
        fs::permissions(folder_ / "locked", fs::perms::owner_all, fs::perm_options::add, ec);
    }

    // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value; a missing widget records a failure that names it.
    template <class T>
    T* child(const char* name) {
        T* widget = window_.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QListWidget* list() { return child<QListWidget>("cklistfile"); }
    QString text(const char* labelName) { return child<QLabel>(labelName)->text(); }
    QString folderText() const { return QString::fromStdString(folder_.string()); }
    // Builds the exact strings a runner receives as inputs and output: the fixture folder joined
    // with the file name.
    std::string pathIn(const std::string& name) const { return (folder_ / name).string(); }

    QStringList items() {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row) texts << list()->item(row)->text();
        return texts;
    }
    // Reads the ticks in list order, not in the order they were made: after c.pdf is moved to the
    // top, the result starts with c.pdf.
    QStringList tickedItems() {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            if (list()->item(row)->checkState() == Qt::Checked) texts << list()->item(row)->text();
        return texts;
    }
    // Sets the check state directly instead of clicking, and first asserts the name occurs exactly
    // once in the list.
    void tick(const QString& itemText) {
        const auto found = list()->findItems(itemText, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << itemText.toStdString();
        found.first()->setCheckState(Qt::Checked);
    }

    // Picks a folder through the "..." button and its dialog.
    void chooseFolder(const QString& folder) {
        // The answer is set before the click because the window asks the dialog during the click.
        dialogs_.folderAnswer = folder;
        child<QPushButton>("btnfinder")->click();
    }
    void makeFiles(const std::vector<std::string>& names) {
        for (const auto& name : names) writeFile(folder_ / name);
    }
    // Creates the files first, so the folder chosen next lists them.
    void fillWith(const std::vector<std::string>& names) {
        makeFiles(names);
        chooseFolder(folderText());
    }
    // Leaves the folder field the way a user does, with Tab.
    void leaveFolderField(const QString& newText) {
        // Focus is given with a mouse reason and taken away with Tab so the field loses focus as
        // it does for a user; the two asserts make sure the focus really arrived and really left,
        // since the refill under test depends on that.
        auto* field = child<QLineEdit>("edt_caminho");
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus());
        field->setText(newText);
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_FALSE(field->hasFocus());
    }
    QPoint rowCentre(int row) { return list()->visualItemRect(list()->item(row)).center(); }
    // All events go to the viewport, where the item view takes its mouse input. The middle move
    // lies at least startDragDistance from the press point, so the view starts a drag even when
    // `from` and `to` are close, then the move to `to` and the release drop the item there.
    void drag(QPoint from, QPoint to) {
        QWidget* viewport = list()->viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        const QPoint step = from + (to - from) / 2 + QPoint(0, QApplication::startDragDistance());
        sendMouse(viewport, QEvent::MouseMove, step, Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // The merge runs off the window's thread, so after the click the test must process events
    // until merging() turns false before it checks anything.
    void save() {
        child<QPushButton>("btnsalvar")->click();
        waitForMerge();
    }
    void waitForMerge() {
        // qWaitFor processes events while polling, which lets the window receive the end of the
        // merge.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.merging(); }, kHangGuardMs));
    }

    const testing::TempDir temporary_{"qz-app-test"};
    // A reference into temporary_, valid because temporary_ is declared first and lives as long as
    // the fixture.
    const fs::path& folder_ = temporary_.Path();
    FakeRunner runner_;
    FakeDialogs dialogs_;
    Tfrm_merge window_{runner_, dialogs_};
};

TEST_F(MergeWindow, ShowsTheDesignedLayoutAndTexts) {
    // The panels stack with no gap: pncentral starts at y 29 where PnTitulo's 29-pixel height
    // ends, pnbaixo at 29 + 328 = 357, and 357 + 41 = 398 matches the window height.
    EXPECT_EQ(window_.size(), QSize(492, 398));
    EXPECT_FALSE(window_.windowTitle().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnfinder"));

    const struct {
        const char* name;
        QRect geometry;
    } layout[] = {
        {"PnTitulo", {0, 0, 492, 29}},        {"pncentral", {0, 29, 492, 328}},
        {"pnbaixo", {0, 357, 492, 41}},       {"edt_caminho", {16, 37, 425, 21}},
        {"btnfinder", {445, 36, 27, 23}},     {"cklistfile", {15, 86, 425, 161}},
        {"edtdestino", {15, 291, 425, 21}},   {"btndestino", {445, 290, 27, 23}},
        {"ckall", {102, 252, 121, 17}},       {"btnup", {446, 130, 27, 33}},
        {"btndown", {446, 169, 27, 33}},      {"btnsalvar", {314, 3, 79, 33}},
        {"BtnSair", {400, 3, 85, 33}},
    };
    for (const auto& control : layout) {
        EXPECT_EQ(child<QWidget>(control.name)->geometry(), control.geometry) << control.name;
    }

    const struct {
        const char* name;
        QString text;
    } labels[] = {
        {"lbl_caminho", QStringLiteral("Localização dos pdf")},
        {"lblmerge", QStringLiteral("Selecionar os pdf a unificar...")},
        {"lblcount", QStringLiteral("0 arquivos")},
        {"lbldestino", QStringLiteral("Salvar em ...")},
        {"lblversao", QStringLiteral("Versão")},
        {"RzVersionInfoStatus1", QStringLiteral("25.0.0.1")},
        {"lblstatus", QString()},
    };
    for (const auto& label : labels) EXPECT_EQ(text(label.name), label.text) << label.name;
    // Only the trailing two spaces of Label1 are checked, not the rest of its text.
    EXPECT_TRUE(text("Label1").endsWith(QLatin1String("  ")));
    EXPECT_EQ(child<QPushButton>("btnfinder")->text(), QStringLiteral("..."));
    EXPECT_EQ(child<QPushButton>("btnsalvar")->text(), QStringLiteral("Salvar..."));
    EXPECT_EQ(child<QPushButton>("BtnSair")->text(), QStringLiteral("Sair (Esc)"));
    EXPECT_EQ(child<QCheckBox>("ckall")->text(), QStringLiteral("Selecionar todos"));
    EXPECT_EQ(list()->toolTip(), QStringLiteral("Clique e arraste para ordenar"));
    EXPECT_TRUE(child<QLineEdit>("edt_caminho")->text().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("edtdestino")->text().isEmpty());
    // The glyph buttons only need some icon; the icon's content is not checked.
    for (const char* glyphButton : {"btnup", "btndown", "btnsalvar", "BtnSair"}) {
        EXPECT_FALSE(child<QPushButton>(glyphButton)->icon().isNull()) << glyphButton;
    }

    auto* title = child<GradientPanel>("PnTitulo");
    EXPECT_EQ(title->startColor(), QColor(64, 128, 128));
    EXPECT_EQ(title->stopColor(), QColor(83, 166, 167));
    EXPECT_EQ(child<QWidget>("pncentral")->palette().color(QPalette::Window), QColor(236, 233, 216));
    EXPECT_EQ(child<QWidget>("pnbaixo")->palette().color(QPalette::Window), QColor(236, 233, 216));
    EXPECT_EQ(child<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(255, 180, 93));
}

TEST_F(MergeWindow, FillListsEveryPdfEntrySortedUntickedExceptTheMergedFile) {
    // The expected list shows the rule: entries directly in the folder whose names end in ".pdf"
    // in any case are listed, directories and hidden names included, sorted case-insensitively
    // (".h.pdf", "a.pdf", "b.pdf", "D.Pdf", "UNIFICADO.PDF", "x.pdf"); only the exact lower-case
    // "unificado.pdf" is left out, and files in subfolders, "c.txt", "e.pdf.txt" and "pdf" are not
    // listed.
    makeFiles({"b.pdf", "a.pdf", "unificado.pdf", "UNIFICADO.PDF", "D.Pdf", ".h.pdf", "c.txt",
               "e.pdf.txt", "pdf", "Unificado.pdf.bak"});
    fs::create_directory(folder_ / "x.pdf");
    fs::create_directory(folder_ / "sub");
    writeFile(folder_ / "sub" / "inner.pdf");
    chooseFolder(folderText());

    EXPECT_EQ(items(), QStringList({".h.pdf", "a.pdf", "b.pdf", "D.Pdf", "UNIFICADO.PDF", "x.pdf"}));
    EXPECT_TRUE(tickedItems().isEmpty());
    EXPECT_EQ(text("lblcount"), QStringLiteral("6 arquivos"));
    EXPECT_EQ(child<QLineEdit>("edt_caminho")->text(), folderText());
    // Choosing a folder also sets the destination to that folder plus "/unificado.pdf".
    EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), folderText() + "/unificado.pdf");
}

TEST_F(MergeWindow, FolderThatCannotBeListedListsNothing) {
    makeFiles({"a.pdf", "b.pdf"});
    writeFile(folder_ / "plain-file");
    fs::create_directory(folder_ / "locked");
    writeFile(folder_ / "locked" / "z.pdf");
    fs::permissions(folder_ / "locked", fs::perms::none);

    struct Case {
        const char* what;
        QString folder;
    };
    std::vector<Case> cases = {
        {"missing", folderText() + "/missing"},
        {"trailing blanks are searched as typed", folderText() + "  "},
        {"a file, not a folder", folderText() + "/plain-file"},
    };
    // Each case first refills from the good folder and checks two items, so a count of 0
    // afterwards proves the list was cleared rather than never filled; the destination still
    // follows the text as chosen, trailing blanks and all.
    for (const Case& c : cases) {
        chooseFolder(folderText());
        ASSERT_EQ(list()->count(), 2);
        chooseFolder(c.folder);
        EXPECT_EQ(list()->count(), 0) << c.what;
        EXPECT_EQ(text("lblcount"), QStringLiteral("0 arquivos")) << c.what;
        EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), c.folder + "/unificado.pdf") << c.what;
    }
    // Permissions do not stop the superuser: as root the unreadable folder is
    // chosen by an unprivileged user, who may list the test's folder.
    fs::permissions(folder_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Others get read and execute on the test folder just above so the unprivileged user can reach
    // it. The lambda's return codes 1 to 4 tell which step failed and are spelled out in the
    // failure message below, next to the code for privileges that could not be dropped.
    const int unreadable = testing::RunWithoutPrivileges([&] {
        chooseFolder(folderText());
        if (list()->count() != 2) return 1;
        chooseFolder(folderText() + "/locked");
        if (list()->count() != 0) return 2;
        if (text("lblcount") != QStringLiteral("0 arquivos")) return 3;
        return child<QLineEdit>("edtdestino")->text() == folderText() + "/locked/unificado.pdf" ? 0 : 4;
    });
    EXPECT_EQ(unreadable, 0) << "1: the folder was not listed, 2: the unreadable folder listed files, 3: count, "
                                "4: destination, "
                             << testing::kCannotDropPrivileges << ": could not drop privileges";
}

TEST_F(MergeWindow, CancelledFolderDialogChangesNothing) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    // Resetting the answer makes the dialog behave as cancelled: the ticks and the folder text
    // must stay.
    dialogs_.folderAnswer.reset();
    child<QPushButton>("btnfinder")->click();
    EXPECT_EQ(tickedItems(), QStringList({"a.pdf"}));
    EXPECT_EQ(child<QLineEdit>("edt_caminho")->text(), folderText());
}

TEST_F(MergeWindow, LeavingTheFolderFieldRefillsWhenTheFolderOrItsFilesChanged) {
    const struct {
        const char* what;
        std::string newFile;  // made before leaving; empty: none
        QString suffix;       // appended to the folder text
        QStringList items;
    } cases[] = {
        {"a file was added", "0.pdf", QString(), {"0.pdf", "a.pdf", "b.pdf", "c.pdf"}},
        {"the text names the folder otherwise", "", QStringLiteral("/"),
         {"0.pdf", "a.pdf", "b.pdf", "c.pdf"}},
    };
    // The files are made once; 0.pdf, made in the first case, is still there in the second, which
    // is why both cases expect four items.
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    // Each case re-picks the folder to start from a known list, then ticks a.pdf, moves it down
    // and changes the destination, so a refill is visible as lost ticks, restored order and a
    // destination reset to the text plus "/unificado.pdf".
    for (const auto& c : cases) {
        chooseFolder(folderText());
        tick("a.pdf");
        list()->setCurrentRow(0);
        child<QPushButton>("btndown")->click();
        child<QLineEdit>("edtdestino")->setText("/elsewhere/out.pdf");
        if (!c.newFile.empty()) makeFiles({c.newFile});

        leaveFolderField(folderText() + c.suffix);

        EXPECT_EQ(items(), c.items) << c.what;
        EXPECT_TRUE(tickedItems().isEmpty()) << c.what;
        EXPECT_EQ(text("lblcount"), QString::number(c.items.size()) + " arquivos") << c.what;
        EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), folderText() + c.suffix + "/unificado.pdf")
            << c.what;
    }
}

TEST_F(MergeWindow, PassingThroughTheFolderFieldKeepsTicksOrderAndDestination) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    tick("a.pdf");
    tick("c.pdf");
    list()->setCurrentRow(2);
    child<QPushButton>("btnup")->click();
    child<QPushButton>("btnup")->click();
    child<QLineEdit>("edtdestino")->setText(folderText() + "/saida.pdf");

    // A click into the folder field, then straight on to "Salvar...".
    auto* field = child<QLineEdit>("edt_caminho");
    // A click into the folder field followed by a click on "Salvar..." makes the field lose focus
    // without changing its text; the ticks, the moved order and the typed destination must all
    // survive into the merge.
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(child<QPushButton>("btnsalvar"), Qt::LeftButton);
    ASSERT_FALSE(field->hasFocus());
    waitForMerge();

    EXPECT_EQ(items(), QStringList({"c.pdf", "a.pdf", "b.pdf"}));
    EXPECT_EQ(tickedItems(), QStringList({"c.pdf", "a.pdf"}));
    ASSERT_EQ(runner_.calls.size(), 1u);
    // The list order is c, a, b, so the inputs are the ticked c.pdf then a.pdf.
    EXPECT_EQ(runner_.calls[0].inputs, (std::vector<fs::path>{pathIn("c.pdf"), pathIn("a.pdf")}));
    EXPECT_EQ(runner_.calls[0].output, fs::path(pathIn("saida.pdf")));
}

TEST_F(MergeWindow, ANewListClearsSelectAllAndTheStatus) {
    fillWith({"a.pdf", "b.pdf"});
    child<QCheckBox>("ckall")->click();
    save();
    ASSERT_EQ(text("lblstatus"), QStringLiteral("PDF unificado!"));
    ASSERT_TRUE(child<QCheckBox>("ckall")->isChecked());

    chooseFolder(folderText());
    EXPECT_TRUE(tickedItems().isEmpty());
    EXPECT_FALSE(child<QCheckBox>("ckall")->isChecked());
    EXPECT_TRUE(text("lblstatus").isEmpty());
}

TEST_F(MergeWindow, BlankFolderTextChangesNothing) {
    fillWith({"a.pdf", "b.pdf"});
    tick("b.pdf");
    child<QLineEdit>("edtdestino")->setText("/elsewhere/out.pdf");
    // Empty, blank and tab-with-blank text are each left in the field; none may refill the list or
    // touch the ticks and destination, and valida_pasta below rejects a folder of blanks directly.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
        leaveFolderField(blank);
        EXPECT_EQ(items(), QStringList({"a.pdf", "b.pdf"}));
        EXPECT_EQ(tickedItems(), QStringList({"b.pdf"}));
        EXPECT_EQ(text("lblcount"), QStringLiteral("2 arquivos"));
        EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), QStringLiteral("/elsewhere/out.pdf"));
    }
    EXPECT_FALSE(window_.valida_pasta(QStringLiteral("  ")));
}

TEST_F(MergeWindow, SelectAllSetsEveryTickToItsOwnState) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    tick("b.pdf");
    auto* all = child<QCheckBox>("ckall");
    // The box sets every item to its own new state rather than toggling each one: b.pdf, already
    // ticked, stays ticked on the first click and all are unticked on the second.
    all->click();
    EXPECT_EQ(tickedItems(), QStringList({"a.pdf", "b.pdf", "c.pdf"}));
    all->click();
    EXPECT_TRUE(tickedItems().isEmpty());
}

TEST_F(MergeWindow, ArrowButtonsMoveTheSelectedItemWithinTheList) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    auto* up = child<QPushButton>("btnup");
    auto* down = child<QPushButton>("btndown");

    const struct {
        const char* what;
        int selectedRow;  // -1: none
        QPushButton* button;
    } noOps[] = {
        {"up with no selection", -1, up},
        {"down with no selection", -1, down},
        {"up on the first", 0, up},
        {"down on the last", 2, down},
    };
    // With no selection, or at an end of the list, the arrow buttons leave the order unchanged.
    for (const auto& c : noOps) {
        list()->clearSelection();
        if (c.selectedRow >= 0) list()->setCurrentRow(c.selectedRow);
        c.button->click();
        EXPECT_EQ(items(), QStringList({"a.pdf", "b.pdf", "c.pdf"})) << c.what;
    }

    tick("a.pdf");
    list()->setCurrentRow(0);
    // The selection follows the moved item: two clicks down take a.pdf from row 0 to row 2, with
    // its tick.
    down->click();
    down->click();
    EXPECT_EQ(items(), QStringList({"b.pdf", "c.pdf", "a.pdf"}));
    EXPECT_EQ(list()->currentRow(), 2);
    EXPECT_TRUE(list()->item(2)->isSelected());
    EXPECT_EQ(tickedItems(), QStringList({"a.pdf"}));
    up->click();
    EXPECT_EQ(items(), QStringList({"b.pdf", "a.pdf", "c.pdf"}));
    EXPECT_EQ(list()->currentRow(), 1);
}

TEST_F(MergeWindow, DraggingMovesTheItemKeepingTicks) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    tick("a.pdf");
    tick("c.pdf");
    drag(rowCentre(0), rowCentre(2));
    EXPECT_EQ(items(), QStringList({"b.pdf", "c.pdf", "a.pdf"}));
    EXPECT_EQ(tickedItems(), QStringList({"c.pdf", "a.pdf"}));

    // The list is not re-sorted after a move: a drag upwards shifts the rest.
    // Pressed and released on tick boxes, the drag ticks nothing.
    drag(QPoint(8, rowCentre(2).y()), QPoint(8, rowCentre(0).y()));
    EXPECT_EQ(items(), QStringList({"a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_EQ(tickedItems(), QStringList({"a.pdf", "c.pdf"}));
}

TEST_F(MergeWindow, ClickingATickBoxTicksItsItemOnly) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    const QPoint tickBox(8, rowCentre(1).y());
    // x 8 on row 1's centre height hits b.pdf's tick box, so only that item is ticked and nothing
    // moves.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, tickBox);
    EXPECT_EQ(tickedItems(), QStringList({"b.pdf"}));
    EXPECT_EQ(items(), QStringList({"a.pdf", "b.pdf", "c.pdf"}));
}

TEST_F(MergeWindow, DragFromOrToNoItemDoesNothing) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    // 60 pixels below the last row's centre is empty viewport, and a negative x is outside the
    // list.
    const QPoint belowLast = rowCentre(2) + QPoint(0, 60);
    const QPoint outside(-20, rowCentre(1).y());
    const struct {
        const char* what;
        QPoint from, to;
    } cases[] = {
        {"press below the last item", belowLast, rowCentre(0)},
        {"drop below the last item", rowCentre(0), belowLast},
        {"drop outside the list", rowCentre(0), outside},
    };
    // A failed case would change the list, so each case starting from the same unchanged list
    // shows that every case did nothing.
    for (const auto& c : cases) {
        drag(c.from, c.to);
        EXPECT_EQ(items(), QStringList({"a.pdf", "b.pdf", "c.pdf"})) << c.what;
        EXPECT_TRUE(tickedItems().isEmpty()) << c.what;
    }
}

TEST_F(MergeWindow, FewerThanTwoTickedTouchesNoFile) {
    fillWith({"a.pdf", "b.pdf"});
    writeFile(folder_ / "unificado.pdf", "old merged file");
    // The loop covers zero and then one ticked file; both are refused with the same status while
    // the button stays usable.
    for (int ticked = 0; ticked < 2; ++ticked) {
        if (ticked == 1) tick("a.pdf");
        save();
        EXPECT_EQ(text("lblstatus"), QStringLiteral("Selecionar os arquivos!"));
        EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());
    }
    EXPECT_TRUE(runner_.calls.empty());
    EXPECT_EQ(readFile(folder_ / "unificado.pdf"), "old merged file");
    // Three entries, a.pdf, b.pdf and unificado.pdf, prove no other file was created in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);
}

TEST_F(MergeWindow, SaveMergesTickedFilesInListOrderAndKeepsTheOldOutputUntilReplaced) {
    fillWith({"a.pdf", "b.pdf", "c.pdf", "d.pdf"});
    writeFile(folder_ / "unificado.pdf", "old merged file");
    // Ticked in the order d, a, c; then c is dragged to the top.
    tick("d.pdf");
    tick("a.pdf");
    tick("c.pdf");
    // The drag takes c.pdf from row 2 to row 0, so the ticked files in list order are c, a, d.
    drag(rowCentre(2), rowCentre(0));
    ASSERT_EQ(items(), QStringList({"c.pdf", "a.pdf", "b.pdf", "d.pdf"}));

    save();

    ASSERT_EQ(runner_.calls.size(), 1u);
    const FakeRunner::Call& call = runner_.calls.front();
    EXPECT_EQ(call.inputs, (std::vector<fs::path>{pathIn("c.pdf"), pathIn("a.pdf"), pathIn("d.pdf")}));
    EXPECT_EQ(call.output, fs::path(pathIn("unificado.pdf")));
    // The old output was untouched when the merge began, so it is only replaced by the merge
    // itself.
    EXPECT_EQ(call.outputContentAtCall, "old merged file");
    EXPECT_EQ(text("lblstatus"), QStringLiteral("PDF unificado!"));
    EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());
    EXPECT_TRUE(dialogs_.errors.isEmpty());
}

TEST_F(MergeWindow, PathsComeFromTheFolderThatFilledTheList) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    tick("b.pdf");
    // Edited but never left: the list still shows the first folder.
    child<QLineEdit>("edt_caminho")->setText("   ");
    save();
    ASSERT_EQ(runner_.calls.size(), 1u);
    EXPECT_EQ(runner_.calls[0].inputs, (std::vector<fs::path>{pathIn("a.pdf"), pathIn("b.pdf")}));
}

TEST_F(MergeWindow, DestinationGetsPdfAppendedUnlessItsFileNameHasIt) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    tick("b.pdf");
    const std::string dir = folder_.string();
    const struct {
        // The cases show the rule: ".pdf" is appended unless the file name, not a folder in the
        // path, contains ".pdf" in any case; "out" becomes "out.pdf", "OUT.PdF", "a.pdf.bak" and
        // "relatorio.PDFX" stay, "outpdf" has no dot and gets ".pdf", and "a.pdf.d/saida" becomes
        // "a.pdf.d/saida.pdf".
        std::string destination, output;
    } cases[] = {
        {dir + "/out", dir + "/out.pdf"},
        {dir + "/OUT.PdF", dir + "/OUT.PdF"},
        {dir + "/a.pdf.bak", dir + "/a.pdf.bak"},
        {dir + "/relatorio.PDFX", dir + "/relatorio.PDFX"},
        {dir + "/outpdf", dir + "/outpdf.pdf"},
        {dir + "/a.pdf.d/saida", dir + "/a.pdf.d/saida.pdf"},
        {"saida", "saida.pdf"},
    };
    for (const auto& c : cases) {
        child<QLineEdit>("edtdestino")->setText(QString::fromStdString(c.destination));
        save();
        ASSERT_FALSE(runner_.calls.empty());
        EXPECT_EQ(runner_.calls.back().output, fs::path(c.output)) << c.destination;
    }
    // One call per case proves every destination above led to exactly one merge.
    EXPECT_EQ(runner_.calls.size(), std::size(cases));
}

TEST_F(MergeWindow, DestinationComesFromTheFileDialog) {
    fillWith({"a.pdf", "b.pdf"});
    dialogs_.fileAnswer = folderText() + "/escolhido.pdf";
    child<QPushButton>("btndestino")->click();
    EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), folderText() + "/escolhido.pdf");
    // A cancelled file dialog keeps the destination chosen before.
    dialogs_.fileAnswer.reset();
    child<QPushButton>("btndestino")->click();
    EXPECT_EQ(child<QLineEdit>("edtdestino")->text(), folderText() + "/escolhido.pdf");
}

TEST_F(MergeWindow, BlankDestinationIsRefused) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    tick("b.pdf");
    // A destination of blanks is refused before any merge with texts::kNoDestination.
    child<QLineEdit>("edtdestino")->setText("  ");
    save();
    EXPECT_TRUE(runner_.calls.empty());
    EXPECT_EQ(text("lblstatus"), texts::kNoDestination);
    EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());
}

TEST_F(MergeWindow, ADestinationThatIsATickedFileIsRefused) {
    fillWith({"a.pdf", "b.pdf"});
    writeFile(folder_ / "a.pdf", "original a");
    tick("a.pdf");
    tick("b.pdf");
    // The "/./" form must be refused too, so the destination is compared with the ticked sources
    // as a normalised path, not as raw text.
    for (const QString& destination : {folderText() + "/a.pdf", folderText() + "/./b.pdf"}) {
        child<QLineEdit>("edtdestino")->setText(destination);
        save();
        EXPECT_EQ(text("lblstatus"), texts::kDestinationIsSource) << destination.toStdString();
        EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());
    }
    EXPECT_TRUE(runner_.calls.empty());
    EXPECT_EQ(readFile(folder_ / "a.pdf"), "original a");
}

TEST_F(MergeWindow, FailedMergeShowsTheMessageAndLeavesTheWindowUsable) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    tick("b.pdf");

    // The exception's message is passed to the error dialog verbatim, and the status stays empty
    // after a failure.
    runner_.failWith = "File Not Found: " + pathIn("b.pdf");
    save();
    EXPECT_EQ(dialogs_.errors, QStringList({QString::fromStdString(*runner_.failWith)}));
    EXPECT_TRUE(text("lblstatus").isEmpty());
    EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());

    runner_.failWith.reset();
    runner_.failWithNonStandard = true;
    save();
    ASSERT_EQ(dialogs_.errors.size(), 2);
    EXPECT_EQ(dialogs_.errors[1], texts::kUnknownError);
    EXPECT_TRUE(child<QPushButton>("btnsalvar")->isEnabled());

    runner_.failWithNonStandard = false;
    save();
    EXPECT_EQ(text("lblstatus"), QStringLiteral("PDF unificado!"));
    EXPECT_EQ(runner_.calls.size(), 3u);
    // What a failed merge held is let go as well.
    EXPECT_TRUE(QTest::qWaitFor([this] { return runner_.releases == 3; }, kHangGuardMs));
}

TEST_F(MergeWindow, TheFocusGoesBackToSaveSoTheNextEnterMergesAgain) {
    fillWith({"a.pdf", "b.pdf"});
    tick("a.pdf");
    tick("b.pdf");
    auto* saveButton = child<QPushButton>("btnsalvar");
    saveButton->setFocus(Qt::TabFocusReason);
    // A success, a failure, then a success: after each the focus must be back on "Salvar...", so
    // the next Return merges again; only the failed run shows an error.
    for (const bool fails : {false, true, false}) {
        SCOPED_TRACE(fails ? "failed merge" : "merge");
        if (fails) runner_.failWith = "broken";
        QTest::keyClick(saveButton, Qt::Key_Return);
        waitForMerge();
        runner_.failWith.reset();
        EXPECT_EQ(QApplication::focusWidget(), saveButton);
    }
    // Enter on the focus never reached "Sair (Esc)".
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(runner_.calls.size(), 3u);
    EXPECT_EQ(dialogs_.errors.size(), 1);
}

// Also run with QT_SCALE_FACTOR=1.5 (see app/CMakeLists.txt).
TEST_F(MergeWindow, EveryStatusTextFitsItsLabel) {
    // When the scale factor is set in the environment, the window's pixel ratio must match it, or
    // the test would not really run scaled.
    if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        ASSERT_DOUBLE_EQ(window_.devicePixelRatioF(), scale.toDouble());
    }
    auto* status = child<QLabel>("lblstatus");
    for (const char* neighbour : {"lblversao", "RzVersionInfoStatus1", "btnsalvar", "BtnSair"}) {
        EXPECT_FALSE(status->geometry().intersects(child<QWidget>(neighbour)->geometry())) << neighbour;
    }
    EXPECT_TRUE(child<QWidget>("pnbaixo")->rect().contains(status->geometry()));
    // Each message is measured word-wrapped inside the label's contents rectangle with its own
    // alignment; a bounding rectangle that sticks out means the text would be clipped.
    for (const QString& message : {texts::kWait, texts::kSelectFiles, texts::kMerged, texts::kNoDestination,
                                   texts::kDestinationIsSource}) {
        status->setText(message);
        const QRect room = status->contentsRect();
        const QRect needed =
            status->fontMetrics().boundingRect(room, static_cast<int>(status->alignment()) | Qt::TextWordWrap, message);
        EXPECT_TRUE(room.contains(needed)) << message.toStdString() << ": needs " << needed.width() << "x"
                                           << needed.height() << ", has " << room.width() << "x" << room.height();
    }
}

TEST(UnavailableMergeRunner, RefusesAndTouchesNothing) {
    UnavailableMergeRunner runner;
    const testing::TempDir dir("qz-app-unavailable");
    const fs::path output = dir.File("unificado.pdf");
    // Any std::exception is accepted; what matters is the refusal and that no output file appears.
    EXPECT_THROW(runner.merge({"/a.pdf", "/b.pdf"}, output), std::exception);
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(MergeWindow, EscapeAndTheExitButtonCloseTheWindow) {
    ASSERT_TRUE(window_.isVisible());
    // Escape closes the window from the initial focus, then from the folder field, and "Sair
    // (Esc)" closes it as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window_.isVisible());

    window_.show();
    QApplication::setActiveWindow(&window_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, kHangGuardMs));
    // Escape also works from the folder field.
    child<QLineEdit>("edt_caminho")->setFocus();
    QTest::keyClick(child<QLineEdit>("edt_caminho"), Qt::Key_Escape);
    EXPECT_FALSE(window_.isVisible());

    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, kHangGuardMs));
    child<QPushButton>("BtnSair")->click();
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(MergeWindow, EnterPressesTheFocusedButton) {
    fillWith({"a.pdf", "b.pdf", "c.pdf"});
    list()->setCurrentRow(0);
    auto* down = child<QPushButton>("btndown");
    down->setFocus();
    // Return and keypad Enter both press the focused button: each moves the selected item down one
    // row.
    QTest::keyClick(down, Qt::Key_Return);
    EXPECT_EQ(items(), QStringList({"b.pdf", "a.pdf", "c.pdf"}));
    QTest::keyClick(down, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(items(), QStringList({"b.pdf", "c.pdf", "a.pdf"}));

    auto* finder = child<QPushButton>("btnfinder");
    finder->setFocus();
    QTest::keyClick(finder, Qt::Key_Return);
    // Two folder dialogs in all: one from fillWith and one from this Return.
    EXPECT_EQ(dialogs_.folderStarts.size(), 2);

    auto* exit = child<QPushButton>("BtnSair");
    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(MergeWindow, DialogsOpenInTheTypedFolderOrTheDestinationsFolder) {
    fs::create_directories(folder_ / "out");
    auto* field = child<QLineEdit>("edt_caminho");
    auto* destination = child<QLineEdit>("edtdestino");
    const QString other = folderText() + "/out";
    // The cases show the rule: the folder dialog starts in the typed folder if it exists,
    // otherwise in the destination's folder; the file dialog starts in the destination's folder,
    // otherwise in the typed folder; with both fields blank both start empty. No folder answer is
    // set, so the "..." clicks change nothing.
    const struct {
        const char* what;
        QString folderField, destinationField;
        QString folderStart, fileStart;
    } cases[] = {
        {"both blank", "", "", "", ""},
        {"a typed folder", folderText(), "", folderText(), folderText()},
        {"a destination elsewhere", folderText(), other + "/x.pdf", folderText(), other},
        {"no such folder typed", folderText() + "/missing", other + "/x.pdf", other, other},
    };
    for (const auto& c : cases) {
        field->setText(c.folderField);
        destination->setText(c.destinationField);
        child<QPushButton>("btnfinder")->click();
        child<QPushButton>("btndestino")->click();
        EXPECT_EQ(dialogs_.folderStarts.back(), c.folderStart) << c.what;
        EXPECT_EQ(dialogs_.fileStarts.back(), c.fileStart) << c.what;
    }
}

TEST(PositionOnScreen, MovesAWindowOnlyAsFarAsItMustToLieOnTheScreen) {
    const QRect screen(0, 0, 853, 533);  // 1280 x 800 at a scale of 1.5
    const struct {
        const char* what;
        QRect frame;
        QPoint expected;
    } cases[] = {
        {"fits: unchanged", {137, 100, 492, 420}, {137, 100}},
        {"below the bottom edge", {137, 309, 492, 420}, {137, 113}},
        {"past the right edge", {500, 10, 492, 420}, {361, 10}},
        {"above and left of the screen", {-30, -5, 492, 420}, {0, 0}},
        {"taller than the screen: top edge", {137, 309, 492, 600}, {137, 0}},
    };
    // positionOnScreen returns the new top-left. For "below the bottom edge", 309 + 420 = 729
    // passes 533, so y becomes 533 - 420 = 113; for "past the right edge", x becomes 853 - 492 =
    // 361; a frame taller than the screen keeps its top edge at 0.
    for (const auto& c : cases) {
        EXPECT_EQ(positionOnScreen(c.frame, screen), c.expected) << c.what;
    }
    // A screen that does not start at the origin (a second monitor, a panel).
    EXPECT_EQ(positionOnScreen({0, 700, 492, 420}, {1280, 30, 1024, 738}), QPoint(1280, 348));
}

TEST_F(MergeWindow, TheWindowLiesOnTheScreenItIsShownOn) {
    const QRect available = window_.screen()->availableGeometry();
    window_.hide();
    // Moved while hidden to a place whose frame would pass the bottom of the scaled screen; once
    // shown, the whole frame must lie within the available area at its designed size.
    window_.move(137, 309);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, kHangGuardMs));
    EXPECT_TRUE(available.contains(window_.frameGeometry()))
        << available.height() << " " << window_.frameGeometry().bottom();
    EXPECT_EQ(window_.size(), QSize(492, 398));
}

// A second window over a runner that blocks each merge; it shares dialogs_ with the first, which
// each test closes. It is declared after the base members, so it is destroyed before them.
class SlowMergeWindow : public MergeWindow {
protected:
    // A failed test must not leave the window waiting for the merge forever.
    void TearDown() override {
        slow_.endMerge();
        MergeWindow::TearDown();
    }
    SlowRunner slow_;
    Tfrm_merge slowWindow_{slow_, dialogs_};
};

TEST_F(SlowMergeWindow, TheWindowPaintsButTakesNoInputUntilTheMergeEnds) {
    window_.close();
    slowWindow_.show();
    QApplication::setActiveWindow(&slowWindow_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&slowWindow_, kHangGuardMs));
    makeFiles({"a.pdf", "b.pdf"});
    dialogs_.folderAnswer = folderText();
    auto childOf = [this](const char* name) {
        return slowWindow_.findChild<QWidget*>(QLatin1String(name));
    };
    static_cast<QPushButton*>(childOf("btnfinder"))->click();
    auto* all = static_cast<QCheckBox*>(childOf("ckall"));
    all->click();
    auto* status = static_cast<QLabel*>(childOf("lblstatus"));
    auto* save = static_cast<QPushButton*>(childOf("btnsalvar"));

    // The merge thread sets started_ only once it is inside merge, so the checks after the wait
    // see the window mid-merge: wait text, disabled save button and a wait cursor.
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return slow_.started(); }, kHangGuardMs));
    EXPECT_TRUE(slowWindow_.merging());
    EXPECT_EQ(status->text(), QStringLiteral("Aguarde..."));
    EXPECT_FALSE(save->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // The window's thread is free: it paints.
    int paints = 0;
    // Returns false so the label still handles its paint; a count above zero proves the window's
    // thread ran the event loop during the merge.
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter(&paints);
    status->installEventFilter(&counter);
    status->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, kHangGuardMs));
    status->removeEventFilter(&counter);

    // Clicks, keys and the close box do nothing now and nothing later.
    QTest::mouseClick(childOf("BtnSair"), Qt::LeftButton);
    QTest::mouseClick(all, Qt::LeftButton);
    QTest::keyClick(childOf("btnfinder"), Qt::Key_Escape);
    QTest::keyClick(childOf("BtnSair"), Qt::Key_Return);
    EXPECT_TRUE(slowWindow_.isVisible());
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(dialogs_.folderStarts.size(), 1);

    slow_.endMerge();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !slowWindow_.merging(); }, kHangGuardMs));
    // What those clicks and keys could have left for later is delivered now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(slowWindow_.isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("PDF unificado!"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Input is taken again.
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_FALSE(all->isChecked());
}

TEST_F(SlowMergeWindow, ClosingDuringAMergeWaitsForItsEnd) {
    window_.close();
    slowWindow_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slowWindow_, kHangGuardMs));
    makeFiles({"a.pdf", "b.pdf"});
    dialogs_.folderAnswer = folderText();
    slowWindow_.findChild<QPushButton*>(QStringLiteral("btnfinder"))->click();
    slowWindow_.findChild<QCheckBox*>(QStringLiteral("ckall"))->click();
    slowWindow_.findChild<QPushButton*>(QStringLiteral("btnsalvar"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return slow_.started(); }, kHangGuardMs));

    // close() returns false while a merge runs, so the window stays; once the merge ends the
    // window hides on its own.
    EXPECT_FALSE(slowWindow_.close());
    EXPECT_TRUE(slowWindow_.isVisible());
    slow_.endMerge();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !slowWindow_.isVisible(); }, kHangGuardMs));
    EXPECT_FALSE(slowWindow_.merging());
}

class SlowReleaseWindow : public MergeWindow {
protected:
    // The base window is closed and the folder answer set, so each test's own window fills its
    // list from the two files through the "..." button.
    void SetUp() override {
        MergeWindow::SetUp();
        window_.close();
        makeFiles({"a.pdf", "b.pdf"});
        dialogs_.folderAnswer = folderText();
    }
    // A failed test must not leave a window waiting for a release forever.
    void TearDown() override {
        slow_.allowReleases(100);
        MergeWindow::TearDown();
    }
    // Shows `window` over the folder with every file ticked and starts a
    // merge, returning once the window shows its outcome.
    void mergeIn(Tfrm_merge& window) {
        if (!window.isVisible()) {
            window.show();
            QApplication::setActiveWindow(&window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kHangGuardMs));
            window.findChild<QPushButton*>(QStringLiteral("btnfinder"))->click();
            window.findChild<QCheckBox*>(QStringLiteral("ckall"))->click();
        }
        window.findChild<QPushButton*>(QStringLiteral("btnsalvar"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.merging(); }, kHangGuardMs));
    }
    // Waits until `count` releases have begun.
    void waitForReleases(size_t count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return slow_.releaseThreads().size() >= count; }, kHangGuardMs));
    }
    SlowReleaseRunner slow_;
};

TEST_F(SlowReleaseWindow, TheWindowAnswersWhileTheMergeIsLetGoAndTheNextMergeWaitsForIt) {
    Tfrm_merge window(slow_, dialogs_);
    auto* status = window.findChild<QLabel*>(QStringLiteral("lblstatus"));
    auto* save = window.findChild<QPushButton*>(QStringLiteral("btnsalvar"));
    auto* all = window.findChild<QCheckBox*>(QStringLiteral("ckall"));
    mergeIn(window);
    waitForReleases(1);

    // The first release is held: the window has shown the outcome and takes
    // input, and the merge's memory is let go on another thread.
    EXPECT_EQ(slow_.released(), 0);
    EXPECT_EQ(status->text(), QStringLiteral("PDF unificado!"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(readFile(folder_ / "unificado.pdf"), "merge 1");
    EXPECT_NE(slow_.releaseThreads()[0], std::this_thread::get_id());
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_FALSE(all->isChecked());
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(all->isChecked());

    // A second merge waits for the first to be let go, showing that it runs.
    save->click();
    EXPECT_TRUE(window.merging());
    EXPECT_EQ(status->text(), QStringLiteral("Aguarde..."));
    // A pause, not a measure: a window that did not wait would start the
    // second merge during it (and overlap the release), one that waits
    // passes however long it lasts.
    QTest::qWait(50);
    EXPECT_EQ(slow_.merges(), 1);
    slow_.allowReleases(1);
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.merging(); }, kHangGuardMs));
    EXPECT_EQ(status->text(), QStringLiteral("PDF unificado!"));
    EXPECT_EQ(readFile(folder_ / "unificado.pdf"), "merge 2");
    waitForReleases(2);
    slow_.allowReleases(1);
    EXPECT_TRUE(QTest::qWaitFor([this] { return slow_.released() == 2; }, kHangGuardMs));
    EXPECT_NE(slow_.releaseThreads()[1], std::this_thread::get_id());
    // No merge and release ever ran at once, and both releases ran off the window's thread.
    EXPECT_FALSE(slow_.overlapped());
}

TEST_F(SlowReleaseWindow, ClosingWhileTheMergeIsLetGoClosesAtOnceAndTheEndWaitsForIt) {
    auto window = std::make_unique<Tfrm_merge>(slow_, dialogs_);
    mergeIn(*window);
    waitForReleases(1);

    // close() returns true at once even with a release held.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The permit comes before the reset because destroying the window is expected to wait for the
    // release, so released() is 1 right after it.
    slow_.allowReleases(1);
    window.reset();
    EXPECT_EQ(slow_.released(), 1);
    EXPECT_EQ(readFile(folder_ / "unificado.pdf"), "merge 1");
}

TEST(QtTranslations, QtsOwnDialogsSpeakPortuguese) {
    // installQtTranslations reports whether it succeeded; afterwards a string from Qt's own file
    // dialog must come back in Portuguese.
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Procurar em:");
}

}  // namespace
}  // namespace qz::app
