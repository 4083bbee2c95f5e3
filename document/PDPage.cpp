/*
 * Implements the page element over one page dictionary of a TqzPDDocument: it reads the page's
 * boxes, rotation, resources, contents, annotations and page actions, and writes boxes, rotation,
 * transitions, actions and a thumbnail back into that dictionary. Boxes and resources come from
 * the page's own entry first, then from the inherited property the page tree gave it, and without
 * one from the /Parent chain. Each reader caches its result in a member (rectangles, the resource
 * element, the annotation list, the actions read), and FreeResources and Assign clear those
 * caches. Update prepares the dictionary for a save. Assign copies another page's entries through
 * a TqzObjectCopier, so the copy stands alone outside the source's tree.
 */
#include "document/PDPage.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDCollection.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/ParentDocument.h"
#include "document/CatalogMerge.h"
#include "document/ContentFactories.h"
#include "document/FormsFactories.h"
#include "document/ObjectCopy.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPageTree.h"
#include "document/PDResource.h"

namespace qz::document {

using core::TqzPDArray;
using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {

// The size given to a page that has no box anywhere (US Letter, as the page
// size getter reports for such a page).
constexpr double kDefaultPageWidth = 612.0;
constexpr double kDefaultPageHeight = 792.0;

// Four reals in the order left, top, right, bottom, owned by `doc`; reals and not integers, so a
// value such as 595.5 is kept exactly.
std::unique_ptr<TqzPDArray> RealArray(core::TqzParentDocument* doc, double left, double top, double right,
                                      double bottom) {
    auto array = std::make_unique<TqzPDArray>(doc);
    for (double value : {left, top, right, bottom}) array->Add(std::make_unique<core::TqzPDReal>(value));
    return array;
}

// Answers nothing: the resolver for copying an object that has no document.
class NoDocument final : public core::TqzParentDocument {
public:
    // Each answer is empty: no object, nothing written, no encryption. A copy made through it
    // therefore resolves no reference of the source.
    TqzPDBaseObject* GetObject(uint32_t) override { return nullptr; }
    bool IsObjectWritten(uint32_t) override { return false; }
    bool GetIsEncrypted() override { return false; }
    bool HasUserEncryptionSettings() override { return false; }
    bool IsUserEncryptionEnabled() override { return false; }
    TqzPDDictionary* GetDocInfo() override { return nullptr; }
    // Output bytes pass through as given, since no encryption applies.
    std::string EncryptForOutput(const std::string& bytes, uint32_t, uint32_t) override { return bytes; }
};

// Only dictionaries, arrays and streams know their document; any other kind answers none, and
// DuplicateObject then falls back to NoDocument.
core::TqzParentDocument* DocumentOf(const TqzPDBaseObject& object) {
    if (object.IsDict()) return static_cast<const TqzPDDictionary&>(object).GetParentDoc();
    if (object.IsArray()) return static_cast<const TqzPDArray&>(object).GetParentDoc();
    if (object.IsStream()) return static_cast<const core::TqzPDStream&>(object).GetParentDoc();
    return nullptr;
}

// Whether an element of a page's /Contents array names no content: null,
// or a reference to an object the document does not hold (freed by an
// update, never written) or holds as null. Read for the question alone:
// nothing is filed.
bool NamesNoContent(const TqzPDBaseObject* stored, TqzPDBaseDoc& baseDoc) {
    // A null or missing element counts as no content; a direct non-null object always counts as
    // content.
    if (stored == nullptr || stored->IsNull()) return true;
    if (!stored->IsIndirectRef()) return false;
    // Held compact, it is there; asked for, it would be expanded.
    const core::TqzPDCollection* table = baseDoc.GetCollection();
    // A compact object is known to exist, so it is kept without being expanded only to test it for
    // null.
    if (table != nullptr && table->IsCompact(stored->GetObjNumber())) return false;
    std::unique_ptr<TqzPDBaseObject> owned;
    // GetObjectForCopy may hand the object back through `owned`, which frees it on return;
    // `target` is only read before that happens.
    const TqzPDBaseObject* target = baseDoc.GetObjectForCopy(stored->GetObjNumber(), owned);
    return target == nullptr || target->IsNull();
}

// Leaves out of the page's /Contents array what names no content: written
// as null, such an element makes readers drop the whole page's content.
void DropMissingContents(TqzPDDictionary& page, TqzPDBaseDoc& baseDoc) {
    // Held compact, /Contents stays so: a save writes it as it was read.
    const TqzPDBaseObject* stored = page.LookupRefObj("Contents");
    // When /Contents itself is a compact reference, the array is left untouched. Looking it up
    // would expand it, and the save would then write it anew.
    const core::TqzPDCollection* table = baseDoc.GetCollection();
    if (stored != nullptr && stored->IsIndirectRef() && table != nullptr && table->IsCompact(stored->GetObjNumber()))
        return;
    TqzPDBaseObject* contents = page.LookUp("Contents");
    if (contents == nullptr || !contents->IsArray()) return;
    auto& array = static_cast<TqzPDArray&>(*contents);
    // Walks backwards so that a removal never shifts an index still to be visited. Example: [ref,
    // null, ref] is read at 2, then 1 (removed), then 0, which leaves [ref, ref].
    for (int32_t i = array.GetLength(); i-- > 0;) {
        if (!NamesNoContent(array.GetRefObj(i), baseDoc)) continue;
        array.Remove(i);
        // Marked so the save writes the shortened array rather than the stored one.
        array.SetIsChanged(true);
    }
}

}  // namespace

// The element's document is the model's base document, or none without a model. FDocument is kept
// for the factories and copiers that need the model itself.
TqzPDPage::TqzPDPage(TqzPDDocument* document, core::TqzPDElement* parentElement, TqzPDBaseObject* pageDict)
    : core::TqzPDElement(document ? document->GetBaseDoc() : nullptr, parentElement, pageDict),
      FDocument(document) {}

// The caches are released through FreeResources, the same path the caches are cleared by
// elsewhere.
TqzPDPage::~TqzPDPage() { FreeResources(); }

// Both cached page actions are dropped and marked unread. The annotation list only points at
// elements that the model's store owns, so clearing it frees no element.
void TqzPDPage::FreeResources() {
    ForgetAction(TqzPageActionTrigger::atBeforePageOpen);
    ForgetAction(TqzPageActionTrigger::atAfterPageClose);
    FAnnots.clear();
    FHasAnnots = false;
    FMediaBox.reset();
    FCropBox.reset();
    FBleedBox.reset();
    FTrimBox.reset();
    FResource.reset();
    FInheritedProp.reset();
}

// Every reader and writer of the page returns early on a missing or non-dictionary base object,
// through this single test.
TqzPDDictionary* TqzPDPage::GetDict() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TqzPDDictionary*>(FBaseObject) : nullptr;
}

void TqzPDPage::SetInheritedProperty(std::shared_ptr<TqzPDInheritedProperty> property) {
    FInheritedProp = std::move(property);
}

// Returns the value as stored, possibly an indirect reference, and each caller resolves it itself.
// With an inherited property from the tree reading, that property is the only source consulted.
TqzPDBaseObject* TqzPDPage::InheritedStored(TqzInheritedKey key) {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return nullptr;
    if (FInheritedProp) return FInheritedProp->GetValue(key).Stored;
    // A page made outside the tree reading: its /Parent chain, each node
    // entered once, so a loop ends.
    const std::string_view name = InheritedKeyName(key);
    std::unordered_set<const TqzPDBaseObject*> seen;
    // `seen.insert` fails for a node already visited, which ends the walk on a /Parent loop
    // instead of spinning.
    for (TqzPDDictionary* node = dict; node && seen.insert(node).second;) {
        // An entry is taken only when it also resolves to something. A key whose reference leads
        // nowhere is passed over, and the search moves on to the parent.
        if (TqzPDBaseObject* stored = node->LookupRefObj(name)) {
            if (node->LookUp(name)) return stored;
        }
        TqzPDBaseObject* parent = node->LookUp("Parent");
        node = parent && parent->IsDict() ? static_cast<TqzPDDictionary*>(parent) : nullptr;
    }
    return nullptr;
}

// ---- boxes and rotation ----

core::TqzPDRect* TqzPDPage::OwnOrInheritedBox(const char* key, std::unique_ptr<core::TqzPDRect>& own, bool& inherited,
                                              bool media) {
    // A box cached by an earlier call or by SetBox is returned at once, together with the
    // inherited flag set then.
    if (own) return own.get();
    TqzPDDictionary* dict = GetDict();
    if (!dict) return nullptr;
    // A present entry that resolves to a non-array refuses the page with ExBadPage. An entry that
    // resolves to nothing falls through to the inherited value.
    if (dict->LookupRefObj(key)) {
        TqzPDBaseObject* value = dict->LookUp(key);
        if (value) {
            if (!value->IsArray()) throw ExBadPage();
            own = std::make_unique<core::TqzPDRect>(static_cast<TqzPDArray*>(value));
            inherited = false;
            return own.get();
        }
    }
    // Set before the search, so a page with no box anywhere reports inherited and returns none.
    inherited = true;
    // The tree's inherited property owns this rectangle, so it is not cached in `own`.
    if (FInheritedProp) return media ? FInheritedProp->GetMediaBox() : FInheritedProp->GetCropBox();
    TqzPDBaseObject* stored = InheritedStored(media ? TqzInheritedKey::MediaBox : TqzInheritedKey::CropBox);
    if (!stored) return nullptr;
    TqzPDBaseObject* value = stored->IsIndirectRef() ? dict->GetParentDoc()->GetObject(stored->GetObjNumber()) : stored;
    if (!value || !value->IsArray()) return nullptr;
    // Kept as the own box would be: the value has no property to live in.
    own = std::make_unique<core::TqzPDRect>(core::TqzPDRect(static_cast<TqzPDArray*>(value)).Clone());
    return own.get();
}

core::TqzPDRect* TqzPDPage::GetMediaBox() {
    return OwnOrInheritedBox("MediaBox", FMediaBox, FIsInheritedMediaBox, true);
}

core::TqzPDRect* TqzPDPage::GetCropBox() { return OwnOrInheritedBox("CropBox", FCropBox, FIsInheritedCropBox, false); }

// Bleed and trim boxes are not inherited. A missing entry caches an empty rectangle, so the result
// is never null, and a key added to the dictionary later is not seen until the cache is reset.
core::TqzPDRect* TqzPDPage::OwnBoxOrEmpty(const char* key, std::unique_ptr<core::TqzPDRect>& own) {
    if (own) return own.get();
    TqzPDDictionary* dict = GetDict();
    TqzPDBaseObject* value = dict ? dict->LookUp(key) : nullptr;
    if (value) {
        if (!value->IsArray()) throw ExBadPage();
        own = std::make_unique<core::TqzPDRect>(static_cast<TqzPDArray*>(value));
    } else {
        own = std::make_unique<core::TqzPDRect>();
    }
    return own.get();
}

core::TqzPDRect* TqzPDPage::GetBleedBox() { return OwnBoxOrEmpty("BleedBox", FBleedBox); }
core::TqzPDRect* TqzPDPage::GetTrimBox() { return OwnBoxOrEmpty("TrimBox", FTrimBox); }

void TqzPDPage::SetBox(const char* key, std::unique_ptr<core::TqzPDRect>& own, bool& inherited, double left,
                       double top, double right, double bottom) {
    // Always a new array of reals: the stored one may be shared with other
    // pages (an indirect box), and its integer entries would round the values.
    TqzPDDictionary* dict = GetDict();
    if (!dict) return;
    auto array = RealArray(dict->GetParentDoc(), left, top, right, bottom);
    TqzPDArray* entered = array.get();
    // SetKeyValue replaces any earlier entry, direct or indirect, so the page ends with one box
    // under this key.
    dict->SetKeyValue(key, std::move(array));
    // The rectangle object stays the same for whoever holds it.
    if (own) {
        *own = core::TqzPDRect(entered);
    } else {
        own = std::make_unique<core::TqzPDRect>(entered);
    }
    inherited = false;
}

void TqzPDPage::SetMediaBox(double left, double top, double right, double bottom) {
    SetBox("MediaBox", FMediaBox, FIsInheritedMediaBox, left, top, right, bottom);
}

void TqzPDPage::SetCropBox(double left, double top, double right, double bottom) {
    SetBox("CropBox", FCropBox, FIsInheritedCropBox, left, top, right, bottom);
}

// Reads the page's own /Rotate, else the inherited one. A present own entry that is not an integer
// blocks inheritance and gives 0.
int32_t TqzPDPage::GetRotate() {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return 0;
    int64_t rotate = 0;
    if (dict->LookupRefObj("Rotate")) {
        const TqzPDBaseObject* own = dict->LookUp("Rotate");
        if (own && own->IsInteger()) rotate = static_cast<const core::TqzPDInteger*>(own)->GetValue();
    } else if (TqzPDBaseObject* stored = InheritedStored(TqzInheritedKey::Rotate)) {
        const TqzPDBaseObject* value =
            stored->IsIndirectRef() ? dict->GetParentDoc()->GetObject(stored->GetObjNumber()) : stored;
        if (value && value->IsInteger()) rotate = static_cast<const core::TqzPDInteger*>(value)->GetValue();
    }
    // The remainder is taken on the 64-bit value before narrowing, so a huge stored number cannot
    // overflow the cast. For example, 450 becomes 90 and -90 stays -90 before the angle is made
    // positive.
    return core::AngleToPositiveAngle360(static_cast<int32_t>(rotate % 360));
}

void TqzPDPage::SetRotate(int32_t value) {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return;
    // A new integer: an existing one may be an object other pages share.
    dict->SetKeyValue("Rotate", std::make_unique<core::TqzPDInteger>(value % 360));
}

// The crop box is preferred over the media box. An ExBadPage from a non-array box is not caught
// here.
TqzPageSize TqzPDPage::GetPageSize() {
    const core::TqzPDRect* box = GetCropBox();
    if (!box) box = GetMediaBox();
    if (!box) return {kDefaultPageWidth, kDefaultPageHeight};
    // Absolute differences make reversed corners give a positive size: [0 792 612 0] yields 612 by
    // 792.
    return {std::fabs(box->GetRight() - box->GetLeft()), std::fabs(box->GetBottom() - box->GetTop())};
}

namespace {

// `box` normalised into `out` when it is usable (see GetDisplayBox).
bool Normalised(const core::TqzPDRect* box, core::TqzPDRect& out) {
    // The corners are ordered smaller first, and the result is refused when any coordinate is not
    // finite or either side is shorter than kMinShownBoxSide. Example: [612 0 0 792] becomes (0,
    // 0, 612, 792), with the smaller y in the top slot.
    if (!box) return false;
    const double x0 = std::min(box->GetLeft(), box->GetRight()), x1 = std::max(box->GetLeft(), box->GetRight());
    const double y0 = std::min(box->GetTop(), box->GetBottom()), y1 = std::max(box->GetTop(), box->GetBottom());
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    if (!(x1 - x0 >= kMinShownBoxSide) || !(y1 - y0 >= kMinShownBoxSide)) return false;
    out.SetValues(x0, y0, x1, y1);
    return true;
}

// The page's box, none when it is missing or not an array.
core::TqzPDRect* BoxOrNone(TqzPDPage& page, bool media) {
    // Only ExBadPage is turned into none; any other error still propagates to the caller.
    try {
        return media ? page.GetMediaBox() : page.GetCropBox();
    } catch (const ExBadPage&) {
        return nullptr;
    }
}

}  // namespace

// A missing or unusable media box gives 0, 0, 612, 792.
core::TqzPDRect TqzPDPage::GetDisplayMediaBox() {
    core::TqzPDRect media;
    if (!Normalised(BoxOrNone(*this, true), media)) media.SetValues(0, 0, kDefaultPageWidth, kDefaultPageHeight);
    return media;
}

// The shown area is the crop box clipped to the media box. Example: media (0, 0, 612, 792) and
// crop (100, 100, 700, 700) give (100, 100, 612, 700). When the overlap is thinner than
// kMinShownBoxSide, the media box is used instead.
core::TqzPDRect TqzPDPage::GetDisplayBox() {
    const core::TqzPDRect media = GetDisplayMediaBox();
    core::TqzPDRect crop;
    if (!Normalised(BoxOrNone(*this, false), crop)) return media;
    const core::TqzPDRect shown(std::max(crop.GetLeft(), media.GetLeft()), std::max(crop.GetTop(), media.GetTop()),
                                std::min(crop.GetRight(), media.GetRight()),
                                std::min(crop.GetBottom(), media.GetBottom()));
    const bool overlaps = shown.GetRight() - shown.GetLeft() >= kMinShownBoxSide &&
                          shown.GetBottom() - shown.GetTop() >= kMinShownBoxSide;
    return overlaps ? shown : media;
}

// ---- resources ----

TqzPDResource* TqzPDPage::GetResource() {
    // An own /Resources dictionary is wrapped once and cached. Otherwise the inherited property's
    // resource is returned; it is owned there and not cached here. Without that property no
    // /Parent walk is made, and the result is none.
    if (FResource) return FResource.get();
    TqzPDDictionary* dict = GetDict();
    if (!dict) return nullptr;
    TqzPDBaseObject* own = dict->LookUp("Resources");
    if (own && own->IsDict()) {
        FResource = std::make_unique<TqzPDResource>(FDocument, this, own);
        return FResource.get();
    }
    if (FInheritedProp) return FInheritedProp->GetResource();
    return nullptr;
}

void TqzPDPage::AddResource(TqzPDResourceType resType, const std::string& resName, TqzPDBaseObject* resObject) {
    TqzPDDictionary* dict = GetDict();
    if (!dict || !resObject || !FDocument || !FDocument->GetBaseDoc()) return;
    // Only these four categories can be added. Any other type throws before anything is changed.
    switch (resType) {
        case TqzPDResourceType::resExtGState:
        case TqzPDResourceType::resColorSpace:
        case TqzPDResourceType::resXObject:
        case TqzPDResourceType::resFont: break;
        default: throw core::ExUnsupportedFeature("AddResource: no resource category for this type");
    }
    TqzPDBaseDoc& baseDoc = *FDocument->GetBaseDoc();
    // When the page only inherits its resources, this is the shared inherited resource, and the
    // new entry then appears for every page that shares it.
    TqzPDResource* resource = GetResource();
    if (!resource) {
        // Without any resources, a new indirect dictionary is made, and the page's /Resources
        // becomes a reference to it with generation 0.
        auto* entered = static_cast<TqzPDDictionary*>(baseDoc.AddNewObject(std::make_unique<TqzPDDictionary>(&baseDoc)));
        FResource = std::make_unique<TqzPDResource>(FDocument, this, entered);
        dict->SetKeyValue("Resources", std::make_unique<core::TqzPDIndirectRef>(entered->GetObjNumber(), 0));
        resource = FResource.get();
    }
    TqzPDDictionary* resources = resource->GetDict();
    if (!resources) return;
    const std::string_view key = ResourceCategoryKey(resType);
    TqzPDBaseObject* category = resources->LookUp(key);
    // A missing category, or one that is not a dictionary, is replaced by a new direct dictionary.
    if (!category || !category->IsDict()) {
        auto made = std::make_unique<TqzPDDictionary>(&baseDoc);
        category = made.get();
        resources->SetKeyValue(key, std::move(made));
    }
    std::unique_ptr<TqzPDBaseObject> entry;
    // A direct object is copied into this document. An indirect one is entered as a reference
    // carrying the object's own numbers.
    if (resObject->IsDirect()) {
        entry = core::CopyByKind(*resObject, &baseDoc);
    } else {
        entry = std::make_unique<core::TqzPDIndirectRef>(resObject->GetObjNumber(), resObject->GetGenNumber());
    }
    static_cast<TqzPDDictionary*>(category)->SetKeyValue(resName, std::move(entry));
    // A list not read yet will read the new entry with the others; reading
    // it now would model every resource of the page for one new one.
    if (!resource->IsListBuilt(resType)) return;
    switch (resType) {
        case TqzPDResourceType::resExtGState:
            resource->LookUpGState(resName);
            resource->AddExtGState(MakeGState(*FDocument, resName, resObject, resource));
            break;
        case TqzPDResourceType::resColorSpace:
            resource->LookUpColorSpace(resName);
            resource->AddColorSpace(MakeColorSpace(resObject, resName));
            break;
        case TqzPDResourceType::resXObject:
            resource->LookUpXObject(resName);
            resource->AddXObject(MakeXObject(*FDocument, resource, resName, resObject));
            break;
        default:
            resource->LookUpFont(resName);
            resource->AddFont(MakeFont(*FDocument, resource, resObject, resName));
            break;
    }
}

// ---- annotations ----

core::TqzPDElement* TqzPDPage::GetContents() {
    // The element is made once through the contents factory. There is none when /Contents is
    // missing or null, when no factory is registered, or without a model.
    if (FContents) return FContents.get();
    TqzPDDictionary* dict = GetDict();
    TqzPDBaseObject* contents = dict != nullptr ? dict->LookUp("Contents") : nullptr;
    const auto& maker = ContentFactories().Contents;
    if (contents == nullptr || contents->IsNull() || !maker || FDocument == nullptr) return nullptr;
    FContents = maker(*FDocument, *this, contents);
    return FContents.get();
}

void TqzPDPage::ForgetContents() {
    // The drawing state points into the contents element's streams.
    FDrawingState.reset();
    FContents.reset();
}

// Returns none when the page has no /Annots key. When the key is present but not an array, the
// list is empty. Each later call returns the cached list.
std::vector<core::TqzPDElement*>* TqzPDPage::GetAnnots() {
    if (FHasAnnots) return &FAnnots;
    TqzPDDictionary* dict = GetDict();
    if (!dict || !dict->LookupRefObj("Annots")) return nullptr;
    // Set before the list is filled, so that a page whose /Annots is not an array still reads it
    // only once.
    FHasAnnots = true;
    const TqzPDBaseObject* annots = dict->LookUp("Annots");
    if (!annots || !annots->IsArray() || FDocument == nullptr) return &FAnnots;
    const auto& array = static_cast<const TqzPDArray&>(*annots);
    std::unordered_set<uint32_t> seen;
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const TqzPDBaseObject* stored = array.GetRefObj(i);
        TqzPDBaseObject* annot = array.Get(i);
        if (!annot || !annot->IsDict()) continue;
        // The same indirect annotation listed twice counts once; direct
        // annotations have no number to compare and are all kept.
        if (stored->IsIndirectRef() && !seen.insert(stored->GetObjNumber()).second) continue;
        // An annotation the factory declines is skipped. The list holds borrowed pointers.
        if (core::TqzPDElement* element = MakeAnnotElement(*FDocument, *this, annot)) FAnnots.push_back(element);
    }
    return &FAnnots;
}

namespace {

bool IsFileAttachment(const core::TqzPDElement* element) {
    const TqzPDBaseObject* annot = element != nullptr ? element->GetBaseObject() : nullptr;
    if (annot == nullptr || !annot->IsDict()) return false;
    const TqzPDBaseObject* subtype = static_cast<const TqzPDDictionary*>(annot)->LookUp("Subtype");
    return subtype != nullptr && subtype->IsName("FileAttachment");
}

}  // namespace

// Counts only annotations whose /Subtype is /FileAttachment; other annotations are not counted.
int32_t TqzPDPage::GetAttachmentCount() {
    const std::vector<core::TqzPDElement*>* annots = GetAnnots();
    if (annots == nullptr) return 0;
    return static_cast<int32_t>(std::count_if(annots->begin(), annots->end(), IsFileAttachment));
}

// `index` counts file attachments only. For annotations [Link, FileAttachment, Text,
// FileAttachment], index 1 returns the fourth one, because the post-decrement reaches zero there.
core::TqzPDElement* TqzPDPage::GetAttachment(int32_t index) {
    const std::vector<core::TqzPDElement*>* annots = GetAnnots();
    if (annots == nullptr || index < 0) return nullptr;
    for (core::TqzPDElement* annot : *annots) {
        if (IsFileAttachment(annot) && index-- == 0) return annot;
    }
    return nullptr;
}

// ---- page-level entries ----

double TqzPDPage::GetDuration() {
    // An absent /Dur gives 0, an integer or real gives its value, and any other kind throws
    // ExBadPage.
    TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* value = dict ? dict->LookUp("Dur") : nullptr;
    if (!value) return 0;
    if (value->IsInteger()) return static_cast<double>(static_cast<const core::TqzPDInteger*>(value)->GetValue());
    if (value->IsReal()) return static_cast<const core::TqzPDReal*>(value)->GetValue();
    throw ExBadPage();
}

// A new, caller-owned /Trans dictionary. teNone uses the plain replace style /R. /Di gives the
// direction in degrees, matching the enum names: 0 is left to right, 90 bottom to top, 180 right
// to left, 270 top to bottom, and 315 top-left to bottom-right.
std::unique_ptr<TqzPDDictionary> TqzPDPage::GetTransitionDict(TqzPDTransitionEffect effect, double duration) {
    auto dict = std::make_unique<TqzPDDictionary>(FDocument ? FDocument->GetBaseDoc() : nullptr);
    const auto name = [&dict](const char* key, const char* value) {
        dict->Add(key, std::make_unique<core::TqzPDName>(value));
    };
    const auto integer = [&dict](const char* key, int32_t value) {
        dict->Add(key, std::make_unique<core::TqzPDInteger>(value));
    };
    name("Type", "Trans");
    dict->Add("D", std::make_unique<core::TqzPDReal>(duration));
    using E = TqzPDTransitionEffect;
    switch (effect) {
        case E::teNone: name("S", "R"); break;
        case E::teSplitHorizontalInward: name("S", "Split"); name("Dm", "H"); name("M", "I"); break;
        case E::teSplitHorizontalOutward: name("S", "Split"); name("Dm", "H"); name("M", "O"); break;
        case E::teSplitVerticalInward: name("S", "Split"); name("Dm", "V"); name("M", "I"); break;
        case E::teSplitVerticalOutward: name("S", "Split"); name("Dm", "V"); name("M", "O"); break;
        case E::teBlindsHorizontal: name("S", "Blinds"); name("Dm", "H"); break;
        case E::teBlindsVertical: name("S", "Blinds"); name("Dm", "V"); break;
        case E::teBoxInward: name("S", "Box"); name("M", "I"); break;
        case E::teBoxOutward: name("S", "Box"); name("M", "O"); break;
        case E::teWipeLeftToRight: name("S", "Wipe"); integer("Di", 0); break;
        case E::teWipeBottomToTop: name("S", "Wipe"); integer("Di", 90); break;
        case E::teWipeRightToLeft: name("S", "Wipe"); integer("Di", 180); break;
        case E::teWipeTopToBottom: name("S", "Wipe"); integer("Di", 270); break;
        case E::teDissolve: name("S", "Dissolve"); break;
        case E::teGlitterLeftToRight: name("S", "Glitter"); integer("Di", 0); break;
        case E::teGlitterTopToBottom: name("S", "Glitter"); integer("Di", 270); break;
        case E::teGlitterTopLeftToBottomRight: name("S", "Glitter"); integer("Di", 315); break;
    }
    return dict;
}

void TqzPDPage::SetPageTransitionEffect(TqzPDTransitionEffect effect, float duration) {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return;
    // Replaced, so that a second call leaves one entry of each.
    dict->SetKeyValue("Dur", std::make_unique<core::TqzPDReal>(duration));
    // The duration is written both as the page's /Dur and as the transition's own /D.
    dict->SetKeyValue("Trans", GetTransitionDict(effect, duration));
}

namespace {

const char* TriggerKey(TqzPageActionTrigger trigger) {
    // Any trigger other than atBeforePageOpen maps to the close key "C".
    return trigger == TqzPageActionTrigger::atBeforePageOpen ? "O" : "C";
}

}  // namespace

TqzPDAction* TqzPDPage::GetAction(TqzPageActionTrigger trigger) {
    const auto index = static_cast<size_t>(trigger);
    // Each trigger is read once. The flag is set even when no action is found, so a missing entry
    // is not looked up again until ForgetAction clears it.
    if (!FAdditionalActionRead[index]) {
        FAdditionalActionRead[index] = true;
        const TqzPDDictionary* dict = GetDict();
        TqzPDBaseObject* actions = dict ? dict->LookUp("AA") : nullptr;
        if (actions && actions->IsDict()) {
            FAdditionalAction[index] = TqzPDAction::MakeAction(
                FDocument, this, static_cast<TqzPDDictionary*>(actions)->LookUp(TriggerKey(trigger)));
        }
    }
    return FAdditionalAction[index].get();
}

std::vector<TqzPDAction*> TqzPDPage::GetActions() {
    std::vector<TqzPDAction*> actions;
    // Listed in a fixed order, open before close, leaving out triggers that have no action.
    for (TqzPageActionTrigger trigger : {TqzPageActionTrigger::atBeforePageOpen, TqzPageActionTrigger::atAfterPageClose}) {
        if (TqzPDAction* action = GetAction(trigger)) actions.push_back(action);
    }
    return actions;
}

std::unique_ptr<TqzPDDictionary> TqzPDPage::CreateActionDict(TqzPDAction& action) {
    // Without a model the dictionary cannot be built, so ExBadRootObj is thrown.
    if (!FDocument) throw core::ExBadRootObj();
    return document::CreateActionDict(action, *FDocument);
}

void TqzPDPage::ForgetAction(TqzPageActionTrigger trigger) {
    // The action read before wraps the entry about to be replaced or freed.
    const auto index = static_cast<size_t>(trigger);
    FAdditionalAction[index].reset();
    FAdditionalActionRead[index] = false;
}

void TqzPDPage::AddAction(TqzPDAction& action, TqzPageActionTrigger trigger) {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return;
    // Built before the cache is cleared, so a failing CreateActionDict leaves both the page and
    // the cached action unchanged.
    std::unique_ptr<TqzPDDictionary> entry = CreateActionDict(action);
    ForgetAction(trigger);
    TqzPDBaseObject* actions = dict->LookUp("AA");
    if (actions && actions->IsDict()) {
        // Replaces any earlier action for this trigger while keeping the other trigger's entry.
        static_cast<TqzPDDictionary*>(actions)->SetKeyValue(TriggerKey(trigger), std::move(entry));
        return;
    }
    // An /AA that is missing, or not a dictionary, is replaced by a new direct dictionary holding
    // only this trigger.
    auto added = std::make_unique<TqzPDDictionary>(dict->GetParentDoc());
    added->Add(TriggerKey(trigger), std::move(entry));
    dict->SetKeyValue("AA", std::move(added));
}

void TqzPDPage::RemoveAction(TqzPageActionTrigger trigger) {
    TqzPDDictionary* dict = GetDict();
    TqzPDBaseObject* actions = dict ? dict->LookUp("AA") : nullptr;
    // Without an /AA dictionary nothing changes, including the cached action.
    if (!actions || !actions->IsDict()) return;
    ForgetAction(trigger);
    static_cast<TqzPDDictionary*>(actions)->Remove(TriggerKey(trigger));
}

void TqzPDPage::AddThumbnail(const std::string& imageData, double imageWidth, double imageHeight) {
    TqzPDDictionary* dict = GetDict();
    if (!dict || !FDocument || !FDocument->GetBaseDoc()) return;
    TqzPDBaseDoc& baseDoc = *FDocument->GetBaseDoc();
    auto streamDict = std::make_unique<TqzPDDictionary>(&baseDoc);
    // /Length is the byte count of `imageData`. The sample layout is declared as 8-bit DeviceRGB,
    // with the width and height given as reals.
    streamDict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(imageData.size())));
    streamDict->Add("Type", std::make_unique<core::TqzPDName>("XObject"));
    streamDict->Add("Subtype", std::make_unique<core::TqzPDName>("Image"));
    streamDict->Add("Width", std::make_unique<core::TqzPDReal>(imageWidth));
    streamDict->Add("Height", std::make_unique<core::TqzPDReal>(imageHeight));
    streamDict->Add("BitsPerComponent", std::make_unique<core::TqzPDInteger>(8));
    streamDict->Add("ColorSpace", std::make_unique<core::TqzPDName>("DeviceRGB"));
    auto data = std::make_shared<core::TqzMemoryStream>(imageData);
    TqzPDBaseObject* entered =
        baseDoc.AddNewObject(std::make_unique<core::TqzPDStream>(std::move(data), std::move(streamDict)));
    // Marked changed so the save writes the new stream object.
    entered->SetIsChanged(true);
    dict->SetKeyValue("Thumb", std::make_unique<core::TqzPDIndirectRef>(entered->GetObjNumber(), 0));
}

// ---- write-back ----

void TqzPDPage::Update() {
    TqzPDDictionary* dict = GetDict();
    if (!dict) return;
    // Changed and not yet written, so that the next save writes the page dictionary again.
    dict->SetIsChanged(true);
    dict->SetIsWritten(false);
    // In place: the contents element borrows the array, and lists only
    // its streams.
    if (FDocument && FDocument->GetBaseDoc()) DropMissingContents(*dict, *FDocument->GetBaseDoc());
    // Only resources opened through the API hold fonts or colour spaces to
    // bring up to date. A page's own resources that were never read stay as
    // stored: opening them here would make those of every page of a merge
    // into objects, for the save alone.
    const TqzPDBaseObject* own = dict->LookupRefObj("Resources");
    const TqzPDBaseDoc* baseDoc = FDocument ? FDocument->GetBaseDoc() : nullptr;
    // Resources opened through the API are always brought up to date. Unopened ones are opened
    // only when they are direct, absent (which may yield the inherited resource), or already held
    // expanded.
    if (FResource) {
        FResource->Update();
    } else if (own == nullptr || !own->IsIndirectRef() || baseDoc == nullptr ||
               baseDoc->HoldsExpanded(own->GetObjNumber())) {
        if (TqzPDResource* resource = GetResource()) resource->Update();
    }
    // /Parent is set to the tree's root object, with generation 0, only when the page's parent
    // element is a page tree whose root number is not 0.
    auto* tree = dynamic_cast<TqzPDPageTree*>(FParentElement);
    const uint32_t root = tree ? tree->GetRootObjectNumber() : 0;
    if (root != 0) dict->SetKeyValue("Parent", std::make_unique<core::TqzPDIndirectRef>(root, 0));
}

// ---- copying ----

void TqzPDPage::Assign(TqzPDPage& page, TqzObjectCopier& copier) {
    TqzPDDictionary* source = page.GetDict();
    TqzPDDictionary* dict = GetDict();
    if (!source || !dict) return;
    // The source's boxes are read first: a box that is not an array refuses
    // the page before anything is copied.
    const core::TqzPDRect* media = page.GetMediaBox();
    // The crop box read here may be inherited. The copy receives it as its own entry, because the
    // source's ancestors are not copied.
    const core::TqzPDRect* crop = page.GetCropBox();
    const double box[4] = {media ? media->GetLeft() : 0, media ? media->GetTop() : 0,
                           media ? media->GetRight() : kDefaultPageWidth,
                           media ? media->GetBottom() : kDefaultPageHeight};
    // Copies the source dictionary's entries into this page. The boxes and resources that the
    // source only inherits are added afterwards, and only where the copy still lacks them.
    copier.CopyEntries(*source, *dict, true);
    core::TqzParentDocument* doc = dict->GetParentDoc();
    // A source with no media box at all gets the 612 by 792 default. A missing crop box is filled
    // with the media box values.
    if (!dict->LookupRefObj("MediaBox")) dict->Add("MediaBox", RealArray(doc, box[0], box[1], box[2], box[3]));
    if (!dict->LookupRefObj("CropBox")) {
        if (crop) {
            dict->Add("CropBox", RealArray(doc, crop->GetLeft(), crop->GetTop(), crop->GetRight(), crop->GetBottom()));
        } else {
            dict->Add("CropBox", RealArray(doc, box[0], box[1], box[2], box[3]));
        }
    }
    if (!dict->LookupRefObj("Resources")) {
        // The resources in force for the source page, from whichever node
        // gave them: copied once however many pages share them.
        if (TqzPDBaseObject* stored = page.InheritedStored(TqzInheritedKey::Resources)) {
            // A reference goes through Copy, which the copier maps once. A direct dictionary is
            // duplicated.
            auto resources = stored->IsIndirectRef() ? copier.Copy(*stored) : copier.DuplicateShared(*stored);
            if (resources) dict->Add("Resources", std::move(resources));
        }
    }
    dict->SetIsChanged(true);
    // The caches are cleared, so boxes, resources and annotations are read again from the copied
    // dictionary.
    FMediaBox.reset();
    FCropBox.reset();
    FResource.reset();
    FHasAnnots = false;
    FAnnots.clear();
}

void TqzPDPage::Assign(TqzPDPage& page) {
    TqzPDDocument* source = page.GetDocument();
    if (!FDocument || !FDocument->GetBaseDoc() || !source || !source->GetBaseDoc() || !page.GetDict() || !GetDict()) {
        return;
    }
    TqzDocumentCopyTarget target(*FDocument);
    TqzObjectCopier copier(*source->GetBaseDoc(), target);
    // Maps the source page's object to this page's, so references to the source page inside the
    // copied objects point to this page.
    if (!page.GetDict()->IsDirect()) copier.MapObject(page.GetDict()->GetObjNumber(), GetDict()->GetObjNumber());
    if (source->IsLoaded()) MapOtherPages(copier, *source->GetCatalog()->GetPageTree());
    Assign(page, copier);
    // Form fields reached by the copied page are joined into this document only after the page's
    // entries are copied.
    JoinFormFields(*FDocument, *source, copier, {GetDict()});
}

std::unique_ptr<TqzPDBaseObject> TqzPDPage::DuplicateObject(TqzPDBaseObject* source) {
    // Returns none without a source or without a target document.
    if (!source || !FDocument || !FDocument->GetBaseDoc()) return nullptr;
    // Only the target document is needed: an empty target works as well.
    TqzDocumentCopyTarget target(*FDocument);
    NoDocument none;
    core::TqzParentDocument* sourceDoc = DocumentOf(*source);
    // A source that knows no document is copied against NoDocument, so any reference inside it
    // resolves to nothing.
    TqzObjectCopier copier(sourceDoc ? *sourceDoc : static_cast<core::TqzParentDocument&>(none), target);
    return copier.Duplicate(*source);
}

}  // namespace qz::document
