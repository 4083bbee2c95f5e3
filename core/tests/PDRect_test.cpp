/*
 * Tests TqzPDRect, a rectangle that reads and writes four numbers of a PDF array, and TqzPDMatrix,
 * which covers inverses, products, reading from and writing to arrays, and TransformedBox. Two
 * helpers build number arrays and check all six fields of a matrix.
 */
#include "core/PDRect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/PDArray.h"
#include "core/PDInteger.h"
#include "core/PDMatrix.h"
#include "core/PDReal.h"
#include "core/tests/ReadingSupport.h"

using namespace qz::core;
using qz::core::testing::Describe;

namespace {

// Builds an array of integers, or of reals when `reals` is set; in integer mode each value is cut
// to int32 by the cast.
std::unique_ptr<TqzPDArray> Numbers(std::initializer_list<double> values, bool reals = false) {
    auto array = std::make_unique<TqzPDArray>();
    for (double v : values) {
        if (reals) {
            array->Add(std::make_unique<TqzPDReal>(v));
        } else {
            array->Add(std::make_unique<TqzPDInteger>(static_cast<int32_t>(v)));
        }
    }
    return array;
}

// Compares the six fields in the order a, b, c, d, e, f, which map to FM11, FM12, FM21, FM22, FDx
// and FDy.
void ExpectMatrix(const TqzPDMatrix& m, double a, double b, double c, double d, double e,
                  double f) {
    EXPECT_DOUBLE_EQ(m.FM11, a);
    EXPECT_DOUBLE_EQ(m.FM12, b);
    EXPECT_DOUBLE_EQ(m.FM21, c);
    EXPECT_DOUBLE_EQ(m.FM22, d);
    EXPECT_DOUBLE_EQ(m.FDx, e);
    EXPECT_DOUBLE_EQ(m.FDy, f);
}

}  // namespace

TEST(PDRect, MirrorsItsArray) {
    // A rectangle with no array is invalid and reads -1 for its sides.
    EXPECT_FALSE(TqzPDRect().GetIsValid());
    EXPECT_EQ(TqzPDRect().GetLeft(), -1.0);

    auto box = Numbers({0, 0, 612, 792});
    TqzPDRect rect(box.get());
    // In [0 0 612 792] the second number is read as top and the fourth as bottom.
    EXPECT_EQ(rect.GetTop(), 0);
    EXPECT_EQ(rect.GetBottom(), 792);
    EXPECT_FALSE(rect.GetIsValid());
    // A setter writes through to the array; in an integer array 600.4 is stored rounded, as 600.
    rect.SetRight(600.4);
    EXPECT_TRUE(rect.GetIsValid());
    EXPECT_EQ(Describe(box->GetRefObj(2)), "int 600");
    rect.SetLeft(2.5);  // halves go to the even neighbour
    EXPECT_EQ(Describe(box->GetRefObj(0)), "int 2");
    // A value past int32 is clamped to 2147483647 rather than wrapped.
    rect.SetTop(1e300);
    EXPECT_EQ(Describe(box->GetRefObj(1)), "int 2147483647");

    auto reals = Numbers({0, 0, 612, 792}, true);
    TqzPDRect realRect(reals.get());
    realRect.SetRight(600.4);
    // A real array keeps the fraction.
    EXPECT_EQ(Describe(reals->GetRefObj(2)), "real 600.4");

    auto two = Numbers({5, 6});
    TqzPDRect shortRect(two.get());
    // A two-element array reads 0 for the missing right and bottom, and setting bottom does not
    // grow the array.
    EXPECT_EQ(shortRect.GetRight(), 0);
    EXPECT_EQ(shortRect.GetBottom(), 0);
    shortRect.SetBottom(9);
    EXPECT_EQ(two->GetLength(), 2);

    TqzPDRect clone = rect.Clone();
    // A clone has no array of its own, so changing it leaves `box` at 600.
    EXPECT_EQ(clone.GetArray(), nullptr);
    EXPECT_TRUE(clone.GetIsValid());
    clone.SetRight(1);
    EXPECT_EQ(Describe(box->GetRefObj(2)), "int 600");

    TqzPDRect target(box.get());
    // Assign writes all four values of the given rectangle into the target's array, so box[3]
    // becomes 4.
    target.Assign(TqzPDRect(1, 2, 3, 4));
    EXPECT_EQ(Describe(box->GetRefObj(3)), "int 4");
}

TEST(PDMatrix, InverseProductAndArrays) {
    // Inverting a scale of 2 with a move of (10, 20) gives 0.5 and a move of −10·0.5 = −5 and
    // −20·0.5 = −10.
    ExpectMatrix(TqzPDMatrix(2, 0, 0, 2, 10, 20).GetInverse(), 0.5, 0, 0, 0.5, -5, -10);
    // A singular matrix gives the identity from GetInverse, while Inverse in place leaves it as it
    // was.
    ExpectMatrix(TqzPDMatrix(0, 0, 0, 0, 1, 1).GetInverse(), 1, 0, 0, 1, 0, 0);
    TqzPDMatrix singular(0, 0, 0, 0, 1, 1);
    singular.Inverse();
    ExpectMatrix(singular, 0, 0, 0, 0, 1, 1);

    const TqzPDMatrix m(1, 2, 3, 4, 5, 6);
    ExpectMatrix(TqzPDMatrix().PreMultiply(m), 1, 2, 3, 4, 5, 6);
    // PreMultiply applies the argument first: the point (3, 4) from the move, scaled by 2 plus (1,
    // 1), gives 7 and 9.
    ExpectMatrix(TqzPDMatrix(2, 0, 0, 2, 1, 1).PreMultiply(TqzPDMatrix(1, 0, 0, 1, 3, 4)), 2, 0, 0,
                 2, 7, 9);

    auto five = Numbers({1, 2, 3, 4, 5});
    // A five-element array is not read, so the matrix stays the identity.
    EXPECT_TRUE(TqzPDMatrix(five.get()).IsIdentity());
    auto six = Numbers({1, 2, 3, 4, 5, 6});
    ExpectMatrix(TqzPDMatrix(six.get()), 1, 2, 3, 4, 5, 6);
    // GetArray writes reals, so 6 comes back as "real 6".
    auto array = m.GetArray();
    ASSERT_EQ(array->GetLength(), 6);
    EXPECT_EQ(Describe(array->GetRefObj(5)), "real 6");
}

// A box put through a matrix is the upright box of its four corners, however
// the matrix turns, mirrors or swaps the axes and whichever way the box is
// given; a coordinate that comes out not a number is left out.
TEST(PDMatrix, TransformedBoxHoldsTheCornersOfTheBox) {
    const double inf = HUGE_VAL;
    struct Case {
        const char* what;
        TqzPDMatrix matrix;
        std::array<double, 4> box, want;
    };
    const Case cases[] = {
        {"identity", TqzPDMatrix(), {1, 2, 3, 5}, {1, 2, 3, 5}},
        {"given the other way round", TqzPDMatrix(), {3, 5, 1, 2}, {1, 2, 3, 5}},
        {"scaled and moved", TqzPDMatrix(2, 0, 0, 3, 10, 20), {1, 2, 3, 5}, {12, 26, 16, 35}},
        {"mirrored", TqzPDMatrix(-1, 0, 0, -2, 0, 0), {1, 2, 3, 5}, {-3, -10, -1, -4}},
        {"axes swapped", TqzPDMatrix(0, 1, 1, 0, 0, 0), {1, 2, 3, 5}, {2, 1, 5, 3}},
        {"turned", TqzPDMatrix(1, 1, -1, 1, 0, 0), {0, 0, 2, 2}, {-2, 0, 2, 4}},
        {"a coordinate of no number", TqzPDMatrix(1, 0, inf, 1, 0, 0), {1, 0, 3, 5}, {inf, 0, inf, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<double, 4> got = TransformedBox(c.matrix, c.box);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << i;
    }
    // A NaN in FM11 makes every x NaN, since NaN·0 is still NaN, so no x is kept and left ends up
    // past right, an empty box.
    const std::array<double, 4> none = TransformedBox(TqzPDMatrix(NAN, 0, 0, 1, 0, 0), {0, 0, 1, 1});
    EXPECT_GT(none[0], none[2]);
}
