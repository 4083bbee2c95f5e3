/*
 * Supplies the component's default services: a settings dialog that answers OK without showing
 * anything, and a document opener that starts `xdg-open` and never waits for it. Spawned children
 * are kept in a mutex-guarded list and reaped without blocking at the start of each later Open.
 * The process-wide dialog pointer is atomic and falls back on a static headless dialog while it is
 * null.
 */
#include "component/ComponentServices.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "component/ComponentTypes.h"

extern char** environ;

namespace qz::component {

int32_t TqzHeadlessSettingsDialog::ShowModal(TqzCustomPDFDocument& /*component*/) { return kModalResultOK; }

namespace {

// Children started by the opener that have not been reaped yet.
std::mutex gChildrenMutex;
std::vector<pid_t> gChildren;

void ReapFinishedChildren() {
    for (auto it = gChildren.begin(); it != gChildren.end();) {
        int status = 0;
        const pid_t r = ::waitpid(*it, &status, WNOHANG);
        // With WNOHANG a result of 0 means the child is still running, so it is kept; a reaped pid
        // or an error (-1) drops the entry.
        it = (r == 0) ? it + 1 : gChildren.erase(it);
    }
}

}  // namespace

void TqzXdgDocumentOpener::Open(const std::filesystem::path& file) {
    std::lock_guard lock(gChildrenMutex);
    ReapFinishedChildren();
    std::string program = "xdg-open";
    // Absolute, so that a name starting with "-" is not taken for an option.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // If making the path absolute fails, the path is passed as given.
    std::string argument = (error ? file : absolute).string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // A failed spawn is ignored and records no pid.
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) gChildren.push_back(pid);
}

namespace {
std::atomic<TqzSettingsDialog*> gSettingsDialog{nullptr};
}  // namespace

void SetDefaultSettingsDialog(TqzSettingsDialog* dialog) { gSettingsDialog.store(dialog); }

TqzSettingsDialog& DefaultSettingsDialog() {
    static TqzHeadlessSettingsDialog headless;
    TqzSettingsDialog* dialog = gSettingsDialog.load();
    return dialog != nullptr ? *dialog : headless;
}

TqzDocumentOpener& DefaultDocumentOpener() {
    static TqzXdgDocumentOpener opener;
    return opener;
}

}  // namespace qz::component
