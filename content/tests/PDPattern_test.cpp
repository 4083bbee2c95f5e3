// Patterns and shadings: the class each dictionary makes, the entries read
// on request, the resources' look-up, and the mesh data of types 4 to 7.

#include "content/colour/PDPattern.h"

#include <gtest/gtest.h>

#include "content/colour/PDPatternColorSpace.h"
#include "content/colour/PDShadingMesh.h"
#include "content/tests/ContentTestSupport.h"
#include "content/tests/ShadingTestSupport.h"
#include "document/PDResource.h"

namespace qz::content {
namespace {

using testing::BitWriter;
using testing::ParseWithStreams;
using testing::StreamText;

std::unique_ptr<TqzPDPattern> PatternOf(core::TqzPDBaseObject* object) {
    return MakePattern(nullptr, nullptr, "P1", object);
}

void ExpectMatrix(const core::TqzPDMatrix& m, std::array<double, 6> want) {
    EXPECT_EQ(m.FM11, want[0]);
    EXPECT_EQ(m.FM12, want[1]);
    EXPECT_EQ(m.FM21, want[2]);
    EXPECT_EQ(m.FM22, want[3]);
    EXPECT_EQ(m.FDx, want[4]);
    EXPECT_EQ(m.FDy, want[5]);
}

TEST(PDPattern, TilingPatternReadsItsEntries) {
    auto object = ParseWithStreams(StreamText("/PatternType 1 /PaintType 2 /BBox [0 0 10 20] /XStep 12 /YStep 24.5", ""));
    auto pattern = PatternOf(object.get());
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetPatternType(), TqzPatternType::ptTiling);
    EXPECT_TRUE(pattern->IsName("P1"));
    auto* tiling = dynamic_cast<TqzPDTilingPattern*>(pattern.get());
    ASSERT_NE(tiling, nullptr);
    EXPECT_EQ(tiling->GetCellXSpacing(), 12);
    EXPECT_EQ(tiling->GetCellYSpacing(), 24.5);
    EXPECT_EQ(tiling->GetPaintType(), 2);
    ASSERT_NE(tiling->GetBBox(), nullptr);
    EXPECT_EQ(tiling->GetBBox()->GetRight(), 10);
    EXPECT_NE(tiling->GetContent(), nullptr);
    EXPECT_TRUE(tiling->GetContent()->GetIsPatternStream());
    ExpectMatrix(*tiling->GetMatrix(), {1, 0, 0, 1, 0, 0});

    // Missing entries: spacings stay -1, no box, and a coloured pattern.
    auto bare = ParseWithStreams(StreamText("/PatternType 1 /PaintType (2)", ""));
    auto plain = PatternOf(bare.get());
    auto* bareTiling = dynamic_cast<TqzPDTilingPattern*>(plain.get());
    ASSERT_NE(bareTiling, nullptr);
    EXPECT_EQ(bareTiling->GetCellXSpacing(), -1);
    EXPECT_EQ(bareTiling->GetCellYSpacing(), -1);
    EXPECT_EQ(bareTiling->GetBBox(), nullptr);
    EXPECT_EQ(bareTiling->GetPaintType(), 1);
    EXPECT_EQ(bareTiling->GetResources(), nullptr);
}

TEST(PDPattern, ShadingPatternTakesThePatternMatrix) {
    auto object = ParseWithStreams(
        "<< /PatternType 2 /Matrix [2 0 0 2 0 0] /Shading << /ShadingType 2 /Coords [0 0 100 0] "
        "/ColorSpace /DeviceRGB /Matrix [5 0 0 5 0 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
        "/C1 [0 0 1] /N 1 >> >> >>");
    auto pattern = PatternOf(object.get());
    auto* shading = dynamic_cast<TqzPDShadingPatternAxial*>(pattern.get());
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->GetPatternType(), TqzPatternType::ptShading);
    EXPECT_EQ(shading->GetShadingPatternType(), TqzShadingPatternType::ptSHADING_TYPE_2_AXIAL);
    ExpectMatrix(*shading->GetMatrix(), {2, 0, 0, 2, 0, 0});
    ExpectMatrix(shading->GetDomainMatrix(), {5, 0, 0, 5, 0, 0});
    EXPECT_EQ(shading->GetDomain()[0], 0);
    EXPECT_EQ(shading->GetDomain()[1], 1);
    EXPECT_EQ(shading->GetExtend(), (std::vector<bool>{false, false}));
    EXPECT_EQ(shading->GetCoordsCount(), 4);
    EXPECT_EQ(shading->GetCoords()[2], 100);
    ASSERT_NE(shading->GetFunction(), nullptr);
    std::array<double, 3> rgb{};
    const double t = 0.25;
    ASSERT_TRUE(shading->ColorToRGB(&t, 1, rgb));
    EXPECT_NEAR(rgb[0], 0.75, 1e-3);
    EXPECT_NEAR(rgb[2], 0.25, 1e-3);

    // Without a /Matrix of its own the pattern does not take the shading's.
    auto noMatrix = ParseWithStreams("<< /PatternType 2 /Shading << /ShadingType 1 /Matrix [5 0 0 5 0 0] >> >>");
    auto second = PatternOf(noMatrix.get());
    ASSERT_NE(second, nullptr);
    ExpectMatrix(*second->GetMatrix(), {1, 0, 0, 1, 0, 0});
}

TEST(PDPattern, UnknownTypesMakeNothing) {
    const char* cases[] = {
        "<< /PatternType 3 >>",
        "<< /PatternType (1) >>",
        "<< /Type /Pattern >>",
        "<< /PatternType 2 >>",
        "<< /PatternType 2 /Shading << /ShadingType 8 >> >>",
        "<< /PatternType 2 /Shading << /ShadingType 0 >> >>",
        "<< /PatternType 2 /Shading 7 >>",
        "42",
    };
    for (const char* text : cases) {
        auto object = ParseWithStreams(text);
        EXPECT_EQ(PatternOf(object.get()), nullptr) << text;
    }
    auto shading = ParseWithStreams("<< /ShadingType 8 >>");
    EXPECT_EQ(MakeShaddingPattern(nullptr, nullptr, "S", shading.get()), nullptr);
    EXPECT_EQ(MakeShaddingPattern(nullptr, nullptr, "S", nullptr), nullptr);
}

TEST(PDPattern, MalformedArraysStayInBounds) {
    struct Case {
        const char* matrix;
        std::array<double, 6> want;
    };
    const Case cases[] = {
        {"[1 0 0 1 10 (x)]", {1, 0, 0, 1, 10, 0}},
        {"[2 0]", {2, 0, 0, 1, 0, 0}},
        {"[]", {1, 0, 0, 1, 0, 0}},
        {"[3 1 1 3 4 5 6 7]", {3, 1, 1, 3, 4, 5}},
        {"(no)", {1, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        auto object = ParseWithStreams(std::string("<< /ShadingType 2 /Matrix ") + c.matrix + " >>");
        auto shading = MakeShaddingPattern(nullptr, nullptr, "S", object.get());
        ASSERT_NE(shading, nullptr) << c.matrix;
        SCOPED_TRACE(c.matrix);
        ExpectMatrix(*shading->GetMatrix(), c.want);
    }
    // Arrays longer than the fixed slots are cut to them.
    std::string many;
    for (int i = 0; i < 40; ++i) many += std::to_string(i) + " ";
    auto object = ParseWithStreams("<< /ShadingType 3 /Coords [" + many + "] /Domain [" + many + "] /Extend [true 1] >>");
    auto shading = MakeShaddingPattern(nullptr, nullptr, "S", object.get());
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->GetCoordsCount(), kShadingArraySlots);
    EXPECT_EQ(shading->GetCoords()[31], 31);
    EXPECT_EQ(shading->GetDomain()[31], 31);
    EXPECT_EQ(shading->GetDomainValues().size(), 40u);
    EXPECT_EQ(shading->GetExtend(), (std::vector<bool>{true, false}));
}

TEST(PDPattern, FunctionArraysGiveOneComponentEach) {
    auto object = ParseWithStreams(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> ] >>");
    auto shading = MakeShaddingPattern(nullptr, nullptr, "S", object.get());
    ASSERT_NE(shading, nullptr);
    EXPECT_EQ(shading->GetFunctions().size(), 3u);
    std::array<double, 3> rgb{};
    const double t = 0.5;
    ASSERT_TRUE(shading->ColorToRGB(&t, 1, rgb));
    EXPECT_NEAR(rgb[0], 0.5, 1e-3);
    EXPECT_NEAR(rgb[1], 1, 1e-3);
    EXPECT_NEAR(rgb[2], 0, 1e-3);

    // One bad member leaves the shading without functions, and without a
    // colour space none is guessed from them.
    auto bad = ParseWithStreams("<< /ShadingType 2 /Function [ << /FunctionType 2 /Domain [0 1] /N 1 >> 5 ] >>");
    auto none = MakeShaddingPattern(nullptr, nullptr, "S", bad.get());
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->GetFunctions().empty());
    EXPECT_EQ(none->GetColorSpace(), nullptr);
    EXPECT_FALSE(none->ColorToRGB(&t, 1, rgb));
}

TEST(PDPattern, ResourcesLookUpPatternsAndShadings) {
    testing::OnePageFile file(
        "/Resources << /Pattern << /P1 4 0 R /P2 << /PatternType 3 >> /P3 << /PatternType 2 /Shading 5 0 R >> >> "
        "/Shading << /Sh1 5 0 R >> >>");
    file.Builder.SetStream(4, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 >>",
                           "0 0 2 2 re f");
    file.Builder.SetStream(5,
                           "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                           "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
                           std::string("\0\0\0\0\0\x10\0\0\0\0\x10\0", 12));
    file.Load();
    document::TqzPDResource* resources = file.Page().GetResource();
    ASSERT_NE(resources, nullptr);
    EXPECT_NE(dynamic_cast<TqzPDTilingPattern*>(resources->LookUpPattern("P1")), nullptr);
    EXPECT_EQ(resources->LookUpPattern("P2"), nullptr);
    auto* sh = dynamic_cast<TqzPDShadingPattern*>(resources->LookUpPattern("Sh1"));
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->GetShadingPatternType(),
              TqzShadingPatternType::ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH);
    EXPECT_EQ(sh->GetMesh().Triangles.size(), 1u);
    EXPECT_NE(dynamic_cast<TqzPDShadingPattern*>(resources->LookUpPattern("P3")), nullptr);
}

TEST(PDPattern, PatternSpaceKeepsTheSpaceOfUncolouredPatterns) {
    struct Case {
        const char* text;
        int comps;  // of the underlying space; 0 for none
    };
    const Case cases[] = {
        {"[/Pattern /DeviceRGB]", 3},
        {"[/Pattern /DeviceCMYK]", 4},
        {"[/Pattern [/Indexed /DeviceRGB 1 <ff000000ff00>]]", 1},
        {"[/Pattern]", 0},
        {"[/Pattern /Pattern]", 0},
        {"[/Pattern /Unknown]", 0},
    };
    for (const Case& c : cases) {
        auto object = ParseWithStreams(c.text);
        auto space = MakeColorSpace(object.get(), "CS");
        auto* pattern = dynamic_cast<TqzPDPatternColorSpace*>(space.get());
        ASSERT_NE(pattern, nullptr) << c.text;
        const TqzPDColorSpace* under = pattern->GetUnder();
        EXPECT_EQ(under != nullptr ? under->GetNoOfComps() : 0, c.comps) << c.text;
        auto copy = pattern->Copy();
        const TqzPDColorSpace* copied = static_cast<TqzPDPatternColorSpace&>(*copy).GetUnder();
        EXPECT_EQ(copied != nullptr ? copied->GetNoOfComps() : 0, c.comps) << c.text;
    }
}

// ---- mesh data ----

struct MeshFile {
    std::unique_ptr<core::TqzPDBaseObject> Object;
    std::unique_ptr<TqzPDShadingPattern> Shading;
};

MeshFile Mesh(int type, const std::string& entries, const std::string& data) {
    MeshFile file;
    file.Object = ParseWithStreams(StreamText("/ShadingType " + std::to_string(type) + " " + entries, data));
    file.Shading = MakeShaddingPattern(nullptr, nullptr, "M", file.Object.get());
    return file;
}

const char* const kGray8 = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                           "/Decode [0 255 0 255 0 1]";

TEST(PDShadingMesh, FreeFormFlagsShareEdges) {
    BitWriter bits;
    // A triangle, then one continuing from its last edge (flag 1) and one
    // from its first and last vertices (flag 2).
    const int vertices[][4] = {{0, 0, 0, 0}, {0, 10, 0, 255}, {0, 0, 10, 51}, {1, 10, 10, 102}, {2, 20, 20, 0}};
    for (const auto& v : vertices) bits.Put(static_cast<uint64_t>(v[0]), 8).Put(static_cast<uint64_t>(v[1]), 8)
                                       .Put(static_cast<uint64_t>(v[2]), 8).Put(static_cast<uint64_t>(v[3]), 8);
    MeshFile file = Mesh(4, kGray8, bits.Data());
    ASSERT_NE(file.Shading, nullptr);
    const TqzShadingMesh& mesh = file.Shading->GetMesh();
    ASSERT_EQ(mesh.Triangles.size(), 3u);
    EXPECT_FALSE(mesh.Truncated);
    EXPECT_EQ(mesh.Triangles[1].Points, (std::array<double, 6>{10, 0, 0, 10, 10, 10}));
    EXPECT_EQ(mesh.Triangles[2].Points, (std::array<double, 6>{10, 0, 10, 10, 20, 20}));
    EXPECT_NEAR(mesh.Colors[static_cast<size_t>(mesh.Triangles[1].Colors)], 1.0, 1e-9);
    EXPECT_NEAR(mesh.Colors[static_cast<size_t>(mesh.Triangles[1].Colors) + 2], 0.4, 1e-9);
}

TEST(PDShadingMesh, LatticeRowsMakeTwoTrianglesPerCell) {
    BitWriter bits;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            bits.Put(static_cast<uint64_t>(col * 10), 8).Put(static_cast<uint64_t>(row * 10), 8).Put(128, 8);
    }
    MeshFile file = Mesh(5,
                         "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 3 "
                         "/Decode [0 255 0 255 0 1]",
                         bits.Data());
    ASSERT_NE(file.Shading, nullptr);
    EXPECT_EQ(file.Shading->GetMesh().Triangles.size(), 8u);
    EXPECT_FALSE(file.Shading->GetMesh().Truncated);
}

TEST(PDShadingMesh, PatchesContinueFromTheSharedEdge) {
    // A Coons patch over the square 0..30, then one continuing from its
    // second side (flag 1), with gray corners 0, 0.2, 0.4, 0.6 and 0.8, 1.
    const int square[12][2] = {{0, 0},   {0, 10},  {0, 20},  {0, 30},  {10, 30}, {20, 30},
                               {30, 30}, {30, 20}, {30, 10}, {30, 0},  {20, 0},  {10, 0}};
    BitWriter bits;
    bits.Put(0, 8);
    for (const auto& p : square) bits.Put(static_cast<uint64_t>(p[0]), 8).Put(static_cast<uint64_t>(p[1]), 8);
    for (int c : {0, 51, 102, 153}) bits.Put(static_cast<uint64_t>(c), 8);
    bits.Put(1, 8);
    for (int k = 4; k < 12; ++k) bits.Put(static_cast<uint64_t>(square[k][0] + 30), 8).Put(static_cast<uint64_t>(square[k][1]), 8);
    for (int c : {204, 255}) bits.Put(static_cast<uint64_t>(c), 8);
    MeshFile file = Mesh(6, kGray8, bits.Data());
    ASSERT_NE(file.Shading, nullptr);
    const TqzShadingMesh& mesh = file.Shading->GetMesh();
    ASSERT_EQ(mesh.Patches.size(), 2u);
    EXPECT_FALSE(mesh.Truncated);
    const TqzShadingPatch& second = mesh.Patches[1];
    // Its first side is the first patch's side from corner 1 to corner 2.
    EXPECT_EQ(second.Points[0], 0);
    EXPECT_EQ(second.Points[1], 30);
    EXPECT_EQ(second.Points[6], 30);
    EXPECT_EQ(second.Points[7], 30);
    const auto* colors = mesh.Colors.data() + second.Colors;
    EXPECT_NEAR(colors[0], 0.2, 1e-9);
    EXPECT_NEAR(colors[1], 0.4, 1e-9);
    EXPECT_NEAR(colors[3], 1.0, 1e-9);
}

TEST(PDShadingMesh, BadDataEndsTheMeshWithinBounds) {
    struct Case {
        const char* name;
        int type;
        std::string entries;
        std::string data;
        size_t elements;
        bool truncated;
    };
    BitWriter oneTriangle;
    for (int i = 0; i < 3; ++i) oneTriangle.Put(0, 8).Put(static_cast<uint64_t>(i), 8).Put(0, 8).Put(0, 8);
    const std::string triangle = oneTriangle.Data();
    const Case cases[] = {
        {"ends inside a vertex", 4, kGray8, triangle + std::string("\0\x05", 2), 1, true},
        {"continuation first", 4, kGray8, std::string("\x01\0\0\0", 4) + triangle, 0, true},
        {"unknown flag", 4, kGray8, triangle + std::string("\x07\0\0\0", 4), 1, true},
        {"no decode", 4, "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8", triangle,
         0, false},
        {"short decode", 4,
         "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1]",
         triangle, 0, false},
        {"coordinate bits 64", 4,
         "/ColorSpace /DeviceGray /BitsPerCoordinate 64 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
         triangle, 0, false},
        {"lattice row of one", 5,
         "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1 /Decode [0 1 0 1 0 1]",
         triangle, 0, false},
        {"lattice row past the data", 5,
         "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 2000000000 "
         "/Decode [0 1 0 1 0 1]",
         triangle, 0, false},
        {"patch cut short", 6, kGray8, std::string("\0\0\0\0", 4), 0, true},
        {"no colour space", 6, "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
         std::string(30, '\0'), 0, false},
    };
    for (const Case& c : cases) {
        MeshFile file = Mesh(c.type, c.entries, c.data);
        ASSERT_NE(file.Shading, nullptr) << c.name;
        const TqzShadingMesh& mesh = file.Shading->GetMesh();
        EXPECT_EQ(mesh.Triangles.size() + mesh.Patches.size(), c.elements) << c.name;
        EXPECT_EQ(mesh.Truncated, c.truncated) << c.name;
    }
}

TEST(PDShadingMesh, ManyPatchesStopAtTheLimit) {
    // Coons patches of 1-bit coordinates and colours: 4 bytes each.
    BitWriter bits;
    for (int64_t i = 0; i < kMaxShadingPatches + 10; ++i) {
        bits.Put(0, 2);
        for (int k = 0; k < 24; ++k) bits.Put(static_cast<uint64_t>(k & 1), 1);
        bits.Put(0b1010, 4).Align();
    }
    MeshFile file = Mesh(6,
                         "/ColorSpace /DeviceGray /BitsPerCoordinate 1 /BitsPerComponent 1 /BitsPerFlag 2 "
                         "/Decode [0 1 0 1 0 1]",
                         bits.Data());
    ASSERT_NE(file.Shading, nullptr);
    const TqzShadingMesh& mesh = file.Shading->GetMesh();
    EXPECT_EQ(static_cast<int64_t>(mesh.Patches.size()), kMaxShadingPatches);
    EXPECT_TRUE(mesh.Truncated);
}

}  // namespace
}  // namespace qz::content
