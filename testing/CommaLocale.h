#pragma once
// Switches LC_NUMERIC to a locale whose decimal separator is a comma for the
// life of the object: one installed on the machine, else one compiled with
// localedef into a private temporary folder, which the process removes when
// it ends. Name() is empty when neither is possible. Tests use it to show
// that numbers are written with "." whatever the locale.

#include <optional>
#include <string>

namespace qz::testing {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    const std::string& Name() const { return name_; }

private:
    bool TrySet(const char* name);
    std::string previous_;
    std::optional<std::string> previousLocalePath_;  // LOCPATH before, when it was set
    bool setLocalePath_ = false;
    std::string name_;
};

}  // namespace qz::testing
