#include "content/device/PDRendering.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "content/device/OptionalContent.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDRect.h"
#include "core/PDString.h"
#include "document/DictEntries.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "platform/Exception.h"

namespace qz::content {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

TqzAppearanceMaker& AppearanceMaker() {
    static TqzAppearanceMaker maker;
    return maker;
}

namespace {

// Annotation flags of /F that keep an annotation off the screen.
constexpr int64_t kFlagInvisible = 1;
constexpr int64_t kFlagHidden = 2;
constexpr int64_t kFlagPrint = 4;
constexpr int64_t kFlagNoView = 32;

const core::TqzPDArray* AnnotsArray(document::TqzPDPage& page) {
    const TqzPDDictionary* dict = page.GetDict();
    const TqzPDBaseObject* annots = dict != nullptr ? dict->LookUp("Annots") : nullptr;
    return annots != nullptr && annots->IsArray() ? static_cast<const core::TqzPDArray*>(annots) : nullptr;
}

// /F when it is an integer.
bool AnnotFlags(const TqzPDDictionary& dict, int64_t& flags) {
    const TqzPDBaseObject* f = dict.LookUp("F");
    if (f == nullptr || !f->IsInteger()) return false;
    flags = static_cast<const core::TqzPDInteger*>(f)->GetValue();
    return true;
}

// The field values of FindInAcroForms for every annotation of a page,
// indexed in one pass over /Annots, so that a page of many annotations is
// not walked once per annotation.
class FieldValues {
public:
    explicit FieldValues(document::TqzPDPage& page) {
        document::TqzPDDocument* document = page.GetDocument();
        if (document == nullptr || !document->IsLoaded() ||
            document->GetCatalog()->GetAcroFormFieldDict() == nullptr) {
            return;
        }
        const core::TqzPDArray* annots = AnnotsArray(page);
        if (annots == nullptr) return;
        // The first entry that is the annotation, or lists it among its
        // /Kids, gives its value.
        for (int32_t i = 0; i < annots->GetLength(); ++i) {
            const TqzPDDictionary* dict = document::AsDictionary(annots->Get(i));
            if (dict == nullptr) continue;
            FOwner.try_emplace(dict->GetObjNumber(), dict);
            const TqzPDBaseObject* kids = dict->LookUp("Kids");
            if (kids == nullptr || !kids->IsArray()) continue;
            const auto& array = static_cast<const core::TqzPDArray&>(*kids);
            for (int32_t k = 0; k < array.GetLength(); ++k) {
                // The stored entry: a reference carries its object's
                // number, so the kid is not read.
                const TqzPDBaseObject* kid = array.GetRefObj(k);
                if (kid != nullptr) FOwner.try_emplace(kid->GetObjNumber(), dict);
            }
        }
    }

    std::string Find(uint32_t objNum) const {
        // A direct annotation has no number to be found by.
        if (objNum == core::kDirectObject) return {};
        const auto found = FOwner.find(objNum);
        if (found == FOwner.end()) return {};
        const TqzPDBaseObject* v = found->second->LookUp("V");
        if (v != nullptr && v->IsString()) return static_cast<const core::TqzPDString*>(v)->GetString();
        if (v != nullptr && v->IsName()) return static_cast<const core::TqzPDName*>(v)->GetValue();
        return {};
    }

private:
    std::unordered_map<uint32_t, const TqzPDDictionary*> FOwner;
};

// What one RenderAnnots or RenderSign call carries down the /Kids: the
// annotations drawn so far (FRenderedFields), which also stops a cycle.
struct FieldWalk {
    document::TqzPDPage& page;
    TqzPDExportDevice& device;
    double hDPI;
    double vDPI;
    int32_t rotate;
    core::TqzPDRect* pageRect;
    // Drawn for print: the print flag chose the annotations, and the flag
    // that keeps one off the screen does not count.
    bool printing;
    std::unordered_set<const TqzPDBaseObject*> rendered;
};

void DrawAppearance(FieldWalk& walk, TqzPDBaseObject* annot, const std::string& value) {
    const TqzAppearanceMaker& maker = AppearanceMaker();
    document::TqzPDDocument* document = walk.page.GetDocument();
    if (!maker || document == nullptr) return;
    std::unique_ptr<TqzAnnotAppearance> appearance = maker(*document, walk.page, annot, value);
    if (!appearance) return;
    auto* form = dynamic_cast<TqzPDForm*>(appearance->GetXObject());
    const core::TqzPDRect* rect = appearance->GetDestRect();
    if (form == nullptr || rect == nullptr) return;
    // The rectangle is the annotation's /Rect: it is read, never written, so
    // drawing leaves the document as it was.
    core::TqzPDMatrix placement;
    if (const core::TqzPDRect* box = form->GetBBox()) {
        if (!AppearanceMatrix(*box, form->GetMatrix(), *rect, placement)) return;
    } else {
        // A form without a box cannot be fitted: it is drawn at its own size
        // from the rectangle's lower-left corner.
        placement = core::TqzPDMatrix(1, 0, 0, 1, std::min(rect->GetLeft(), rect->GetRight()),
                                      std::min(rect->GetTop(), rect->GetBottom()));
    }

    // The appearance is mapped onto the page as the page's content is, so it
    // lands where the annotation is at any resolution and rotation.
    TqzPDState state(walk.hDPI, walk.vDPI, walk.rotate, walk.pageRect);
    state.SetPageNumber(walk.page.GetPageNum());
    walk.device.ResetDevice(state);
    walk.device.SaveState(state);
    state.ConcatCTM(placement);
    walk.device.UpdateCTM(state, placement);
    document::TqzPDResource* resources = form->GetResources();
    document::TqzPDResource* pageResources = walk.page.GetResource();
    if (resources != nullptr && pageResources != nullptr && resources != pageResources &&
        resources->GetFontCount() == 0) {
        if (const std::vector<document::TqzPDFont*>* fonts = pageResources->GetFontList()) {
            resources->SetFontResource(*fonts);
        }
    }
    try {
        walk.device.DrawFormXObject(state, *form);
    } catch (const platform::Exception&) {
        // An appearance that cannot be drawn is skipped as bad page content
        // is: the page and the other annotations are still drawn.
    }
    walk.device.RestoreState(state);
}

void RenderFieldAt(FieldWalk& walk, TqzPDBaseObject* annot, const std::string& value, int32_t depth) {
    TqzPDDictionary* dict = document::AsDictionary(annot);
    if (dict == nullptr || depth > kMaxAppearanceNesting) return;
    if (!walk.rendered.insert(dict).second) return;  // drawn already (or a /Kids cycle)
    const TqzPDBaseObject* kids = dict->LookUp("Kids");
    if (kids != nullptr && kids->IsArray()) {
        const TqzPDBaseObject* v = dict->LookUp("V");
        const std::string kidValue =
            v != nullptr && v->IsName() ? static_cast<const core::TqzPDName*>(v)->GetValue() : std::string();
        const auto& array = static_cast<const core::TqzPDArray&>(*kids);
        for (int32_t i = 0; i < array.GetLength(); ++i) RenderFieldAt(walk, array.Get(i), kidValue, depth + 1);
        return;
    }
    int64_t flags = 0;
    const int64_t unseen = kFlagInvisible | kFlagHidden | (walk.printing ? 0 : kFlagNoView);
    if (AnnotFlags(*dict, flags) && (flags & unseen) != 0) return;
    if (document::TqzPDDocument* document = walk.page.GetDocument();
        document != nullptr && OptionalContentOf(*document).IsHidden(dict->LookUp("OC"))) {
        return;
    }
    // A button's own appearance state chooses among its appearances; the
    // field's value only where the widget names none.
    const TqzPDBaseObject* as = dict->LookUp("AS");
    DrawAppearance(walk, annot, as != nullptr && as->IsName() ? static_cast<const core::TqzPDName*>(as)->GetValue() : value);
}

template <class Wanted>
void RenderEach(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                core::TqzPDRect* PageRect, bool Printing, Wanted&& wanted) {
    const core::TqzPDArray* annots = AnnotsArray(page);
    if (annots == nullptr) return;
    FieldWalk walk{page, OutDev, hDPI, vDPI, Rotate, PageRect, Printing, {}};
    const FieldValues values(page);
    for (int32_t i = 0; i < annots->GetLength(); ++i) {
        TqzPDBaseObject* annot = annots->Get(i);
        const TqzPDDictionary* dict = document::AsDictionary(annot);
        if (dict == nullptr || !wanted(*dict)) continue;
        RenderFieldAt(walk, annot, values.Find(annot->GetObjNumber()), 0);
    }
}

}  // namespace

bool AppearanceMatrix(const core::TqzPDRect& BBox, const core::TqzPDMatrix* Matrix, const core::TqzPDRect& Rect,
                      core::TqzPDMatrix& Placement) {
    const core::TqzPDMatrix m = Matrix != nullptr ? *Matrix : core::TqzPDMatrix();
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const double x : {BBox.GetLeft(), BBox.GetRight()}) {
        for (const double y : {BBox.GetTop(), BBox.GetBottom()}) {
            const double tx = m.FM11 * x + m.FM21 * y + m.FDx;
            const double ty = m.FM12 * x + m.FM22 * y + m.FDy;
            x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
        }
    }
    const double left = std::min(Rect.GetLeft(), Rect.GetRight()), right = std::max(Rect.GetLeft(), Rect.GetRight());
    const double bottom = std::min(Rect.GetTop(), Rect.GetBottom()), top = std::max(Rect.GetTop(), Rect.GetBottom());
    // NaN fails every comparison, so it is refused with the empty sizes.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !(right - left > 0) || !(top - bottom > 0)) return false;
    const double a = (right - left) / (x1 - x0);
    const double d = (top - bottom) / (y1 - y0);
    const double e = left - x0 * a;
    const double f = bottom - y0 * d;
    for (const double n : {a, d, e, f}) {
        if (!std::isfinite(n)) return false;
    }
    Placement = core::TqzPDMatrix(a, 0, 0, d, e, f);
    return true;
}

// ---- page level ----

bool Display(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
             bool RenderAnnots, bool Printing, bool Crop, bool UseMediaBox) {
    return DisplaySlice(page, OutDev, hDPI, vDPI, Rotate, RenderAnnots, Printing, -1, -1, -1, -1, Crop, UseMediaBox);
}

bool DisplaySlice(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                  bool RenderAnnots, bool Printing, int32_t SliceX, int32_t SliceY, int32_t SliceW,
                  int32_t SliceH, bool Crop, bool UseMediaBox) {
    if (!OutDev.CheckPageSlice(&page, hDPI, vDPI, Rotate, UseMediaBox, Crop, SliceX, SliceY, SliceW, SliceH)) {
        return true;
    }
    // Wider in 64 bits, so that a hostile /Rotate cannot overflow the sum.
    int64_t rotation = int64_t{Rotate} + page.GetRotate();
    if (rotation > 359) {
        rotation -= 360;
    } else if (rotation < 0) {
        rotation += 360;
    }
    core::TqzPDRect box;
    MakeBox(page, hDPI, vDPI, static_cast<int32_t>(rotation), UseMediaBox, OutDev.FUpsideDown, SliceX, SliceY, SliceW,
            SliceH, box, Crop);
    TqzPDContents* contents = GetContents(page);
    // A page without contents is blank but for its annotations, which
    // readers still show.
    std::unique_ptr<TqzPDContents> blank;
    if (contents == nullptr) {
        blank = std::make_unique<TqzPDContents>(page.GetDocument(), &page, nullptr);
        contents = blank.get();
    }
    // The page as readers show it: the crop box within the media box.
    core::TqzPDRect shown = page.GetDisplayBox();
    return contents->Display(OutDev, hDPI, vDPI, page.GetPageNum(), static_cast<int32_t>(rotation), &box, &shown,
                             RenderAnnots, Printing);
}

void MakeBox(document::TqzPDPage& page, double hDPI, double vDPI, int32_t Rotate, bool UseMediaBox, bool UpsideDown,
             int32_t SliceX, int32_t SliceY, int32_t SliceW, int32_t SliceH, core::TqzPDRect& Box, bool& Crop) {
    const core::TqzPDRect r = UseMediaBox ? page.GetDisplayMediaBox() : page.GetDisplayBox();
    if (SliceW < 0 || SliceH < 0) {
        Box.SetValues(r.GetLeft(), r.GetTop(), r.GetRight(), r.GetBottom());
        if (!UseMediaBox) Crop = true;
        return;
    }
    const double kx = 72.0 / hDPI;
    const double ky = 72.0 / vDPI;
    const double x0 = static_cast<double>(SliceX) * kx;
    const double x1 = (static_cast<double>(SliceX) + SliceW) * kx;
    const double y0 = static_cast<double>(SliceY) * ky;
    const double y1 = (static_cast<double>(SliceY) + SliceH) * ky;
    switch (Rotate) {
        case 90:
            if (UpsideDown) {
                Box.SetValues(r.GetLeft() + y0, r.GetTop() + x0, r.GetLeft() + y1, r.GetTop() + x1);
            } else {
                Box.SetValues(r.GetRight() - y1, r.GetTop() + x0, r.GetRight() - y0, r.GetTop() + x1);
            }
            break;
        case 180:
            if (UpsideDown) {
                Box.SetValues(r.GetRight() - x1, r.GetTop() + y0, r.GetRight() - x0, r.GetTop() + y1);
            } else {
                Box.SetValues(r.GetRight() - x1, r.GetBottom() - y1, r.GetRight() - x0, r.GetBottom() - y0);
            }
            break;
        case 270:
            if (UpsideDown) {
                Box.SetValues(r.GetRight() - y1, r.GetBottom() - x1, r.GetRight() - y0, r.GetBottom() - x0);
            } else {
                Box.SetValues(r.GetLeft() + y0, r.GetBottom() - x1, r.GetLeft() + y1, r.GetBottom() - x0);
            }
            break;
        default:
            if (UpsideDown) {
                Box.SetValues(r.GetLeft() + x0, r.GetBottom() - y1, r.GetLeft() + x1, r.GetBottom() - y0);
            } else {
                Box.SetValues(r.GetLeft() + x0, r.GetTop() + y0, r.GetLeft() + x1, r.GetTop() + y1);
            }
            break;
    }
}

std::string FindInAcroForms(document::TqzPDPage& page, uint32_t ObjNum) {
    return FieldValues(page).Find(ObjNum);
}

void RenderAnnots(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                  core::TqzPDRect* PageRect, bool Printing) {
    // On screen every annotation is shown, printable or not, as readers show
    // the page; the flags are looked at again for each one drawn.
    RenderEach(page, OutDev, hDPI, vDPI, Rotate, PageRect, Printing, [Printing](const TqzPDDictionary& dict) {
        int64_t flags = 0;
        return !Printing || (AnnotFlags(dict, flags) && (flags & kFlagPrint) != 0);
    });
}

void RenderSign(document::TqzPDPage& page, TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate,
                core::TqzPDRect* PageRect) {
    RenderEach(page, OutDev, hDPI, vDPI, Rotate, PageRect, false, [](const TqzPDDictionary& dict) {
        const TqzPDBaseObject* ft = dict.LookUp("FT");
        return ft != nullptr && ft->IsName("Sig");
    });
}

void RenderField(document::TqzPDPage& page, TqzPDBaseObject* annotBaseObject, const std::string& Value,
                 TqzPDExportDevice& OutDev, double hDPI, double vDPI, int32_t Rotate, core::TqzPDRect* PageRect) {
    FieldWalk walk{page, OutDev, hDPI, vDPI, Rotate, PageRect, false, {}};
    RenderFieldAt(walk, annotBaseObject, Value, 0);
}

// ---- document level ----

bool DisplayPage(document::TqzPDDocument& document, TqzPDExportDevice& ExportDev, int32_t PageNum, double hDPI,
                 double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots) {
    document::TqzPDPage* page = document.IsLoaded() ? document.GetPage(PageNum) : nullptr;
    if (page == nullptr) throw ExPageNotFound();
    const bool whole = Display(*page, ExportDev, hDPI, vDPI, Rotate, RenderAnnots, Printing, Crop, UseMediaBox);
    if (page->GetInheritedProperty() == nullptr) page->FreeResources();
    return whole;
}

void DisplayPages(document::TqzPDDocument& document, TqzPDExportDevice& ExportDev, int32_t FirstPage,
                  int32_t LastPage, double hDPI, double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop,
                  bool Printing, bool RenderAnnots) {
    for (int64_t page = FirstPage; page <= LastPage; ++page) {
        DisplayPage(document, ExportDev, static_cast<int32_t>(page), hDPI, vDPI, Rotate, UseMediaBox, Crop, Printing,
                    RenderAnnots);
    }
}

void DisplaySlice(document::TqzPDDocument& /*document*/, TqzPDExportDevice& /*ExportDev*/, int32_t /*PageNum*/,
                  double /*hDPI*/, double /*vDPI*/, int32_t /*Rotate*/, bool /*UseMediaBox*/, bool /*Crop*/,
                  bool /*Printing*/, bool /*RenderAnnots*/, int32_t /*SliceX*/, int32_t /*SliceY*/,
                  int32_t /*SliceW*/, int32_t /*SliceH*/) {}

}  // namespace qz::content
