// The component's text export, text search and page elements: each runs
// one page's content through a text device (content/text/) or the element
// device and reads its lines, characters and records.

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>

#include "component/ExProPDFDocument.h"
#include "component/PageRange.h"
#include "content/device/PDRendering.h"
#include "content/text/SearchDevice.h"
#include "content/text/TextExport.h"
#include "platform/CodePage.h"
#include "core/PDFUtils.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"

namespace qz::component {
namespace {

// Upper case and letter tests for any language, from the C library's UTF-8
// locale, asked directly so that the process's locale is never touched.
const std::ctype<wchar_t>& UnicodeCType() {
    // The locale is built once, on first use. A system without a C.UTF-8 locale falls back to the
    // classic one.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();  // ASCII case rules only
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

// True for both high and low surrogate halves.
bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Upper-cases unit by unit and keeps the length unchanged, so a position found in the result is
// the same position in the original line.
std::u16string UpperCase(const std::u16string& text) {
    const std::ctype<wchar_t>& ctype = UnicodeCType();
    std::u16string out = text;
    for (char16_t& c : out) {
        // Surrogate halves are left as they are, since neither is a character on its own.
        if (IsSurrogate(c)) continue;
        const auto upper = static_cast<uint32_t>(ctype.toupper(static_cast<wchar_t>(c)));
        // Only mappings that stay one unit keep positions in the line.
        if (upper <= 0xFFFF && !IsSurrogate(static_cast<char16_t>(upper))) c = static_cast<char16_t>(upper);
    }
    return out;
}

// Letters, digits and underscore count as word characters.
bool IsWordChar(char16_t c) {
    if (IsSurrogate(c)) return true;  // a letter outside the first plane
    return c == u'_' || UnicodeCType().is(std::ctype_base::alnum, static_cast<wchar_t>(c));
}

// The 1-based position of `S` in `Line` at or after `Offset`, 0 when there is
// none. A whole word needs a character that is no letter or digit (or the end
// of the line) on both sides.
int32_t SearchInStr(const std::u16string& S, const std::u16string& Line, int32_t Offset, TqzSearchTypes Options) {
    // An empty needle, or an offset below 1, finds nothing.
    if (S.empty() || Offset < 1) return 0;
    const bool caseSensitive = Options.Contains(TqzPDFSearchType::stCaseSensitive);
    const std::u16string needle = caseSensitive ? S : UpperCase(S);
    const std::u16string hay = caseSensitive ? Line : UpperCase(Line);
    // Offset is 1-based, so offset 1 searches from index 0.
    size_t from = static_cast<size_t>(Offset - 1);
    while (from <= hay.size()) {
        const size_t at = hay.find(needle, from);
        if (at == std::u16string::npos) return 0;
        if (!Options.Contains(TqzPDFSearchType::stWholeWord)) return static_cast<int32_t>(at + 1);
        const size_t end = at + needle.size();
        // The left edge is free when the hit starts the line, when the unit before it is no word
        // character, or when the hit itself begins with no word character. For example, "cat" in
        // "concat" fails because "n" and "c" are both word characters. The tests read Line, whose
        // positions match hay.
        const bool leftFree = at == 0 || !IsWordChar(Line[at - 1]) || !IsWordChar(Line[at]);
        // The right edge is tested the same way, using the unit after the hit and the hit's last
        // unit.
        const bool rightFree = end >= Line.size() || !IsWordChar(Line[end]) || !IsWordChar(Line[end - 1]);
        if (leftFree && rightFree) return static_cast<int32_t>(at + 1);
        // After a rejected hit, the search resumes one unit later so that overlapping matches are
        // still tried.
        from = at + 1;
    }
    return 0;
}

// Points (y from the top) to pixels at 96 per inch, rounded.
int32_t ToPixels(double points) {
    // 4/3 is 96/72, so 72 points give 96 pixels.
    const double v = std::round(points * (4.0 / 3.0));
    // NaN and values at or below the int32 minimum clamp to the minimum. Values at or above the
    // maximum clamp to the maximum.
    if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

TRect PixelBox(const content::TqzCharRect& r) {
    return TRect{ToPixels(r.Left), ToPixels(r.Top), ToPixels(r.Right), ToPixels(r.Bottom)};
}

// Grows box until it also covers r.
void Widen(content::TqzCharRect& box, const content::TqzCharRect& r) {
    box.Left = std::min(box.Left, r.Left);
    box.Top = std::min(box.Top, r.Top);
    box.Right = std::max(box.Right, r.Right);
    box.Bottom = std::max(box.Bottom, r.Bottom);
}

// Restores the component's measurement unit when a step raises too.
class UnitGuard {
public:
    // Switches the unit on construction and restores the saved one on destruction, including when
    // an exception unwinds the stack.
    UnitGuard(TqzCustomPDFDocument& component, TqzMeasurementUnit unit)
        : FComponent(component), FSaved(component.GetMeasurementUnit()) {
        component.SetMeasurementUnit(unit);
    }
    ~UnitGuard() { FComponent.SetMeasurementUnit(FSaved); }
    // Copying is deleted so the saved unit is restored exactly once.
    UnitGuard(const UnitGuard&) = delete;
    UnitGuard& operator=(const UnitGuard&) = delete;

private:
    TqzCustomPDFDocument& FComponent;
    TqzMeasurementUnit FSaved;
};

}  // namespace

std::vector<std::string> TqzExProPDFDocument::GetFonts() { return document::TqzPDDocument::GetFonts(); }

void TqzExProPDFDocument::CheckTextPage(int32_t PageNo) {
    if (PageOfNumber(PageNo) == nullptr) throw EInvalidPageError::Number(PageNo);
}

// The font list is read once per component and then reused. Only an element device receives it.
void TqzExProPDFDocument::DisplayPageText(content::TqzPDExportDevice& device, int32_t PageNo, bool WithAnnots) {
    if (!FFontListMade) {
        FFontList = GetFonts();
        FFontListMade = true;
    }
    if (auto* elements = dynamic_cast<TqzEnumElementsDev*>(&device)) elements->FontList = FFontList;
    CheckTextPage(PageNo);
    // The page as displayed: its crop box, turned by its rotation; the text
    // of field values and free-text notes lives in annotation appearances,
    // and readers show it as page text.
    PageDrawn(PageNo,
              content::DisplayPage(*GetPDDocument(), device, PageNo, 72, 72, 0, false, false, false, WithAnnots));
}

// whole is DisplayPage's result. OnPageDrawnInPart fires only for a page drawn in part, and only
// when a handler is set.
void TqzExProPDFDocument::PageDrawn(int32_t PageNo, bool whole) {
    if (!whole && OnPageDrawnInPart) OnPageDrawnInPart(this, PageNo);
}

// Returns null without a document. An invalid page throws EInvalidPageError before any list is
// made.
std::unique_ptr<core::TqzWideStringList> TqzExProPDFDocument::ExtractTextFromPage(int32_t PageNo,
                                                                                  bool WysiwygSpacing) {
    if (GetPDDocument() == nullptr) return nullptr;
    CheckTextPage(PageNo);
    auto list = std::make_unique<core::TqzWideStringList>();
    content::TqzTextExport device(*list, WysiwygSpacing);
    DisplayPageText(device, PageNo);
    return list;
}

std::unique_ptr<core::TqzWideStringList> TqzExProPDFDocument::ExtractText(const std::string& FromPages,
                                                                          bool WysiwygSpacing, bool PageBreak) {
    if (GetPDDocument() == nullptr) return nullptr;
    // GetPages turns the range text into page numbers against the current page count.
    const TqzPageNumbers pages = GetPages(FromPages, GetPageCount());
    auto list = std::make_unique<core::TqzWideStringList>();
    for (const int32_t page : pages) {
        std::unique_ptr<core::TqzWideStringList> lines = ExtractTextFromPage(page, WysiwygSpacing);
        for (int32_t i = 0; lines != nullptr && i < lines->GetCount(); ++i) list->Add(lines->Get(i));
        // With PageBreak, a form-feed line follows every page, including the last.
        if (PageBreak) list->Add(u"\f");
    }
    return list;
}

// Builds the range text "From-To", so 2 and 5 give "2-5", and calls the range overload.
std::unique_ptr<core::TqzWideStringList> TqzExProPDFDocument::ExtractText(int32_t FromPage, int32_t ToPage,
                                                                          bool WysiwygSpacing, bool PageBreak) {
    if (GetPDDocument() == nullptr) return nullptr;
    return ExtractText(std::to_string(FromPage) + "-" + std::to_string(ToPage), WysiwygSpacing, PageBreak);
}

std::unique_ptr<core::TqzWideStringList> TqzExProPDFDocument::ExtractText(const std::string& APageRange,
                                                                          bool PageBreak) {
    // Always uses WYSIWYG spacing.
    return ExtractText(APageRange, true, PageBreak);
}

// All pages fill one list, which is written to FileName once at the end. An invalid page throws
// before anything is written.
void TqzExProPDFDocument::SaveAsText(const std::filesystem::path& FileName, const std::string& APageRange,
                                     bool PageBreak, bool ATrimSpaces) {
    if (GetPDDocument() == nullptr) return;
    const TqzPageNumbers pages = GetPages(APageRange, GetPageCount());
    core::TqzWideStringList list;
    for (const int32_t page : pages) {
        CheckTextPage(page);
        // With PageBreak, each page is preceded by a "Page N" line rather than followed by a form
        // feed.
        if (PageBreak) list.Add(u"Page " + platform::Utf8ToUtf16(std::to_string(page)));
        content::TqzTextExport device(list, true);
        device.SetTrimSpaces(ATrimSpaces);
        DisplayPageText(device, page);
    }
    list.SaveToFile(FileName);
}

std::unique_ptr<core::TqzWideStringList> TqzExProPDFDocument::ExtractTextFormatted(int32_t APageNo) {
    return ExtractTextFromPage(APageNo, true);
}

// Adds one element per hit on the page, holding the 1-based position in its line, the line text
// and a pixel box. Empty search text adds nothing.
void TqzExProPDFDocument::SearchInPage(int32_t PageNum, const std::u16string& Asearchtext, TqzSearchTypes AOptions,
                                       TqzStringList& SearchList) {
    if (GetPDDocument() == nullptr || Asearchtext.empty()) return;
    CheckTextPage(PageNum);
    content::TqzSearchDevice device;
    DisplayPageText(device, PageNum);
    content::TqzTextLines& lines = device.GetLines();
    const auto length = static_cast<int32_t>(Asearchtext.size());
    for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
        const std::u16string line = content::linesGetText(lines, k);
        int32_t offset = 1;
        while (const int32_t a = SearchInStr(Asearchtext, line, offset, AOptions)) {
            auto element = std::make_unique<TqzSearchElement>(PageNum, a, line);
            content::TqzCharRect box, r;
            // Character rectangles are indexed from 0, so the hit at 1-based position a starts at
            // index a - 1.
            content::lineGetCharRect(lines, k, a - 1, box);
            // Covers the remaining length - 1 characters of the hit. Rectangles the device cannot
            // give are left out of the box.
            for (int32_t i = a; i < a + length - 1; ++i) {
                if (content::lineGetCharRect(lines, k, i, r)) Widen(box, r);
            }
            element->FRect = PixelBox(box);
            SearchList.AddElement(std::move(element));
            // The next search starts after the hit, so hits never overlap. For example, "aa" in
            // "aaaa" is found at 1 and 3.
            offset = a + length;
        }
    }
    // The device's lines are released once every element has been built.
    content::freeLines(lines);
}

void TqzExProPDFDocument::RenewSearchList() { FSearchList = std::make_unique<TqzStringList>(); }

// Stores the text and options for SearchNext, replaces the result list, and searches PageNum, or
// page 1 when PageNum is out of range. With PageNum 0, later pages are searched one by one until a
// page has hits or the last page is done.
TqzSearchElement* TqzExProPDFDocument::SearchFirst(const std::u16string& Asearchtext, TqzSearchTypes AOptions,
                                                   int32_t PageNum) {
    const int32_t count = GetPageCount();
    FCurrentSearchPage = (PageNum >= 1 && PageNum <= count) ? PageNum : 1;
    FSearchStr = Asearchtext;
    FSearchOptions = AOptions;
    RenewSearchList();
    // An empty document gives null, after the list has already been renewed.
    if (count < 1) return nullptr;
    SearchInPage(FCurrentSearchPage, FSearchStr, FSearchOptions, *FSearchList);
    while (PageNum == 0 && FSearchList->GetCount() == 0 && FCurrentSearchPage < count) {
        ++FCurrentSearchPage;
        SearchInPage(FCurrentSearchPage, FSearchStr, FSearchOptions, *FSearchList);
    }
    // FSearchIndex records the hit's place in the list, which SearchNext uses to step on.
    TqzSearchElement* first = FSearchList->GetElement(0);
    if (first != nullptr) first->FSearchIndex = 0;
    return first;
}

// Returns the next hit on the current page from the stored list. Past the last hit, it searches
// the following page into a fresh list. Returns null with no list, with no current element, or
// after the last page.
TqzSearchElement* TqzExProPDFDocument::SearchNext(const TqzSearchElement* aCurrentSearchElement) {
    if (FSearchList == nullptr || aCurrentSearchElement == nullptr) return nullptr;
    const int32_t next = aCurrentSearchElement->FSearchIndex + 1;
    if (next >= 1 && next < FSearchList->GetCount()) {
        TqzSearchElement* element = FSearchList->GetElement(next);
        if (element != nullptr) element->FSearchIndex = next;
        return element;
    }
    if (FCurrentSearchPage >= GetPageCount()) return nullptr;
    ++FCurrentSearchPage;
    // The previous page's elements go with the replaced list, so only the pointer returned last
    // stays usable.
    RenewSearchList();
    SearchInPage(FCurrentSearchPage, FSearchStr, FSearchOptions, *FSearchList);
    if (TqzSearchElement* first = FSearchList->GetElement(0)) {
        first->FSearchIndex = 0;
        return first;
    }
    // A page without hits: a placeholder, so the next call moves on.
    FSearchList->AddElement(std::make_unique<TqzSearchElement>(FCurrentSearchPage, 0, std::u16string()));
    return FSearchList->GetElement(0);
}

// Searches each page from StartPage (at least 1) through the last into a fresh list and passes it
// to SearchEvent with the page number. The event stops the loop by clearing Continue. Without an
// event, pages are still searched.
void TqzExProPDFDocument::SearchAll(const std::u16string& Asearchtext, TqzSearchTypes AOptions,
                                    const TqzSearchEvent& SearchEvent, int32_t StartPage) {
    const int32_t count = GetPageCount();
    for (int32_t page = std::max(StartPage, 1); page <= count; ++page) {
        TqzStringList list;
        SearchInPage(page, Asearchtext, AOptions, list);
        if (!SearchEvent) continue;
        bool Continue = true;
        SearchEvent(this, list, page, Continue);
        if (!Continue) break;
    }
}

// Appends the hits of every page from StartPage into the one list.
void TqzExProPDFDocument::SearchAll(const std::u16string& Asearchtext, TqzSearchTypes AOptions,
                                    TqzStringList& SearchList, int32_t StartPage) {
    const int32_t count = GetPageCount();
    for (int32_t page = std::max(StartPage, 1); page <= count; ++page) {
        SearchInPage(page, Asearchtext, AOptions, SearchList);
    }
}

void TqzExProPDFDocument::SearchAll(const std::vector<std::u16string>& AsearchTextList, TqzSearchTypes AOptions,
                                    TqzStringList& SearchList, int32_t StartPage) {
    // Each text is searched over all pages in turn, so hits are grouped by text first, then by
    // page.
    for (const std::u16string& text : AsearchTextList) SearchAll(text, AOptions, SearchList, StartPage);
}

// Walks every hit through SearchFirst and SearchNext, masks its box and writes the replacement
// text there. Returns the number of hits replaced.
int32_t TqzExProPDFDocument::SearchAndReplace(const std::u16string& Asearchtext,
                                              const std::u16string& AReplaceHTMLText, int32_t AStartPage,
                                              TqzSearchTypes ASearchOptions) {
    if (GetPDDocument() == nullptr || Asearchtext.empty()) return 0;
    // The hit boxes are pixels: mask and text take them as such.
    UnitGuard pixels(*this, TqzMeasurementUnit::muPixels);
    int32_t replaced = 0;
    for (TqzSearchElement* hit = SearchFirst(Asearchtext, ASearchOptions, AStartPage); hit != nullptr;
         hit = SearchNext(hit)) {
        // Placeholder elements for pages without hits have an empty line and are skipped.
        if (hit->GetLine().empty()) continue;
        const TRect box = hit->GetBoundingRect();
        MaskRect(hit->GetPageNum(), box, 0xFFFFFF);
        // The page number is passed as text. The replacement starts at the top-left corner of the
        // masked box.
        TextOut(AReplaceHTMLText, std::to_string(hit->GetPageNum()), box.Left, box.Top);
        ++replaced;
    }
    return replaced;
}

void TqzExProPDFDocument::GetText(int32_t PageNum, const TRect& aRegion, TqzStringList& AResultList) {
    if (GetPDDocument() == nullptr) return;
    CheckTextPage(PageNum);
    // The pixel region is converted to points with CPixelsPerInch, rounding outward with floor for
    // left and top and ceil for right and bottom.
    const double toPoints = 72.0 / core::CPixelsPerInch;
    const double left = std::floor(aRegion.Left * toPoints);
    const double top = std::floor(aRegion.Top * toPoints);
    const double right = std::ceil(aRegion.Right * toPoints);
    const double bottom = std::ceil(aRegion.Bottom * toPoints);

    content::TqzSearchDevice device;
    DisplayPageText(device, PageNum);
    content::TqzTextLines& lines = device.GetLines();
    for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
        const content::TqzTextLine& line = lines[static_cast<size_t>(k)];
        if (line.Rects.empty()) continue;
        // The line's vertical extent is the union of its characters' extents.
        double lineTop = line.Rects.front().Top, lineBottom = line.Rects.front().Bottom;
        for (const content::TqzCharRect& r : line.Rects) {
            lineTop = std::min(lineTop, r.Top);
            lineBottom = std::max(lineBottom, r.Bottom);
        }
        // A line is kept if it lies strictly within the region vertically or if the region lies
        // within it. A line that only partly overlaps the region is skipped.
        const bool lineInside = top < lineTop && lineBottom < bottom;
        const bool regionInside = lineTop <= top && bottom <= lineBottom;
        if (!lineInside && !regionInside) continue;
        std::u16string text;
        content::TqzCharRect box;
        int32_t first = 0;
        for (size_t i = 0; i < line.Rects.size(); ++i) {
            const content::TqzCharRect& r = line.Rects[i];
            // Characters are chosen by the same rule horizontally: inside the region, or spanning
            // it.
            const bool inside = left <= r.Left && r.Right <= right;
            const bool spans = r.Left <= left && right <= r.Right;
            if (!inside && !spans) continue;
            if (text.empty()) {
                box = r;
                // first is the 1-based index of the first chosen character. box grows to cover
                // every character chosen after it.
                first = static_cast<int32_t>(i) + 1;
            } else {
                Widen(box, r);
            }
            text.push_back(line.Text[i]);
        }
        if (text.empty()) continue;
        auto element = std::make_unique<TqzSearchElement>(PageNum, first, text);
        element->FRect = PixelBox(box);
        AResultList.AddElement(std::move(element));
    }
    content::freeLines(lines);
}

// Runs the page through an element device, which reports elements through CallBackEvent in aMUnit.
void TqzExProPDFDocument::EnumPageElements(int32_t aPageNumber, TqzElementTypes aElementTypes,
                                           TqzMeasurementUnit aMUnit, TqzPDFTextType TextType,
                                           const TqzEnumPageElementCallBack& CallBackEvent) {
    if (GetPDDocument() == nullptr) return;
    CheckTextPage(aPageNumber);
    TqzEnumElementsDev device(aElementTypes, TextType, aMUnit, CallBackEvent);
    // The elements are those of the page's own contents, which can be edited.
    DisplayPageText(device, aPageNumber, false);
}

TqzPDFPageElementList* TqzExProPDFDocument::GetPageElements(int32_t APageNo, TqzElementTypes ElementTypes,
                                                            TqzMeasurementUnit MMUnit) {
    // Each call replaces the stored list, so a pointer from an earlier call is no longer valid.
    // Elements are collected with the ttLine text type.
    FPageElementList = std::make_unique<TqzPDFPageElementList>();
    TqzPDFPageElementList* list = FPageElementList.get();
    EnumPageElements(APageNo, ElementTypes, MMUnit, TqzPDFTextType::ttLine,
                     [list](core::TqzObject*, std::unique_ptr<TqzPDFPageElement> element, TqzPDFElementType,
                            int32_t) { list->Add(std::move(element)); });
    return list;
}

}  // namespace qz::component
