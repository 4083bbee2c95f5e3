/*
 * Reads pattern and shading objects lazily. MakePattern dispatches on /PatternType to a tiling
 * pattern, or through MakeShaddingPattern on /ShadingType to one of the shading classes. Most
 * getters look up their dictionary entry on the first call and keep the result in a member.
 * Shading colours flow through GetFunctions and GetColorSpace: ColorToRGB runs the functions on a
 * parametric value, then SpaceToRGB converts the outputs through the colour space into clipped
 * RGB. GetMesh decodes a mesh shading's stream up to a byte limit and passes it to
 * ReadShadingMesh, and malformed entries fall back to defaults or to none.
 */
#include "content/colour/PDPattern.h"

#include <algorithm>
#include <cmath>

#include "content/DecodedBytes.h"
#include "content/colour/PDColorSpace.h"
#include "content/colour/PDDeviceCMYKColorSpace.h"
#include "content/colour/PDDeviceGrayColorSpace.h"
#include "content/colour/PDDeviceRGBColorSpace.h"
#include "content/colour/PDShadingMesh.h"
#include "content/device/PDContentStream.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/PDResource.h"

namespace qz::content {

namespace {

// A stream yields its dictionary and a dictionary yields itself, which lets mesh shadings
// (streams) and plain shadings share the same lookups. A null or any other object gives null.
core::TqzPDDictionary* DictOf(core::TqzPDBaseObject* object) {
    if (object == nullptr) return nullptr;
    if (object->IsStream()) return static_cast<core::TqzPDStream*>(object)->GetDict();
    if (object->IsDict()) return static_cast<core::TqzPDDictionary*>(object);
    return nullptr;
}

// Only integers and reals count, and a real is rejected when it is infinite or NaN.
bool FiniteNumberOf(const core::TqzPDBaseObject* object, double& value) {
    if (object == nullptr) return false;
    if (object->IsInteger()) {
        value = static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
        return true;
    }
    if (object->IsReal()) {
        value = static_cast<const core::TqzPDReal*>(object)->GetValue();
        return std::isfinite(value);
    }
    return false;
}

// Null when the dictionary is null, the key is absent or the entry is not an array.
core::TqzPDArray* ArrayEntry(const core::TqzPDDictionary* dict, std::string_view key) {
    core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp(key) : nullptr;
    return value != nullptr && value->IsArray() ? static_cast<core::TqzPDArray*>(value) : nullptr;
}

// The numbers of an array; false when an element is not a number.
bool NumbersOf(const core::TqzPDArray* array, std::vector<double>& out) {
    // A null array leaves `out` untouched. An empty array succeeds with `out` empty, and a failure
    // partway leaves the numbers read so far in `out`.
    if (array == nullptr) return false;
    out.clear();
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        double value = 0;
        if (!FiniteNumberOf(array->Get(i), value)) return false;
        out.push_back(value);
    }
    return true;
}

// Reals are rejected, and `value` is left unchanged on failure.
bool IntegerEntry(const core::TqzPDDictionary* dict, std::string_view key, int64_t& value) {
    const core::TqzPDBaseObject* object = dict != nullptr ? dict->LookUp(key) : nullptr;
    if (object == nullptr || !object->IsInteger()) return false;
    value = static_cast<const core::TqzPDInteger*>(object)->GetValue();
    return true;
}

// NaN fails both comparisons and becomes 0. For example, 1.3 gives 1 and -0.2 gives 0.
double UnitClip(double value) { return value > 0 ? (value < 1 ? value : 1) : 0; }

}  // namespace

// ---- TqzPDPattern ----

TqzPDPattern::TqzPDPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                           core::TqzPDBaseObject* ABaseObject)
    : document::TqzPDPattern(AParentDoc, AParentElement, ABaseObject, {}) {}

TqzPDPattern::~TqzPDPattern() = default;

core::TqzPDDictionary* TqzPDPattern::GetDict() const { return DictOf(FBaseObject); }

// Starts from a freshly made matrix, and a slot is overwritten only by a finite number. For
// example, [2 0 0 2] sets FM11 through FM22 and leaves FDx and FDy at their defaults.
std::unique_ptr<core::TqzPDMatrix> TqzPDPattern::ReadMatrixfromArray(const core::TqzPDBaseObject* AArrayObj) {
    auto matrix = std::make_unique<core::TqzPDMatrix>();
    if (AArrayObj == nullptr || !AArrayObj->IsArray()) return matrix;
    const auto& array = static_cast<const core::TqzPDArray&>(*AArrayObj);
    // The positions follow the order of the six numbers in the array.
    double* slots[6] = {&matrix->FM11, &matrix->FM12, &matrix->FM21, &matrix->FM22, &matrix->FDx, &matrix->FDy};
    // A short array sets what it has: reading six regardless would run past it.
    const int32_t count = std::min(array.GetLength(), 6);
    for (int32_t i = 0; i < count; ++i) {
        double value = 0;
        if (FiniteNumberOf(array.Get(i), value)) *slots[i] = value;
    }
    return matrix;
}

// Cached even when /Matrix is absent, so later calls return the same object until SetMatrix
// replaces it.
core::TqzPDMatrix* TqzPDPattern::GetMatrix() {
    if (!FMatrix) {
        const core::TqzPDDictionary* dict = GetDict();
        core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("Matrix") : nullptr;
        FMatrix = ReadMatrixfromArray(value);
    }
    return FMatrix.get();
}

document::TqzPDResource* TqzPDPattern::GetResources() {
    // Only a stream can carry resources. While none exists, the lookup is repeated on every call.
    if (!FResources && FBaseObject != nullptr && FBaseObject->IsStream()) {
        // GetDict is non-null here because the base object is a stream.
        core::TqzPDBaseObject* resources = GetDict()->LookUp("Resources");
        if (resources != nullptr && resources->IsDict())
            FResources = std::make_unique<document::TqzPDResource>(FDocument, this, resources);
    }
    return FResources.get();
}

TqzPDContentStream* TqzPDPattern::GetContent() {
    if (!FContent) FContent = std::make_unique<TqzPDContentStream>(FDocument, this, FBaseObject);
    // Set on every call, including when the stream already existed.
    FContent->SetIsPatternStream(true);
    return FContent.get();
}

// ---- TqzPDTilingPattern ----

TqzPDTilingPattern::TqzPDTilingPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                       core::TqzPDBaseObject* ABaseObject)
    : TqzPDPattern(AParentDoc, AParentElement, ABaseObject) {}

core::TqzPDRect* TqzPDTilingPattern::GetBBox() {
    if (!FBBox) {
        // While /BBox is missing or not an array, nothing is cached and the lookup repeats.
        if (core::TqzPDArray* box = ArrayEntry(GetDict(), "BBox")) FBBox = std::make_unique<core::TqzPDRect>(box);
    }
    return FBBox.get();
}

double TqzPDTilingPattern::GetCellXSpacing() {
    // -1 marks "not read yet", so a missing or non-numeric /XStep is looked up again each time.
    if (FCellXSpacing == -1) {
        const core::TqzPDDictionary* dict = GetDict();
        double value = 0;
        if (dict != nullptr && FiniteNumberOf(dict->LookUp("XStep"), value)) FCellXSpacing = value;
    }
    return FCellXSpacing;
}

double TqzPDTilingPattern::GetCellYSpacing() {
    if (FCellYSpacing == -1) {
        const core::TqzPDDictionary* dict = GetDict();
        double value = 0;
        if (dict != nullptr && FiniteNumberOf(dict->LookUp("YStep"), value)) FCellYSpacing = value;
    }
    return FCellYSpacing;
}

int32_t TqzPDTilingPattern::GetPaintType() {
    if (FPaintType == nullptr) {
        const core::TqzPDDictionary* dict = GetDict();
        core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("PaintType") : nullptr;
        // The object pointer is cached rather than its value.
        if (value != nullptr && value->IsInteger()) FPaintType = value;
    }
    // Without a usable /PaintType the cell is drawn with its own colours,
    // the kind that needs nothing from the caller.
    if (FPaintType == nullptr) return 1;
    // Any integer other than 2 counts as coloured. For example, /PaintType 3 gives 1.
    return static_cast<const core::TqzPDInteger*>(FPaintType)->GetValue() == 2 ? 2 : 1;
}

// ---- TqzPDShadingPattern ----

TqzPDShadingPattern::TqzPDShadingPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                         core::TqzPDBaseObject* ABaseObject, TqzShadingPatternType AType)
    : TqzPDPattern(AParentDoc, AParentElement, ABaseObject), FShadingPatternType(AType) {}

TqzPDShadingPattern::~TqzPDShadingPattern() = default;

const std::vector<std::unique_ptr<TqzPDFunction>>& TqzPDShadingPattern::GetFunctions() {
    // Only a non-empty result is cached, so an unusable /Function is parsed again on later calls.
    if (!FFunctions.empty()) return FFunctions;
    const core::TqzPDDictionary* dict = GetDict();
    core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("Function") : nullptr;
    if (value == nullptr) return FFunctions;
    if (value->IsArray()) {
        // One single-output function per colour component; all or none, so
        // that a colour never lacks a component.
        const auto& array = static_cast<const core::TqzPDArray&>(*value);
        // Arrays longer than ColorMapMaxComps yield no functions at all.
        if (array.GetLength() > ColorMapMaxComps) return FFunctions;
        std::vector<std::unique_ptr<TqzPDFunction>> made;
        for (int32_t i = 0; i < array.GetLength(); ++i) {
            auto function = MakeFunction(array.Get(i));
            // A single element that fails discards every function made before it.
            if (!function || function->GetOutputSize() < 1) return FFunctions;
            made.push_back(std::move(function));
        }
        FFunctions = std::move(made);
    } else if (auto function = MakeFunction(value)) {
        FFunctions.push_back(std::move(function));
    }
    return FFunctions;
}

TqzPDFunction* TqzPDShadingPattern::GetFunction() {
    const auto& functions = GetFunctions();
    return functions.empty() ? nullptr : functions.front().get();
}

const TqzDoubleArray& TqzPDShadingPattern::GetCoords() {
    if (!FCoordsAssigned) {
        // Elements that are not numbers keep the slot's previous value, which starts at 0.
        if (const core::TqzPDArray* coords = ArrayEntry(GetDict(), "Coords")) {
            // Further elements would run past the fixed slots.
            const int32_t count = std::min(coords->GetLength(), kShadingArraySlots);
            for (int32_t i = 0; i < count; ++i) {
                double value = 0;
                if (FiniteNumberOf(coords->Get(i), value)) FCoords[static_cast<size_t>(i)] = value;
            }
            // Counts the elements read, numeric or not. For example, a radial shading's six
            // coordinates give 6.
            FCoordsCount = count;
            // An empty /Coords is not marked as read, so it is looked up again.
            if (count > 0) FCoordsAssigned = true;
        }
    }
    return FCoords;
}

int32_t TqzPDShadingPattern::GetCoordsCount() {
    GetCoords();
    return FCoordsCount;
}

const std::vector<double>& TqzPDShadingPattern::GetDomainValues() {
    // Read once: a later call returns the first result even if it was the default.
    if (!FDomainRead) {
        FDomainRead = true;
        if (const core::TqzPDArray* domain = ArrayEntry(GetDict(), "Domain")) {
            for (int32_t i = 0; i < domain->GetLength(); ++i) {
                double value = 0;
                // A non-number leaves `value` at 0, so it is stored as 0.
                FiniteNumberOf(domain->Get(i), value);
                FDomain.push_back(value);
            }
        } else {
            FDomain = {0, 1};
        }
        // Only as many values as fit are copied, and any remaining slots stay 0.
        const size_t count = std::min(FDomain.size(), FDomainDoubleArray.size());
        std::copy_n(FDomain.begin(), count, FDomainDoubleArray.begin());
    }
    return FDomain;
}

const TqzDoubleArray& TqzPDShadingPattern::GetDomain() {
    GetDomainValues();
    return FDomainDoubleArray;
}

// Read once. Elements that are not booleans count as false, and the array's length is kept as
// given.
const std::vector<bool>& TqzPDShadingPattern::GetExtend() {
    if (!FExtendRead) {
        FExtendRead = true;
        if (const core::TqzPDArray* extend = ArrayEntry(GetDict(), "Extend")) {
            for (int32_t i = 0; i < extend->GetLength(); ++i) {
                const core::TqzPDBaseObject* value = extend->Get(i);
                FExtend.push_back(value != nullptr && value->IsBoolean() &&
                                  static_cast<const core::TqzPDBoolean*>(value)->GetValue());
            }
        } else {
            FExtend = {false, false};
        }
    }
    return FExtend;
}

TqzDoubleArray TqzPDShadingPattern::GetCoordsForAxisAcrossThePage() const {
    TqzDoubleArray out{};
    // If only one of the two points is set, the result stays all zeros.
    if (FStartPointTillPageBorder && FEndPointTillPageBorder) {
        out[0] = FStartPointTillPageBorder->X;
        out[1] = FStartPointTillPageBorder->Y;
        out[2] = FEndPointTillPageBorder->X;
        out[3] = FEndPointTillPageBorder->Y;
    }
    return out;
}

TqzPDColorSpace* TqzPDShadingPattern::GetColorSpace() {
    // The first result is kept even when it is none, so the guess below runs only once.
    if (FColorSpaceRead) return FColorSpace.get();
    FColorSpaceRead = true;
    const core::TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return nullptr;
    // The call passes an empty tag.
    FColorSpace = MakeColorSpace(dict->LookUp("ColorSpace"), "");
    // A pattern space cannot colour a shading.
    if (FColorSpace && FColorSpace->GetNoOfComps() < 1) FColorSpace.reset();
    if (!FColorSpace) {
        // A missing or unknown space is guessed from the colours' size, so
        // that the shading still shows rather than vanishing.
        int32_t count = 0;
        const auto& functions = GetFunctions();
        // One function supplies its output count, while several supply one component each. For
        // example, three single-output functions give 3 and so DeviceRGB, whereas a count of 2
        // leaves no space.
        if (functions.size() == 1) {
            count = functions.front()->GetOutputSize();
        } else if (!functions.empty()) {
            count = static_cast<int32_t>(functions.size());
        }
        if (count == 1) FColorSpace = std::make_unique<TqzPDDeviceGrayColorSpace>();
        if (count == 3) FColorSpace = std::make_unique<TqzPDDeviceRGBColorSpace>();
        if (count == 4) FColorSpace = std::make_unique<TqzPDDeviceCMYKColorSpace>();
    }
    return FColorSpace.get();
}

int32_t TqzPDShadingPattern::GetColorComps() {
    // With a function the colours are parametric values, one per colour; an unmade /Function still
    // counts, so mesh data is read with the right width.
    if (!GetFunctions().empty() || HasFunctionEntry()) return 1;
    const TqzPDColorSpace* space = GetColorSpace();
    return space != nullptr ? space->GetNoOfComps() : 0;
}

const std::vector<double>* TqzPDShadingPattern::GetBackground() {
    if (!FBackgroundRead) {
        FBackgroundRead = true;
        std::vector<double> values;
        const TqzPDColorSpace* space = GetColorSpace();
        // The length must equal the space's component count exactly. For example, [1 0] against
        // DeviceRGB gives none.
        if (space != nullptr && NumbersOf(ArrayEntry(GetDict(), "Background"), values) &&
            static_cast<int32_t>(values.size()) == space->GetNoOfComps())
            FBackground = std::move(values);
    }
    return FBackground ? &*FBackground : nullptr;
}

bool TqzPDShadingPattern::GetShadingBBox(std::array<double, 4>& box) {
    std::vector<double> values;
    // Any non-number in /BBox, or fewer than four numbers, gives false; elements after the fourth
    // are ignored.
    if (!NumbersOf(ArrayEntry(GetDict(), "BBox"), values) || values.size() < 4) return false;
    // Corners given in either order come out as lower-left then upper-right.
    box = {std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
           std::max(values[1], values[3])};
    return true;
}

core::TqzPDMatrix TqzPDShadingPattern::GetDomainMatrix() {
    const core::TqzPDDictionary* dict = GetDict();
    // Not cached, and read from the dictionary each time, so it is independent of a matrix set
    // through SetMatrix.
    return *ReadMatrixfromArray(dict != nullptr ? dict->LookUp("Matrix") : nullptr);
}

const TqzShadingMesh& TqzPDShadingPattern::GetMesh() {
    if (FMesh) return *FMesh;
    // The mesh is created before any checks, so an unusable shading still returns an empty mesh
    // that is then reused.
    FMesh = std::make_unique<TqzShadingMesh>();
    // Relies on the enumerator order, in which types 4 to 7 follow the first three.
    const bool isMesh = FShadingPatternType >= TqzShadingPatternType::ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH;
    const int32_t comps = GetColorComps();
    if (!isMesh || FBaseObject == nullptr || !FBaseObject->IsStream() || comps < 1) return *FMesh;
    std::string data;
    // Data past the limit is left unread; the mesh keeps what came before.
    const bool whole = AppendDecoded(*static_cast<core::TqzPDStream*>(FBaseObject), data, kMaxShadingStreamBytes);
    ReadShadingMesh(*GetDict(), FShadingPatternType, comps, data, *FMesh);
    // Marks truncation on top of whatever ReadShadingMesh set itself.
    if (!whole) FMesh->Truncated = true;
    return *FMesh;
}

bool TqzPDShadingPattern::SpaceToRGB(const double* comps, int32_t count, std::array<double, 3>& rgb) {
    const TqzPDColorSpace* space = GetColorSpace();
    // The count must cover the space's components and fit the colour's slots.
    if (space == nullptr || count < space->GetNoOfComps() || count > ColorMapMaxComps) return false;
    TqzColor color;
    for (int32_t i = 0; i < count; ++i) {
        // Components are fixed point; a value this far out is clipped anyway.
        const double value = std::clamp(comps[i], -1e6, 1e6);
        // Converts to the fixed-point scale of kColorOne, rounding to nearest.
        color.Comps[static_cast<size_t>(i)] = static_cast<int64_t>(std::lround(value * kColorOne));
    }
    TqzRGB out;
    space->GetRGB(color, out);
    // The result is scaled back by kColorOne and clipped into 0..1.
    rgb = {UnitClip(static_cast<double>(out.R) / kColorOne), UnitClip(static_cast<double>(out.G) / kColorOne),
           UnitClip(static_cast<double>(out.B) / kColorOne)};
    return true;
}

bool TqzPDShadingPattern::HasFunctionEntry() const {
    const core::TqzPDDictionary* dict = GetDict();
    const core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("Function") : nullptr;
    // An explicit null counts as absent.
    return value != nullptr && !value->IsNull();
}

bool TqzPDShadingPattern::ColorToRGB(const double* comps, int32_t count, std::array<double, 3>& rgb) {
    const auto& functions = GetFunctions();
    // Parametric values are no colour: a function that could not be made
    // leaves the shading without colours rather than with wrong ones.
    if (functions.empty()) return !HasFunctionEntry() && SpaceToRGB(comps, count, rgb);
    // A function needs at least one input value.
    if (count < 1) return false;
    TqzDoubleArray in{};
    TqzDoubleArray out{};
    TqzDoubleArray values{};
    int32_t made = 0;
    // A parametric value t, or the x,y of a function-based shading.
    in.fill(comps[0]);
    std::copy_n(comps, std::min(count, kShadingArraySlots), in.begin());
    if (functions.size() == 1) {
        functions.front()->Transform(in, values);
        // The single function's outputs are the colour, capped at the slot count.
        made = std::min(functions.front()->GetOutputSize(), kShadingArraySlots);
    } else {
        // Each function contributes only its first output, in array order.
        for (const auto& function : functions) {
            function->Transform(in, out);
            values[static_cast<size_t>(made++)] = out[0];
        }
    }
    return SpaceToRGB(values.data(), made, rgb);
}

// ---- factories ----

std::unique_ptr<TqzPDShadingPattern> MakeShaddingPattern(document::TqzPDDocument* AParentDoc,
                                                         core::TqzPDElement* AParentElement,
                                                         const std::string& ATag,
                                                         core::TqzPDBaseObject* ABaseObject) {
    // Mesh shadings are streams by nature: their dictionary is the stream's.
    const core::TqzPDDictionary* dict = DictOf(ABaseObject);
    int64_t type = 0;
    // /ShadingType must be an integer from 1 to 7.
    if (!IntegerEntry(dict, "ShadingType", type) || type < 1 || type > 7) return nullptr;
    std::unique_ptr<TqzPDShadingPattern> shading;
    // Subtracting one maps each type onto the enumerator order; for example, 2 gives
    // ptSHADING_TYPE_2_AXIAL.
    const auto kind = static_cast<TqzShadingPatternType>(type - 1);
    switch (kind) {
        case TqzShadingPatternType::ptSHADING_TYPE_1_FUNCTION_BASED:
            shading = std::make_unique<TqzPDShadingPatternFunctionbased>(AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_2_AXIAL:
            shading = std::make_unique<TqzPDShadingPatternAxial>(AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_3_RADIAL:
            shading = std::make_unique<TqzPDShadingPatternRadial>(AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH:
            shading = std::make_unique<TqzPDShadingPatternFreeFormGouraudShadedTriangleMesh>(
                AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_5_LATTICE_FORM_GOURAUD_SHADED_TRIANGLE_MESH:
            shading = std::make_unique<TqzPDShadingPatternLatticeFormGouraudShadedTriangleMesh>(
                AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_6_COONS_PATCH_MESH:
            shading = std::make_unique<TqzPDShadingPatternCoonsPatchMesh>(AParentDoc, AParentElement, ABaseObject, kind);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_7_TENSOR_PRODUCT_PATCH_MESH:
            shading = std::make_unique<TqzPDShadingPatternTensorProductPatchMesh>(AParentDoc, AParentElement,
                                                                                  ABaseObject, kind);
            break;
    }
    // Reads and caches the shading's own /Matrix at creation.
    shading->GetMatrix();
    shading->SetTag(ATag);
    return shading;
}

std::unique_ptr<TqzPDPattern> MakePattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                          const std::string& ATag, core::TqzPDBaseObject* ABaseObject) {
    const core::TqzPDDictionary* dict = DictOf(ABaseObject);
    int64_t type = 0;
    // A missing or non-integer /PatternType gives none.
    if (!IntegerEntry(dict, "PatternType", type)) return nullptr;
    std::unique_ptr<TqzPDPattern> pattern;
    if (type == 1) {
        pattern = std::make_unique<TqzPDTilingPattern>(AParentDoc, AParentElement, ABaseObject);
    } else if (type == 2) {
        // `dict` is non-null here because IntegerEntry succeeded. /Shading may be a dictionary or
        // a stream, since DictOf accepts both, and an unusable shading makes the whole pattern
        // none.
        auto shading = MakeShaddingPattern(AParentDoc, AParentElement, ATag, dict->LookUp("Shading"));
        if (!shading) return nullptr;
        // The pattern's matrix maps pattern space to the page; the shading's
        // own /Matrix (a type 1 domain matrix) must not stand in for it when
        // the pattern has none.
        shading->SetMatrix(TqzPDPattern::ReadMatrixfromArray(dict->LookUp("Matrix")));
        pattern = std::move(shading);
    } else {
        return nullptr;
    }
    pattern->SetTag(ATag);
    return pattern;
}

}  // namespace qz::content
