/*
 * Collects text runs and images from pages as the search device walks their content, and hands
 * each one, converted to the chosen measurement unit, to the callback. StartPage records the page
 * number and height and empties the pending runs. BeginString marks where a shown string's
 * characters start in the base device's character list, and EndString turns the characters since
 * that mark into one run. Images become elements at once in DrawImage, while text runs are held
 * until PageDone delivers them. Only element types in the set given at construction are produced.
 */
#include "component/EnumElementsDev.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "component/MeasurementUnits.h"
#include "content/colour/ImageRaster.h"
#include "content/device/ContentOperands.h"
#include "content/device/PDImage.h"
#include "content/state/PDState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "core/Stream.h"
#include "platform/Bitmap.h"

namespace qz::component {
namespace {

// Rounds half away from zero and saturates: 2.5 gives 3, 3e10 gives INT32_MAX, and NaN fails the
// first test and gives INT32_MIN.
int32_t RoundedInt(double value) {
    const double r = std::round(value);
    if (!(r > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// The rectangle in `unit`, each value rounded.
TRect ToUnit(const content::TqzCharRect& r, TqzMeasurementUnit unit) {
    return TRect{RoundedInt(ConvertToMU(unit, r.Left)), RoundedInt(ConvertToMU(unit, r.Top)),
                 RoundedInt(ConvertToMU(unit, r.Right)), RoundedInt(ConvertToMU(unit, r.Bottom))};
}

// The first rectangle replaces the box and later ones widen it; Top takes the minimum and Bottom
// the maximum, so y grows downward.
void Widen(content::TqzCharRect& box, const content::TqzCharRect& r, bool first) {
    if (first) {
        box = r;
        return;
    }
    box.Left = std::min(box.Left, r.Left);
    box.Top = std::min(box.Top, r.Top);
    box.Right = std::max(box.Right, r.Right);
    box.Bottom = std::max(box.Bottom, r.Bottom);
}

// The image's only filter is DCTDecode: its stored data is a JPEG file.
bool IsJpegData(const core::TqzPDDictionary& dict) {
    const core::TqzPDBaseObject* filter = dict.LookUp("Filter");
    // A one-element filter array is unwrapped; any longer chain of filters is rejected.
    if (filter != nullptr && filter->IsArray()) {
        const auto& array = static_cast<const core::TqzPDArray&>(*filter);
        if (array.GetLength() != 1) return false;
        filter = array.Get(0);
    }
    if (filter == nullptr || !filter->IsName()) return false;
    const std::string& name = static_cast<const core::TqzPDName*>(filter)->GetValue();
    return name == "DCTDecode" || name == "DCT";
}

int32_t IntegerEntry(const core::TqzPDDictionary& dict, const char* key, const char* shortKey) {
    const core::TqzPDBaseObject* value = dict.LookUp(key);
    // The short key is the inline-image abbreviation; -1 marks a missing or non-numeric entry.
    if (value == nullptr) value = dict.LookUp(shortKey);
    if (value == nullptr || !value->IsNumber()) return -1;
    return RoundedInt(content::OperandNumber(value));
}

// The image decoded to a bitmap file (32 bits, with its alpha) in `out`;
// nothing when it cannot be decoded or is too large for a bitmap.
void WriteBitmap(content::TqzPDImage& image, platform::MemoryStream& out) {
    content::TqzImageRaster raster;
    // An image that fails to decode or has no pixels leaves `out` untouched.
    if (!content::DecodeImageRaster(image, raster) || raster.Width < 1 || raster.Height < 1) return;
    try {
        platform::Bitmap bitmap(raster.Width, raster.Height, platform::TPixelFormat::pf32bit);
        // Four bytes per pixel: a 100-pixel row is 400 bytes, so row 3 starts at byte 1200 of the
        // RGBA buffer.
        const auto rowBytes = static_cast<size_t>(raster.Width) * 4;
        for (int32_t row = 0; row < raster.Height; ++row) {
            std::copy_n(raster.RGBA.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<size_t>(row)),
                        rowBytes, bitmap.ScanLine(row));
        }
        bitmap.SaveToStream(out);
        out.Seek(0, platform::SeekOrigin::Beginning);
    } catch (const platform::EImageError&) {
        // Drops any partial output so the element is left empty.
        out.Bytes().clear();  // larger than a bitmap may be
    }
}

}  // namespace

TqzPDFPageElement* TqzPDFPageElementList::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) return nullptr;
    return FItems[static_cast<size_t>(Index)].get();
}

void TqzPDFPageElementList::Delete(int32_t Index) {
    if (Index < 0 || Index >= GetCount()) return;
    // Erasing frees the element and shifts every later index down by one.
    FItems.erase(FItems.begin() + Index);
}

TqzEnumElementsDev::TqzEnumElementsDev(TqzElementTypes ElementTypes, TqzPDFTextType TextType,
                                       TqzMeasurementUnit aMUnit, TqzEnumPageElementCallBack CallBackEvent)
    : FElementTypes(ElementTypes), FTextType(TextType), FMMUnit(aMUnit), FCallBackEvent(std::move(CallBackEvent)) {
    FUseShadedFill = true;
    FNeedNonText = true;
    FUseDrawForm = true;
    FUseTillingPatternFill = true;
}

void TqzEnumElementsDev::StartPage(int32_t nPage, content::TqzPDState& State) {
    // The base device starts the page first. DrawImage flips y against the page height kept here,
    // and clearing the list drops runs from a page that PageDone never delivered.
    content::TqzSearchDevice::StartPage(nPage, State);
    FPageNo = nPage;
    FPageHeight = State.GetPageHeight();
    FTextList.clear();
}

void TqzEnumElementsDev::BeginString(content::TqzPDState& State, const std::string& Str) {
    content::TqzSearchDevice::BeginString(State, Str);
    // Taken after the base call; EndString reads the characters from this index on.
    FRunStart = GetChars().size();
}

void TqzEnumElementsDev::EndString(content::TqzPDState& State) {
    content::TqzSearchDevice::EndString(State);
    if (!FElementTypes.Contains(TqzPDFElementType::etText)) return;
    const std::vector<content::TqzTextChar>& chars = GetChars();
    Run run;
    bool measured = false;
    for (size_t i = FRunStart; i < chars.size(); ++i) {
        const content::TqzTextChar& c = chars[i];
        // A character without text becomes a space but adds nothing to the box or origin; for the
        // characters A, none, B, the run reads "A B" and has the box of A and B.
        if (c.Text.empty()) {
            run.Text.push_back(u' ');
            continue;
        }
        run.Text += content::CodePointsToUtf16(c.Text);
        if (!measured) {
            run.X = c.OriginX;
            run.Y = c.OriginY;
        }
        Widen(run.Rect, c.Rect, !measured);
        measured = true;
    }
    // Advanced so that a later EndString does not read these characters again; a string made only
    // of empty characters yields no run.
    FRunStart = chars.size();
    if (measured) FTextList.push_back(std::move(run));
}

void TqzEnumElementsDev::DrawImage(content::TqzPDState& State, content::TqzPDImage& Image) {
    content::TqzSearchDevice::DrawImage(State, Image);
    if (!FElementTypes.Contains(TqzPDFElementType::etImage)) return;
    // The unit square of image space on the page, y from the top.
    double xs[4], ys[4];
    // Transforming all four corners and taking their extremes gives the bounding box even when the
    // image is rotated or flipped. For a 200 by 100 image placed at (50, 600) on a 792-point page,
    // x spans 50 to 250 and the flipped y spans 92 to 192.
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        State.Transform(corners[i][0], corners[i][1], xs[i], ys[i]);
        ys[i] = FPageHeight - ys[i];
    }
    const double left = *std::min_element(xs, xs + 4), right = *std::max_element(xs, xs + 4);
    const double top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
    auto element = std::make_unique<TqzPDFImageElement>();
    element->FPageNum = FPageNo;
    element->FX = ConvertToMU(FMMUnit, left);
    element->FY = ConvertToMU(FMMUnit, top);
    element->FScaledWidth = ConvertToMU(FMMUnit, right - left);
    element->FScaledHeight = ConvertToMU(FMMUnit, bottom - top);
    element->FRect = ToUnit(content::TqzCharRect{left, top, right, bottom}, FMMUnit);
    if (core::TqzPDStream* stream = Image.GetStream(); stream != nullptr && stream->GetDict() != nullptr) {
        const core::TqzPDDictionary& dict = *stream->GetDict();
        element->FWidth = IntegerEntry(dict, "Width", "W");
        element->FHeight = IntegerEntry(dict, "Height", "H");
        if (IsJpegData(dict)) {
            const core::TqzStreamPtr stored = core::StoredEncodingStream(stream->GetStreamPtr());
            if (stored) {
                stored->Reset();
                std::vector<uint8_t> block(65536);
                int64_t total = 0;
                // Copied in 64 KiB blocks until the stream ends or kMaxElementImageBytes is
                // reached; the check comes before each read, so the copy can pass the cap by less
                // than one block.
                while (total < kMaxElementImageBytes) {
                    const int32_t n = stored->Read(block.data(), static_cast<uint32_t>(block.size()));
                    if (n <= 0) break;
                    element->FImage.Write(block.data(), n);
                    total += n;
                }
                element->FImage.Seek(0, platform::SeekOrigin::Beginning);
                // Only data actually read marks the element as JPEG; an empty read falls back to
                // the decoded bitmap below.
                element->FIsJPEG = total > 0;
            }
        }
    }
    if (!element->FIsJPEG) WriteBitmap(Image, element->FImage);
    // The callback takes ownership; with no callback set, the element is freed here.
    if (FCallBackEvent) FCallBackEvent(this, std::move(element), TqzPDFElementType::etImage, FPageNo);
}

void TqzEnumElementsDev::PageDone() {
    if (!FElementTypes.Contains(TqzPDFElementType::etText)) return;
    std::vector<Run> runs;
    // Swapping empties FTextList before any callback runs, so runs added while the callbacks
    // execute are not part of this loop.
    runs.swap(FTextList);
    for (const Run& run : runs) {
        auto element = std::make_unique<TqzPDFTextElement>();
        element->FText = run.Text;
        element->FRect = ToUnit(run.Rect, FMMUnit);
        element->FX = ConvertToMU(FMMUnit, run.X);
        element->FY = ConvertToMU(FMMUnit, run.Y);
        element->FPageNum = FPageNo;
        if (FCallBackEvent) FCallBackEvent(this, std::move(element), TqzPDFElementType::etText, FPageNo);
    }
}

}  // namespace qz::component
