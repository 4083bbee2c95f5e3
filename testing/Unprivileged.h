#pragma once
// Checks of what a user without rights meets. The superuser passes every
// permission check, so when the tests run as root (as CI does) such a check
// runs in a child process that has become the unprivileged user "nobody".

#include <filesystem>
#include <functional>

namespace qz::testing {

// What RunWithoutPrivileges returns when the child cannot become nobody.
constexpr int kCannotDropPrivileges = 125;

// Runs `check` as a user whom permissions bind and returns what it returns:
// in this process when that is not root, else in a child process that drops
// to nobody and ends with `check`'s result as its exit code.
int RunWithoutPrivileges(const std::function<int()>& check);

// Lets the user of RunWithoutPrivileges pass through `folder` to what a test
// prepares inside it (the test's own temporary folder is private to root).
void LetThroughWithoutPrivileges(const std::filesystem::path& folder);

}  // namespace qz::testing
