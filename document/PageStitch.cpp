#include "document/PageStitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDMatrix.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/DictEntries.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::document {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;
using core::TqzPDMatrix;

namespace {

// Placements are accepted within this many points: the texts carry six
// decimals, and sizes read from files are rarely exact.
constexpr double kPlacementTolerance = 0.01;

std::string N(double value) {
    // No "-0" in the texts.
    if (std::fabs(value) < 5e-7) value = 0;
    return core::FloatToStringLocale(value);
}

TqzStitchBox Normalized(const TqzStitchBox& box) {
    return {std::min(box.Left, box.Right), std::min(box.Top, box.Bottom), std::max(box.Left, box.Right),
            std::max(box.Top, box.Bottom)};
}

double Width(const TqzStitchBox& box) { return std::fabs(box.Right - box.Left); }
double Height(const TqzStitchBox& box) { return std::fabs(box.Bottom - box.Top); }

// A rotation as readers display it: a multiple of 90 in 0 to 270, else 0.
int32_t DisplayRotation(int32_t rotate) {
    const int32_t r = ((rotate % 360) + 360) % 360;
    return r % 90 == 0 ? r : 0;
}

bool Turned(int32_t rotation) { return rotation == 90 || rotation == 270; }

// The page's displayed width and height.
double DisplayWidth(const TqzStitchBox& box, int32_t rotation) {
    return Turned(rotation) ? Height(box) : Width(box);
}
double DisplayHeight(const TqzStitchBox& box, int32_t rotation) {
    return Turned(rotation) ? Width(box) : Height(box);
}

// From page space to the page as displayed: the box's displayed lower left
// corner at the origin, x to the right, y up.
TqzPDMatrix Display(const TqzStitchBox& box, int32_t rotation) {
    const TqzStitchBox b = Normalized(box);
    switch (rotation) {
        case 90: return {0, -1, 1, 0, -b.Top, b.Right};
        case 180: return {-1, 0, 0, -1, b.Right, b.Bottom};
        case 270: return {0, 1, -1, 0, b.Bottom, -b.Left};
        default: return {1, 0, 0, 1, -b.Left, -b.Top};
    }
}

// `first` followed by `second`.
TqzPDMatrix Then(const TqzPDMatrix& first, const TqzPDMatrix& second) { return second.PreMultiply(first); }

bool Near(double a, double b) { return std::fabs(a - b) <= kPlacementTolerance; }

// Whether `m` only moves, by `dx` and `dy` within tolerance.
bool MovesBy(const TqzPDMatrix& m, double dx, double dy) {
    return Near(m.FM11, 1) && Near(m.FM12, 0) && Near(m.FM21, 0) && Near(m.FM22, 1) && Near(m.FDx, dx) &&
           Near(m.FDy, dy);
}

struct Placement {
    TqzStitchBox Media;
    std::optional<TqzStitchBox> Crop;
    TqzPDMatrix Opening;
    TqzPDMatrix Closing;
    std::string OpeningText;
    std::string ClosingText;
};

struct Pages {
    TqzStitchBox ToMedia;
    std::optional<TqzStitchBox> ToCrop;
    int32_t ToRotate;
    TqzStitchBox FromMedia;
    std::optional<TqzStitchBox> FromCrop;
    int32_t FromRotate;

    TqzStitchBox ToVisible() const { return ToCrop ? *ToCrop : ToMedia; }
    TqzStitchBox FromVisible() const { return FromCrop ? *FromCrop : FromMedia; }
};

// Whether `plan` shows the to-page and the from-page upright, the from-page
// right of the to-page, both top-aligned in the grown box.
bool PlacesSideBySide(const Pages& pages, const Placement& plan) {
    const int32_t rt = DisplayRotation(pages.ToRotate);
    const int32_t rf = DisplayRotation(pages.FromRotate);
    const TqzStitchBox before = pages.ToVisible();
    const TqzStitchBox after = plan.Crop ? *plan.Crop : plan.Media;
    const TqzStitchBox from = pages.FromVisible();
    if (plan.Crop) {
        // A crop box reaching past the media box is cut back by readers.
        const TqzStitchBox c = Normalized(*plan.Crop);
        const TqzStitchBox m = Normalized(plan.Media);
        if (c.Left < m.Left - kPlacementTolerance || c.Top < m.Top - kPlacementTolerance ||
            c.Right > m.Right + kPlacementTolerance || c.Bottom > m.Bottom + kPlacementTolerance) {
            return false;
        }
    }
    const double toWidth = DisplayWidth(before, rt);
    const double toHeight = DisplayHeight(before, rt);
    const double fromWidth = DisplayWidth(from, rf);
    const double fromHeight = DisplayHeight(from, rf);
    const double width = DisplayWidth(after, rt);
    const double height = DisplayHeight(after, rt);
    if (!Near(width, toWidth + fromWidth)) return false;
    const TqzPDMatrix shown = Display(after, rt);
    const TqzPDMatrix toPlaced = Then(Then(Display(before, rt).GetInverse(), plan.Opening), shown);
    const TqzPDMatrix fromPlaced = Then(Then(Display(from, rf).GetInverse(), plan.Closing), shown);
    return height >= std::max(toHeight, fromHeight) - kPlacementTolerance &&
           MovesBy(toPlaced, 0, height - toHeight) && MovesBy(fromPlaced, toWidth, height - fromHeight);
}

TqzPDMatrix Move(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }

std::string Blanks(size_t count) { return std::string(count, ' '); }

// The usual placement for rotations of 0, 90, 180 and 270; none for others.
std::optional<Placement> UsualPlacement(const Pages& pages) {
    const int32_t rt = pages.ToRotate;
    const int32_t rf = pages.FromRotate;
    const auto known = [](int32_t r) { return r == 0 || r == 90 || r == 180 || r == 270; };
    if (!known(rt) || !known(rf)) return std::nullopt;
    Placement plan;
    TqzStitchBox& tm = plan.Media;
    std::optional<TqzStitchBox>& tc = plan.Crop;
    tm = pages.ToMedia;
    tc = pages.ToCrop;
    const TqzStitchBox& fm = pages.FromMedia;
    const std::optional<TqzStitchBox>& fc = pages.FromCrop;
    // Where a case reads a crop box the page lacks, its media box stands in.
    const TqzStitchBox& fcOrMedia = fc ? *fc : fm;

    if (rt == 0 || rt == 180) {
        tm.Right = tm.Right + fm.Right;
        if (tc) tc->Right = tc->Right + fm.Right;
    } else {
        tm.Bottom = tm.Bottom + fm.Bottom;
        if (tc) tc->Bottom = tc->Bottom + fm.Bottom;
    }

    switch (rt) {
        case 0: plan.OpeningText = "q\r\n"; break;
        case 90: {
            const TqzStitchBox& b = fc && tc ? *tc : tm;
            plan.OpeningText = "q\r\n1 0 0 1  " + N(b.Left) + " " + N(b.Top) + "   cm";
            plan.Opening = Move(b.Left, b.Top);
            break;
        }
        case 180: {
            const double w = fcOrMedia.Right - fcOrMedia.Left;
            plan.OpeningText = "q\r\n1 0 0 1 " + N(w) + " 0   cm";
            plan.Opening = Move(w, 0);
            break;
        }
        default:
            if (fc) {
                const TqzStitchBox& b = tc ? *tc : tm;
                plan.OpeningText = "q\r\n1 0 0 1" + Blanks(9) + N(b.Right) + " " + N(b.Right) + " cm";
                plan.Opening = Move(b.Right, b.Right);
            } else {
                const double w = fm.Right - fm.Left;
                plan.OpeningText = "q\r\n1 0 0 1 " + N(w) + " 0   cm";
                plan.Opening = Move(w, 0);
            }
            break;
    }

    const auto wideMove = [&](const std::string& tail) {
        const double dx = tm.Right - fm.Right;
        plan.ClosingText = "Q\r\n1 0 0 1" + Blanks(18) + N(dx) + " 0 " + tail;
        plan.Closing = Move(dx, 0);
    };
    if (rt == 0 && rf == 0) {
        const double dx = tm.Right - fm.Right;
        plan.ClosingText = "Q\r\n1 0 0 1  " + N(dx) + " 0 cm";
        plan.Closing = Move(dx, 0);
    } else if (rt == 0 && rf == 90) {
        tm.Right = tm.Right - fm.Right + fm.Bottom;
        if (tc) {
            tc->Right = tc->Right - fm.Right + fm.Bottom;
            const double e = tc->Right - fcOrMedia.Bottom;
            const double f = tc->Bottom - fcOrMedia.Top;
            plan.ClosingText = "Q\r\n0 -1 1 0" + Blanks(4) + N(e) + "   " + N(f) + " cm";
            plan.Closing = {0, -1, 1, 0, e, f};
        } else {
            const double e = tm.Right - fm.Bottom;
            const double f = tm.Bottom - fm.Top;
            plan.ClosingText = "Q\r\n0 -1 1 0" + Blanks(4) + N(e) + "  " + N(f) + "  cm";
            plan.Closing = {0, -1, 1, 0, e, f};
        }
    } else if (rt == 0 && rf == 180) {
        if (tc) {
            tc->Right = tc->Right - fm.Right + fcOrMedia.Right;
            plan.ClosingText = "Q\r\n-1 0 0 -1   " + N(tc->Right) + " " + N(tc->Top + tc->Bottom) + " cm";
            plan.Closing = {-1, 0, 0, -1, tc->Right, tc->Top + tc->Bottom};
            tc->Right = tc->Right - fcOrMedia.Left;
        } else {
            plan.ClosingText = "Q\r\n-1 0 0 -1  " + N(tm.Right) + "  " + N(tm.Top + tm.Bottom) + " cm";
            plan.Closing = {-1, 0, 0, -1, tm.Right, tm.Top + tm.Bottom};
        }
    } else if (rt == 0 || rt == 270 || (rt == 90 && rf != 90)) {
        wideMove("cm");
    } else if (rt == 90) {
        plan.ClosingText = "Q\r\n1 0 0 1 0  " + N(fm.Bottom) + "   cm";
        plan.Closing = Move(0, fm.Bottom);
    } else if (rf == 0) {
        if (tc) {
            tc->Right = tc->Right - fm.Right + fcOrMedia.Right;
            const double e = tc->Bottom - tc->Top;
            const double f = tc->Bottom + tc->Top;
            plan.ClosingText = "Q\r\n-1 0 0 -1" + Blanks(8) + N(e) + " " + N(f) + "  cm";
            plan.Closing = {-1, 0, 0, -1, e, f};
            tc->Right = tc->Right - fcOrMedia.Left;
        } else {
            const double e = tm.Bottom - tm.Top;
            const double f = tm.Bottom + tm.Top;
            plan.ClosingText = "Q\r\n-1 0 0 -1" + Blanks(10) + N(e) + " " + N(f) + "  cm";
            plan.Closing = {-1, 0, 0, -1, e, f};
        }
    } else if (rf == 90) {
        const TqzStitchBox& b = tc ? *tc : tm;
        const double e = b.Right - fm.Right;
        const double f = b.Top - fm.Top;
        plan.ClosingText = "Q\r\n0 1 -1 0" + Blanks(10) + N(e) + "  " + N(f) + "  cm";
        plan.Closing = {0, 1, -1, 0, e, f};
    } else if (rf == 180) {
        if (tc) {
            tc->Right = tc->Right - fm.Right + fcOrMedia.Right;
            plan.ClosingText = "Q\r\n1 0 0 1 0 0     cm";
            plan.Closing = TqzPDMatrix();
            tc->Right = tc->Right - fcOrMedia.Left;
        } else {
            const double dx = tm.Right - fm.Right;
            plan.ClosingText = "Q\r\n1 0 0 1" + Blanks(9) + N(dx) + " 0 cm";
            plan.Closing = Move(dx, 0);
        }
    } else {
        wideMove(" cm");
    }
    return plan;
}

// The general placement: the from-page top-aligned right of the to-page as
// both are displayed. The to-page's content stays where it is; its boxes grow
// on the side that is displayed right, and below when the from-page is the
// taller.
Placement GeneralPlacement(const Pages& pages) {
    const int32_t rt = DisplayRotation(pages.ToRotate);
    const int32_t rf = DisplayRotation(pages.FromRotate);
    const TqzStitchBox before = Normalized(pages.ToVisible());
    const TqzStitchBox from = Normalized(pages.FromVisible());
    const double toWidth = DisplayWidth(before, rt);
    const double toHeight = DisplayHeight(before, rt);
    const double fromWidth = DisplayWidth(from, rf);
    const double fromHeight = DisplayHeight(from, rf);
    const double height = std::max(toHeight, fromHeight);
    const double wider = fromWidth;
    const double lower = height - toHeight;
    const auto grow = [rt, wider, lower](TqzStitchBox box) {
        box = Normalized(box);
        switch (rt) {
            case 90: box.Bottom += wider; box.Right += lower; break;
            case 180: box.Left -= wider; box.Bottom += lower; break;
            case 270: box.Top -= wider; box.Left -= lower; break;
            default: box.Right += wider; box.Top -= lower; break;
        }
        return box;
    };
    Placement plan;
    plan.Media = grow(pages.ToMedia);
    if (pages.ToCrop) plan.Crop = grow(*pages.ToCrop);
    const TqzStitchBox after = plan.Crop ? *plan.Crop : plan.Media;
    plan.OpeningText = "q\r\n";
    plan.Closing = Then(Then(Display(from, rf), Move(toWidth, height - fromHeight)), Display(after, rt).GetInverse());
    const TqzPDMatrix& m = plan.Closing;
    plan.ClosingText = "Q\r\n" + N(m.FM11) + " " + N(m.FM12) + " " + N(m.FM21) + " " + N(m.FM22) + " " + N(m.FDx) +
                       " " + N(m.FDy) + " cm";
    return plan;
}

// ---- reading the pages ----

bool UsableCoordinate(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxStitchCoordinate; }

TqzStitchBox CheckedBox(const core::TqzPDRect& rect) {
    const TqzStitchBox box{rect.GetLeft(), rect.GetTop(), rect.GetRight(), rect.GetBottom()};
    for (double v : {box.Left, box.Top, box.Right, box.Bottom}) {
        if (!UsableCoordinate(v)) throw ExStitchError(ExStitchError::kBadBox);
    }
    return box;
}

// A page without any media box is Letter-sized, as its page size says.
TqzStitchBox MediaBoxOf(TqzPDPage& page) {
    const core::TqzPDRect* media = page.GetMediaBox();
    return media != nullptr ? CheckedBox(*media) : TqzStitchBox{0, 0, 612, 792};
}

std::optional<TqzStitchBox> CropBoxOf(TqzPDPage& page) {
    const core::TqzPDRect* crop = page.GetCropBox();
    if (crop == nullptr) return std::nullopt;
    return CheckedBox(*crop);
}

void RequireArea(const TqzStitchBox& box) {
    if (Width(box) < kPlacementTolerance || Height(box) < kPlacementTolerance) {
        throw ExStitchError(ExStitchError::kNoArea);
    }
}

void RequireSize(const TqzStitchBox& box) {
    if (Width(box) > kMaxStitchedPageSize + kPlacementTolerance ||
        Height(box) > kMaxStitchedPageSize + kPlacementTolerance) {
        throw ExStitchError(ExStitchError::kTooLarge);
    }
}

Pages ReadPages(TqzPDPage& toPage, TqzPDPage& fromPage) {
    Pages pages{MediaBoxOf(toPage), CropBoxOf(toPage), toPage.GetRotate(),
                MediaBoxOf(fromPage), CropBoxOf(fromPage), fromPage.GetRotate()};
    RequireArea(pages.ToVisible());
    RequireArea(pages.FromVisible());
    RequireArea(pages.ToMedia);
    RequireArea(pages.FromMedia);
    return pages;
}

// The content streams /Contents lists, in order; entries that are not
// streams are no content and are left out.
std::vector<TqzPDBaseObject*> ContentStreams(TqzPDPage& page) {
    std::vector<TqzPDBaseObject*> streams;
    TqzPDDictionary* dict = page.GetDict();
    TqzPDBaseObject* contents = dict != nullptr ? dict->LookUp("Contents") : nullptr;
    if (contents == nullptr) return streams;
    if (contents->IsArray()) {
        const auto& array = static_cast<const TqzPDArray&>(*contents);
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            TqzPDBaseObject* entry = array.Get(i);
            if (entry != nullptr && entry->IsStream()) streams.push_back(entry);
        }
    } else if (contents->IsStream()) {
        streams.push_back(contents);
    }
    return streams;
}

TqzPDDictionary* ResourceDict(TqzPDPage& page) {
    TqzPDResource* resource = page.GetResource();
    return resource != nullptr ? resource->GetDict() : nullptr;
}

// The categories whose entries content names.
constexpr std::array<std::string_view, 7> kCategories = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                                         "Pattern", "Shading", "Properties"};

bool SameObject(const TqzPDBaseObject* a, const TqzPDBaseObject* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->IsIndirectRef() && b->IsIndirectRef() && a->GetObjNumber() == b->GetObjNumber() &&
           a->GetGenNumber() == b->GetGenNumber();
}

// Whether some name of the from-page's resources stands for another object
// on the to-page. Names are compared as look-ups find them, case ignored
// where the exact name is missing.
bool NamesCollide(TqzPDPage& toPage, TqzPDPage& fromPage) {
    TqzPDDictionary* to = ResourceDict(toPage);
    TqzPDDictionary* from = ResourceDict(fromPage);
    if (to == nullptr || from == nullptr || to->GetDict() == from->GetDict()) return false;
    for (std::string_view key : kCategories) {
        const TqzPDDictionary* fromCategory = AsDictionary(from->LookUp(key));
        const TqzPDDictionary* toCategory = AsDictionary(to->LookUp(key));
        if (fromCategory == nullptr || toCategory == nullptr || fromCategory->GetDict() == toCategory->GetDict()) {
            continue;
        }
        for (int32_t i = 0; i < fromCategory->GetLength(); ++i) {
            const TqzPDBaseObject* taken = toCategory->LookupRefObj(fromCategory->GetKey(i));
            if (taken != nullptr && !SameObject(taken, fromCategory->GetValueRefObj(i))) return true;
        }
    }
    return false;
}

// The decoded content of `streams`, each followed by a line end so that
// tokens never run together.
std::string JoinedContent(const std::vector<TqzPDBaseObject*>& streams) {
    std::string joined;
    std::vector<uint8_t> block(64 * 1024);
    for (TqzPDBaseObject* object : streams) {
        auto& stream = static_cast<core::TqzPDStream&>(*object);
        try {
            stream.Reset();
            for (;;) {
                const int32_t read = stream.Read(block.data(), static_cast<uint32_t>(block.size()));
                if (read <= 0) break;
                if (static_cast<int64_t>(joined.size()) + read > kMaxStitchedContentSize) {
                    throw ExStitchError(ExStitchError::kContentTooLarge);
                }
                joined.append(reinterpret_cast<const char*>(block.data()), static_cast<size_t>(read));
            }
            stream.Reset();
        } catch (const ExStitchError&) {
            throw;
        } catch (const std::exception&) {
            throw ExStitchError(ExStitchError::kUnreadableContent);
        }
        joined.push_back('\n');
    }
    return joined;
}

// ---- changing the to-page ----

TqzPDBaseDoc& BaseDocOf(TqzPDPage& page) {
    TqzPDDocument* document = page.GetDocument();
    TqzPDBaseDoc* baseDoc = document != nullptr ? document->GetBaseDoc() : nullptr;
    if (baseDoc == nullptr || page.GetDict() == nullptr) throw core::ExBadRootObj();
    return *baseDoc;
}

std::unique_ptr<core::TqzPDIndirectRef> ReferenceTo(const TqzPDBaseObject& object) {
    return std::make_unique<core::TqzPDIndirectRef>(object.GetObjNumber(), object.GetGenNumber());
}

// A new unfiltered stream object holding `data`, with `dict` (a new one when
// none) and its /Length.
TqzPDBaseObject* NewStream(TqzPDBaseDoc& baseDoc, std::string data, std::unique_ptr<TqzPDDictionary> dict = nullptr) {
    if (!dict) dict = std::make_unique<TqzPDDictionary>(&baseDoc);
    dict->SetKeyValue("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(data.size())));
    TqzPDBaseObject* entered = baseDoc.AddNewObject(
        std::make_unique<core::TqzPDStream>(std::make_shared<core::TqzMemoryStream>(std::move(data)), std::move(dict)));
    entered->SetIsChanged(true);
    return entered;
}

std::unique_ptr<TqzPDArray> RealBox(TqzPDBaseDoc& baseDoc, const TqzStitchBox& box) {
    auto array = std::make_unique<TqzPDArray>(&baseDoc);
    for (double v : {box.Left, box.Top, box.Right, box.Bottom}) array->Add(std::make_unique<core::TqzPDReal>(v));
    return array;
}

// What draws the from-page on the to-page: its own streams with its
// resources entered in the to-page's, or, when names collide, one stream
// drawing a form XObject that carries the from-page's content and resources.
struct FromPart {
    std::vector<TqzPDBaseObject*> Streams;
    bool Wrapped = false;
    std::string WrappedContent;
    // The from-page's crop box where it hides part of its media box: what
    // lies outside stays hidden on the to-page too.
    std::optional<TqzStitchBox> Clip;
};

bool SameBox(const TqzStitchBox& a, const TqzStitchBox& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

FromPart PrepareFromPart(TqzPDPage& toPage, TqzPDPage& fromPage, const Pages& pages) {
    FromPart part;
    if (pages.FromCrop && !SameBox(Normalized(*pages.FromCrop), Normalized(pages.FromMedia))) {
        part.Clip = Normalized(*pages.FromCrop);
    }
    part.Streams = ContentStreams(fromPage);
    if (!part.Streams.empty() && NamesCollide(toPage, fromPage)) {
        part.Wrapped = true;
        part.WrappedContent = JoinedContent(part.Streams);
    }
    return part;
}

// Appends the references to the from-page's part to `contents`.
void PlaceFromPart(TqzPDPage& toPage, TqzPDPage& fromPage, FromPart& part, const TqzStitchBox& fromBox,
                   TqzPDArray& contents) {
    TqzPDBaseDoc& baseDoc = BaseDocOf(toPage);
    if (!part.Wrapped) {
        if (part.Clip && !part.Streams.empty()) {
            const TqzStitchBox& c = *part.Clip;
            contents.Add(ReferenceTo(*NewStream(baseDoc, N(c.Left) + " " + N(c.Top) + " " + N(c.Right - c.Left) + " " +
                                                             N(c.Bottom - c.Top) + " re W n\r\n")));
        }
        for (TqzPDBaseObject* stream : part.Streams) {
            // A stream held directly in /Contents has no number to refer to:
            // it gets one of its own.
            const TqzPDBaseObject* object = stream->IsDirect() ? baseDoc.AddNewObject(stream->Clone()) : stream;
            contents.Add(ReferenceTo(*object));
        }
        CopyPageResources(fromPage, toPage);
        return;
    }
    auto dict = std::make_unique<TqzPDDictionary>(&baseDoc);
    dict->Add("Type", std::make_unique<core::TqzPDName>("XObject"));
    dict->Add("Subtype", std::make_unique<core::TqzPDName>("Form"));
    dict->Add("BBox", RealBox(baseDoc, Normalized(fromBox)));
    if (TqzPDResource* resource = fromPage.GetResource(); resource != nullptr && resource->GetBaseObject()) {
        const TqzPDBaseObject& resources = *resource->GetBaseObject();
        dict->Add("Resources", resources.IsDirect() ? core::CopyByKind(resources, &baseDoc) : ReferenceTo(resources));
    }
    TqzPDBaseObject* form = NewStream(baseDoc, std::move(part.WrappedContent), std::move(dict));
    TqzPDResource* toResource = toPage.GetResource();
    std::string name = toResource != nullptr ? toResource->GetResourceName(TqzPDResourceType::resXObject)
                                             : std::string(ResourceNamePrefix(TqzPDResourceType::resXObject)) + "1";
    toPage.AddResource(TqzPDResourceType::resXObject, name, form);
    contents.Add(ReferenceTo(*NewStream(baseDoc, "/" + name + " Do\r\n")));
}

// Gives the to-page a new /Contents: `opening`, its own streams, `closing`,
// then the from-page's part.
void WriteContents(TqzPDPage& toPage, TqzPDPage& fromPage, FromPart& part, const TqzStitchBox& fromBox,
                   const std::string& opening, const std::string& closing) {
    TqzPDBaseDoc& baseDoc = BaseDocOf(toPage);
    const std::vector<TqzPDBaseObject*> own = ContentStreams(toPage);
    auto contents = std::make_unique<TqzPDArray>(&baseDoc);
    contents->Add(ReferenceTo(*NewStream(baseDoc, opening)));
    for (TqzPDBaseObject* stream : own) {
        const TqzPDBaseObject* object = stream->IsDirect() ? baseDoc.AddNewObject(stream->Clone()) : stream;
        contents->Add(ReferenceTo(*object));
    }
    contents->Add(ReferenceTo(*NewStream(baseDoc, closing)));
    PlaceFromPart(toPage, fromPage, part, fromBox, *contents);
    TqzPDBaseObject* entered = baseDoc.AddNewObject(std::move(contents));
    entered->SetIsChanged(true);
    TqzPDDictionary& pageDict = *toPage.GetDict();
    pageDict.SetKeyValue("Contents", ReferenceTo(*entered));
    pageDict.SetIsChanged(true);
    toPage.ForgetContents();
}

}  // namespace

TqzSideBySidePlan PlanSideBySide(const TqzStitchBox& toMedia, const std::optional<TqzStitchBox>& toCrop,
                                 int32_t toRotate, const TqzStitchBox& fromMedia,
                                 const std::optional<TqzStitchBox>& fromCrop, int32_t fromRotate) {
    const Pages pages{toMedia, toCrop, toRotate, fromMedia, fromCrop, fromRotate};
    std::optional<Placement> plan = UsualPlacement(pages);
    if (!plan || !PlacesSideBySide(pages, *plan)) plan = GeneralPlacement(pages);
    return {plan->Media, plan->Crop, std::move(plan->OpeningText), std::move(plan->ClosingText)};
}

void CopyPageResources(TqzPDPage& fromPage, TqzPDPage& toPage) {
    TqzPDDictionary* from = ResourceDict(fromPage);
    if (from == nullptr) return;
    if (TqzPDDictionary* to = ResourceDict(toPage); to != nullptr && to->GetDict() == from->GetDict()) return;
    static constexpr std::array<std::pair<std::string_view, TqzPDResourceType>, 4> kAdded = {{
        {"Font", TqzPDResourceType::resFont},
        {"ExtGState", TqzPDResourceType::resExtGState},
        {"ColorSpace", TqzPDResourceType::resColorSpace},
        {"XObject", TqzPDResourceType::resXObject},
    }};
    const auto taken = [&toPage](std::string_view key, const std::string& name) {
        const TqzPDDictionary* to = ResourceDict(toPage);
        const TqzPDDictionary* category = to != nullptr ? AsDictionary(to->LookUp(key)) : nullptr;
        return category != nullptr && category->LookupRefObj(name) != nullptr;
    };
    for (const auto& [key, type] : kAdded) {
        const TqzPDDictionary* category = AsDictionary(from->LookUp(key));
        if (category == nullptr) continue;
        for (int32_t i = 0; i < category->GetLength(); ++i) {
            const std::string name = category->GetKey(i);
            TqzPDBaseObject* stored = category->GetValueRefObj(i);
            if (stored == nullptr || taken(key, name)) continue;
            // AddResource refers to an indirect object by its number and
            // copies a direct one.
            TqzPDBaseObject* object = stored->IsIndirectRef() ? category->GetValue(i) : stored;
            if (object == nullptr) continue;
            toPage.AddResource(type, name, object);
        }
    }
    // The categories AddResource does not take go straight into the
    // dictionary; by now the to-page has resources whenever the from-page
    // had entries in the categories above.
    TqzPDBaseDoc& baseDoc = BaseDocOf(toPage);
    for (std::string_view key : {std::string_view("Pattern"), std::string_view("Shading"),
                                 std::string_view("Properties")}) {
        const TqzPDDictionary* category = AsDictionary(from->LookUp(key));
        if (category == nullptr || category->GetLength() == 0) continue;
        TqzPDDictionary* to = ResourceDict(toPage);
        if (to == nullptr) {
            auto* made = static_cast<TqzPDDictionary*>(baseDoc.AddNewObject(std::make_unique<TqzPDDictionary>(&baseDoc)));
            toPage.GetDict()->SetKeyValue("Resources", ReferenceTo(*made));
            to = ResourceDict(toPage);
            if (to == nullptr) return;
        }
        TqzPDDictionary* target = AsDictionary(to->LookUp(key));
        if (target == nullptr) {
            auto made = std::make_unique<TqzPDDictionary>(&baseDoc);
            target = made.get();
            to->SetKeyValue(key, std::move(made));
        }
        for (int32_t i = 0; i < category->GetLength(); ++i) {
            const std::string name = category->GetKey(i);
            const TqzPDBaseObject* stored = category->GetValueRefObj(i);
            if (stored == nullptr || target->LookupRefObj(name) != nullptr) continue;
            target->SetKeyValue(name, core::CopyByKind(*stored, &baseDoc));
        }
        target->SetIsChanged(true);
    }
}

void StitchPageOnto(TqzPDPage& toPage, TqzPDPage& fromPage) {
    BaseDocOf(toPage);
    const Pages pages = ReadPages(toPage, fromPage);
    RequireSize(pages.ToVisible());
    RequireSize(pages.FromVisible());
    RequireSize(pages.ToMedia);
    RequireSize(pages.FromMedia);
    FromPart part = PrepareFromPart(toPage, fromPage, pages);

    if (toPage.GetPageWidth() < fromPage.GetPageWidth()) {
        // An inherited box is given to the page as its own: the node's box
        // is not the page's to change, and a change there would be lost.
        const TqzStitchBox& m = pages.FromMedia;
        toPage.SetMediaBox(m.Left, m.Top, m.Right, m.Bottom);
        if (pages.ToCrop) {
            const TqzStitchBox v = pages.FromVisible();
            toPage.SetCropBox(v.Left, v.Top, v.Right, v.Bottom);
        }
    }
    // The to-page's content is closed in q and Q: whatever it leaves set
    // must not move or colour the from-page's content.
    WriteContents(toPage, fromPage, part, pages.FromVisible(), "q\r\n", "Q\r\n");
}

void StitchPageBeside(TqzPDPage& toPage, TqzPDPage& fromPage) {
    BaseDocOf(toPage);
    const Pages pages = ReadPages(toPage, fromPage);
    const TqzSideBySidePlan plan = PlanSideBySide(pages.ToMedia, pages.ToCrop, pages.ToRotate, pages.FromMedia,
                                                  pages.FromCrop, pages.FromRotate);
    RequireSize(plan.MediaBox);
    if (plan.CropBox) RequireSize(*plan.CropBox);
    for (double v : {plan.MediaBox.Left, plan.MediaBox.Top, plan.MediaBox.Right, plan.MediaBox.Bottom}) {
        if (!UsableCoordinate(v)) throw ExStitchError(ExStitchError::kBadBox);
    }
    FromPart part = PrepareFromPart(toPage, fromPage, pages);

    const TqzStitchBox& m = plan.MediaBox;
    if (toPage.GetMediaBox() == nullptr || toPage.IsInheritedMediaBox() || !SameBox(m, pages.ToMedia)) {
        toPage.SetMediaBox(m.Left, m.Top, m.Right, m.Bottom);
    }
    if (plan.CropBox && !SameBox(*plan.CropBox, *pages.ToCrop)) {
        const TqzStitchBox& c = *plan.CropBox;
        toPage.SetCropBox(c.Left, c.Top, c.Right, c.Bottom);
    }
    WriteContents(toPage, fromPage, part, pages.FromVisible(), plan.Opening, plan.Closing);
}

}  // namespace qz::document
