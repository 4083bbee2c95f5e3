// Shadings and patterns: the input is parsed as one object (a shading
// dictionary, a mesh shading's stream, or a pattern dictionary or stream
// with its shading inline) and, when it makes a pattern, its entries are read
// and it is painted onto a small Cairo surface through a flipped matrix (and
// a pattern's own /Matrix).

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "content/colour/PDPattern.h"
#include "content/render/ShadingPaint.h"
#include "content/render/TilingPaint.h"
#include "core/FileStream.h"
#include "core/PDBaseObject.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/ParentDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace qz;

void Paint(content::TqzPDPattern& pattern) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
    cairo_t* cr = cairo_create(surface);
    // Page space of 96 x 96 units drawn at half size, y up.
    const core::TqzPDMatrix toDevice(0.5, 0, 0, -0.5, 0, 48);
    cairo_matrix_t m;
    cairo_matrix_init(&m, toDevice.FM11, toDevice.FM12, toDevice.FM21, toDevice.FM22, toDevice.FDx, toDevice.FDy);
    if (auto* shading = dynamic_cast<content::TqzPDShadingPattern*>(&pattern)) {
        // The sh operator's way, then a shading pattern's (its /Matrix
        // applied) filling two rectangles.
        content::PaintShading(cr, *shading, m, false, false);
        cairo_set_matrix(cr, &m);
        cairo_rectangle(cr, 10, 10, 60, 50);
        cairo_rectangle(cr, 20, 20, 10, 10);
        const core::TqzPDMatrix placed = toDevice.PreMultiply(*shading->GetMatrix());
        cairo_matrix_t pm;
        cairo_matrix_init(&pm, placed.FM11, placed.FM12, placed.FM21, placed.FM22, placed.FDx, placed.FDy);
        content::PaintShading(cr, *shading, pm, true, true);
        (void)shading->GetCoordsForAxisAcrossThePage();
        (void)shading->GetExtend();
        (void)shading->GetDomain();
    } else if (auto* tiling = dynamic_cast<content::TqzPDTilingPattern*>(&pattern)) {
        cairo_rectangle(cr, 2, 2, 40, 40);
        cairo_set_source_rgb(cr, 0, 0, 1);
        content::PaintTiling(
            cr, *tiling, toDevice.PreMultiply(*tiling->GetMatrix()),
            [](cairo_t* cell) {
                cairo_set_source_rgb(cell, 1, 0, 0);
                cairo_rectangle(cell, 0, 0, 3, 3);
                cairo_fill(cell);
            },
            false);
    }
    // Painting must never break the context or its surface.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) std::abort();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    auto stream = std::make_shared<core::TqzFileStream>(fuzz::MemoryFile(data, size), 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), true);
    const std::unique_ptr<core::TqzPDBaseObject> object = parser.GetObject();
    std::unique_ptr<content::TqzPDPattern> pattern = content::MakePattern(nullptr, nullptr, "P", object.get());
    if (!pattern) pattern = content::MakeShaddingPattern(nullptr, nullptr, "Sh", object.get());
    if (pattern) Paint(*pattern);
    return 0;
}
