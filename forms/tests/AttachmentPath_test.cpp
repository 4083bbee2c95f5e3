#include "forms/annotations/AttachmentPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::forms {
namespace {

TEST(AttachmentPath, OnlyTheLastComponentIsUsed) {
    const std::filesystem::path folder = "/srv/out";
    struct Case {
        std::string name;
        std::string file;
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
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = SafeAttachmentPath(folder, c.name);
        EXPECT_EQ(path, folder / c.file) << c.name;
        EXPECT_EQ(path.parent_path(), folder) << c.name;
    }
}

TEST(AttachmentPath, NamesThatLeadNowhereSafeAreRefused) {
    const std::vector<std::string> bad = {
        "", ".", "..", "dir/", "dir\\", "a/..", "a\\.", std::string("evil\0.txt", 9), std::string("x/\0", 3),
    };
    for (const std::string& name : bad) {
        EXPECT_THROW(SafeAttachmentPath("/srv/out", name), ExBadAttachmentName) << "name of " << name.size();
    }
    try {
        SafeAttachmentPath("/srv/out", std::string("a\0b", 3));
        FAIL();
    } catch (const ExBadAttachmentName& e) {
        EXPECT_EQ(std::string(e.what()), std::string(ExBadAttachmentName::kMessage) + "\"a\\0b\"");
    }
}

}  // namespace
}  // namespace qz::forms
