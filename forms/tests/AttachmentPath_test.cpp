#include "forms/annotations/AttachmentPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::forms {
namespace {

TEST(AttachmentPath, OnlyTheLastComponentIsUsed) {
    struct Case {
        std::string name;
        std::string base;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"C:\\Users\\ana\\notes.txt", "notes.txt"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"mixed/dirs\\last one.txt", "last one.txt"},
        {"...", "..."},
        {"..hidden", "..hidden"},
        {"dir/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AttachmentBaseName(c.name), c.base) << c.name;
}

}  // namespace
}  // namespace qz::forms
