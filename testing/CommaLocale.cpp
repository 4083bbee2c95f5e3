#include "testing/CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace qz::testing {

CommaLocale::CommaLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = current ? current : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "pt_BR.UTF-8", "pt_BR.utf8", "fr_FR.UTF-8"}) {
        if (TrySet(name)) return;
    }
    const fs::path dir = fs::temp_directory_path() / "qz-comma-locale";
    fs::create_directories(dir);
    // localedef may warn yet succeed; TrySet tells.
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (!fs::exists(dir / "de_DE.UTF-8") && std::system(command.c_str()) == -1) return;
    ::setenv("LOCPATH", dir.c_str(), 1);
    TrySet("de_DE.UTF-8");
}

CommaLocale::~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }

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
