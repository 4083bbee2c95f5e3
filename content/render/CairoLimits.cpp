/*
 * Splits a matrix's linear part into rotations and scalings so its singular values can be read and
 * raised. Also clips to boxes whose device corners are clamped, and tests whether Cairo can invert
 * a matrix.
 */
#include "content/render/CairoLimits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qz::content {

namespace {

// The linear part as a rotation by `after`, a scaling by `sx` and `sy` (sy
// negative for a mirroring matrix, |sx| >= |sy|) and a rotation by `before`.
struct Decomposition {
    double after = 0, sx = 0, sy = 0, before = 0;
};

// The linear part is a similarity part (e, h) plus a reflecting part (f, g). Their lengths q and r
// give the singular values q + r and |q - r|, and sy is negative exactly when r > q, that is when
// the determinant q² - r² is negative. The identity gives q 1 and r 0, so sx and sy are 1 and both
// angles 0.
Decomposition Decompose(const cairo_matrix_t& m) {
    const double e = (m.xx + m.yy) / 2, f = (m.xx - m.yy) / 2;
    const double g = (m.yx + m.xy) / 2, h = (m.yx - m.xy) / 2;
    const double q = std::hypot(e, h), r = std::hypot(f, g);
    const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
    return {(a2 + a1) / 2, q + r, q - r, (a2 - a1) / 2};
}

}  // namespace

void ClipToBox(cairo_t* cr, const cairo_matrix_t& toDevice, double x0, double y0, double x1, double y1) {
    const double xs[4] = {x0, x1, x1, x0};
    const double ys[4] = {y0, y0, y1, y1};
    cairo_new_path(cr);
    for (size_t i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_matrix_transform_point(&toDevice, &x, &y);
        cairo_line_to(cr, ClampPixel(x), ClampPixel(y));
    }
    cairo_close_path(cr);
    cairo_clip(cr);
}

bool IsUsableMatrix(const cairo_matrix_t& m) {
    for (const double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
        if (!std::isfinite(v)) return false;
    }
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && det != 0 && std::isfinite(1 / det);
}

void StretchRange(const cairo_matrix_t& m, double& most, double& least) {
    const Decomposition d = Decompose(m);
    most = std::fabs(d.sx);
    least = std::fabs(d.sy);
}

cairo_matrix_t Thickened(const cairo_matrix_t& m, double least) {
    Decomposition d = Decompose(m);
    // When sy falls short, sx is raised too if needed (sx >= |sy|). A zero sy comes out positive.
    if (std::fabs(d.sy) >= least) return m;
    d.sx = std::max(d.sx, least);
    // A flat matrix keeps its orientation: a mirroring one stays mirrored.
    d.sy = d.sy < 0 ? -least : least;
    // Rebuilt as R(after) · diag(sx, sy) · R(before), with x0 and y0 kept from the copy.
    const double ca = std::cos(d.after), sa = std::sin(d.after);
    const double cb = std::cos(d.before), sb = std::sin(d.before);
    cairo_matrix_t out = m;
    out.xx = ca * d.sx * cb - sa * d.sy * sb;
    out.xy = -ca * d.sx * sb - sa * d.sy * cb;
    out.yx = sa * d.sx * cb + ca * d.sy * sb;
    out.yy = -sa * d.sx * sb + ca * d.sy * cb;
    return out;
}

}  // namespace qz::content
