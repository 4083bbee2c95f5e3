// Layers for clips of many pieces: opened and closed by save level and by
// depth, each put back through its mask as the path clip would have let a
// fill through, pieces outside the box left out of the mask without
// changing it, and which clips are drawn as layers.

#include "content/render/ClipLayers.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qz::content {
namespace {

constexpr int kLayerSide = 64;

// Slivers set upon one another across the square, and `far` more pieces
// well outside it.
void LayerSlivers(cairo_t* cr, int count, int far) {
    for (int i = 0; i < count; ++i) {
        const double x = 8 + 0.01 * i;
        cairo_move_to(cr, x, 4);
        cairo_line_to(cr, x + 3.3, 4);
        cairo_line_to(cr, x + 40.3, 60);
        cairo_line_to(cr, x + 37, 60);
        cairo_close_path(cr);
    }
    for (int i = 0; i < far; ++i) {
        cairo_rectangle(cr, 500 + i, 10.5, 0.5, 30);
    }
}

// The pixels of a square canvas: a blue backdrop over its left half, then
// `draw` given the context.
std::vector<uint32_t> LayerCanvas(const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLayerSide, kLayerSide);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, kLayerSide / 2, kLayerSide);
    cairo_fill(cr);
    draw(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels(kLayerSide * kLayerSide);
    for (int y = 0; y < kLayerSide; ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y * kLayerSide)],
                    cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface),
                    kLayerSide * sizeof(uint32_t));
    }
    cairo_surface_destroy(surface);
    return pixels;
}

std::shared_ptr<cairo_path_t> LayerPath(int count, int far) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    LayerSlivers(cr, count, far);
    std::shared_ptr<cairo_path_t> path(cairo_copy_path(cr), cairo_path_destroy);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

void LayerFill(cairo_t* cr, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, 0, 0, kLayerSide, kLayerSide);
    cairo_fill(cr);
}

TEST(ClipLayers, LayersPutBackWhatThePathClipLetsThrough) {
    const std::shared_ptr<cairo_path_t> path = LayerPath(300, 0);
    const std::shared_ptr<cairo_path_t> withFar = LayerPath(300, 200);
    // A red fill through the clip, made a path clip.
    const std::vector<uint32_t> clipped = LayerCanvas([&](cairo_t* cr) {
        cairo_save(cr);
        cairo_append_path(cr, path.get());
        cairo_clip(cr);
        LayerFill(cr, 1, 0, 0);
        cairo_restore(cr);
    });
    for (const bool far : {false, true}) {
        SCOPED_TRACE(far ? "with pieces far outside" : "");
        TqzClipLayers layers;
        const std::vector<uint32_t> layered = LayerCanvas([&](cairo_t* cr) {
            cairo_save(cr);
            ASSERT_TRUE(layers.Open(cr, far ? *withFar : *path, nullptr, false, {0, 0, kLayerSide, kLayerSide}, 1));
            // A fill under it, then one over that: the last covers.
            LayerFill(cr, 0, 1, 0);
            LayerFill(cr, 1, 0, 0);
            EXPECT_EQ(layers.Depth(), 1u);
            // Closed by the restore of its level, not of a deeper one.
            layers.CloseFrom(cr, 2);
            EXPECT_EQ(layers.Depth(), 1u);
            layers.CloseFrom(cr, 1);
            EXPECT_EQ(layers.Depth(), 0u);
            cairo_restore(cr);
        });
        EXPECT_EQ(layered, clipped);
    }
    // Nothing drawn: the pixels come back as they were.
    TqzClipLayers layers;
    const std::vector<uint32_t> untouched = LayerCanvas([](cairo_t*) {});
    EXPECT_EQ(LayerCanvas([&](cairo_t* cr) {
                  ASSERT_TRUE(layers.Open(cr, *path, nullptr, false, {0, 0, kLayerSide, kLayerSide}, 0));
                  ASSERT_TRUE(layers.Open(cr, *path, nullptr, true, {4, 4, 40, 40}, 0));
                  layers.CloseTo(cr, 0);
              }),
              untouched);
    EXPECT_EQ(layers.Opened(), 2);
    // Nothing is opened over no pixels.
    EXPECT_FALSE(layers.Open(nullptr, *path, nullptr, false, {5, 5, 5, 9}, 0));
}

TEST(ClipLayers, OnlyClipsOfManyPiecesAreLayers) {
    TqzClipPieces pieces;
    pieces.Edges = kClipLayerPieces - 1;
    EXPECT_FALSE(TqzClipLayers::Wanted(pieces, nullptr));
    pieces.Edges = kClipLayerPieces;
    EXPECT_TRUE(TqzClipLayers::Wanted(pieces, nullptr));
    // Along the axes by the boxes it is kept as, once swept into them.
    TqzRectilinearFill fill;
    pieces.AlongAxes = true;
    pieces.Boxes = kClipLayerBoxes;
    EXPECT_FALSE(TqzClipLayers::Wanted(pieces, &fill));
    fill.Swept = true;
    EXPECT_TRUE(TqzClipLayers::Wanted(pieces, &fill));
    pieces.Boxes = kClipLayerBoxes - 1;
    EXPECT_FALSE(TqzClipLayers::Wanted(pieces, &fill));
    // Opening pays for the box's pixels once.
    const TqzClipPieces none;
    EXPECT_EQ(TqzClipLayers::OpenWork(none, {0, 0, 1024, 1}) - TqzClipLayers::OpenWork(none, {0, 0, 1, 1}),
              1023.0 * kClipLayerPixelWork / 1024);
    // Off, no layer may open.
    TqzClipLayers layers;
    EXPECT_TRUE(layers.MayOpen());
    layers.SetEnabled(false);
    EXPECT_FALSE(layers.MayOpen());
}

}  // namespace
}  // namespace qz::content
