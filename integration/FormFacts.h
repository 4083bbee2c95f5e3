#pragma once
// The form fields of a file as pypdf and pdftk read them (form_facts.py).

#include <filesystem>
#include <string>
#include <vector>

#include "testing/GTestSupport.h"

namespace qz::integration {

// "name<TAB>type<TAB>value" of every terminal field, as `reader` ("pypdf" or
// "pdftk") gives them, sorted. ToolError when the reader fails.
std::vector<std::string> FieldsReadBy(const std::string& reader, const std::filesystem::path& file);

// Whether python3 can import pypdf.
bool HavePypdf();

}  // namespace qz::integration

// At the top of a test that reads its output with pypdf and pdftk.
#define QZ_REQUIRE_FORM_READERS()                                                                \
    do {                                                                                         \
        QZ_REQUIRE_TOOLS("pdftk");                                                               \
        if (!::qz::integration::HavePypdf()) {                                                   \
            if (::qz::testing::MissingToolsMustFail()) FAIL() << "python3-pypdf is missing";     \
            GTEST_SKIP() << "python3-pypdf is not installed";                                    \
        }                                                                                        \
    } while (false)
