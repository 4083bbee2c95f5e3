// Our interpreter against mutool's on real files: every page of files made
// at test time by Ghostscript, pdfTeX, LuaTeX, cairo (pdftocairo and
// rsvg-convert) and ImageMagick is interpreted whole, without an error, and
// paints what `mutool trace` reports for the same page, in the same order.
//
// Each page becomes a sequence of marks, one per drawing step both sides
// show (equal sequences mean equal counts of each kind):
//   f / F  a fill by the non-zero / even-odd rule: our Fill / EvenOddFill,
//          mutool's fill_path with winding "nonzero" / "eofill";
//   s      a stroke: our Stroke, mutool's stroke_path (B, b and their
//          even-odd forms give a fill and then a stroke on both sides);
//   c / C  a clip by either rule: our Clip / EvenOddClip, mutool's
//          clip_path; a form is clipped to its bounding box on both sides
//          (mutool always does, our recording device does when it draws a
//          form);
//   i      an image: our DrawImage (image XObjects and inline images),
//          mutool's fill_image or fill_image_mask (an image with a mask
//          shows as clip_image_mask around a fill_image and counts once).
// Forms are interpreted where they are drawn, as mutool flattens them.
// Shadings (sh, fill_shade) are left out; so is text until fonts are read,
// when the glyphs shown join the comparison.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/state/PDState.h"
#include "content/tests/RecordingDevice.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

// The marks of `mutool trace` output, one string per page in page order.
// The output is XML-like, one element per line; only element names, the
// winding rule and the page elements matter here.
std::vector<std::string> TraceMarks(const std::string& trace) {
    std::vector<std::string> pages;
    for (size_t at = trace.find('<'); at != std::string::npos; at = trace.find('<', at + 1)) {
        size_t end = at + 1;
        while (end < trace.size() && ((trace[end] >= 'a' && trace[end] <= 'z') || trace[end] == '_'))
            ++end;
        const std::string name = trace.substr(at + 1, end - at - 1);
        if (name == "page") {
            pages.emplace_back();
            continue;
        }
        if (pages.empty()) continue;
        const size_t close = trace.find('>', end);
        const bool evenOdd =
            trace.substr(end, close == std::string::npos ? std::string::npos : close - end)
                .find("winding=\"eofill\"") != std::string::npos;
        if (name == "fill_path") pages.back() += evenOdd ? 'F' : 'f';
        if (name == "stroke_path") pages.back() += 's';
        if (name == "clip_path") pages.back() += evenOdd ? 'C' : 'c';
        if (name == "fill_image" || name == "fill_image_mask") pages.back() += 'i';
        // A text object's strings, flushed together (content_trace's check).
        if (name == "fill_text" || name == "stroke_text" || name == "clip_text" || name == "ignore_text")
            pages.back() += 't';
        // clip_stroke_path (a clip to a stroked outline) has no operator
        // of its own in content, so it takes a mark no step of ours makes.
        if (name == "clip_stroke_path") pages.back() += '?';
    }
    return pages;
}

std::vector<std::string> MutoolMarks(const fs::path& pdf) {
    const testing::RunResult r = testing::RunProgram({"mutool", "trace", pdf.string()});
    if (!r.Succeeded()) throw testing::ToolError("mutool trace failed: " + r.Describe());
    std::vector<std::string> pages = TraceMarks(r.out);
    for (std::string& page : pages) std::erase(page, 't');
    return pages;
}

// The marks of a recording device's log, from line `first` on.
std::string LogMarks(const std::vector<std::string>& log, size_t first = 0) {
    static const std::vector<std::pair<std::string, char>> kinds = {
        {"Fill", 'f'}, {"EvenOddFill", 'F'}, {"Stroke", 's'}, {"Clip", 'c'},
        {"EvenOddClip", 'C'}, {"DrawImage", 'i'}};
    std::string marks;
    for (size_t i = first; i < log.size(); ++i) {
        for (const auto& [name, mark] : kinds) {
            if (log[i] == name || log[i].rfind(name + " ", 0) == 0) marks += mark;
        }
    }
    return marks;
}

// Every page of `pdf` interpreted by us, forms drawn where they are used.
// The page's whole content goes through DispalyObject, which passes every
// error on, so a page that cannot be read to its end fails here. The same
// page drawn through its contents' Display, which keeps errors to itself,
// must paint the same once the clip to its crop box is left aside.
std::vector<std::string> OurMarks(const fs::path& pdf) {
    content::RegisterContentFactories();
    document::TqzPDDocument doc;
    doc.LoadDocument(pdf);
    std::vector<std::string> pages;
    for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        document::TqzPDPage* page = doc.GetPage(n);
        content::TqzPDContents* contents = content::GetContents(*page);
        if (contents == nullptr) {
            pages.emplace_back();
            continue;
        }
        content::testing::RecordingDevice strict;
        strict.InterpretForms = true;
        strict.FallbackResources = page->GetResource();
        content::TqzPDState state(72, 72, page->GetRotate(), page->GetCropBox());
        const auto whole = contents->GetCSForRendering();
        EXPECT_NO_THROW(whole->DispalyObject(strict, state, page->GetResource()));
        pages.push_back(LogMarks(strict.Log));

        content::testing::RecordingDevice shown;
        shown.InterpretForms = true;
        shown.FallbackResources = page->GetResource();
        contents->Display(shown, 72, 72, n, page->GetRotate(), page->GetMediaBox(), page->GetCropBox(),
                          false);
        const auto content = std::find(shown.Log.begin(), shown.Log.end(), "SaveState");
        EXPECT_EQ(LogMarks(shown.Log, static_cast<size_t>(content - shown.Log.begin())), pages.back());
    }
    return pages;
}

const std::vector<std::string> kProducers = {"content-gs",    "content-pdftex", "content-luatex",
                                              "content-cairo", "content-svg",    "content-magick"};
// Files of the merge suite read the same way: a rotated page, content that
// must be decrypted, and streams reached through object streams. (Pages
// with optional content are not among them: we draw hidden layers, which
// mutool leaves out.)
const std::vector<std::string> kOtherFiles = {"vector", "rotated", "text-aes128", "builder-objstm"};

#define QZ_REQUIRE_CONTENT_TOOLS()                                                                 \
    QZ_REQUIRE_TOOLS("mutool", "gs", "pdflatex", "lualatex", "pdftocairo", "rsvg-convert", "convert")

// The comparison means something only where the files hold every kind.
TEST(ContentTrace, FixturesHoldEveryKindCompared) {
    QZ_REQUIRE_CONTENT_TOOLS();
    std::string all;
    for (const auto& name : kProducers) {
        const Fixture& fixture = GetFixture(name);
        const auto pages = MutoolMarks(fixture.path);
        ASSERT_EQ(static_cast<int32_t>(pages.size()), fixture.pages) << name;
        for (const auto& page : pages) all += page;
    }
    for (const char mark : std::string("fFscCi")) {
        if (mark == 'C') continue;  // no producer here clips by the even-odd rule
        EXPECT_GE(std::count(all.begin(), all.end(), mark), 2) << "mark " << mark << " in " << all;
    }
    EXPECT_GT(all.size(), 100u);
}

TEST(ContentTrace, EveryPagePaintsWhatMutoolSees) {
    QZ_REQUIRE_CONTENT_TOOLS();
    std::vector<std::string> names = kProducers;
    names.insert(names.end(), kOtherFiles.begin(), kOtherFiles.end());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const Fixture& fixture = GetFixture(name);
        const auto theirs = MutoolMarks(fixture.path);
        const auto ours = OurMarks(fixture.path);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t page = 0; page < ours.size(); ++page)
            EXPECT_EQ(ours[page], theirs[page]) << "page " << page + 1;
    }
}

// ---- content_trace, the outside checkers' way into the interpreter ----

struct TraceCounts {
    long paths = 0;
    long texts = 0;
    long images = 0;
    bool operator==(const TraceCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TraceCounts& c) {
    return out << "paths " << c.paths << ", texts " << c.texts << ", images " << c.images;
}

// mutool's counts per page: fills and strokes, text objects (mutool shows a
// text object's strings as one element), images and image masks.
std::vector<TraceCounts> MutoolCounts(const fs::path& pdf) {
    const testing::RunResult r = testing::RunProgram({"mutool", "trace", pdf.string()});
    if (!r.Succeeded()) throw testing::ToolError("mutool trace failed: " + r.Describe());
    std::vector<TraceCounts> pages;
    for (const std::string& marks : TraceMarks(r.out)) {
        TraceCounts& c = pages.emplace_back();
        for (const char mark : marks) {
            if (mark == 'f' || mark == 'F' || mark == 's') ++c.paths;
            if (mark == 't') ++c.texts;
            if (mark == 'i') ++c.images;
        }
    }
    return pages;
}

// content_trace's lines, which must be "page N: paths P, texts T, images I"
// for pages 1, 2, ... in turn.
std::vector<TraceCounts> ToolCounts(const fs::path& pdf) {
    const testing::RunResult r = testing::RunProgram({QZ_CONTENT_TRACE_TOOL, pdf.string()});
    if (!r.Succeeded()) throw testing::ToolError("content_trace failed: " + r.Describe());
    std::vector<TraceCounts> pages;
    for (const std::string& line : Lines(r.out)) {
        TraceCounts c;
        int32_t page = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "page %d: paths %ld, texts %ld, images %ld%c", &page, &c.paths, &c.texts,
                        &c.images, &tail) != 4 ||
            page != static_cast<int32_t>(pages.size()) + 1) {
            throw testing::ToolError("content_trace printed \"" + line + "\"");
        }
        pages.push_back(c);
    }
    return pages;
}

// One page showing each text operator in a text object of its own, every
// paint and image kind once or more, a form that paints and draws where it
// is used, and a second page without contents.
fs::path WriteTraceFixture(const fs::path& folder) {
    testing::PdfBuilder b;
    const int32_t font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int32_t image = b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
        std::string("\x00\xff\xff\x00", 4));
    const int32_t mask = b.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true /BitsPerComponent 1 >>",
        std::string("\x40\x80", 2));
    const int32_t form = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << "
                                     "/XObject << /Im " +
                                         std::to_string(image) + " 0 R >> >> >>",
                                     "0 0 50 50 re S q 10 0 0 10 0 0 cm /Im Do Q");
    const std::string content =
        "BT /F1 12 Tf 10 10 Td (a) Tj ET BT /F1 12 Tf 10 30 Td [(b) -50 (c)] TJ ET\n"
        "BT /F1 12 Tf 14 TL 10 60 Td (d) ' ET BT /F1 12 Tf 10 90 Td 1 2 (e) \" ET\n"
        "0 0 10 10 re f 20 20 10 10 re B* 0 0 m 30 30 l S 40 40 10 10 re W n\n"
        "q 20 0 0 20 100 100 cm /Im Do /Mask Do Q /Fm Do\n"
        "q 20 0 0 20 150 150 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " +
        std::string("\x00\xff\xff\x00", 4) + " EI Q\n";
    const int32_t contents = b.AddStream("<< >>", content);
    const int32_t pages = b.Reserve();
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im " +
                                  std::to_string(image) + " 0 R /Mask " + std::to_string(mask) + " 0 R /Fm " +
                                  std::to_string(form) + " 0 R >> >>";
    const int32_t first = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                                " 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(contents) + " 0 R " +
                                resources + " >>");
    const int32_t second =
        b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R " + std::to_string(second) +
                     " 0 R] /Count 2 >>");
    b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const fs::path path = folder / "trace.pdf";
    platform::WriteFileBytes(path, b.Write());
    return path;
}

// Where every text object shows one string, every count is mutool's.
TEST(ContentTraceTool, CountsWhatMutoolTracesOnAFileOfEveryKind) {
    QZ_REQUIRE_TOOLS("mutool");
    testing::TempDir dir;
    const fs::path pdf = WriteTraceFixture(dir.Path());
    const std::vector<TraceCounts> ours = ToolCounts(pdf);
    EXPECT_EQ(ours, MutoolCounts(pdf));
    // Fills and strokes: f, B* (twice), S and the form's S; a clip paints
    // nothing. Images: the image, the mask, the form's image, the inline one.
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0], (TraceCounts{5, 4, 4}));
    EXPECT_EQ(ours[1], TraceCounts{});
}

// Files of real producers: paths and images are mutool's; texts, counted by
// operator, are at least mutool's text objects and none where it has none.
TEST(ContentTraceTool, AgreesWithMutoolOnFilesOfRealProducers) {
    QZ_REQUIRE_CONTENT_TOOLS();
    for (const std::string name : {"content-gs", "content-pdftex", "content-cairo", "vector", "text-aes128"}) {
        SCOPED_TRACE(name);
        const Fixture& fixture = GetFixture(name);
        const std::vector<TraceCounts> ours = ToolCounts(fixture.path);
        const std::vector<TraceCounts> theirs = MutoolCounts(fixture.path);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t page = 0; page < ours.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            EXPECT_EQ(ours[page].paths, theirs[page].paths);
            EXPECT_EQ(ours[page].images, theirs[page].images);
            EXPECT_GE(ours[page].texts, theirs[page].texts);
            EXPECT_EQ(ours[page].texts == 0, theirs[page].texts == 0);
        }
    }
}

TEST(ContentTraceTool, AFileThatCannotBeReadEndsWithAMessage) {
    testing::TempDir dir;
    const fs::path junk = dir.Path() / "junk.pdf";
    platform::WriteFileBytes(junk, "this is no PDF file");
    for (const fs::path& path : {junk, dir.Path() / "missing.pdf"}) {
        const testing::RunResult r = testing::RunProgram({QZ_CONTENT_TRACE_TOOL, path.string()});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("content_trace: "), std::string::npos) << r.err;
    }
    EXPECT_EQ(testing::RunProgram({QZ_CONTENT_TRACE_TOOL}).exitCode, 2);
}

}  // namespace
}  // namespace qz::integration
