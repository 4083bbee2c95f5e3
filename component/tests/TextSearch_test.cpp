// The component's text export, search, region text and page elements over
// small documents of Helvetica text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::component {
namespace {

using Strings = std::vector<std::string>;

// A component holding one 300 x 200 page per entry of `pages`; each page
// shows its lines in Helvetica 10 from the top, 14 points apart. `extra`
// goes into every page's content after the text.
// `stream`, when given, is object 5 (dictionary, data).
std::unique_ptr<TqzPDFDocument> Loaded(const std::vector<Strings>& pages, const std::string& extra = "",
                                       const std::string& xobjects = "",
                                       const std::pair<std::string, std::string>& stream = {}) {
    testing::PdfBuilder builder;
    if (!stream.first.empty()) builder.SetStream(5, stream.first, stream.second);
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    builder.Set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto page = static_cast<int32_t>(10 + 2 * i);
        std::string content = "BT /F1 10 Tf 14 TL 20 180 Td";
        for (const std::string& line : pages[i]) content += " (" + line + ") Tj T*";
        content += " ET " + extra;
        builder.Set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> " +
                              xobjects + " >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        builder.SetStream(page + 1, "<< >>", content);
    }
    auto component = std::make_unique<TqzPDFDocument>();
    platform::MemoryStream file(builder.Write());
    component->LoadFromStream(file, "");
    return component;
}

Strings Texts(const core::TqzWideStringList* list) {
    Strings out;
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i) out.push_back(platform::Utf16ToUtf8(list->Get(i)));
    return out;
}

TEST(TextExport, PagesWithBreaksAndRanges) {
    auto doc = Loaded({{"first page", "second line"}, {"page two"}, {"page three"}});
    EXPECT_EQ(Texts(doc->ExtractTextFromPage(2, false).get()), Strings{"page two"});
    EXPECT_EQ(Texts(doc->ExtractText("1-2", false, true).get()),
              (Strings{"first page", "second line", "\f", "page two", "\f"}));
    EXPECT_EQ(Texts(doc->ExtractText(2, 3, false, false).get()), (Strings{"page two", "page three"}));
    EXPECT_EQ(Texts(doc->ExtractText("3,1", false).get()), (Strings{"page three", "first page", "second line"}));
    EXPECT_EQ(Texts(doc->ExtractTextFormatted(3).get()), Strings{"page three"});
    EXPECT_THROW(doc->ExtractTextFromPage(4, false), EInvalidPageError);
    EXPECT_THROW(doc->ExtractText("2-9", false, false), EInvalidPageError);

    TqzPDFDocument empty;
    EXPECT_EQ(empty.ExtractTextFromPage(1, false), nullptr);
    EXPECT_EQ(empty.ExtractText("1", false, false), nullptr);
}

TEST(TextExport, SaveAsTextWritesPageHeadingsAsUtf16Lines) {
    auto doc = Loaded({{"alpha"}, {"beta"}});
    testing::TempDir dir;
    const std::filesystem::path file = dir.File("out.txt");
    doc->SaveAsText(file, "1", true, true);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    EXPECT_EQ(text, u"Page 1\r\nalpha\r\n");
}

TEST(TextSearch, WholeWordsAndCase) {
    auto doc = Loaded({{"concatenate", "a cat sits", "CAT here", "bobcat sits", "the cat."}});
    struct Case {
        const char* name;
        TqzSearchTypes options;
        Strings lines;
    };
    const Case cases[] = {
        {"anywhere, any case", {}, {"concatenate", "a cat sits", "CAT here", "bobcat sits", "the cat."}},
        {"whole words, any case", {TqzPDFSearchType::stWholeWord}, {"a cat sits", "CAT here", "the cat."}},
        {"whole words, case", {TqzPDFSearchType::stWholeWord, TqzPDFSearchType::stCaseSensitive},
         {"a cat sits", "the cat."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TqzStringList hits;
        doc->SearchInPage(1, u"cat", c.options, hits);
        EXPECT_EQ(Texts(&hits), c.lines);
    }
}

TEST(TextSearch, HitBoxesInPixelsFromTheTop) {
    // "a cat sits": "a " is 556 + 278 wide, "cat" 500 + 556 + 278, at 10 points.
    auto doc = Loaded({{"a cat sits"}});
    TqzStringList hits;
    doc->SearchInPage(1, u"cat", {}, hits);
    ASSERT_EQ(hits.GetCount(), 1);
    const TqzSearchElement* hit = hits.GetElement(0);
    EXPECT_EQ(hit->GetIndexToSearchStr(), 3);
    EXPECT_EQ(hit->GetPageNum(), 1);
    EXPECT_EQ(hit->GetLine(), u"a cat sits");
    const TRect r = hit->GetBoundingRect();
    EXPECT_EQ(r.Left, 38);    // (20 + 8.34) * 4/3
    EXPECT_EQ(r.Right, 56);   // (20 + 21.68) * 4/3
    EXPECT_EQ(r.Top, 17);     // (200 - 180 - 7.18) * 4/3
    EXPECT_EQ(r.Bottom, 29);  // (200 - 180 + 2.07) * 4/3
    // A hit of one character has a height too.
    TqzStringList one;
    doc->SearchInPage(1, u"s", {TqzPDFSearchType::stCaseSensitive}, one);
    ASSERT_EQ(one.GetCount(), 2);
    EXPECT_GT(one.GetElement(0)->GetBoundingRect().Bottom, one.GetElement(0)->GetBoundingRect().Top);
    auto copy = hit->Copy();
    EXPECT_EQ(copy->GetBoundingRect().Left, r.Left);
    EXPECT_EQ(copy->GetLine(), hit->GetLine());
}

TEST(TextSearch, FirstAndNextAcrossPages) {
    auto doc = Loaded({{"nothing"}, {"nothing"}, {"one hit", "two hit"}, {"nothing"}, {"last hit"}});
    TqzSearchElement* first = doc->SearchFirst(u"hit", {}, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPageNum(), 3);
    EXPECT_EQ(first->GetSearchIndex(), 0);
    EXPECT_EQ(doc->SearchFirst(u"hit", {}, 2), nullptr);

    first = doc->SearchFirst(u"hit", {}, 3);
    TqzSearchElement* second = doc->SearchNext(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetLine(), u"two hit");
    EXPECT_EQ(second->GetSearchIndex(), 1);
    // Page 4 has no hit: a placeholder with an empty line, then page 5.
    TqzSearchElement* placeholder = doc->SearchNext(second);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetPageNum(), 4);
    EXPECT_EQ(placeholder->GetLine(), u"");
    TqzSearchElement* last = doc->SearchNext(placeholder);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetPageNum(), 5);
    EXPECT_EQ(doc->SearchNext(last), nullptr);

    TqzPDFDocument fresh;
    EXPECT_EQ(fresh.SearchNext(first), nullptr);
}

TEST(TextSearch, SearchAllFormsAndStoppingEarly) {
    auto doc = Loaded({{"red blue"}, {"blue"}, {"red"}});
    TqzStringList all;
    doc->SearchAll(u"red", {}, all, 1);
    EXPECT_EQ(Texts(&all), (Strings{"red blue", "red"}));
    TqzStringList both;
    doc->SearchAll(std::vector<std::u16string>{u"blue", u"red"}, {}, both, 2);
    EXPECT_EQ(Texts(&both), (Strings{"blue", "red"}));

    std::vector<int32_t> seen;
    doc->SearchAll(
        u"blue", {},
        [&](TqzExProPDFDocument*, TqzStringList& list, int32_t page, bool& Continue) {
            seen.push_back(page * 10 + list.GetCount());
            Continue = page < 2;
        },
        1);
    EXPECT_EQ(seen, (std::vector<int32_t>{11, 21}));
}

TEST(TextSearch, ReplaceMasksEveryHitAndSkipsPlaceholders) {
    auto doc = Loaded({{"old text"}, {"nothing"}, {"old and old"}});
    doc->SetMeasurementUnit(TqzMeasurementUnit::muMM);
    EXPECT_EQ(doc->SearchAndReplace(u"old", u"new", 1, {}), 3);
    EXPECT_EQ(doc->GetMeasurementUnit(), TqzMeasurementUnit::muMM);
    // The new text is on the pages, over the hits.
    TqzStringList hits;
    doc->SearchInPage(3, u"new", {}, hits);
    EXPECT_EQ(hits.GetCount(), 2);
    TqzStringList masked;
    doc->SearchInPage(1, u"new", {}, masked);
    ASSERT_EQ(masked.GetCount(), 1);
    TqzStringList old;
    doc->SearchInPage(1, u"old", {}, old);
    ASSERT_EQ(old.GetCount(), 1);
    EXPECT_NEAR(masked.GetElement(0)->GetBoundingRect().Left, old.GetElement(0)->GetBoundingRect().Left, 2);
}

TEST(TextSearch, TextInsideARegion) {
    // Lines at baselines 180 and 166; a region around the second line's
    // first word, in pixels.
    auto doc = Loaded({{"top line", "second line here"}});
    TqzStringList result;
    const double px = 4.0 / 3.0;
    doc->GetText(1, TRect{static_cast<int32_t>(15 * px), static_cast<int32_t>(25 * px),
                          static_cast<int32_t>(54 * px), static_cast<int32_t>(40 * px)},
                 result);
    EXPECT_EQ(Texts(&result), Strings{"second"});
}

TEST(PageElements, TextRunsAndJpegImages) {
    // The element takes the JPEG data as stored; it is not decoded here.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 stored bytes \xFF\xD9";
    auto doc = Loaded({{"run one", "run two"}}, "q 40 0 0 30 100 50 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                      {"<< /Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /DCTDecode >>",
                       jpeg});
    TqzPDFPageElementList* list = doc->GetPageElements(1, {TqzPDFElementType::etText, TqzPDFElementType::etImage},
                                                       TqzMeasurementUnit::muPoints);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3);
    auto* image = dynamic_cast<TqzPDFImageElement*>(list->GetItem(0));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->GetIsJPEG());
    EXPECT_EQ(image->GetImage().Bytes(), jpeg);
    EXPECT_EQ(image->GetWidth(), 8);
    EXPECT_EQ(image->GetHeight(), 6);
    EXPECT_NEAR(image->GetX(), 100, 1e-9);
    EXPECT_NEAR(image->GetY(), 200 - 80, 1e-9);
    EXPECT_NEAR(image->GetScaledWidth(), 40, 1e-9);
    EXPECT_NEAR(image->GetScaledHeight(), 30, 1e-9);
    const auto* run = dynamic_cast<TqzPDFTextElement*>(list->GetItem(2));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->GetText(), u"run two");
    EXPECT_EQ(run->GetPageNum(), 1);
    EXPECT_EQ(run->GetRect().Left, 20);
    EXPECT_NEAR(run->GetY(), 200 - 166, 1e-9);

    // Text only, in pixels; the callback owns what it receives.
    std::vector<std::u16string> texts;
    doc->EnumPageElements(1, {TqzPDFElementType::etText}, TqzMeasurementUnit::muPixels, TqzPDFTextType::ttWord,
                          [&](core::TqzObject*, std::unique_ptr<TqzPDFPageElement> element, TqzPDFElementType type,
                              int32_t page) {
                              EXPECT_EQ(type, TqzPDFElementType::etText);
                              EXPECT_EQ(page, 1);
                              texts.push_back(static_cast<TqzPDFTextElement&>(*element).GetText());
                          });
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"run one", u"run two"}));
}

TEST(PageElements, OtherImagesAsBitmaps) {
    const std::string pixels("\xFF\x00\x00\x00\x00\xFF", 6);
    auto doc = Loaded({{}}, "q 20 0 0 10 0 0 cm /Im1 Do Q", "/XObject << /Im1 5 0 R >>",
                      {"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 >>",
                       pixels});
    TqzPDFPageElementList* list = doc->GetPageElements(1, {TqzPDFElementType::etImage}, TqzMeasurementUnit::muPoints);
    ASSERT_EQ(list->GetCount(), 1);
    auto* image = dynamic_cast<TqzPDFImageElement*>(list->GetItem(0));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->GetIsJPEG());
    EXPECT_EQ(image->GetImage().Bytes().substr(0, 2), "BM");
}

}  // namespace
}  // namespace qz::component
