/*
 * Decodes the packed stream of mesh shadings into the triangles and patches of a TqzShadingMesh.
 * ReadShadingMesh checks the bit widths, the row length and /Decode, collects them in a Layout and
 * dispatches on the shading type to one reader. Each reader pulls values through BitReader and
 * maps the raw integers into the decode ranges with Scale. It appends colours to the shared
 * mesh.Colors, and each triangle or patch stores the offset of its first colour. A reader stops
 * and sets Truncated on short data, on a bad flag where flags exist, or once Full reports
 * kMaxShadingPatches elements.
 */
#include "content/colour/PDShadingMesh.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDReal.h"

namespace qz::content {

namespace {

// Widest coordinate the format allows; wider would overflow the reader.
constexpr int64_t kMaxCoordinateBits = 32;
// Widest colour component the format allows.
constexpr int64_t kMaxComponentBits = 16;
// Widest flag the format allows.
constexpr int64_t kMaxFlagBits = 8;
// Fewest vertices a lattice row can have and still make a triangle.
constexpr int64_t kMinVerticesPerRow = 2;

// Reads a string one bit at a time, most significant bit first, and FBit counts the bits consumed.
// It keeps a reference to the string, so the data must outlive the reader.
class BitReader {
public:
    explicit BitReader(const std::string& data) : FData(data) {}

    // `count` (1..32) bits, most significant first; false past the end.
    bool Read(int32_t count, uint64_t& value) {
        // The whole count is checked before reading, so a failed Read consumes nothing; 3 bytes
        // hold 24 bits, so at FBit 20 a read of 8 fails.
        if (FBit + static_cast<uint64_t>(count) > FData.size() * 8) return false;
        value = 0;
        for (int32_t i = 0; i < count; ++i) {
            const auto byte = static_cast<uint8_t>(FData[static_cast<size_t>(FBit >> 3)]);
            // Picks bit FBit&7 counted from the high end; at FBit 10, byte 1 is shifted right by
            // 5.
            value = (value << 1) | ((byte >> (7 - (FBit & 7))) & 1u);
            ++FBit;
        }
        return true;
    }
    // Skips to the next byte boundary: each vertex or patch starts on one.
    void Align() { FBit = (FBit + 7) & ~uint64_t{7}; }
    bool AtEnd() const { return FBit >= FData.size() * 8; }

private:
    const std::string& FData;
    uint64_t FBit = 0;
};

bool IntegerEntry(const core::TqzPDDictionary& dict, std::string_view key, int64_t& value) {
    const core::TqzPDBaseObject* object = dict.LookUp(key);
    if (object == nullptr || !object->IsInteger()) return false;
    value = static_cast<const core::TqzPDInteger*>(object)->GetValue();
    return true;
}

// The widths and decode ranges that one shading's data is read with. FlagBits stays 0 for the
// lattice form, which has no flags.
struct Layout {
    int32_t CoordBits = 0;
    int32_t CompBits = 0;
    int32_t FlagBits = 0;
    int32_t NComps = 0;
    std::vector<double> Decode;  // min,max pairs: x, y, then each component
};

double Scale(uint64_t raw, int32_t bits, double lo, double hi) {
    // Maps 0..2^bits-1 linearly onto lo..hi. With 8 bits, raw 0 gives lo and raw 255 gives hi, and
    // raw 51 over 0..1 gives 0.2.
    const double top = std::ldexp(1.0, bits) - 1;
    return lo + static_cast<double>(raw) * (hi - lo) / top;
}

struct Vertex {
    double X = 0;
    double Y = 0;
    std::vector<double> C;
};

bool ReadPoint(BitReader& bits, const Layout& layout, double& x, double& y) {
    uint64_t rx = 0;
    uint64_t ry = 0;
    if (!bits.Read(layout.CoordBits, rx) || !bits.Read(layout.CoordBits, ry)) return false;
    // Decode[0..1] is the x range and Decode[2..3] the y range; raw values of up to 32 bits fit in
    // uint64_t.
    x = Scale(rx, layout.CoordBits, layout.Decode[0], layout.Decode[1]);
    y = Scale(ry, layout.CoordBits, layout.Decode[2], layout.Decode[3]);
    return true;
}

bool ReadColor(BitReader& bits, const Layout& layout, std::vector<double>& out) {
    out.resize(static_cast<size_t>(layout.NComps));
    for (int32_t i = 0; i < layout.NComps; ++i) {
        uint64_t raw = 0;
        if (!bits.Read(layout.CompBits, raw)) return false;
        // Component ranges follow the four coordinate entries, so component 0 uses entries 4 and 5
        // and component 2 uses entries 8 and 9.
        const size_t at = 4 + 2 * static_cast<size_t>(i);
        out[static_cast<size_t>(i)] = Scale(raw, layout.CompBits, layout.Decode[at], layout.Decode[at + 1]);
    }
    return true;
}

bool ReadVertex(BitReader& bits, const Layout& layout, Vertex& v) {
    return ReadPoint(bits, layout, v.X, v.Y) && ReadColor(bits, layout, v.C);
}

bool Full(TqzShadingMesh& mesh) {
    // Triangles and patches count together, so a mesh stops at kMaxShadingPatches elements
    // whichever kind it holds; reaching the cap sets Truncated.
    if (static_cast<int64_t>(mesh.Triangles.size() + mesh.Patches.size()) < kMaxShadingPatches) return false;
    mesh.Truncated = true;
    return true;
}

void AddTriangle(TqzShadingMesh& mesh, const Vertex& a, const Vertex& b, const Vertex& c) {
    TqzShadingTriangle triangle;
    triangle.Points = {a.X, a.Y, b.X, b.Y, c.X, c.Y};
    // An offset into mesh.Colors, where the three vertices' values are appended in order; with 3
    // components the second triangle's offset is 9.
    triangle.Colors = static_cast<int64_t>(mesh.Colors.size());
    for (const Vertex* v : {&a, &b, &c}) mesh.Colors.insert(mesh.Colors.end(), v->C.begin(), v->C.end());
    mesh.Triangles.push_back(triangle);
}

void ReadFreeForm(BitReader& bits, const Layout& layout, TqzShadingMesh& mesh) {
    Vertex a;
    Vertex b;
    Vertex c;
    bool haveTriangle = false;
    int32_t pending = 0;  // vertices still owed to a triangle begun with flag 0
    while (!bits.AtEnd() && !Full(mesh)) {
        uint64_t flag = 0;
        Vertex v;
        // A flag is read before every vertex, even the two that complete a flag-0 triangle, so
        // each vertex has the same layout.
        if (!bits.Read(layout.FlagBits, flag) || !ReadVertex(bits, layout, v)) {
            mesh.Truncated = true;
            return;
        }
        // Each vertex is padded to a byte boundary after its flag, coordinates and colour.
        bits.Align();
        // When pending is 2 the vertex fills b and when it is 1 it fills c; the triangle is added
        // once both have arrived.
        if (pending > 0) {
            // The flags of a new triangle's second and third vertices do not count.
            (pending == 2 ? b : c) = std::move(v);
            if (--pending == 0) {
                AddTriangle(mesh, a, b, c);
                haveTriangle = true;
            }
        } else if (flag == 0) {
            a = std::move(v);
            pending = 2;
        } else if ((flag == 1 || flag == 2) && haveTriangle) {
            // Flag 1 continues from the last triangle's edge b-c, and flag 2 from its edge a-c. So
            // a becomes b only for flag 1, and the new vertex always becomes c.
            if (flag == 1) a = std::move(b);
            b = std::move(c);
            c = std::move(v);
            AddTriangle(mesh, a, b, c);
        } else {
            // A continuation with nothing to continue, or an unknown flag.
            mesh.Truncated = true;
            return;
        }
    }
    // A flag-0 triangle still short of vertices when the data ends or the cap is hit counts as
    // truncation.
    if (pending > 0) mesh.Truncated = true;
}

// Vertices fill rows of perRow. Each completed row after the first is joined to the row above with
// two triangles per gap, so perRow 3 gives four triangles for each pair of rows.
void ReadLattice(BitReader& bits, const Layout& layout, int64_t perRow, TqzShadingMesh& mesh) {
    std::vector<Vertex> above;
    std::vector<Vertex> row;
    while (!bits.AtEnd() && !Full(mesh)) {
        Vertex v;
        if (!ReadVertex(bits, layout, v)) {
            mesh.Truncated = true;
            return;
        }
        bits.Align();
        row.push_back(std::move(v));
        if (static_cast<int64_t>(row.size()) < perRow) continue;
        if (!above.empty()) {
            // Full is checked again for each cell, so a long row stops when the cap is reached.
            for (size_t i = 0; i + 1 < row.size() && !Full(mesh); ++i) {
                AddTriangle(mesh, above[i], above[i + 1], row[i]);
                AddTriangle(mesh, above[i + 1], row[i + 1], row[i]);
            }
        }
        above = std::move(row);
        row.clear();
    }
    // A partial row left over when the data ends or the cap is reached is dropped and marked as
    // truncation.
    if (!row.empty()) mesh.Truncated = true;
}

void ReadPatches(BitReader& bits, const Layout& layout, bool tensor, TqzShadingMesh& mesh) {
    // A Coons patch has 12 boundary points and a tensor patch 16, adding the inner four; each
    // patch has four corner colours.
    const size_t total = tensor ? 16 : 12;
    const auto comps = static_cast<size_t>(layout.NComps);
    std::vector<double> color;
    bool havePrevious = false;
    while (!bits.AtEnd() && !Full(mesh)) {
        uint64_t flag = 0;
        if (!bits.Read(layout.FlagBits, flag)) {
            mesh.Truncated = true;
            return;
        }
        // Flags 1 to 3 continue the previous patch and need one to exist; any value above 3 is
        // refused.
        if (flag > 3 || (flag != 0 && !havePrevious)) {
            mesh.Truncated = true;
            return;
        }
        TqzShadingPatch patch;
        patch.HasInner = tensor;
        std::vector<double> colors(4 * comps);
        size_t firstPoint = 0;
        size_t firstColor = 0;
        if (flag != 0) {
            // The shared edge of the previous patch becomes this one's first.
            const TqzShadingPatch& prev = mesh.Patches.back();
            // Flag f reuses the previous patch's points 3f to 3f+3, wrapping 12 to 0, so flag 3
            // takes points 9, 10, 11 and 0.
            static constexpr size_t kEdgeStart[4] = {0, 3, 6, 9};
            const size_t start = kEdgeStart[flag];
            for (size_t k = 0; k < 4; ++k) {
                const size_t from = (start + k) % 12;
                patch.Points[2 * k] = prev.Points[2 * from];
                patch.Points[2 * k + 1] = prev.Points[2 * from + 1];
            }
            for (size_t k = 0; k < 2; ++k) {
                // Flag f reuses the previous corner colours f and (f+1) mod 4, so flag 3 takes
                // corners 3 and 0.
                const size_t corner = (flag + k) % 4;
                const auto from = static_cast<size_t>(prev.Colors) + corner * comps;
                for (size_t i = 0; i < comps; ++i) colors[k * comps + i] = mesh.Colors[from + i];
            }
            // With four points and two colours already known, only 8 points (12 for tensor) and 2
            // colours are read.
            firstPoint = 4;
            firstColor = 2;
        }
        for (size_t k = firstPoint; k < total; ++k) {
            if (!ReadPoint(bits, layout, patch.Points[2 * k], patch.Points[2 * k + 1])) {
                mesh.Truncated = true;
                return;
            }
        }
        for (size_t k = firstColor; k < 4; ++k) {
            if (!ReadColor(bits, layout, color)) {
                mesh.Truncated = true;
                return;
            }
            std::copy(color.begin(), color.end(), colors.begin() + static_cast<std::ptrdiff_t>(k * comps));
        }
        // Alignment comes once per patch, after its flag, points and colours, not after each
        // value.
        bits.Align();
        // The same offset scheme as for triangles, with four corner colours per patch.
        patch.Colors = static_cast<int64_t>(mesh.Colors.size());
        mesh.Colors.insert(mesh.Colors.end(), colors.begin(), colors.end());
        mesh.Patches.push_back(patch);
        havePrevious = true;
    }
}

}  // namespace

void ReadShadingMesh(const core::TqzPDDictionary& dict, TqzShadingPatternType type, int32_t nComps,
                     const std::string& data, TqzShadingMesh& mesh) {
    // The mesh is reset first, so any refused dictionary leaves an empty mesh that carries only
    // NComps.
    mesh = TqzShadingMesh{};
    mesh.NComps = nComps;
    if (nComps < 1 || nComps > ColorMapMaxComps) return;
    const bool lattice = type == TqzShadingPatternType::ptSHADING_TYPE_5_LATTICE_FORM_GOURAUD_SHADED_TRIANGLE_MESH;
    int64_t coordBits = 0;
    int64_t compBits = 0;
    int64_t flagBits = 0;
    int64_t perRow = 0;
    if (!IntegerEntry(dict, "BitsPerCoordinate", coordBits) || coordBits < 1 || coordBits > kMaxCoordinateBits)
        return;
    if (!IntegerEntry(dict, "BitsPerComponent", compBits) || compBits < 1 || compBits > kMaxComponentBits) return;
    if (lattice) {
        if (!IntegerEntry(dict, "VerticesPerRow", perRow) || perRow < kMinVerticesPerRow) return;
    } else if (!IntegerEntry(dict, "BitsPerFlag", flagBits) || flagBits < 1 || flagBits > kMaxFlagBits) {
        return;
    }
    Layout layout;
    layout.CoordBits = static_cast<int32_t>(coordBits);
    layout.CompBits = static_cast<int32_t>(compBits);
    layout.FlagBits = static_cast<int32_t>(flagBits);
    layout.NComps = nComps;
    const core::TqzPDBaseObject* decode = dict.LookUp("Decode");
    if (decode == nullptr || !decode->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*decode);
    // The x and y ranges plus one range per component, so 3 components need 10 entries; any extra
    // entries are ignored.
    const int32_t needed = 4 + 2 * nComps;
    if (array.GetLength() < needed) return;
    for (int32_t i = 0; i < needed; ++i) {
        const core::TqzPDBaseObject* entry = array.Get(i);
        double value = 0;
        if (entry != nullptr && entry->IsInteger()) {
            value = static_cast<double>(static_cast<const core::TqzPDInteger*>(entry)->GetValue());
        } else if (entry != nullptr && entry->IsReal()) {
            value = static_cast<const core::TqzPDReal*>(entry)->GetValue();
        } else {
            return;
        }
        // Non-finite bounds are refused so that Scale is not given an infinite or NaN range.
        if (!std::isfinite(value)) return;
        layout.Decode.push_back(value);
    }
    // A lattice row longer than the data could hold is refused before any
    // vertex is kept for it.
    if (lattice && perRow > static_cast<int64_t>(data.size()) + 1) return;
    BitReader bits(data);
    switch (type) {
        case TqzShadingPatternType::ptSHADING_TYPE_4_FREE_FORM_GOURAUD_SHADED_TRIANGLE_MESH:
            ReadFreeForm(bits, layout, mesh);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_5_LATTICE_FORM_GOURAUD_SHADED_TRIANGLE_MESH:
            ReadLattice(bits, layout, perRow, mesh);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_6_COONS_PATCH_MESH:
            ReadPatches(bits, layout, false, mesh);
            break;
        case TqzShadingPatternType::ptSHADING_TYPE_7_TENSOR_PRODUCT_PATCH_MESH:
            ReadPatches(bits, layout, true, mesh);
            break;
        // Other shading types leave the mesh empty and not truncated.
        default:
            break;
    }
}

}  // namespace qz::content
