#pragma once
// The patterns and shadings of a page's or form's resources: a tiling
// pattern (a content stream painted as a repeated cell), a shading pattern
// (which is the shading itself) and one class per shading type. They read
// what the interpreter and the rendering device need, on first use, and
// keep it; nothing is written back.
//
// A pattern borrows the object it wraps, the document and the resource
// element that named it. It owns what it makes from them: its matrix, box,
// content stream, resources, functions, colour space and mesh.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/colour/PDFunction.h"
#include "content/colour/PDTypes.h"
#include "core/PDMatrix.h"
#include "core/PDRect.h"
#include "document/ContentFactories.h"

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {
class TqzPDResource;
}  // namespace qz::document

namespace qz::content {

class TqzPDColorSpace;
class TqzPDContentStream;

// Slots of the fixed coordinate and domain arrays; longer arrays are cut.
inline constexpr int32_t kShadingArraySlots = 32;
// Triangles or patches one mesh shading may hold: far beyond a real
// drawing's mesh, small enough that a hostile stream cannot exhaust memory.
inline constexpr int64_t kMaxShadingPatches = int64_t{1} << 16;
// Decoded mesh data read at most: 64 MiB holds any mesh within the limit above.
inline constexpr int64_t kMaxShadingStreamBytes = int64_t{64} << 20;

enum class TqzPatternType : uint8_t { ptTiling, ptShading };

enum class TqzShadingPatternType : uint8_t {
    ptSHADING_TYPE_1_FUNCTION_BASED,
    ptSHADING_TYPE_2_AXIAL,
    ptSHADING_TYPE_3_RADIAL,
    ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH,
    ptSHADING_TYPE_5_LATTICE_FORM_GOURAUD_SHADED_TRIANGLE_MESH,
    ptSHADING_TYPE_6_COONS_PATCH_MESH,
    ptSHADING_TYPE_7_TENSOR_PRODUCT_PATCH_MESH,
};

struct TqzShadingPoint {
    double X = 0;
    double Y = 0;
};

// A Gouraud-shaded triangle: three x,y corners and the index in
// TqzShadingMesh::Colors of its first corner's colour (three follow).
struct TqzShadingTriangle {
    std::array<double, 6> Points{};
    int64_t Colors = 0;
};

// A tensor-product patch: its 16 control points as x,y pairs, the 12 of
// the boundary first, going round from corner 0 (p00 p01 p02 p03 p13 p23
// p33 p32 p31 p30 p20 p10), then the inner ones next to corners 0 to 3 (p11
// p12 p22 p21); a Coons patch has no inner points (HasInner false). Colors
// is the index of corner 0's colour; corners 1 to 3 (p03, p33, p30) follow.
struct TqzShadingPatch {
    std::array<double, 32> Points{};
    bool HasInner = false;
    int64_t Colors = 0;
};

// The geometry of a mesh shading with its colours: each colour is
// NComps numbers (one parametric value when the shading has a function).
struct TqzShadingMesh {
    int32_t NComps = 0;
    std::vector<double> Colors;
    std::vector<TqzShadingTriangle> Triangles;
    std::vector<TqzShadingPatch> Patches;
    // The data ended inside an element, was malformed, or held more than
    // kMaxShadingPatches elements: what came before is kept.
    bool Truncated = false;
};

class TqzPDPattern : public document::TqzPDPattern {
public:
    TqzPDPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                 core::TqzPDBaseObject* ABaseObject);
    ~TqzPDPattern() override;
    TqzPDPattern(const TqzPDPattern&) = delete;
    TqzPDPattern& operator=(const TqzPDPattern&) = delete;

    virtual TqzPatternType GetPatternType() const = 0;

    // /Matrix of the pattern's dictionary, else the identity; kept.
    core::TqzPDMatrix* GetMatrix();
    void SetMatrix(std::unique_ptr<core::TqzPDMatrix> Value) { FMatrix = std::move(Value); }
    // A new matrix from the first six elements of an array: each integer or
    // real replaces the identity's value at its position; a shorter array
    // leaves the missing positions as they are.
    static std::unique_ptr<core::TqzPDMatrix> ReadMatrixfromArray(const core::TqzPDBaseObject* AArrayObj);
    // The /Resources of a pattern stream, made once; none otherwise.
    document::TqzPDResource* GetResources();
    void SetResources(document::TqzPDResource* /*Value*/) {}
    // The content stream over the pattern, made once and marked as a
    // pattern stream on every call.
    TqzPDContentStream* GetContent();
    void SetTag(std::string Value) { FTag = std::move(Value); }
    // The pattern's dictionary (a stream's dictionary), none otherwise.
    core::TqzPDDictionary* GetDict() const;

    TqzColor FFillColor{};
    TqzColor FStrokeColor{};
    bool FIsInnerPattern = false;

protected:
    std::unique_ptr<TqzPDContentStream> FContent;
    std::unique_ptr<document::TqzPDResource> FResources;
    std::unique_ptr<core::TqzPDMatrix> FMatrix;
};

class TqzPDTilingPattern : public TqzPDPattern {
public:
    TqzPDTilingPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);

    TqzPatternType GetPatternType() const override { return TqzPatternType::ptTiling; }
    // /BBox, made once; none when absent or not an array.
    core::TqzPDRect* GetBBox();
    // /XStep and /YStep; -1 while absent.
    double GetCellXSpacing();
    double GetCellYSpacing();
    // /PaintType: 2 for an uncoloured pattern, 1 (coloured) when absent or
    // not an integer.
    int32_t GetPaintType();

    // A stream a device may keep the rendered tile in; none here.
    core::TqzPDBaseObject* FProcessedBMTileStream = nullptr;

private:
    std::unique_ptr<core::TqzPDRect> FBBox;
    double FCellXSpacing = -1;
    double FCellYSpacing = -1;
    core::TqzPDBaseObject* FPaintType = nullptr;
};

class TqzPDShadingPattern : public TqzPDPattern {
public:
    TqzPDShadingPattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                        core::TqzPDBaseObject* ABaseObject, TqzShadingPatternType AType);
    ~TqzPDShadingPattern() override;

    TqzPatternType GetPatternType() const override { return TqzPatternType::ptShading; }
    TqzShadingPatternType GetShadingPatternType() const { return FShadingPatternType; }

    // The shading's dictionary (a mesh stream's dictionary).
    core::TqzPDDictionary* GetShadingDict() const { return GetDict(); }
    // /Function: one function, or the first of an array of one-output
    // functions; looked up again while there is none.
    TqzPDFunction* GetFunction();
    // Every function: one with all outputs, or one per colour component.
    const std::vector<std::unique_ptr<TqzPDFunction>>& GetFunctions();
    // /Coords read into the 32 slots (further elements are not read).
    const TqzDoubleArray& GetCoords();
    int32_t GetCoordsCount();
    // /Domain (default [0 1]) at the front of the 32 slots.
    const TqzDoubleArray& GetDomain();
    const std::vector<double>& GetDomainValues();
    // /Extend (default [false false]).
    const std::vector<bool>& GetExtend();

    // Arrays a rendering device fills while painting; handed out here.
    std::vector<double>& GetColors() { return FColors; }
    std::vector<double>& GetColorsAcrossPage() { return FColorsAccordPage; }
    std::vector<double>& GetParametricVariables() { return FParametricVariablesArray; }
    std::vector<double>& GetParametricVariablesAcrossPage() { return FParametricVariablesArrayAccordPage; }
    TqzDoubleArray& GetCoordsAccordingToUnitMatrix() { return FCoordsAccTounitTransform; }
    // The start point, the end point, then zeros; all zeros unless both
    // points were set.
    TqzDoubleArray GetCoordsForAxisAcrossThePage() const;

    // What painting needs beyond the above.
    // /ColorSpace; when it is missing or not understood, the device space
    // with as many components as the colours carry (1, 3 or 4), else none.
    TqzPDColorSpace* GetColorSpace();
    // Numbers per colour: 1 with a /Function, else the colour space's.
    int32_t GetColorComps();
    // /Background in the colour space's components; none when absent or of
    // the wrong length.
    const std::vector<double>* GetBackground();
    // /BBox of the shading (llx lly urx ury, ordered); false when absent.
    bool GetShadingBBox(std::array<double, 4>& box);
    // The shading's own /Matrix (domain to shading space for type 1), which
    // a pattern's /Matrix does not replace; the identity when absent.
    core::TqzPDMatrix GetDomainMatrix();
    // The mesh of types 4 to 7, read from the stream on first use.
    const TqzShadingMesh& GetMesh();
    // A colour of the shading (a parametric value with a function, else
    // colour-space components) as RGB in 0..1; false when no colour results
    // (also when /Function is there but could not be made).
    bool ColorToRGB(const double* comps, int32_t count, std::array<double, 3>& rgb);
    // The dictionary names a /Function, made or not.
    bool HasFunctionEntry() const;
    // Colour-space components as RGB in 0..1, without the function.
    bool SpaceToRGB(const double* comps, int32_t count, std::array<double, 3>& rgb);

    std::optional<TqzShadingPoint> FStartPointTillPageBorder;
    std::optional<TqzShadingPoint> FEndPointTillPageBorder;

protected:
    TqzShadingPatternType FShadingPatternType;
    std::vector<std::unique_ptr<TqzPDFunction>> FFunctions;
    bool FExtendRead = false;
    std::vector<bool> FExtend;
    bool FDomainRead = false;
    std::vector<double> FDomain;
    TqzDoubleArray FDomainDoubleArray{};
    TqzDoubleArray FCoords{};
    int32_t FCoordsCount = 0;
    bool FCoordsAssigned = false;
    bool FColorsAssigned = false;
    std::vector<double> FColors;
    std::vector<double> FColorsAccordPage;
    TqzDoubleArray FCoordsAccTounitTransform{};
    std::vector<double> FParametricVariablesArray;
    std::vector<double> FParametricVariablesArrayAccordPage;

private:
    bool FColorSpaceRead = false;
    std::unique_ptr<TqzPDColorSpace> FColorSpace;
    bool FBackgroundRead = false;
    std::optional<std::vector<double>> FBackground;
    std::unique_ptr<TqzShadingMesh> FMesh;
};

class TqzPDShadingPatternFunctionbased : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};
class TqzPDShadingPatternAxial : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};
class TqzPDShadingPatternRadial : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
    // Circle centres a rendering device collects while painting.
    std::vector<double> FCentersOfCircles;
};
class TqzPDShadingPatternFreeFormGouraudShadedTriangleMesh : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};
class TqzPDShadingPatternLatticeFormGouraudShadedTriangleMesh : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};
class TqzPDShadingPatternCoonsPatchMesh : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};
class TqzPDShadingPatternTensorProductPatchMesh : public TqzPDShadingPattern {
public:
    using TqzPDShadingPattern::TqzPDShadingPattern;
};

// The pattern for a pattern dictionary or stream: /PatternType 1 gives a
// tiling pattern, 2 the shading of /Shading with the pattern's /Matrix (the
// identity without one); none for anything else. The caller owns it.
std::unique_ptr<TqzPDPattern> MakePattern(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                          const std::string& ATag, core::TqzPDBaseObject* ABaseObject);
// The shading for a shading dictionary, or a mesh shading's stream, with
// /ShadingType 1 to 7; none for anything else. The caller owns it.
std::unique_ptr<TqzPDShadingPattern> MakeShaddingPattern(document::TqzPDDocument* AParentDoc,
                                                         core::TqzPDElement* AParentElement,
                                                         const std::string& ATag,
                                                         core::TqzPDBaseObject* ABaseObject);

}  // namespace qz::content
