// Paths along the axes handed to Cairo as boxes paint Cairo's own pixels:
// random pieces of edges along the axes, laid over each other in either
// direction, open and closed, are clipped to and filled both ways by both
// fill rules and compared byte for byte. Paths of any other kind are left
// as they were, one that would fill too many boxes or take too long a
// sweep is refused, and a line of glyphs becomes boxes in proportion to
// its glyphs.

#include "content/render/RectilinearBoxes.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qz::content {
namespace {

using BoxSurface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

constexpr int kBoxSide = 40;

BoxSurface BoxCanvas() {
    return {cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBoxSide, kBoxSide), &cairo_surface_destroy};
}

bool SameBoxPixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(a)) * kBoxSide;
    return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b), bytes) == 0;
}

// Paints through the path (set by `path`) as a clip or as a fill, turned
// to boxes first or not; inside a group when `grouped`.
BoxSurface PaintBoxed(const std::function<void(cairo_t*)>& path, bool boxed, bool clip, bool evenOdd, bool grouped) {
    BoxSurface surface = BoxCanvas();
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, 0.2, 0.6, 0.9);
    cairo_paint(c);
    if (grouped) {
        cairo_rectangle(c, 3, 5, 30, 30);
        cairo_clip(c);
        cairo_push_group(c);
    }
    path(c);
    if (boxed) {
        EXPECT_EQ(BoxRectilinearPath(c, evenOdd, kMaxPathBoxes), TqzBoxing::AsBoxes);
    }
    cairo_set_fill_rule(c, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (clip) {
        cairo_clip(c);
        // A page-wide paint, a turned fill and a stroke through the clip.
        cairo_set_source_rgba(c, 1, 0, 0, 0.8);
        cairo_paint(c);
        cairo_move_to(c, 0, 3);
        cairo_line_to(c, 37, 17.3);
        cairo_line_to(c, 5.5, 39);
        cairo_close_path(c);
        cairo_set_source_rgba(c, 0, 0.5, 0, 0.6);
        cairo_fill(c);
        cairo_arc(c, 20, 20, 11, 0, 6.3);
        cairo_set_line_width(c, 2.5);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_stroke(c);
    } else {
        cairo_set_source_rgba(c, 0.9, 0.1, 0.3, 0.7);
        cairo_fill(c);
    }
    if (grouped) {
        cairo_pop_group_to_source(c);
        cairo_paint(c);
    }
    return surface;
}

TEST(RectilinearBoxes, BoxedPathsPaintCairosOwnPixels) {
    std::mt19937 random(11);
    // Points on Cairo's grid, whole pixels, halves and any 1/256, past the
    // surface's sides too.
    std::uniform_int_distribution<int> coordinate(-3 * 256, (kBoxSide + 3) * 256);
    std::uniform_int_distribution<int> pick(0, 3), count(1, 6), pieces(1, 4);
    const auto at = [&] {
        const int v = coordinate(random);
        switch (pick(random)) {
            case 0: return static_cast<double>(v / 256);
            case 1: return static_cast<double>(v / 128) / 2;
            default: return static_cast<double>(v) / 256;
        }
    };
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        // Each piece walks across then down (or down then across) from point
        // to point, and back to its start the same way; some are left open.
        struct Piece {
            std::vector<std::pair<double, double>> points;
            bool acrossFirst = true;
            bool closed = true;
        };
        std::vector<Piece> shape(static_cast<size_t>(pieces(random)));
        for (Piece& piece : shape) {
            piece.acrossFirst = pick(random) < 2;
            piece.closed = pick(random) != 0;
            for (int k = count(random); k >= 0; --k) piece.points.emplace_back(at(), at());
        }
        const auto path = [&](cairo_t* cr) {
            cairo_new_path(cr);
            for (const Piece& piece : shape) {
                cairo_move_to(cr, piece.points[0].first, piece.points[0].second);
                for (size_t i = 1; i <= piece.points.size(); ++i) {
                    const auto& [x0, y0] = piece.points[i - 1];
                    const auto& [x1, y1] = piece.points[i % piece.points.size()];
                    if (piece.acrossFirst) {
                        cairo_line_to(cr, x1, y0);
                    } else {
                        cairo_line_to(cr, x0, y1);
                    }
                    // The last edge back to the start is left to the close
                    // (an open piece is closed by the fill all the same).
                    if (i < piece.points.size()) cairo_line_to(cr, x1, y1);
                }
                if (piece.closed) cairo_close_path(cr);
            }
        };
        // A shape of single boxes is left to Cairo as it is.
        TqzRectilinearFill fill;
        cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(probe);
        path(cr);
        cairo_path_t* given = cairo_copy_path(cr);
        ASSERT_TRUE(RectilinearFill(*given, false, kMaxPathBoxes, fill));
        cairo_path_destroy(given);
        cairo_destroy(cr);
        cairo_surface_destroy(probe);
        if (fill.BoxesAlready) continue;
        for (const bool clip : {false, true}) {
            for (const bool evenOdd : {false, true}) {
                const bool grouped = trial % 5 == 0;
                BoxSurface plain = PaintBoxed(path, false, clip, evenOdd, grouped);
                BoxSurface ours = PaintBoxed(path, true, clip, evenOdd, grouped);
                EXPECT_TRUE(SameBoxPixels(plain.get(), ours.get()))
                    << (clip ? "clip" : "fill") << (evenOdd ? ", even-odd" : "");
            }
        }
    }
}

// An upright H of Helvetica (in its em), `width` pixels wide and `height`
// tall, standing at (x, y); drawn backwards when `backwards`.
void AddH(cairo_t* cr, double x, double y, double width, double height, bool backwards) {
    static const double kX[] = {0.079, 0.079, 0.171, 0.171, 0.551, 0.551, 0.643, 0.643, 0.551, 0.551, 0.171, 0.171};
    static const double kY[] = {0, 0.718, 0.718, 0.408, 0.408, 0.718, 0.718, 0, 0, 0.328, 0.328, 0};
    for (int k = 0; k < 12; ++k) {
        const int i = backwards ? 11 - k : k;
        const double px = x + kX[i] * width, py = y - kY[i] * height;
        if (k == 0) {
            cairo_move_to(cr, px, py);
        } else {
            cairo_line_to(cr, px, py);
        }
    }
    cairo_close_path(cr);
}

TEST(RectilinearBoxes, ALineOfGlyphsBecomesBoxesInProportion) {
    for (const int glyphs : {1, 100, 10000}) {
        // A pixel wide, or squeezed to almost nothing as text at a
        // horizontal scaling of 0.001 % stands: hundreds of glyphs a pixel.
        for (const double width : {1.0, 0.004}) {
            SCOPED_TRACE(std::to_string(glyphs) + " glyphs " + std::to_string(width) + " wide");
            BoxSurface surface = BoxCanvas();
            Context cr(cairo_create(surface.get()), &cairo_destroy);
            for (int i = 0; i < glyphs; ++i) AddH(cr.get(), 2 + i * width, 38, width, 36, false);
            cairo_path_t* given = cairo_copy_path(cr.get());
            TqzRectilinearFill fill;
            ASSERT_TRUE(RectilinearFill(*given, false, kMaxPathBoxes, fill));
            cairo_path_destroy(given);
            ASSERT_TRUE(fill.Swept);
            // Three bands, the crossbar's one span a glyph, the others two;
            // fewer where Cairo's grid runs glyphs together.
            EXPECT_EQ(fill.Bands, 3);
            EXPECT_LE(fill.Boxes.size(), static_cast<size_t>(5 * glyphs));
            if (width == 1.0) {
                EXPECT_EQ(fill.Boxes.size(), static_cast<size_t>(5 * glyphs));
            }
        }
    }
    // Glyphs laid over each other in both directions, whose windings cancel
    // where they meet, and squeezed ones: the same pixels clipped or filled.
    const auto glyphRow = [](double width, double step) {
        return [=](cairo_t* cr) {
            cairo_new_path(cr);
            for (int i = 0; i < 300; ++i) AddH(cr, 1 + i * step, 38, width, 36, i % 2 == 1);
        };
    };
    for (const auto& [width, step] : {std::pair{30.0, 0.1}, std::pair{0.03, 0.0217}, std::pair{7.3, 1.9}}) {
        for (const bool clip : {false, true}) {
            BoxSurface plain = PaintBoxed(glyphRow(width, step), false, clip, false, false);
            BoxSurface ours = PaintBoxed(glyphRow(width, step), true, clip, false, false);
            EXPECT_TRUE(SameBoxPixels(plain.get(), ours.get())) << width << (clip ? " clip" : " fill");
        }
    }
}

// The bound is on the boxes a path fills and the edges its sweep walks,
// not on its bands times its spans.
TEST(RectilinearBoxes, APathIsRefusedForTheBoxesItFillsNotTheirCount) {
    const auto sweep = [](const std::function<void(cairo_t*)>& path, double maxBoxes) {
        BoxSurface surface = BoxCanvas();
        Context cr(cairo_create(surface.get()), &cairo_destroy);
        path(cr.get());
        std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)> given(cairo_copy_path(cr.get()),
                                                                          &cairo_path_destroy);
        TqzRectilinearFill fill;
        EXPECT_TRUE(RectilinearFill(*given, false, maxBoxes, fill));
        return fill;
    };
    // Bars of as many heights as there are bars, each a box.
    const auto histogram = [](int32_t bars) {
        return [bars](cairo_t* cr) {
            for (int32_t i = 0; i < bars; ++i) cairo_rectangle(cr, i * 2, 1, 1, 1 + i * 7919 % bars);
        };
    };
    const TqzRectilinearFill bars = sweep(histogram(2000), 10'000);
    EXPECT_GT(bars.Bands * bars.Spans, 1e6);
    EXPECT_TRUE(bars.Swept);
    EXPECT_EQ(bars.Boxes.size(), 2000u);
    // Stripes across stripes fill a box at every crossing.
    const auto lattice = [](cairo_t* cr) {
        for (int32_t i = 0; i < 100; ++i) {
            cairo_rectangle(cr, i * 3, 0, 1, 300);
            cairo_rectangle(cr, 0, i * 3, 300, 1);
        }
    };
    EXPECT_TRUE(sweep(lattice, 100'000).Swept);
    const TqzRectilinearFill crossed = sweep(lattice, 5'000);
    EXPECT_FALSE(crossed.Swept);
    EXPECT_TRUE(crossed.Boxes.empty());
    // One box, either way round, is one box of one band (the clip of every
    // form run), as the sweep measures it.
    for (const double width : {7.0, -7.0}) {
        const TqzRectilinearFill one = sweep([width](cairo_t* cr) { cairo_rectangle(cr, 10, 3, width, 5); }, 1);
        ASSERT_TRUE(one.Swept);
        ASSERT_EQ(one.Boxes.size(), 1u);
        const TqzGridBox& box = one.Boxes[0];
        EXPECT_EQ(std::vector<int64_t>({box.X0, box.Y0, box.X1, box.Y1}),
                  std::vector<int64_t>({(width > 0 ? 10 : 3) * 256, 3 * 256, (width > 0 ? 17 : 10) * 256, 8 * 256}));
        EXPECT_EQ(std::vector<double>({one.Bands, one.Spans, one.SweepSteps}), std::vector<double>({1, 1, 2}));
        EXPECT_TRUE(one.BoxesAlready);
    }
    // A sweep past its bound of work is not begun.
    const TqzRectilinearFill tall = sweep(histogram(9000), kMaxPathBoxes);
    EXPECT_GT(tall.SweepSteps, kMaxPathSweepSteps);
    EXPECT_FALSE(tall.Swept);
}

TEST(RectilinearBoxes, OtherPathsAreLeftAsTheyWere) {
    const struct {
        const char* name;
        std::function<void(cairo_t*)> path;
        double offset;
    } cases[] = {
        {"a curve",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 1, 1, 5, 5);
             cairo_move_to(cr, 10, 10);
             cairo_curve_to(cr, 20, 10, 20, 20, 10, 20);
         },
         0},
        {"a slanted edge",
         [](cairo_t* cr) {
             cairo_move_to(cr, 1, 1);
             cairo_line_to(cr, 9, 1);
             cairo_line_to(cr, 9, 9);
             cairo_line_to(cr, 2, 8);
             cairo_close_path(cr);
         },
         0},
        {"boxes alone",
         [](cairo_t* cr) {
             cairo_rectangle(cr, 1, 1, 5, 5);
             cairo_rectangle(cr, 3, 3, 5, 5);
             cairo_rectangle(cr, 8.5, 3, -2, 7);
         },
         0},
        {"points off Cairo's grid (a target at a fraction of a pixel)",
         [](cairo_t* cr) { AddH(cr, 2, 30, 20, 25, false); }, 0.3},
        {"nothing", [](cairo_t*) {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxSurface surface = BoxCanvas();
        cairo_surface_set_device_offset(surface.get(), c.offset, 0);
        Context cr(cairo_create(surface.get()), &cairo_destroy);
        c.path(cr.get());
        cairo_path_t* before = cairo_copy_path(cr.get());
        EXPECT_EQ(BoxRectilinearPath(cr.get(), false, kMaxPathBoxes), TqzBoxing::AsGiven);
        cairo_path_t* after = cairo_copy_path(cr.get());
        ASSERT_EQ(before->num_data, after->num_data);
        for (int i = 0; i < after->num_data; ++i) {
            EXPECT_EQ(std::memcmp(&before->data[i], &after->data[i], sizeof(cairo_path_data_t)), 0) << i;
        }
        cairo_path_destroy(before);
        cairo_path_destroy(after);
    }
    // A context whose matrix is not the identity keeps its path too.
    BoxSurface surface = BoxCanvas();
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    cairo_scale(cr.get(), 2, 2);
    AddH(cr.get(), 2, 15, 10, 12, false);
    EXPECT_EQ(BoxRectilinearPath(cr.get(), false, kMaxPathBoxes), TqzBoxing::AsGiven);
    // One that would fill too many boxes is left for its caller to refuse.
    cairo_identity_matrix(cr.get());
    EXPECT_EQ(BoxRectilinearPath(cr.get(), false, 2), TqzBoxing::TooMany);
}

}  // namespace
}  // namespace qz::content
