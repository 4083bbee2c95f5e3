// Layers for clips of many pieces: opened and closed by save level and by
// depth, each put back through its mask as the path clip would have let a
// fill through, pieces outside the box left out of the mask without
// changing it, shapes joined a batch at a time, and which clips are drawn
// as layers.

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

// `count` turned slivers from rows `top` to `bottom`, each `width` wide and
// leaning `slant` to the right, the first at `x`, each `step` after the one
// before.
struct Slivers {
    double X, Step, Width, Slant, Top, Bottom;
    void Add(cairo_t* cr, int count) const {
        for (int i = 0; i < count; ++i) {
            const double x = X + Step * i;
            cairo_move_to(cr, x, Top);
            cairo_line_to(cr, x + Width, Top);
            cairo_line_to(cr, x + Slant + Width, Bottom);
            cairo_line_to(cr, x + Slant, Bottom);
            cairo_close_path(cr);
        }
    }
};

// The path `draw` makes.
std::shared_ptr<cairo_path_t> PathOf(const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    std::shared_ptr<cairo_path_t> path(cairo_copy_path(cr), cairo_path_destroy);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

// Slivers set upon one another across the square, and `far` more pieces
// well outside it.
void LayerSlivers(cairo_t* cr, int count, int far) {
    Slivers{8, 0.01, 3.3, 37, 4, 60}.Add(cr, count);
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
    return PathOf([&](cairo_t* cr) { LayerSlivers(cr, count, far); });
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
            ASSERT_TRUE(layers.Open(cr, far ? *withFar : *path, nullptr, nullptr, false, {0, 0, kLayerSide, kLayerSide}, 1));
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
                  ASSERT_TRUE(layers.Open(cr, *path, nullptr, nullptr, false, {0, 0, kLayerSide, kLayerSide}, 0));
                  ASSERT_TRUE(layers.Open(cr, *path, nullptr, nullptr, true, {4, 4, 40, 40}, 0));
                  layers.CloseTo(cr, 0);
              }),
              untouched);
    EXPECT_EQ(layers.Opened(), 2);
    // Nothing is opened over no pixels.
    EXPECT_FALSE(layers.Open(nullptr, *path, nullptr, nullptr, false, {5, 5, 5, 9}, 0));
}

// Where each piece of `path` starts: a shape each.
TqzPathShapes EachPieceAShape(const cairo_path_t& path) {
    TqzPathShapes shapes;
    for (int32_t i = 0; i < path.num_data; i += path.data[i].header.length) {
        if (path.data[i].header.type == CAIRO_PATH_MOVE_TO) shapes.push_back(i);
    }
    return shapes;
}

TEST(ClipLayers, ShapesAreJoinedABatchAtATime) {
    // Turned slivers side by side, each a shape (as a clipping text mode's
    // glyphs), in more than one batch: where they share a pixel their
    // coverage adds up to what the path clip covers.
    const std::shared_ptr<cairo_path_t> tiles =
        PathOf([](cairo_t* cr) { Slivers{2, 0.011, 0.011, 16, 2, 62}.Add(cr, 4000); });
    const TqzPathShapes shapes = EachPieceAShape(*tiles);
    ASSERT_GT(tiles->num_data, 2 * kClipLayerBatchItems);
    const std::vector<uint32_t> clipped = LayerCanvas([&](cairo_t* cr) {
        cairo_append_path(cr, tiles.get());
        cairo_clip(cr);
        LayerFill(cr, 1, 0, 0);
    });
    TqzClipLayers layers;
    const std::vector<uint32_t> layered = LayerCanvas([&](cairo_t* cr) {
        ASSERT_TRUE(layers.Open(cr, *tiles, nullptr, &shapes, false, {0, 0, kLayerSide, kLayerSide}, 0));
        LayerFill(cr, 1, 0, 0);
        layers.CloseTo(cr, 0);
    });
    ASSERT_EQ(layered.size(), clipped.size());
    for (size_t i = 0; i < layered.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>((layered[i] >> shift) & 0xff), b = static_cast<int>((clipped[i] >> shift) & 0xff);
            ASSERT_NEAR(a, b, 2) << "pixel " << i;
        }
    }
    // Slivers set upon one another crowd each row only with those of their
    // own batch: four times as many cost about four times the work, where
    // as one shape the crowd costs far more.
    const auto work = [](int count, bool asShapes) {
        const std::shared_ptr<cairo_path_t> path = LayerPath(count, 0);
        const TqzPathShapes each = EachPieceAShape(*path);
        return TqzClipLayers::OpenWork(MeasureClip(*path, nullptr, 0, kLayerSide), {0, 0, kLayerSide, kLayerSide},
                                       *path, asShapes ? &each : nullptr);
    };
    EXPECT_LT(work(16000, true), 4.5 * work(4000, true));
    EXPECT_GT(work(16000, false), 8 * work(4000, true));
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
    const cairo_path_t empty{CAIRO_STATUS_SUCCESS, nullptr, 0};
    EXPECT_EQ(TqzClipLayers::OpenWork(none, {0, 0, 1024, 1}, empty, nullptr) -
                  TqzClipLayers::OpenWork(none, {0, 0, 1, 1}, empty, nullptr),
              1023.0 * kClipLayerPixelWork / 1024);
    // Off, no layer may open.
    TqzClipLayers layers;
    EXPECT_TRUE(layers.MayOpen());
    layers.SetEnabled(false);
    EXPECT_FALSE(layers.MayOpen());
}

}  // namespace
}  // namespace qz::content
