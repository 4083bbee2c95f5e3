// What clips are measured to hold and what paints and saves pay for them:
// the boxes a clip along the axes is kept as (counted by the rule it
// fills by), the pieces and rows of any other, paints paying for every
// path in force and for the rows of the costliest near their own, and the
// bounds on boxes that crossing clips and saves would make.

#include "content/render/ClipCost.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <memory>

#include "content/render/RectilinearBoxes.h"

namespace qz::content {
namespace {

constexpr double kClipRows = 100;

TqzClipPieces MeasuredClip(const std::function<void(cairo_t*)>& path, bool evenOdd = false) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    path(cr);
    cairo_path_t* copy = cairo_copy_path(cr);
    TqzRectilinearFill fill;
    const bool alongAxes = RectilinearFill(*copy, evenOdd, kMaxPathBoxes, fill);
    const TqzClipPieces pieces = MeasureClip(*copy, alongAxes ? &fill : nullptr, 0, kClipRows);
    cairo_path_destroy(copy);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pieces;
}

void ClipSquare(cairo_t* cr, double x, double y, double side, bool backwards) {
    cairo_move_to(cr, x, y);
    if (backwards) {
        cairo_line_to(cr, x, y + side);
        cairo_line_to(cr, x + side, y + side);
        cairo_line_to(cr, x + side, y);
    } else {
        cairo_line_to(cr, x + side, y);
        cairo_line_to(cr, x + side, y + side);
        cairo_line_to(cr, x, y + side);
    }
    cairo_close_path(cr);
}

void ClipTriangle(cairo_t* cr) {
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, 50, 0);
    cairo_line_to(cr, 25, 80);
    cairo_close_path(cr);
}

// `count` stripes a pixel wide, upright or lying.
std::function<void(cairo_t*)> ClipStripes(int count, bool upright) {
    return [=](cairo_t* cr) {
        for (int i = 0; i < count; ++i) {
            if (upright) {
                cairo_rectangle(cr, 2 * i, 0, 1, kClipRows);
            } else {
                cairo_rectangle(cr, 0, 2 * i, 4000, 1);
            }
        }
    };
}

TEST(ClipCost, ClipsAreMeasuredAsCairoKeepsThem) {
    const struct {
        const char* name;
        std::function<void(cairo_t*)> path;
        bool evenOdd;
        bool alongAxes;
        double edges;
        double boxes;
    } cases[] = {
        {"a box", [](cairo_t* cr) { cairo_rectangle(cr, 1, 1, 10, 10); }, false, true, 4, 1},
        {"a ring, its hole drawn backwards", [](cairo_t* cr) {
             ClipSquare(cr, 0, 0, 30, false);
             ClipSquare(cr, 10, 10, 10, true);
         }, false, true, 8, 4},
        {"a square over a square, nonzero: one box", [](cairo_t* cr) {
             ClipSquare(cr, 0, 0, 30, false);
             ClipSquare(cr, 10, 10, 10, false);
         }, false, true, 8, 1},
        {"a square over a square, even-odd", [](cairo_t* cr) {
             ClipSquare(cr, 0, 0, 30, false);
             ClipSquare(cr, 10, 10, 10, false);
         }, true, true, 8, 4},
        {"an open L, closed by the fill", [](cairo_t* cr) {
             cairo_move_to(cr, 0, 0);
             cairo_line_to(cr, 5, 0);
             cairo_line_to(cr, 5, 20);
             cairo_line_to(cr, 20, 20);
             cairo_line_to(cr, 20, 25);
             cairo_line_to(cr, 0, 25);
         }, false, true, 6, 2},
        {"two hundred stripes", ClipStripes(200, true), false, true, 800, 200},
        {"a triangle", ClipTriangle, false, false, 3, 0},
        {"a curve, as one piece", [](cairo_t* cr) {
             cairo_move_to(cr, 0, 0);
             cairo_curve_to(cr, 40, 0, 40, 40, 0, 40);
         }, false, false, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TqzClipPieces pieces = MeasuredClip(c.path, c.evenOdd);
        EXPECT_EQ(pieces.AlongAxes, c.alongAxes);
        EXPECT_EQ(pieces.Edges, c.edges);
        EXPECT_EQ(pieces.Boxes, c.boxes);
        if (c.alongAxes) {
            EXPECT_GE(pieces.Bands * pieces.Spans, pieces.Boxes);
        }
    }
    // A curve's flattened pieces and its rows are paid where they lie.
    const TqzClipPieces curve = MeasuredClip([](cairo_t* cr) {
        cairo_move_to(cr, 0, 0);
        cairo_curve_to(cr, 400, 0, 400, 40, 0, 40);
    });
    ASSERT_TRUE(curve.Rows);
    EXPECT_GT(curve.Rows->FlattenedWithin(0, 40), 10);
    EXPECT_EQ(curve.Rows->FlattenedWithin(60, kClipRows), 0);
    EXPECT_GE(curve.Rows->CrossedWithin(0, 40), 40);
}

TEST(ClipCost, PaintsPayForTheClipsInForce) {
    const TqzClipPieces triangle = MeasuredClip(ClipTriangle);
    // Every path in force, each time: nested clips cost in proportion.
    for (const int nested : {1, 10, 1000}) {
        TqzClipCost clips;
        for (int i = 0; i < nested; ++i) clips.Add(triangle);
        EXPECT_EQ(clips.Paths(), nested);
        EXPECT_GE(clips.PaintWork(0, kClipRows), nested * (kClipPathWork + 3 * kClipEdgeWork));
        // The scan of the costliest path alone.
        EXPECT_LE(clips.PaintWork(0, kClipRows), nested * (kClipPathWork + 3 * kClipEdgeWork) +
                                                 2 * 90.0 * kClipEdgeRowWork / 1024);
    }
    // A paint far below a clip's pieces pays for their rows near it only.
    TqzClipCost one;
    one.Add(triangle);
    EXPECT_LT(one.PaintWork(95, 99), one.PaintWork(0, kClipRows) / 10);
    // Nothing for no clip, or a box.
    TqzClipCost none;
    EXPECT_EQ(none.PaintWork(0, kClipRows), 0);
    none.Add(MeasuredClip([](cairo_t* cr) { cairo_rectangle(cr, 1, 1, 10, 10); }));
    EXPECT_EQ(none.PaintWork(0, kClipRows), 0);
    EXPECT_EQ(none.SaveWork(), 0);
    // Boxes: by their number and the rows their sides cross.
    TqzClipCost stripes;
    stripes.Add(MeasuredClip(ClipStripes(200, true)));
    EXPECT_EQ(stripes.Boxes(), 200);
    EXPECT_GE(stripes.PaintWork(0, kClipRows), 200 * (kClipBoxWork + 2 * kClipRows * kClipBoxRowWork) / 1024.0);
    EXPECT_EQ(stripes.SaveWork(), 200.0 * kClipBoxCopyWork / 1024);
}

// `count` slanting slivers crossing every row, set upon one another (each
// a hundredth of a pixel on).
std::function<void(cairo_t*)> ClipSlivers(int count) {
    return [=](cairo_t* cr) {
        for (int i = 0; i < count; ++i) {
            const double x = 0.01 * i;
            cairo_move_to(cr, x, 0);
            cairo_line_to(cr, x + 0.005, 0);
            cairo_line_to(cr, x + 30.005, kClipRows);
            cairo_line_to(cr, x + 30, kClipRows);
            cairo_close_path(cr);
        }
    };
}

TEST(ClipCost, PiecesCrowdedOnOneRowCostByTheirSquare) {
    // Thousands of pieces crossing every row, set upon one another: a
    // paint pays for each row the square of its pieces (two a sliver).
    const TqzClipPieces few = MeasuredClip(ClipSlivers(1000));
    const TqzClipPieces many = MeasuredClip(ClipSlivers(4000));
    EXPECT_NEAR(many.Rows->CrowdWithin(0, kClipRows), 16 * few.Rows->CrowdWithin(0, kClipRows),
                1e-9 * many.Rows->CrowdWithin(0, kClipRows));
    TqzClipCost clips;
    clips.Add(many);
    EXPECT_GE(clips.PaintWork(0, kClipRows), kClipRows * 8000.0 * 8000.0 * kClipCrowdWork / 1048576);
    // Far fewer near a paint's own rows, far less.
    EXPECT_LT(clips.PaintWork(0, 2), clips.PaintWork(0, kClipRows) / 10);
    // Lines of small shapes, as text is, pay mostly by their rows.
    const TqzClipPieces lines = MeasuredClip([](cairo_t* cr) {
        for (int i = 0; i < 4096; ++i) {
            const double x = 3.0 * (i % 64), y = kClipRows / 64 * (i / 64);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 2, y);
            cairo_line_to(cr, x + 1, y + 1);
            cairo_close_path(cr);
        }
    });
    EXPECT_LT(lines.Rows->CrowdWithin(0, kClipRows) * kClipCrowdWork / 1048576,
              0.05 * lines.Rows->CrossedWithin(0, kClipRows) * kClipEdgeRowWork / 1024);
}

TEST(ClipCost, CrossingBoxesAndTheirCopiesAreBounded) {
    // Stripes crossing stripes make boxes by the product: past the bound,
    // without anything made.
    for (const int count : {100, 2000}) {
        SCOPED_TRACE(count);
        TqzClipCost clips;
        const TqzClipPieces upright = MeasuredClip(ClipStripes(count, true));
        clips.Add(upright);
        const TqzClipPieces lying = MeasuredClip(ClipStripes(count, false));
        EXPECT_GE(clips.BoxesWith(lying), static_cast<double>(count) * count);
        EXPECT_EQ(clips.BoxesWith(lying) > kMaxClipBoxes, count == 2000);
        // A box trims them, whatever their number.
        EXPECT_EQ(clips.BoxesWith(MeasuredClip([](cairo_t* cr) { cairo_rectangle(cr, 1, 1, 10, 10); })), count);
    }
    // The copies saves hold of them.
    TqzClipCost clips;
    clips.Add(MeasuredClip(ClipStripes(1000, true)));
    EXPECT_TRUE(clips.MaySave(0));
    EXPECT_TRUE(clips.MaySave(kMaxSavedClipBoxes - 1000));
    EXPECT_FALSE(clips.MaySave(kMaxSavedClipBoxes - 999));
    EXPECT_TRUE(TqzClipCost().MaySave(kMaxSavedClipBoxes * 2));
}

}  // namespace
}  // namespace qz::content
