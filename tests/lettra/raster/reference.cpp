/*
 * Draws an outline plainly to give the tests the bitmap they compare, byte for byte, with the one
 * from raster::rasterize, and builds outlines for those tests. Contours are flattened into one
 * list of directed edges in pixels; then each bitmap row scans the whole list at four sample lines
 * and sums the spans of nonzero winding into coverage. Outlines made here own heap memory, which
 * the caller releases with parse::outline_destroy.
 */
#include "tests/lettra/raster/reference.h"

#include <algorithm>
#include <cmath>

namespace raster_test {

// Pushes here drop their flag ((void)): an outline cut short by a failed
// push shows as a mismatch in the comparison.

namespace {

struct E {
    float x0, y0, x1, y1;
};
struct P {
    float x, y;
};

struct Ctx {
    std::vector<E> edges;
    const raster::Hint_Map* map;
    float scale, yoff;
};

// Hints the scaled height first, then flips it, since font y points up and rows count down: with
// yoff 10, a hinted height of 10 lands at y 0.
P to_px(const Ctx& c, const parse::Outline_Point& p) {
    return P{float(p.x) * c.scale, c.yoff - raster::hint_apply(c.map, float(p.y) * c.scale)};
}

// Halves the curve until its control lies within half a pixel of the chord's midpoint. Each split
// quarters that distance, so 8 px goes to 2, then 0.5, and gives four edges.
void quad(Ctx& c, P p0, P q, P p1) {
    float mx = (p0.x + p1.x) / 2, my = (p0.y + p1.y) / 2;
    float dx = q.x - mx, dy = q.y - my;
    if (dx * dx + dy * dy <= 0.25f) {
        c.edges.push_back({p0.x, p0.y, p1.x, p1.y});
        return;
    }
    P a{(p0.x + q.x) / 2, (p0.y + q.y) / 2}, b{(q.x + p1.x) / 2, (q.y + p1.y) / 2};
    P m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    quad(c, p0, a, m);
    quad(c, m, b, p1);
}

// Sums in 64 bits because two int32 coordinates near two billion would overflow; halving truncates
// toward zero, so -3 and 0 give -1.
parse::Outline_Point mid(const parse::Outline_Point& a, const parse::Outline_Point& b) {
    return {int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2), 1};
}

void contour(Ctx& c, std::vector<parse::Outline_Point> pts) {
    size_t n = pts.size();
    if (n < 2) return;
    size_t s = n;
    for (size_t i = 0; i < n; i++)
        if (pts[i].on_curve) {
            s = i;
            break;
        }
    // With no on-curve point to start from, the implied midpoints are written out as on-curve
    // points, so the second call finds a start.
    if (s == n) {
        std::vector<parse::Outline_Point> all;
        for (size_t i = 0; i < n; i++) {
            all.push_back(pts[i]);
            all.push_back(mid(pts[i], pts[(i + 1) % n]));
        }
        contour(c, all);
        return;
    }
    P cur = to_px(c, pts[s]);
    bool pending = false;
    parse::Outline_Point ctl{};
    // Runs to n inclusive: the last step returns to the start, which closes the contour and uses
    // up a pending control.
    for (size_t step = 1; step <= n; step++) {
        const parse::Outline_Point& p = pts[(s + step) % n];
        if (p.on_curve) {
            P t = to_px(c, p);
            if (pending)
                quad(c, cur, to_px(c, ctl), t);
            else
                c.edges.push_back({cur.x, cur.y, t.x, t.y});
            cur = t;
            pending = false;
        } else if (!pending) {
            ctl = p;
            pending = true;
        } else {
            parse::Outline_Point m = mid(ctl, p);
            quad(c, cur, to_px(c, ctl), to_px(c, m));
            cur = to_px(c, m);
            ctl = p;
        }
    }
}

}  // namespace

Ref_Bitmap reference_rasterize(const parse::Outline& o, uint16_t upem, uint8_t phase, float size,
                               const raster::Hint_Map* map) {
    Ref_Bitmap r;
    // The tests compare result with int(Error), so the codes here must match that enum's values.
    if (upem == 0 || size <= 0) {
        r.result = 2;
        return r;
    }
    float scale = size / float(upem);
    float shift = float(phase & 3) * 0.25f;
    // Rounds outward to whole pixels: a box from 0 to 10 px at phase 2 covers 0.5 to 10.5 and
    // takes 11 columns.
    float x0 = std::floor(float(o.x_min) * scale + shift);
    float x1 = std::ceil(float(o.x_max) * scale + shift);
    float y0 = std::floor(-raster::hint_apply(map, float(o.y_max) * scale));
    float y1 = std::ceil(-raster::hint_apply(map, float(o.y_min) * scale));
    int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
    if (w <= 0 || h <= 0) return r;
    if (w > 4096 || h > 4096) {
        r.result = 1;
        return r;
    }
    Ctx c{{}, map, scale, -y0};
    size_t start = 0, n = o.points.len;
    for (size_t i = 0; i < o.contour_ends.len; i++) {
        size_t end = o.contour_ends.ptr[i];
        // With 8 points, ends 3, 1, 7 draw points 0 to 3, then 2 to 7.
        if (end < start || end >= n) {
            start = end + 1;
            continue;
        }
        contour(c, std::vector<parse::Outline_Point>(o.points.ptr + start, o.points.ptr + end + 1));
        start = end + 1;
    }
    // Shifting after flattening keeps the curve splits the same at every phase.
    if (shift - x0 != 0)
        for (E& e : c.edges) {
            e.x0 += shift - x0;
            e.x1 += shift - x0;
        }
    r.width = w;
    r.height = h;
    r.origin_x = int32_t(x0);
    r.origin_y = int32_t(y0);
    r.pixels.assign(size_t(w) * h, 0);
    std::vector<float> acc(w);
    struct X {
        float x;
        int w;
    };
    std::vector<X> xs;
    for (int32_t row = 0; row < h; row++) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int s = 0; s < 4; s++) {
            float y = float(row) + (float(s) + 0.5f) / 4;
            xs.clear();
            for (const E& e : c.edges) {
                // The half-open test counts a vertex shared by two edges once and drops horizontal
                // edges, which would divide by zero.
                if (std::min(e.y0, e.y1) <= y && y < std::max(e.y0, e.y1))
                    xs.push_back({e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0),
                                  e.y0 < e.y1 ? 1 : -1});
            }
            for (size_t i = 1; i < xs.size(); i++)
                for (size_t j = i; j > 0 && xs[j - 1].x > xs[j].x; j--) std::swap(xs[j], xs[j - 1]);
            int wind = 0;
            float prev = 0;
            for (const X& x : xs) {
                if (wind != 0 && prev < x.x) {
                    // Crossings here stay within a few pixels of the box, so
                    // the integer conversions are in range.
                    int32_t a = std::max(int32_t(prev), 0), b = std::min(int32_t(x.x), w - 1);
                    for (int32_t px = a; px <= b; px++) {
                        // A span from 2.5 to 4 gives pixel 2 a half, pixel 3 a whole and pixel 4
                        // nothing.
                        float cov = std::min(x.x, float(px + 1)) - std::max(prev, float(px));
                        if (cov > 0) acc[px] += cov * 0.25f;
                    }
                }
                wind += x.w;
                prev = x.x;
            }
        }
        // Half coverage gives 127.5, which rounds to 128.
        for (int32_t px = 0; px < w; px++)
            r.pixels[size_t(row) * w + px] =
                uint8_t(int32_t(std::min(std::max(acc[px] * 255, 0.0f), 255.0f) + 0.5f));
    }
    return r;
}

parse::Outline make_outline(const std::vector<std::vector<Pt>>& contours) {
    parse::Outline o = parse::outline_make(base::heap_allocator());
    bool first = true;
    for (const auto& c : contours) {
        for (const Pt& p : c) {
            (void)base::buf_push(o.points, o.alloc, parse::Outline_Point{p.x, p.y, uint8_t(p.on ? 1 : 0)});
            // The box takes in control points too, cast to 16 bits; for coordinates beyond that
            // range, call set_box afterwards.
            if (first) {
                o.x_min = o.x_max = int16_t(p.x);
                o.y_min = o.y_max = int16_t(p.y);
                first = false;
            }
            o.x_min = std::min<int16_t>(o.x_min, int16_t(p.x));
            o.x_max = std::max<int16_t>(o.x_max, int16_t(p.x));
            o.y_min = std::min<int16_t>(o.y_min, int16_t(p.y));
            o.y_max = std::max<int16_t>(o.y_max, int16_t(p.y));
        }
        (void)base::buf_push(o.contour_ends, o.alloc, uint16_t(o.points.len - 1));
    }
    return o;
}

void set_box(parse::Outline& o, int16_t x_min, int16_t y_min, int16_t x_max, int16_t y_max) {
    o.x_min = x_min;
    o.y_min = y_min;
    o.x_max = x_max;
    o.y_max = y_max;
}

}  // namespace raster_test
