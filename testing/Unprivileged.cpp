#include "testing/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qz::testing {

namespace {

bool IsRoot() { return ::geteuid() == 0; }

bool DropToNobody() {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return false;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
        return false;
    }
    return ::geteuid() == nobody->pw_uid && ::setuid(0) != 0;  // no way back
}

}  // namespace

int RunWithoutPrivileges(const std::function<int()>& check) {
    if (!IsRoot()) return check();
    const pid_t child = ::fork();
    if (child < 0) return kCannotDropPrivileges;
    if (child == 0) {
        // _Exit: the child must not run the parent's exit handlers or flush
        // its buffers a second time.
        ::_Exit(DropToNobody() ? check() : kCannotDropPrivileges);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kCannotDropPrivileges;
    return WEXITSTATUS(status);
}

void LetThroughWithoutPrivileges(const std::filesystem::path& folder) {
    if (!IsRoot()) return;
    namespace fs = std::filesystem;
    fs::permissions(folder, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

}  // namespace qz::testing
