// Merges every PDF file of a folder through the merge window, as a user
// does (folder dialog, "Selecionar todos", "Salvar..."), and reports what the
// process holds and when the window answers again:
//   - resident size before the merge, at its peak, when the window answers
//     and 5 seconds later;
//   - the time from "Salvar..." to the output file being complete (it
//     appears under its name only then) and from there to the window taking
//     input again;
//   - the longest the window's event loop went without serving a timer
//     after the output was complete;
//   - how long after the window answered the resident size came back to
//     within 100 MB of its size before the merge (watched for 5 minutes).
// Usage: costurix_merge_watch <folder>   (writes <folder>/unificado.pdf)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <stop_token>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ComponentMergeRunner.h"
#include "app/WindowDialogs.h"
#include "app/frm_merge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the window is watched once it answers.
constexpr int kSettleMilliseconds = 5000;
// How often the event loop is asked to serve a timer.
constexpr int kTickMilliseconds = 10;
// How close to its size before the merge the process is to come back.
constexpr double kReturnedWithinMegabytes = 100;
constexpr int kReturnWatchMilliseconds = 300000;

class FolderDialogs final : public qz::app::WindowDialogs {
public:
    explicit FolderDialogs(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> chooseFolder(QWidget*, const QString&) override { return folder_; }
    std::optional<QString> chooseFile(QWidget*, const QString&) override { return std::nullopt; }
    void showError(QWidget*, const QString& message) override {
        std::fprintf(stderr, "costurix_merge_watch: %s\n", qPrintable(message));
        failed = true;
    }
    bool failed = false;

private:
    QString folder_;
};

// A field of /proc/self/status in megabytes, e.g. "VmRSS" or "VmHWM".
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: costurix_merge_watch <folder>\n");
        return 2;
    }
    const fs::path output = fs::path(args.at(1).toStdString()) / "unificado.pdf";
    fs::remove(output);

    qz::app::ComponentMergeRunner runner;
    FolderDialogs dialogs(args.at(1));
    qz::app::Tfrm_merge window(runner, dialogs);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "costurix_merge_watch: the window was never shown\n");
        return 1;
    }
    window.findChild<QPushButton*>(QStringLiteral("btnfinder"))->click();
    window.findChild<QCheckBox*>(QStringLiteral("ckall"))->click();
    QTest::qWait(500);
    const double before = statusMegabytes("VmRSS");

    // Watches for the output from another thread: the window's thread may be
    // the one that is busy. Every way out of main stops and joins it.
    std::atomic<int64_t> completeAt{0};
    const Clock::time_point start = Clock::now();
    std::jthread watcher([&](const std::stop_token& stop) {
        while (!stop.stop_requested() && completeAt == 0) {
            std::error_code ec;
            if (fs::exists(output, ec)) completeAt = (Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    Clock::duration longestGap{};
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (completeAt != 0) {
            // Only the part of the gap after the output was complete counts.
            const Clock::time_point from = std::max(lastTick, start + Clock::duration(completeAt.load()));
            longestGap = std::max(longestGap, now - from);
        }
        lastTick = now;
    });
    ticker.start(kTickMilliseconds);

    window.findChild<QPushButton*>(QStringLiteral("btnsalvar"))->click();
    if (!QTest::qWaitFor([&] { return !window.merging(); }, 24 * 3600 * 1000)) return 1;
    const Clock::time_point answered = Clock::now();
    const double atAnswer = statusMegabytes("VmRSS");
    const QString status = window.findChild<QLabel*>(QStringLiteral("lblstatus"))->text();
    // Watched in small steps: the 5-second figure, and when (if) the
    // resident size came back.
    double settled = -1;
    std::optional<Clock::duration> returnedAfter;
    double returnedTo = -1;
    for (;;) {
        QTest::qWait(20);
        const Clock::duration since = Clock::now() - answered;
        const double resident = statusMegabytes("VmRSS");
        if (!returnedAfter && resident <= before + kReturnedWithinMegabytes) {
            returnedAfter = since;
            returnedTo = resident;
        }
        if (settled < 0 && since >= std::chrono::milliseconds(kSettleMilliseconds)) settled = resident;
        if (settled >= 0 && (returnedAfter || since >= std::chrono::milliseconds(kReturnWatchMilliseconds))) break;
    }
    const double peak = statusMegabytes("VmHWM");
    watcher.request_stop();
    watcher.join();
    if (dialogs.failed || completeAt == 0) return 1;

    const Clock::time_point complete = start + Clock::duration(completeAt.load());
    std::printf("status                         %s\n", qPrintable(status));
    std::printf("resident before the merge      %8.0f MB\n", before);
    std::printf("resident at peak               %8.0f MB\n", peak);
    std::printf("resident when the window answers %6.0f MB\n", atAnswer);
    std::printf("resident %d s later             %8.0f MB\n", kSettleMilliseconds / 1000, settled);
    std::printf("save to output complete        %8.2f s\n", seconds(complete - start));
    std::printf("output complete to answer      %8.2f s\n", seconds(answered - complete));
    std::printf("longest event-loop gap after output complete %.3f s\n", seconds(longestGap));
    if (returnedAfter) {
        std::printf("answer to resident within %.0f MB of before %.2f s (%.0f MB)\n", kReturnedWithinMegabytes,
                    seconds(*returnedAfter), returnedTo);
    } else {
        std::printf("resident not within %.0f MB of before after %d s\n", kReturnedWithinMegabytes,
                    kReturnWatchMilliseconds / 1000);
    }
    return 0;
}
