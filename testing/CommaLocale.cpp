#include "testing/CommaLocale.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace fs = std::filesystem;

namespace qz::testing {

namespace {

// The name the compiled locale is known by inside its folder.
constexpr const char* kCompiledName = "qz_comma";

// Only the numbers' category, in plain ASCII: it compiles in a tenth of a
// second, where a whole installed locale's source takes seconds.
constexpr const char* kCompiledSource =
    "LC_NUMERIC\n"
    "decimal_point \"<U002C>\"\n"
    "thousands_sep \"<U002E>\"\n"
    "grouping 3;3\n"
    "END LC_NUMERIC\n";

// The folder the comma locale is compiled into, once a process: private
// (no other user can have made or changed it) and removed when the process
// ends; the C library keeps what it loaded from it mapped. A forked child
// that exits normally leaves it to its parent.
class CompiledLocale {
public:
    static const CompiledLocale& Get() {
        static const CompiledLocale once;
        return once;
    }
    ~CompiledLocale() {
        if (::getpid() != owner_) (void)dir_.release();
    }
    CompiledLocale(const CompiledLocale&) = delete;
    CompiledLocale& operator=(const CompiledLocale&) = delete;
    // Empty when it could not be made.
    fs::path Folder() const { return made_ ? dir_->Path() : fs::path(); }

private:
    CompiledLocale() : owner_(::getpid()) {
        try {
            dir_ = std::make_unique<TempDir>("qz-comma-locale");
            const fs::path source = dir_->Write("comma.src", kCompiledSource);
            // localedef warns of the categories left out and exits with 1,
            // yet writes the locale; setting it tells whether it is there.
            (void)RunProgram({"localedef", "-c", "-i", source.string(), "-f", "ANSI_X3.4-1968",
                              (dir_->Path() / kCompiledName).string()});
            made_ = fs::exists(dir_->Path() / kCompiledName / "LC_NUMERIC");
        } catch (const std::exception&) {
            // No localedef or no folder: the tests go without the locale.
        }
    }
    pid_t owner_;
    std::unique_ptr<TempDir> dir_;
    bool made_ = false;
};

}  // namespace

CommaLocale::CommaLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "pt_BR.UTF-8", "pt_BR.utf8", "fr_FR.UTF-8"}) {
        if (TrySet(name)) return;
    }
    const fs::path folder = CompiledLocale::Get().Folder();
    if (folder.empty()) return;
    if (const char* path = std::getenv("LOCPATH")) previousLocalePath_ = path;
    ::setenv("LOCPATH", folder.c_str(), 1);
    setLocalePath_ = true;
    TrySet(kCompiledName);
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_NUMERIC, previous_.c_str());
    if (!setLocalePath_) return;
    if (previousLocalePath_) {
        ::setenv("LOCPATH", previousLocalePath_->c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
}

bool CommaLocale::TrySet(const char* name) {
    if (!std::setlocale(LC_NUMERIC, name)) return false;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    if (std::string(buffer) != "1,5") {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        return false;
    }
    name_ = name;
    return true;
}

}  // namespace qz::testing
