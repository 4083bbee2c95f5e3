// Text export against poppler's raw-order text: on every page of files from
// pdfLaTeX, LuaLaTeX, Ghostscript and cairo, the words pdftotext -raw reads
// come out of our export in the same order (a longest common subsequence of
// words), as nearly as MuPDF's text output reaches them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integration/TextFixtures.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"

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

// ---- files that show what our export once read wrong ------------------------

// One page of 400 x 400 points showing `content` with the font F1 (`font`,
// object 4) and the objects `more` (numbers from 5).
std::string OnePage(const std::string& font, const std::string& content, const std::vector<std::string>& more = {}) {
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R >> >>"
             " /Contents " + std::to_string(5 + more.size()) + " 0 R >>");
    b.Set(4, font);
    for (size_t i = 0; i < more.size(); ++i) b.Set(static_cast<int32_t>(5 + i), more[i]);
    b.SetStream(static_cast<int32_t>(5 + more.size()), "<< >>", content);
    return b.Write();
}

// pdfTeX's math fonts without ToUnicode maps: their programs' own
// encodings put the full stop where the standard one has the colon.
std::string MathWithoutToUnicode() {
    return "\\pdfgentounicode=0\n\\documentclass{article}\n\\begin{document}\n"
           "Values $0.1$ and $a.b$, then $x_1, y$.\n\\end{document}\n";
}

TEST(TextExportFaults, ReadAsPdftotextReadsThem) {
    QZ_REQUIRE_TOOLS("pdftotext", "pdflatex");
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const std::string cidInfo = " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
    const testing::TempDir dir("qz-text-faults");
    struct Case {
        std::string name;
        fs::path file;
    };
    const std::vector<Case> cases = {
        // Codes that are the characters themselves, said by a /ToUnicode
        // that names the identity instead of mapping.
        {"identity ToUnicode",
         dir.Write("identity.pdf",
                   OnePage("<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H"
                           " /DescendantFonts [5 0 R] /ToUnicode /Identity-H >>",
                           "BT /F1 20 Tf 20 300 Td <0046006100740075007200610020006E0072002000310020017C00F3"
                           "0142007700200050004C004E> Tj ET",
                           {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial" + cidInfo + " >>"}))},
        {"program encoding", Tex("math-no-tounicode", "pdflatex", MathWithoutToUnicode())},
        // Variant suffixes and ligature parts in glyph names.
        {"glyph names",
         dir.Write("names.pdf", OnePage("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding"
                                        " << /Differences [65 /one.os /zero.os /f_f_i /uni00410042] >> >>",
                                        "BT /F1 20 Tf 20 300 Td (AB) Tj ( CD) Tj ET"))},
        // Vertical writing reads a glyph a word.
        {"vertical writing",
         dir.Write("vertical.pdf",
                   OnePage("<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-V"
                           " /DescendantFonts [5 0 R] /ToUnicode /Identity-H >>",
                           "BT /F1 20 Tf 200 380 Td <30423044304630483048> Tj 30 0 Td <3042> Tj 0 -20 Td <3044> Tj ET",
                           {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mincho" + cidInfo + " /DW 1000 >>"}))},
        {"actual text",
         dir.Write("actual.pdf", OnePage(helvetica, "BT /F1 20 Tf 20 300 Td (The ) Tj /Span << /ActualText (quick) >> BDC"
                                                    " (qu) Tj [(i) -300 (ck)] TJ EMC ( fox) Tj ET"))},
        // One glyph a string, set with narrow gaps inside words.
        {"glyph by glyph",
         dir.Write("glyphs.pdf",
                   OnePage(helvetica, "BT /F1 20 Tf 20 300 Td (T) Tj 13.6 -3 Td /F1 14 Tf (2) Tj 9.5 3 Td /F1 20 Tf"
                                      " [(o) -140 (k)] TJ 24 0 Td (n) Tj 13.5 0 Td (o) Tj ET"))},
        // Word breaks follow the gaps on the page, after character and word
        // spacing, adjustments, scaling and the text matrix: letters spaced
        // out with adjustments that take the spacing back (as distilled
        // TeX output writes them) and dot leaders ...
        {"letter-spaced runs",
         dir.Write("letter-spaced.pdf",
                   OnePage(helvetica, "BT /F1 1 Tf 20 0 0 20 20 300 Tm 0.5009 Tc [(L)500.4(a)498.7(n)502.9(g)500.4(u)"
                                      "498.7(a)501(g)500(e)166(O)500.2(p)499.8(t)500(i)500(o)500(n)500(s)]TJ"
                                      " 12 0 0 12 20 250 Tm 0.5052 Tc [(1)499.2(.)505.9(2)-500.6(S)506.5(y)502.9(n)"
                                      "530.6(t)508.5(a)499.2(x)81.3(.)12(...)12(..)12(..)12(...)-939.5(5)]TJ ET"))},
        // ... and letters set apart by spacing, under scaling and matrices.
        {"spacing and scaling",
         dir.Write("spacing.pdf",
                   OnePage(helvetica, "BT /F1 24 Tf 20 350 Td [(Hello ) -4166 (World)] TJ 0 -30 Td 100 Tw 10 Tc"
                                      " (Hello World) Tj 0 -30 Td 0 Tw 0 Tc [(H) -416 (e) -416 (l) -416 (l) -416 (o)"
                                      " -416 ( ) -416 -4166 (W) -416 (o)] TJ /F1 20 Tf 0 -40 Td 4 Tc (spaced) Tj"
                                      " 0 -30 Td 60 Tz (narrow) Tj 0 Tc 0 -30 Td 200 Tz [(wi) -100 (de) -60 (ned)] TJ"
                                      " 100 Tz 2 0 0 0.5 20 100 Tm 1.2 Tc (flat) Tj 0.6 Tc ( tall) Tj 0 Tc"
                                      " 1 0 0 1 20 60 Tm 3 Ts (rise) Tj 0 Ts 150 2 (quoted) \" 120 12 (apart) \" ET"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        component::TqzPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(c.file, ""));
        const std::vector<std::string> poppler = Words(Tool({"pdftotext", "-raw", c.file.string(), "-"}));
        ASSERT_FALSE(poppler.empty());
        EXPECT_EQ(Words(OurPageText(doc, 1)), poppler);
    }
}

// A composite TrueType font without its ToUnicode map reads as it did
// with it, through the embedded program's cmap (where poppler and MuPDF
// fall back to taking glyph numbers for characters).
TEST(TextExportFaults, CompositeTrueTypeWithoutToUnicode) {
    QZ_REQUIRE_TOOLS("pdftotext", "lualatex");
    const fs::path with = Tex("truetype-cid", "lualatex",
                              "\\documentclass{article}\n\\usepackage{fontspec}\n"
                              "\\setmainfont{DejaVuSans.ttf}[Path=/usr/share/fonts/truetype/dejavu/]\n"
                              "\\begin{document}\nQuick brown fox, 0.1 jumps over caf\u00E9s.\n\\end{document}\n");
    const fs::path without = Cached("truetype-cid-bare", with.filename().string(), [&](const fs::path&, const fs::path& out) {
        RunOrFail({"/usr/bin/python3", "-c",
                   "import pikepdf, sys\np = pikepdf.open(sys.argv[1])\n"
                   "for k in list(p.pages[0].Resources.Font.keys()):\n"
                   "    f = p.pages[0].Resources.Font[k]\n"
                   "    if '/ToUnicode' in f: del f['/ToUnicode']\n"
                   "p.save(sys.argv[2])\n",
                   with.string(), out.string()});
    });
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(without, ""));
    EXPECT_EQ(Words(OurPageText(doc, 1)), Words(Tool({"pdftotext", "-raw", "-l", "1", with.string(), "-"})));
}

// The text of field values and free-text notes is drawn by their
// appearances, which readers show with the page; hidden ones and those not
// to be viewed are left out, as when drawing.
TEST(TextExportFaults, AnnotationAppearancesReadWithThePage) {
    QZ_REQUIRE_TOOLS("pdftotext");
    const std::string shown = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F1 4 0 R >> >> >>";
    qz::testing::PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R >> >>"
             " /Contents 5 0 R /Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>");
    b.Set(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.SetStream(5, "<< >>", "BT /F1 20 Tf 20 350 Td (Page words) Tj ET");
    const std::vector<std::pair<std::string, std::string>> annots = {
        {"/Subtype /Widget /FT /Tx /T (name) /V (Field value)", "Field value"},
        {"/Subtype /FreeText /Contents (Free note)", "Free note"},
        {"/Subtype /FreeText /F 2 /Contents (Hidden note)", "Hidden note"},
        {"/Subtype /Widget /FT /Tx /T (other) /F 32 /V (Unviewed value)", "Unviewed value"},
    };
    for (size_t i = 0; i < annots.size(); ++i) {
        const auto n = static_cast<int32_t>(6 + i);
        const int32_t y = 300 - 50 * static_cast<int32_t>(i);
        b.Set(n, "<< /Type /Annot " + annots[i].first + " /Rect [20 " + std::to_string(y) + " 220 " +
                     std::to_string(y + 30) + "] /AP << /N " + std::to_string(n + 4) + " 0 R >> >>");
        b.SetStream(n + 4, shown, "BT /F1 14 Tf 4 8 Td (" + annots[i].second + ") Tj ET");
    }
    const testing::TempDir dir("qz-text-annots");
    const fs::path file = dir.Write("annots.pdf", b.Write());
    component::TqzPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file, ""));
    const std::vector<std::string> poppler = Words(Tool({"pdftotext", "-raw", file.string(), "-"}));
    EXPECT_EQ(poppler, (std::vector<std::string>{"Page", "words", "Field", "value", "Free", "note"}));
    EXPECT_EQ(Words(OurPageText(doc, 1)), poppler);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextExportAgreement, ::testing::ValuesIn(ExportFixtureNames()), ParamName);

}  // namespace
}  // namespace qz::integration::text
