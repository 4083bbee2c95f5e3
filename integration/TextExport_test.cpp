// Text export against poppler's raw-order text: on every page of files from
// pdfLaTeX, LuaLaTeX, Ghostscript and cairo, the words pdftotext -raw reads
// come out of our export in the same order (a longest common subsequence of
// words), as nearly as MuPDF's text output reaches them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/TextFixtures.h"

namespace qz::integration::text {
namespace {

// The length of the longest common subsequence of two word lists.
size_t CommonWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (const std::string& wa : a) {
        for (size_t j = 0; j < b.size(); ++j) next[j + 1] = wa == b[j] ? row[j] + 1 : std::max(next[j], row[j + 1]);
        std::swap(row, next);
    }
    return row[b.size()];
}

// Our share of poppler's words must reach 99%, or MuPDF's share less 2%
// where MuPDF itself reads the page differently from poppler.
constexpr double kShare = 0.99;
constexpr double kBelowMuPdf = 0.02;

class TextExportAgreement : public ::testing::TestWithParam<std::string> {};

TEST_P(TextExportAgreement, WordsInPopplersOrder) {
    const fs::path file = FixturePath(GetParam());
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    const int32_t pages = doc.GetPageCount();
    ASSERT_EQ(pages, testing::PdfInfoPages(file));
    size_t checked = 0;
    for (int32_t page = 1; page <= pages; ++page) {
        const std::string p = std::to_string(page);
        const std::vector<std::string> poppler =
            Words(Tool({"pdftotext", "-raw", "-f", p, "-l", p, file.string(), "-"}));
        if (poppler.empty()) continue;
        const std::vector<std::string> ours = Words(OurPageText(doc, page));
        const std::vector<std::string> mupdf = Words(Tool({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.string(), p}));
        const double share = static_cast<double>(CommonWords(ours, poppler)) / static_cast<double>(poppler.size());
        const double mupdfShare =
            static_cast<double>(CommonWords(mupdf, poppler)) / static_cast<double>(poppler.size());
        const double needed = std::min(kShare, mupdfShare - kBelowMuPdf);
        EXPECT_GE(share, needed) << GetParam() << " page " << page << ": " << poppler.size() << " words, ours "
                                 << ours.size() << ", MuPDF's share " << mupdfShare << "\nours:\n"
                                 << OurPageText(doc, page);
        ++checked;
    }
    if (checked == 0 && !MustShowText(GetParam())) GTEST_SKIP() << "no text to compare";
    EXPECT_GT(checked, 0u) << "no page with text";
}

// The text tool writes each page's lines, then a form feed, as pdftotext does.
TEST(TextTool, PagesEndWithFormFeeds) {
    const fs::path file = FixturePath("columns-pdftex");
    const std::string out = Tool({QZ_TEXT_TOOL, file.string()});
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    std::string expected;
    for (int32_t page = 1; page <= doc.GetPageCount(); ++page) expected += OurPageText(doc, page) + "\f";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), testing::PdfInfoPages(file));
    EXPECT_EQ(testing::RunProgram({QZ_TEXT_TOOL, (file.parent_path() / "missing.pdf").string()}).exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextExportAgreement, ::testing::ValuesIn(ExportFixtureNames()), ParamName);

}  // namespace
}  // namespace qz::integration::text
