#pragma once
// The page elements the component enumerates (text runs and images, as
// records in the component's measurement unit) and TqzEnumElementsDev, the
// output device that finds them: every shown string becomes one text run
// with the box of its characters, every image drawn one image record with
// its place on the page and its data (JPEG data as stored, for DCT images).
//
// The device owns the runs it collects until EndPage hands each, as a new
// element, to the callback, which then owns it; it borrows the states and
// images it is handed.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "component/ComponentTypes.h"
#include "component/WatermarkTemplates.h"
#include "content/text/SearchDevice.h"
#include "core/Object.h"
#include "platform/Streams.h"

namespace qz::component {

enum class TqzPDFElementType : uint8_t { etText, etImage, etPath, etFormField };
enum class TqzPDFTextType : uint8_t { ttChar, ttWord, ttLine };
enum class TqzTextOutputPrecision : uint8_t { tpAlignment, tpDefault };

// A set of TqzPDFElementType.
class TqzElementTypes {
public:
    constexpr TqzElementTypes() = default;
    constexpr TqzElementTypes(std::initializer_list<TqzPDFElementType> members) {
        for (auto m : members) FBits = static_cast<uint8_t>(FBits | Bit(m));
    }
    constexpr bool Contains(TqzPDFElementType m) const { return (FBits & Bit(m)) != 0; }

private:
    static constexpr uint8_t Bit(TqzPDFElementType m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
    uint8_t FBits = 0;
};

class TqzPDFPageElement : public core::TqzObject {
public:
    explicit TqzPDFPageElement(TqzPDFElementType type) : FElementType(type) {}
    double GetX() const { return FX; }
    double GetY() const { return FY; }
    int32_t GetPageNum() const { return FPageNum; }
    const TRect& GetRect() const { return FRect; }
    TqzPDFElementType GetElementType() const { return FElementType; }

    double FX = 0;
    double FY = 0;
    int32_t FPageNum = 0;
    TRect FRect;
    TqzPDFElementType FElementType;
};

class TqzPDFTextElement : public TqzPDFPageElement {
public:
    TqzPDFTextElement() : TqzPDFPageElement(TqzPDFElementType::etText) {}
    const std::u16string& GetText() const { return FText; }

    std::u16string FText;
    int32_t FLineNum = 0;
};

class TqzPDFImageElement : public TqzPDFPageElement {
public:
    TqzPDFImageElement() : TqzPDFPageElement(TqzPDFElementType::etImage) {}
    // The image's data: JPEG data as stored for a DCT image, else a bitmap
    // file of its decoded pixels (empty when it cannot be decoded).
    platform::MemoryStream& GetImage() { return FImage; }
    double GetWidth() const { return FWidth; }
    double GetHeight() const { return FHeight; }
    double GetScaledWidth() const { return FScaledWidth; }
    double GetScaledHeight() const { return FScaledHeight; }
    bool GetIsJPEG() const { return FIsJPEG; }

    platform::MemoryStream FImage;
    double FWidth = 0;
    double FHeight = 0;
    double FScaledHeight = 0;
    double FScaledWidth = 0;
    bool FIsJPEG = false;
};

// Page elements, owned: an element deleted from the list, or left in it when
// the list is cleared or destroyed, is freed.
class TqzPDFPageElementList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    // None outside the list.
    TqzPDFPageElement* GetItem(int32_t Index) const;
    void Add(std::unique_ptr<TqzPDFPageElement> element) { FItems.push_back(std::move(element)); }
    void Delete(int32_t Index);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TqzPDFPageElement>> FItems;
};

// Receives each new element, which it then owns.
using TqzEnumPageElementCallBack = std::function<void(core::TqzObject* Sender,
                                                      std::unique_ptr<TqzPDFPageElement> PageElement,
                                                      TqzPDFElementType ElementType, int32_t PageNumber)>;

// The most bytes of JPEG data one image element copies: a scan of a few
// hundred megapixels, not what a hostile /Length might claim.
inline constexpr int64_t kMaxElementImageBytes = int64_t{256} << 20;

class TqzEnumElementsDev : public content::TqzSearchDevice {
public:
    TqzEnumElementsDev(TqzElementTypes ElementTypes, TqzPDFTextType TextType, TqzMeasurementUnit aMUnit,
                       TqzEnumPageElementCallBack CallBackEvent);

    void StartPage(int32_t nPage, content::TqzPDState& State) override;
    void BeginString(content::TqzPDState& State, const std::string& Str) override;
    void EndString(content::TqzPDState& State) override;
    void DrawImage(content::TqzPDState& State, content::TqzPDImage& Image) override;

    // Kept as given: every shown string is one run whatever the text type.
    TqzPDFTextType GetTextType() const { return FTextType; }

    // Names of the installed fonts (name without blanks = name).
    std::vector<std::string> FontList;

protected:
    void PageDone() override;

private:
    struct Run {
        std::u16string Text;
        content::TqzCharRect Rect;
        double X = 0;
        double Y = 0;
    };

    TqzElementTypes FElementTypes;
    TqzPDFTextType FTextType;
    TqzMeasurementUnit FMMUnit;
    TqzEnumPageElementCallBack FCallBackEvent;
    int32_t FPageNo = 0;
    double FPageHeight = 0;
    size_t FRunStart = 0;
    std::vector<Run> FTextList;
};

}  // namespace qz::component
