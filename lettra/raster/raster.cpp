// The scanline rasteriser. Sections:
//   [bitmap and edge list]  storage
//   [flattening]            outline points to line edges
//   [crossings]             edges to the crossings of each sample line
//   [filling]               crossings to coverage
//   [rasterize]             the box and the steps in order
//
// The filler visits each edge once: an edge drops its crossings straight into
// the buckets of the sample lines it spans (a counting sort by line that
// keeps edge order within a line), so the work is proportional to edges plus
// crossings instead of edges times lines. Within a line the crossings then go
// through the same sort (up to the order of crossings of equal x, which
// changes nothing) and the same left-to-right walk as a filler that tests
// every edge against every line, so the coverage is the same to the bit.
#include "lettra/raster/raster.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/arena.h"
#include "lettra/raster/limits.h"

namespace raster {

// [bitmap and edge list] ------------------------------------------------

bool bitmap_make(Bitmap& out, int32_t width, int32_t height, Allocator a) {
    out = Bitmap{};
    if (width <= 0 || height <= 0) return false;
    base::Span<uint8_t> px = base::mem_array<uint8_t>(a, size_t(width) * size_t(height));
    if (px.empty()) return false;
    out.width = width;
    out.height = height;
    out.pixels = px;
    out.alloc = a;
    return true;
}

void bitmap_destroy(Bitmap& b) {
    base::mem_free_array(b.alloc, b.pixels);
    b = Bitmap{};
}

Edge_List edge_list_make(Allocator a, size_t capacity) {
    Edge_List l;
    l.alloc = a;
    // A failed reservation only means the list grows on first use.
    (void)base::buf_reserve(l.edges, a, capacity);
    return l;
}

void edge_list_destroy(Edge_List& l) {
    base::buf_free(l.edges, l.alloc);
    l.edges = {};
}

namespace {

// Float to integer for values already clamped to a small range.
inline int32_t trunc_i(float v) { return int32_t(v); }

// A float that may be anything (huge, infinite) to int32, saturating.
inline int32_t saturate_i32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN, handled by callers
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

Allocator scratch() { return base::arena_allocator(&base::g_scratch); }

}  // namespace

// [flattening] ----------------------------------------------------------

namespace {

// The sample-line band of a height: the index of the first sample line at
// or below it (line k lies at (k + 0.5) / 4), clamped to [0, lines]. Not a
// number gives 0. In float the bound is exact where it decides anything:
// 4y is exact, and so is 4y - 0.5 for 0 < 4y < 2^23 (0.5 is a multiple of
// the ulp of 4y there); at or below 0 the result stays at or below 0, and
// from 2^23 on it stays above any line count.
inline int32_t band(float y, int32_t lines) {
    float v = 4.0f * y - 0.5f;
    if (!(v > 0)) return 0;  // also NaN
    if (v > float(lines)) return lines;
    int32_t t = int32_t(v);  // ceil by hand: the call is slow without SSE4.1
    return float(t) < v ? t + 1 : t;
}

// The heights y of band b: lo < y <= hi, between the sample lines b - 1 and
// b (line k at (2k + 1) / 8, exact in float); the first and last bands are
// open below and above. NaN lies in no range and always gets its band (0)
// computed.
inline void band_heights(int32_t b, int32_t lines, float& lo, float& hi) {
    lo = b > 0 ? float(2 * b - 1) / 8 : -INFINITY;
    hi = b < lines ? float(2 * b + 1) / 8 : INFINITY;
}

// An edge whose ends lie in one band crosses no sample line: it can change
// no coverage, so it is not stored. Flattened CFF curves are mostly such
// slivers. Every piece still counts against the work bound.
// Inlined into the contour walk: flattened CFF contours are hundreds of
// line pieces each, and the call would cost as much as the work.
// ba: the band of a, known to the caller.
[[gnu::always_inline]] inline void add_edge_from(Flatten_Context& c, Px a, int32_t ba, Px b) {
    if (c.err != Error::None) return;
    if (++c.pieces > RASTER_MAX_PIECES) {
        c.err = Error::Malformed;
        return;
    }
    int32_t bb = c.last_band;
    if (!(b.y > c.band_lo && b.y <= c.band_hi)) {
        // Mostly the band next to the last one, whose lines lie a quarter
        // pixel further (exact in float) unless it is the first or the last.
        if (b.y > c.band_hi && b.y <= c.band_hi + 0.25f && bb + 1 < c.lines) {
            bb++;
            c.band_lo = c.band_hi;
            c.band_hi += 0.25f;
        } else if (b.y <= c.band_lo && b.y > c.band_lo - 0.25f && bb - 1 > 0) {
            bb--;
            c.band_hi = c.band_lo;
            c.band_lo -= 0.25f;
        } else {
            bb = band(b.y, c.lines);
            band_heights(bb, c.lines, c.band_lo, c.band_hi);
        }
    }
    c.last_y = b.y;
    c.last_band = bb;
    if (ba == bb) return;
    if (c.edges->edges.len >= RASTER_MAX_EDGES) {
        c.err = Error::Malformed;
        return;
    }
    if (!base::buf_push(c.edges->edges, c.edges->alloc,
                        Edge{a.x, a.y, b.x, b.y, ba < bb ? ba : bb, ba < bb ? bb : ba}))
        c.err = Error::Out_Of_Memory;
}

// The start of an edge is mostly the end of the last one, and its end mostly
// lies in the same band: two comparisons with the band's lines decide that
// exactly, and only a new band is computed.
[[gnu::always_inline]] inline void add_edge(Flatten_Context& c, Px a, Px b) {
    add_edge_from(c, a, a.y == c.last_y ? c.last_band : band(a.y, c.lines), b);
}

// A piece whose three points lie at least a pixel beyond one side of the box
// changes no covered pixel however finely it is split: above or below, it
// meets no sample line inside; left or right, its crossings only carry
// winding across and every one of them is interchangeable with its chord's.
// The margin of one pixel absorbs the rounding of the chord's crossings.
bool outside_box(const Flatten_Context& c, Px a, Px b, Px d) {
    if (a.y <= -1 && b.y <= -1 && d.y <= -1) return true;
    if (a.y >= c.height + 1 && b.y >= c.height + 1 && d.y >= c.height + 1) return true;
    // x here is still before the horizontal shift: compare in the same terms
    // as the shifted coordinates the filler will see.
    float lo = -1 - c.x_shift, hi = c.width + 1 - c.x_shift;
    if (a.x <= lo && b.x <= lo && d.x <= lo) return true;
    if (a.x >= hi && b.x >= hi && d.x >= hi) return true;
    return false;
}

void quadratic_at(Flatten_Context& c, Px p0, Px ctl, Px p1, int depth) {
    for (;;) {
        if (c.err != Error::None) return;
        float mx = (p0.x + p1.x) / 2, my = (p0.y + p1.y) / 2;
        float dx = ctl.x - mx, dy = ctl.y - my;
        // NaN distances (which finite points cannot give) also end here.
        if (!(dx * dx + dy * dy > 0.25f) || depth >= RASTER_MAX_CURVE_DEPTH ||
            outside_box(c, p0, ctl, p1)) {
            add_edge(c, p0, p1);
            return;
        }
        Px a{(p0.x + ctl.x) / 2, (p0.y + ctl.y) / 2};
        Px b{(ctl.x + p1.x) / 2, (ctl.y + p1.y) / 2};
        Px m{(a.x + b.x) / 2, (a.y + b.y) / 2};
        quadratic_at(c, p0, a, m, depth + 1);
        // The second half continues here instead of recursing.
        p0 = m;
        ctl = b;
        depth++;
    }
}

// Midpoint in integer font units, truncated toward zero.
parse::Outline_Point midpoint(const parse::Outline_Point& a, const parse::Outline_Point& b) {
    parse::Outline_Point m;
    m.x = int32_t((int64_t(a.x) + int64_t(b.x)) / 2);
    m.y = int32_t((int64_t(a.y) + int64_t(b.y)) / 2);
    m.on_curve = 1;
    return m;
}

// H(v) with the same arithmetic as hint_apply, but its zone search started
// at the last point's zone: consecutive outline points mostly share one.
// hint_apply takes the first zone i with v <= from[i]. With peak[i] the
// largest of from[0..i], that is the one k with peak[k - 1] < v <= peak[k]
// (k = 0 below peak[0], HINT_ZONES above peak[7]); peak never decreases, so
// the cursor only steps, whatever order the zone heights come in. Zones that
// can never be first keep peak equal to the one before and are stepped over.
[[gnu::always_inline]] inline float map_y(Flatten_Context& c, float v) {
    if (!c.map || !c.map->valid) return v;
    const float* from = c.map->from;
    const float* to = c.map->to;
    int32_t k = c.zone;
    while (k > 0 && !(v > c.peak[k - 1])) k--;
    while (k < HINT_ZONES && !(v <= c.peak[k])) k++;
    c.zone = k;
    if (k == 0) return to[0] + (v - from[0]);
    if (k == HINT_ZONES) return to[HINT_ZONES - 1] + (v - from[HINT_ZONES - 1]);
    // from[k] > from[k - 1] here: the first match never repeats a height.
    return to[k - 1] + (to[k] - to[k - 1]) * (v - from[k - 1]) / (from[k] - from[k - 1]);
}

[[gnu::always_inline]] inline Px point_px(Flatten_Context& c, const parse::Outline_Point& p) {
    return Px{float(p.x) * c.x_scale, c.y_offset - map_y(c, float(p.y) * c.y_scale)};
}

}  // namespace

Px to_px(const Flatten_Context& c, const parse::Outline_Point& p) {
    return Px{float(p.x) * c.x_scale, c.y_offset - hint_apply(c.map, float(p.y) * c.y_scale)};
}

void emit_quadratic(Flatten_Context& c, Px start, Px control, Px end) {
    quadratic_at(c, start, control, end, 0);
}

void flatten_contour(Flatten_Context& c, base::Span<const parse::Outline_Point> pts) {
    const size_t n = pts.len;
    if (n < 2 || c.err != Error::None) return;

    size_t s = n;
    for (size_t i = 0; i < n; i++) {
        if (pts[i].on_curve) {
            s = i;
            break;
        }
    }
    if (s == n) {
        // Only control points: their implied on-curve midpoints become real
        // points, and the doubled list always has an on-curve point.
        base::Span<parse::Outline_Point> all = base::mem_array<parse::Outline_Point>(scratch(), 2 * n);
        if (all.empty()) {
            c.err = Error::Out_Of_Memory;
            return;
        }
        for (size_t i = 0; i < n; i++) {
            all[2 * i] = pts[i];
            all[2 * i + 1] = midpoint(pts[i], pts[(i + 1) % n]);
        }
        flatten_contour(c, base::Span<const parse::Outline_Point>(all.ptr, all.len));
        return;
    }

    Px cur = point_px(c, pts[s]);
    bool pending = false;
    parse::Outline_Point ctl{};
    size_t i = s;
    for (size_t step = 1; step <= n; step++) {
        if (++i == n) i = 0;
        const parse::Outline_Point& p = pts[i];
        if (p.on_curve) {
            Px to = point_px(c, p);
            if (pending)
                emit_quadratic(c, cur, point_px(c, ctl), to);
            else
                add_edge(c, cur, to);
            cur = to;
            pending = false;
        } else if (!pending) {
            ctl = p;
            pending = true;
        } else {
            Px m = point_px(c, midpoint(ctl, p));
            emit_quadratic(c, cur, point_px(c, ctl), m);
            cur = m;
            ctl = p;
        }
        if (c.err != Error::None) return;
    }
}

// [crossings] -----------------------------------------------------------

namespace {

struct Line_Crossings {
    base::Span<uint32_t> start;  // lines + 1 offsets into list
    base::Span<Crossing> list;
    size_t longest = 0;          // most crossings on one line
};

Error collect_crossings(base::Span<const Edge> edges, int32_t lines, float width,
                        Line_Crossings& out) {
    out.start = base::mem_array<uint32_t>(scratch(), size_t(lines) + 1);
    if (out.start.empty()) return Error::Out_Of_Memory;

    // Pass 1: how many crossings each line gets, as a difference array.
    // Line k lies at y = (k + 0.5) / 4 and is crossed when min(y0, y1) <= y
    // < max(y0, y1): the lines between the bands of the two ends, which
    // differ in every stored edge.
    base::Span<int32_t> diff = base::mem_array<int32_t>(scratch(), size_t(lines) + 1);
    if (diff.empty()) return Error::Out_Of_Memory;
    size_t total = 0;
    for (size_t i = 0; i < edges.len; i++) {
        const Edge& e = edges[i];
        diff[e.line_lo] += 1;
        diff[e.line_hi] -= 1;
        total += size_t(e.line_hi - e.line_lo);
        if (total > RASTER_MAX_CROSSINGS) return Error::Malformed;
    }
    int64_t run = 0;
    uint32_t at = 0;
    for (int32_t k = 0; k < lines; k++) {
        out.start[k] = at;
        run += diff[k];
        at += uint32_t(run);
        if (size_t(run) > out.longest) out.longest = size_t(run);
    }
    out.start[lines] = at;
    if (total == 0) return Error::None;

    out.list = base::mem_array<Crossing>(scratch(), total);
    if (out.list.empty()) return Error::Out_Of_Memory;
    // Pass 2: fill each line's bucket in edge order. diff is reused as the
    // fill position relative to the line's start.
    memset(diff.ptr, 0, diff.len * sizeof(int32_t));
    const float x_hi = width + 1;
    for (size_t i = 0; i < edges.len; i++) {
        const Edge& e = edges[i];
        const int8_t w = e.y0 < e.y1 ? 1 : -1;
        // The same operations on the same operands as x0 + (x1 - x0) ×
        // (y - y0) / (y1 - y0) written out per line.
        const float dx = e.x1 - e.x0, dy = e.y1 - e.y0;
        for (int32_t k = e.line_lo; k < e.line_hi; k++) {
            float y = float(k >> 2) + (float(k & 3) + 0.5f) / 4;
            float x = e.x0 + dx * (y - e.y0) / dy;
            // Beyond a pixel past either side a crossing only carries its
            // winding, so clamping there changes no coverage; it keeps the
            // integer conversions below in range (and turns NaN into -1).
            x = x > -1.0f ? x : -1.0f;  // NaN fails the test and becomes -1
            x = x < x_hi ? x : x_hi;
            out.list[size_t(out.start[k]) + size_t(diff[k]++)] = Crossing{x, w};
        }
    }
    return Error::None;
}

// Stable sort by x: two crossings swap only when the first lies strictly
// right of the second.
void insertion_sort(Crossing* a, size_t n) {
    for (size_t i = 1; i < n; i++) {
        Crossing t = a[i];
        size_t j = i;
        while (j > 0 && a[j - 1].x > t.x) {
            a[j] = a[j - 1];
            j--;
        }
        a[j] = t;
    }
}

// Four crossings by x without branches (which way each test goes is as good
// as random). Crossings of equal x may come out in another order than
// insertion_sort's: the walk over the line adds no span between them, and
// the winding after them is their sum either way, so the coverage is the
// same.
static_assert(sizeof(Crossing) == sizeof(uint64_t));

inline void order2(Crossing& a, Crossing& b) {
    uint64_t u, v;
    memcpy(&u, &a, sizeof u);
    memcpy(&v, &b, sizeof v);
    const bool swap = b.x < a.x;
    const uint64_t lo = swap ? v : u, hi = swap ? u : v;
    memcpy(&a, &lo, sizeof lo);
    memcpy(&b, &hi, sizeof hi);
}

inline void sort4(Crossing* c) {
    order2(c[0], c[1]);
    order2(c[2], c[3]);
    order2(c[0], c[2]);
    order2(c[1], c[3]);
    order2(c[1], c[2]);
}

// The same order as insertion_sort for long lines (x is never NaN here).
void merge_sort(Crossing* a, size_t n, Crossing* tmp) {
    for (size_t run = 1; run < n; run *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * run) {
            size_t mid = lo + run < n ? lo + run : n;
            size_t hi = lo + 2 * run < n ? lo + 2 * run : n;
            size_t i = lo, j = mid, o = lo;
            while (i < mid && j < hi) tmp[o++] = (a[j].x < a[i].x) ? a[j++] : a[i++];
            while (i < mid) tmp[o++] = a[i++];
            while (j < hi) tmp[o++] = a[j++];
        }
        memcpy(a, tmp, n * sizeof(Crossing));
    }
}

// [filling] -------------------------------------------------------------

// Adds the inside span [a, b) of one sample line to the row. Only the end
// pixels can be partly inside; a pixel strictly between them is covered over
// its whole width, so it receives exactly 1 × 0.25, the same value the
// overlap formula gives it.
inline void add_span(float* acc, int32_t width, float a, float b) {
    int32_t first = trunc_i(a);
    if (first < 0) first = 0;
    int32_t last = trunc_i(b);
    if (last > width - 1) last = width - 1;
    if (last < first) return;
    // Both end pixels' overlaps, without branches (their widths are as good
    // as random): one that is not positive, or the second end when it is
    // the first, adds 0, which leaves the accumulator (never -0) as it is.
    const float f = float(first), l = float(last);
    float c0 = (b < f + 1 ? b : f + 1) - (a > f ? a : f);
    float c1 = (b < l + 1 ? b : l + 1) - (a > l ? a : l);
    c0 = c0 > 0 ? c0 : 0.0f;
    c1 = c1 > 0 && last != first ? c1 : 0.0f;
    acc[first] += c0 * 0.25f;
    for (int32_t px = first + 1; px < last; px++) acc[px] += 0.25f;
    acc[last] += c1 * 0.25f;
}

// Coverage to bytes: trunc(min(max(v × 255, 0), 255) + 0.5), four at a time
// where SSE2 is there (the truncating conversion is the same rounding).
// The row's accumulators are left at 0 for the next row.
inline void row_to_bytes(float* acc, uint8_t* row, int32_t w) {
    int32_t px = 0;
#if defined(__SSE2__)
    const __m128 k255 = _mm_set1_ps(255.0f), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    for (; px + 8 <= w; px += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(acc + px), k255), zero), k255);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(acc + px + 4), k255), zero), k255);
        _mm_storeu_ps(acc + px, zero);
        _mm_storeu_ps(acc + px + 4, zero);
        __m128i ia = _mm_cvttps_epi32(_mm_add_ps(a, half)), ib = _mm_cvttps_epi32(_mm_add_ps(b, half));
        __m128i w16 = _mm_packs_epi32(ia, ib);  // 0..255 stays exact through both packs
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + px), _mm_packus_epi16(w16, w16));
    }
    if (px + 4 <= w) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(acc + px), k255), zero), k255);
        _mm_storeu_ps(acc + px, zero);
        __m128i ia = _mm_cvttps_epi32(_mm_add_ps(a, half));
        __m128i w16 = _mm_packs_epi32(ia, ia);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(w16, w16));
        memcpy(row + px, &four, 4);
        px += 4;
    }
#endif
    for (; px < w; px++) {
        float v = acc[px] * 255;
        acc[px] = 0;
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        row[px] = uint8_t(trunc_i(v + 0.5f));
    }
}

Error fill(const Line_Crossings& lc, Bitmap& bm) {
    const int32_t w = bm.width;
    base::Span<float> acc = base::mem_array<float>(scratch(), size_t(w));
    if (acc.empty()) return Error::Out_Of_Memory;
    Crossing* tmp = nullptr;
    if (lc.longest > RASTER_INSERTION_SORT_MAX) {
        base::Span<Crossing> t = base::mem_array<Crossing>(scratch(), lc.longest);
        if (t.empty()) return Error::Out_Of_Memory;
        tmp = t.ptr;
    }
    // acc starts at 0, and each row's conversion leaves it so.
    for (int32_t r = 0; r < bm.height; r++) {
        for (int32_t s = 0; s < 4; s++) {
            int32_t k = 4 * r + s;
            size_t lo = lc.start[k], hi = lc.start[k + 1];
            if (hi == lo) continue;
            Crossing* cr = lc.list.slice(lo, hi).ptr;
            size_t n = hi - lo;
            if (n == 2) {
                // The most common line: the span between its two crossings
                // (the first of them always starts one), in order.
                const float a = cr[0].x, b = cr[1].x;
                if (a < b)
                    add_span(acc.ptr, w, a, b);
                else if (b < a)
                    add_span(acc.ptr, w, b, a);
                continue;
            }
            if (n == 4)
                sort4(cr);
            else if (n <= RASTER_INSERTION_SORT_MAX)
                insertion_sort(cr, n);
            else
                merge_sort(cr, n, tmp);
            int32_t winding = 0;
            float prev = 0;
            for (size_t i = 0; i < n; i++) {
                float x = cr[i].x;
                if (winding != 0 && prev < x) add_span(acc.ptr, w, prev, x);
                winding += cr[i].winding;
                prev = x;
            }
        }
        row_to_bytes(acc.ptr, bm.pixels.slice(size_t(r) * size_t(w), size_t(r + 1) * size_t(w)).ptr, w);
    }
    return Error::None;
}

}  // namespace

// [charstring paths] ----------------------------------------------------

namespace {

using parse::Cs_Path;
using parse::Cs_Piece;
using parse::Cs_Point;
using parse::Cs_Segment;
using parse::Cs_Segment_Kind;

// A cubic flattens into its pieces' end points in font units, truncated. The
// points of any piece's descendants lie within the piece's four points, axis
// by axis: every halving takes midpoints of two floats, which rounding keeps
// between them. The walks below visit the same pieces flatten_cubic does,
// but skip a piece whose points can change nothing: they reach the same
// box and the same edges without making the points.

struct Hull {
    int32_t x_lo, x_hi, y_lo, y_hi;  // the truncated coordinates' range
};

inline float min4(float a, float b, float c, float d) {
    float ab = a < b ? a : b, cd = c < d ? c : d;
    return ab < cd ? ab : cd;
}
inline float max4(float a, float b, float c, float d) {
    float ab = a > b ? a : b, cd = c > d ? c : d;
    return ab > cd ? ab : cd;
}

inline Hull hull_of(const Cs_Piece& p) {
    return Hull{parse::cs_to_i32(min4(p.p0.x, p.c1.x, p.c2.x, p.p3.x)),
                parse::cs_to_i32(max4(p.p0.x, p.c1.x, p.c2.x, p.p3.x)),
                parse::cs_to_i32(min4(p.p0.y, p.c1.y, p.c2.y, p.p3.y)),
                parse::cs_to_i32(max4(p.p0.y, p.c1.y, p.c2.y, p.p3.y))};
}

struct Box {
    int32_t x_min = INT32_MAX, y_min = INT32_MAX, x_max = INT32_MIN, y_max = INT32_MIN;
    void add(int32_t x, int32_t y) {
        x_min = x < x_min ? x : x_min;
        x_max = x > x_max ? x : x_max;
        y_min = y < y_min ? y : y_min;
        y_max = y > y_max ? y : y_max;
    }
};

// Points a cubic flattens into, at most. Write a piece's control-polygon
// legs as D0, D0 + E1, D0 + E1 + E2; its control points then lie
// (D0 + 2 E1 + E2) / 2 and (D0 - E2) / 2 from the chord's midpoint. A piece
// k halvings down has D0 at most M / 2^k long (M: the whole's longest leg;
// the derivative's control points of a piece lie within the whole's) and
// E1, E2 at most E / 4^k (E: the whole's longest second difference, by the
// same argument one derivative further), so both lie within
// M / 2^(k+1) + 1.5 E / 4^k. Once that is a quarter unit, and rounding in
// coordinates below 2^14 adds under a fifth of a unit in 17 halvings, every
// piece at that depth passes the flatness test.
uint32_t cubic_point_bound(const Cs_Segment& s) {
    const float lim = 16384.0f;
    const Cs_Point pts[4] = {s.p0, s.c1, s.c2, s.p3};
    for (const Cs_Point& p : pts)
        if (!(p.x > -lim && p.x < lim && p.y > -lim && p.y < lim)) return 1u << parse::CHARSTRING_MAX_FLATTEN_DEPTH;
    // The longest of each kind as the root of the largest square (the
    // root is monotonic).
    double lx[3], ly[3];
    double m = 0;
    for (int i = 0; i < 3; i++) {
        lx[i] = double(pts[i + 1].x) - double(pts[i].x);
        ly[i] = double(pts[i + 1].y) - double(pts[i].y);
        double l = lx[i] * lx[i] + ly[i] * ly[i];
        m = l > m ? l : m;
    }
    m = std::sqrt(m);
    double e = 0;
    for (int i = 0; i < 2; i++) {
        double ex = lx[i + 1] - lx[i], ey = ly[i + 1] - ly[i];
        double l = ex * ex + ey * ey;
        e = l > e ? l : e;
    }
    e = std::sqrt(e);
    // A hair of slack for the rounding of these doubles.
    m *= 1.000001;
    e *= 1.000001;
    // Dividing by a power of two is multiplying by its exact inverse.
    const double e15 = 1.5 * e;
    double inv_2k = 1;  // 2^-k
    for (int k = 0; k < parse::CHARSTRING_MAX_FLATTEN_DEPTH; k++) {
        if (m * (inv_2k * 0.5) + e15 * (inv_2k * inv_2k) <= 0.25) return 1u << k;
        inv_2k *= 0.5;
    }
    return 1u << parse::CHARSTRING_MAX_FLATTEN_DEPTH;
}

// The box of the flattened points: the segments' end points, then the
// pieces that could reach past it.
Box path_box(const Cs_Path& path) {
    Box b;
    for (const Cs_Segment& s : path.segments.span())
        if (s.kind != Cs_Segment_Kind::Close) b.add(parse::cs_to_i32(s.p3.x), parse::cs_to_i32(s.p3.y));
    Cs_Piece pending[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    for (const Cs_Segment& s : path.segments.span()) {
        if (s.kind != Cs_Segment_Kind::Cubic) continue;
        int n = 0;
        Cs_Piece cur{s.p0, s.c1, s.c2, s.p3, 0};
        for (;;) {
            Hull h = hull_of(cur);
            bool inside = h.x_lo >= b.x_min && h.x_hi <= b.x_max && h.y_lo >= b.y_min && h.y_hi <= b.y_max;
            if (inside || parse::cs_piece_flat(cur)) {
                if (!inside) b.add(parse::cs_to_i32(cur.p3.x), parse::cs_to_i32(cur.p3.y));
                if (n == 0) break;
                cur = pending[--n];
                continue;
            }
            {
                const Cs_Piece whole = cur;
                parse::cs_piece_halve(whole, cur, pending[n++]);
            }
        }
    }
    return b;
}

// What the walk has learnt of one sample-line band: heights (font units)
// known to map into it within one zone of the map, and whether those ends
// are the band's own. A fact about the map, not the walk: contours cross
// the same bands again and again, and each visit starts from what the last
// one found. zone_1 is the zone + 1; 0 when nothing is known.
struct Band_Known {
    int32_t lo, hi;
    int32_t zone_1;
    bool lo_exact, hi_exact;
};

// The contour walk of flatten_contour over points it is handed one by one,
// told also of runs of points that share the last point's sample-line band
// (no edge among them or to them can be kept).
struct Path_Walk {
    Flatten_Context* c;
    bool started = false;   // the contour has its first point
    bool several = false;   // it has more than one
    Px first{}, cur{};      // its first and its last point, pixels
    // When set, cur is out of date: the last point is (cur_x, cur_y), in
    // font units, mapped only when an edge needs it.
    bool cur_stale = false;
    int32_t cur_x = 0, cur_y = 0;
    int32_t cur_band = 0;   // the band of cur
    // Heights (font units) known to map into cur_band, all in one zone.
    int32_t known_lo = 1, known_hi = 0;
    int32_t known_zone = -1;
    // No height past known_lo (below) or known_hi (above) in the zone maps
    // into the band: a piece reaching past such an end is not in it.
    bool lo_exact = false, hi_exact = false;
    // The known range as bounds on untruncated heights: a height h with
    // skip_lo <= h <= skip_hi truncates into it (none while it is empty).
    float skip_lo = INFINITY, skip_hi = -INFINITY;
    const struct Unmap* unmap = nullptr;  // the map's inverse, for widen_known
    base::Span<Band_Known> known;         // per band, lines + 1 of them
};

inline Px outline_px(Flatten_Context& c, int32_t x, int32_t y) {
    return point_px(c, parse::Outline_Point{x, y, 1});
}

// Whether height y (font units) maps into the walk's band within its zone.
// Its band and zone also kept for the caller: the last height that failed
// the test belongs to another band, whose end it may be.
struct Probe {
    int32_t band = 0, zone = 0;
};

inline bool in_known_band(Path_Walk& w, int32_t y, Probe* probe = nullptr) {
    Flatten_Context& c = *w.c;
    float py = c.y_offset - map_y(c, float(y) * c.y_scale);
    const int32_t b = band(py, c.lines);
    if (probe) *probe = Probe{b, c.zone};
    return c.zone == w.known_zone && b == w.cur_band;
}

// Heights a walk ever asks about lie within the 16-bit box and the 2^14
// units of the cubics the walk takes: searches stop at these.
constexpr int32_t SEARCH_MIN = -32768, SEARCH_MAX = 32767;

// The inverse of each zone's linear piece, font units from mapped heights:
// y = (h - at[k]) * per[k]; per[k] is 0 for a flat piece. Only an estimate
// (every height it gives is checked). And the heights of each zone: those y
// with peak[k - 1] < y × scale <= peak[k] (as map_y finds it), z_lo[k] to
// z_hi[k] within the search bounds, none when z_lo[k] > z_hi[k].
struct Unmap {
    double at[HINT_ZONES + 1];
    double per[HINT_ZONES + 1];
    int32_t z_lo[HINT_ZONES + 1];
    int32_t z_hi[HINT_ZONES + 1];
};

// The largest height whose scaled value is at most v, within the search
// bounds.
int32_t last_height_at_most(float v, float scale) {
    double e = double(v) / double(scale);
    if (!(e > SEARCH_MIN)) return SEARCH_MIN - 1;  // also NaN: none
    if (e >= SEARCH_MAX) return SEARCH_MAX;
    int32_t t = int32_t(e);
    // The float product is within an ulp of the exact one: a step or two.
    while (t < SEARCH_MAX && float(t + 1) * scale <= v) t++;
    while (t >= SEARCH_MIN && !(float(t) * scale <= v)) t--;
    return t;
}

Unmap unmap_make(const Flatten_Context& c) {
    Unmap u{};
    const double inv_scale = 1.0 / double(c.y_scale);
    const bool mapped = c.map && c.map->valid;
    int32_t top[HINT_ZONES] = {};  // the last height of each zone's run up to its peak
    for (int k = 0; mapped && k < HINT_ZONES; k++)
        top[k] = k > 0 && c.peak[k] == c.peak[k - 1] ? top[k - 1] : last_height_at_most(c.peak[k], c.y_scale);
    for (int k = 0; k <= HINT_ZONES; k++) {
        u.z_lo[k] = SEARCH_MIN;
        u.z_hi[k] = SEARCH_MAX;
        if (!mapped) {
            u.at[k] = 0, u.per[k] = inv_scale;
            continue;
        }
        if (k > 0) u.z_lo[k] = top[k - 1] + 1;
        if (k < HINT_ZONES) u.z_hi[k] = top[k];
        const float* from = c.map->from;
        const float* to = c.map->to;
        if (k == 0 || k == HINT_ZONES) {
            int i = k == 0 ? 0 : HINT_ZONES - 1;
            u.at[k] = double(to[i]) - double(from[i]);
            u.per[k] = inv_scale;
            continue;
        }
        double dt = double(to[k]) - double(to[k - 1]), df = double(from[k]) - double(from[k - 1]);
        if (dt == 0 || df == 0) continue;
        // h = to[k-1] + dt (v - from[k-1]) / df  =>  v = h df / dt + (from[k-1] - to[k-1] df / dt)
        u.per[k] = df / dt * inv_scale;
        u.at[k] = double(to[k - 1]) - double(from[k - 1]) * dt / df;
    }
    return u;
}

// The far end of the band from a height known in it, up (dir 1) or down
// (dir -1), no further than limit: the heights of the band within one zone
// are one run (the map is monotonic in a zone), so the end is found by a
// probe at the guess, then galloping and halving. exact: the end found is
// the band's own (the next height maps elsewhere or leaves the zone).
//
// That next height then begins its own band from this side: no height of
// its zone on this side maps into that band (its own zone's heights here
// map into this band or further on, or this is another zone). A band not
// yet visited learns so, and its visit searches only its far end.
int32_t band_end(Path_Walk& w, int32_t from, int32_t dir, int32_t limit, int32_t guess, bool& exact) {
    auto beyond = [&](int32_t a, int32_t b) { return dir > 0 ? a > b : a < b; };
    exact = false;
    int32_t in = from;  // in the band
    int32_t out = 0;    // not in the band, once found
    Probe out_probe, probe;
    bool have_out = false;
    if (beyond(guess, limit)) guess = limit;
    if (beyond(guess, in)) {
        if (in_known_band(w, guess, &probe)) {
            in = guess;
        } else {
            out = guess, out_probe = probe, have_out = true;
            // The guess is mostly one off when it misses.
            const int32_t back = guess - dir;
            if (beyond(back, in)) {
                if (in_known_band(w, back, &probe))
                    in = back;
                else
                    out = back, out_probe = probe;
            }
        }
    }
    for (int32_t step = 1; !have_out;) {
        if (in == limit) return in;
        int32_t t = beyond(in + dir * step, limit) ? limit : in + dir * step;
        if (in_known_band(w, t, &probe)) {
            in = t;
            step *= 2;
        } else {
            out = t;
            out_probe = probe;
            have_out = true;
        }
    }
    while (out - in != dir) {
        int32_t mid = in + (out - in) / 2;
        if (in_known_band(w, mid, &probe)) {
            in = mid;
        } else {
            out = mid;
            out_probe = probe;
        }
    }
    exact = true;
    if (out_probe.band >= 0 && size_t(out_probe.band) < w.known.len && out_probe.zone >= 0 &&
        out_probe.zone <= HINT_ZONES) {
        Band_Known& next = w.known[out_probe.band];
        if (next.zone_1 == 0) next = Band_Known{out, out, out_probe.zone + 1, dir > 0, dir < 0};
    }
    return in;
}

// Widens the known range of a new band to the whole band within its zone:
// from the one height known, each end is searched for from a guess at where
// the band's lines map back to. A flat zone maps all its heights to one,
// so the band holds the whole zone.
void widen_known(Path_Walk& w) {
    Flatten_Context& c = *w.c;
    const int32_t b = w.cur_band;
    const int32_t k = w.known_zone;
    if (k < 0 || k > HINT_ZONES || w.known_lo > w.known_hi) return;
    const Unmap& u = *w.unmap;
    const int32_t z_lo = u.z_lo[k] > SEARCH_MIN ? u.z_lo[k] : SEARCH_MIN;
    const int32_t z_hi = u.z_hi[k] < SEARCH_MAX ? u.z_hi[k] : SEARCH_MAX;
    if (!(z_lo <= w.known_lo && w.known_hi <= z_hi)) return;  // a height outside the search bounds
    if (u.per[k] == 0) {
        w.known_lo = z_lo;
        w.known_hi = z_hi;
        w.lo_exact = z_lo == u.z_lo[k];
        w.hi_exact = z_hi == u.z_hi[k];
        return;
    }
    if (w.lo_exact && w.hi_exact) return;
    // The band's pixel heights lo < y <= hi (the first and last band are
    // open), as mapped heights c.y_offset - y, then as heights.
    const double big = 1e9;
    double g0, g1;
    if (b < c.lines) {
        double h0 = double(c.y_offset) - (2.0 * b + 1) / 8;
        g0 = (h0 - u.at[k]) * u.per[k];
    } else {
        g0 = u.per[k] > 0 ? -big : big;
    }
    if (b > 0) {
        double h1 = double(c.y_offset) - (2.0 * b - 1) / 8;
        g1 = (h1 - u.at[k]) * u.per[k];
    } else {
        g1 = u.per[k] > 0 ? big : -big;
    }
    double lo = g0 < g1 ? g0 : g1, hi = g0 < g1 ? g1 : g0;
    if (!(lo == lo) || !(hi == hi)) return;
    // The guesses: the last whole height below the upper line's estimate and
    // the first above the lower's (floor and ceiling by hand: the calls are
    // slow without SSE4.1).
    auto clamp = [](double v, int32_t a, int32_t z) { return v < double(a) ? a : v > double(z) ? z : int32_t(v); };
    int32_t hi_guess = clamp(hi, z_lo, z_hi), lo_guess = clamp(lo, z_lo, z_hi);
    if (double(hi_guess) > hi && hi_guess > z_lo) hi_guess--;
    if (double(lo_guess) < lo && lo_guess < z_hi) lo_guess++;
    bool exact;
    if (!w.hi_exact) {
        int32_t e = band_end(w, w.known_hi, 1, z_hi, hi_guess, exact);
        w.known_hi = e;
        w.hi_exact = exact || e == u.z_hi[k];
    }
    if (!w.lo_exact) {
        int32_t e = band_end(w, w.known_lo, -1, z_lo, lo_guess, exact);
        w.known_lo = e;
        w.lo_exact = exact || e == u.z_lo[k];
    }
}

// Keeps what the walk knows of its band for the next visit.
inline void save_known(Path_Walk& w) {
    if (w.known_zone < 0 || w.known_lo > w.known_hi) return;
    w.known[w.cur_band] = Band_Known{w.known_lo, w.known_hi, w.known_zone + 1, w.lo_exact, w.hi_exact};
}

// The float next to v toward zero, for v a whole number not in (-1, 1).
inline float next_toward_zero(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    bits -= 1;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Truncation toward zero gives at least lo for every h >= lo (lo > 0), or
// h > lo - 1 (lo <= 0), and at most hi for every h < hi + 1 (hi >= 0), or
// h <= hi (hi < 0); the strict bounds are the floats next to them, and all
// of these heights are exact in float.
inline void set_skip_bounds(Path_Walk& w) {
    if (w.known_lo > w.known_hi) {
        w.skip_lo = INFINITY;
        w.skip_hi = -INFINITY;
        return;
    }
    w.skip_lo = w.known_lo > 0 ? float(w.known_lo) : next_toward_zero(float(w.known_lo - 1));
    w.skip_hi = w.known_hi >= 0 ? next_toward_zero(float(w.known_hi + 1)) : float(w.known_hi);
}

inline void walk_point(Path_Walk& w, int32_t x, int32_t y) {
    Flatten_Context& c = *w.c;
    if (w.cur_stale) w.cur = outline_px(c, w.cur_x, w.cur_y);
    w.cur_stale = false;
    // After the last point: c.zone below is this point's zone.
    Px p = outline_px(c, x, y);
    int32_t b;
    if (!w.started) {
        w.started = true;
        w.first = p;
        b = band(p.y, c.lines);
    } else {
        w.several = true;
        add_edge_from(c, w.cur, w.cur_band, p);
        // The edge has just found the band of p (or failed, which ends the
        // walk).
        b = c.last_band;
    }
    w.cur = p;
    if (b == w.cur_band && c.zone == w.known_zone && w.known_lo <= w.known_hi) {
        w.known_lo = y < w.known_lo ? y : w.known_lo;
        w.known_hi = y > w.known_hi ? y : w.known_hi;
    } else {
        save_known(w);
        w.cur_band = b;
        w.known_zone = c.zone;
        const Band_Known k = w.known[b];
        if (k.zone_1 == c.zone + 1) {
            w.known_lo = y < k.lo ? y : k.lo;
            w.known_hi = y > k.hi ? y : k.hi;
            w.lo_exact = k.lo_exact;
            w.hi_exact = k.hi_exact;
            // Learnt only from a neighbour: its far end is still to find.
            if (!w.lo_exact || !w.hi_exact) widen_known(w);
        } else {
            w.known_lo = w.known_hi = y;
            w.lo_exact = w.hi_exact = false;
            widen_known(w);
        }
    }
    set_skip_bounds(w);
}

// Whether every point of the piece lies in the band of the walk's last
// point. A height range of font units is known to map into that band when
// both its ends do within one zone of the hint map (each zone is one linear
// piece, and every float step of it and of the band is monotonic); the walk
// keeps the union of the ranges found so, and most pieces fall inside it.
// lo, hi: the piece's truncated height range.
// The part past the known range: whether the range's new ends map into the
// band too (extending the known range by those that do).
inline bool range_in_band_beyond(Path_Walk& w, int32_t lo, int32_t hi) {
    Flatten_Context& c = *w.c;
    if (lo < w.known_lo) {
        float y = c.y_offset - map_y(c, float(lo) * c.y_scale);
        if (c.zone != w.known_zone || band(y, c.lines) != w.cur_band) return false;
        w.known_lo = lo;
    }
    if (hi > w.known_hi) {
        float y = c.y_offset - map_y(c, float(hi) * c.y_scale);
        if (c.zone != w.known_zone || band(y, c.lines) != w.cur_band) return false;
        w.known_hi = hi;
    }
    return true;
}

// Whether an end of the range lies past an end of the known range that is
// the band's own: then the range is not in the band.
inline bool range_past_exact(const Path_Walk& w, int32_t lo, int32_t hi) {
    return (lo < w.known_lo && w.lo_exact) || (hi > w.known_hi && w.hi_exact);
}

inline bool range_in_band(Path_Walk& w, int32_t lo, int32_t hi) {
    if (lo >= w.known_lo && hi <= w.known_hi) return true;
    if (range_past_exact(w, lo, hi)) return false;
    return range_in_band_beyond(w, lo, hi);
}

#if defined(__SSE2__)

// The walk below with each point of a piece in one register (x, y in the
// low lanes): every lane runs the float steps of cs_piece_flat and
// cs_piece_halve on the same operands in the same order, so the pieces, and
// the points, are the same to the bit.
//
// A cubic whose coordinates lie on the 1/65536 grid (every CFF charstring's:
// its operands are integers or 16.16 fixed, and their float sums stay on
// that grid) is walked scaled: a piece k halvings down holds its points
// times 8^k, which turns each midpoint's (a + b) * 0.5 into a plain a + b.
// Scaling by a power of two commutes with rounding while nothing leaves the
// normal range, and nothing does: the grid keeps every unscaled value at
// least 2^-67 from 0, and 2^14 times 8^17 is far below the float limit. The
// flatness test compares against 0.25 × 64^k, the band test against its
// bounds times 8^k, the truncations unscale first, so the walk takes the
// same pieces to the same points, and it does so without the
// multiplications on the chain from one halving to the next.
struct Xy_Piece {
    __m128 p0, c1, c2, p3;
};

// 0.25 × 64^k, 8^k and 8^-k for the scaled walk.
struct Scaled_Limits {
    float flat[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    float scale[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    float unscale[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
};

constexpr Scaled_Limits scaled_limits() {
    Scaled_Limits l{};
    float f = 0.25f, s = 1.0f, u = 1.0f;
    for (int k = 0; k <= parse::CHARSTRING_MAX_FLATTEN_DEPTH; k++) {
        l.flat[k] = f;
        l.scale[k] = s;
        l.unscale[k] = u;
        f *= 64.0f;
        s *= 8.0f;
        u *= 0.125f;
    }
    return l;
}
constexpr Scaled_Limits SCALED = scaled_limits();

template <bool Scaled>
inline bool xy_flat(const Xy_Piece& p, int depth) {
    __m128 mid = _mm_mul_ps(_mm_add_ps(p.p0, p.p3), _mm_set1_ps(0.5f));
    __m128 d = _mm_movelh_ps(_mm_sub_ps(p.c1, mid), _mm_sub_ps(p.c2, mid));  // d1x d1y d2x d2y
    d = _mm_mul_ps(d, d);
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));  // lanes 0 and 2
    const float limit = Scaled ? SCALED.flat[depth] : 0.25f;
    const int near = _mm_movemask_ps(_mm_cmple_ps(d, _mm_set1_ps(limit)));
    return (depth >= parse::CHARSTRING_MAX_FLATTEN_DEPTH) | ((near & 5) == 5);
}

template <bool Scaled>
inline void xy_halve(const Xy_Piece& p, Xy_Piece& first, Xy_Piece& second) {
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 a = _mm_add_ps(p.p0, p.c1), b = _mm_add_ps(p.c1, p.c2), c = _mm_add_ps(p.c2, p.p3);
    if (!Scaled) a = _mm_mul_ps(a, half), b = _mm_mul_ps(b, half), c = _mm_mul_ps(c, half);
    __m128 ab = _mm_add_ps(a, b), bc = _mm_add_ps(b, c);
    if (!Scaled) ab = _mm_mul_ps(ab, half), bc = _mm_mul_ps(bc, half);
    __m128 m = _mm_add_ps(ab, bc);
    if (!Scaled) m = _mm_mul_ps(m, half);
    if (Scaled) {
        // Every point of both halves to the scale of m.
        const __m128 four = _mm_set1_ps(4.0f), eight = _mm_set1_ps(8.0f);
        second = Xy_Piece{m, _mm_add_ps(bc, bc), _mm_mul_ps(c, four), _mm_mul_ps(p.p3, eight)};
        first = Xy_Piece{_mm_mul_ps(p.p0, eight), _mm_mul_ps(a, four), _mm_add_ps(ab, ab), m};
    } else {
        second = Xy_Piece{m, bc, c, p.p3};
        first = Xy_Piece{p.p0, a, ab, m};
    }
}

// Past a known end that may not be the band's own: the map decides.
// lo, hi: a piece's heights in lane 1, unscaled.
[[gnu::noinline]] bool heights_in_band_beyond(Path_Walk& w, __m128 lo, __m128 hi) {
    // Within 2^14 units (cubic_point_bound): truncation is the outline's.
    const __m128i t = _mm_cvttps_epi32(_mm_unpacklo_ps(lo, hi));  // . . lo hi
    const bool in = range_in_band(w, _mm_cvtsi128_si32(_mm_shuffle_epi32(t, _MM_SHUFFLE(2, 2, 2, 2))),
                                  _mm_cvtsi128_si32(_mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 3, 3))));
    set_skip_bounds(w);
    return in;
}

// Whether a piece k halvings down whose heights lie within lo..hi (lane 1)
// lies in the band of the walk's last point.
template <bool Scaled>
inline bool heights_in_band(Path_Walk& w, __m128 lo, __m128 hi, int depth) {
    const float scale = Scaled ? SCALED.scale[depth] : 1.0f;
    const bool in = (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(lo, _mm_set1_ps(w.skip_lo * scale)),
                                               _mm_cmple_ps(hi, _mm_set1_ps(w.skip_hi * scale)))) &
                     2) != 0;
    if (in || !w.started || (w.lo_exact && w.hi_exact)) return in;
    const __m128 unscale = _mm_set1_ps(Scaled ? SCALED.unscale[depth] : 1.0f);
    return heights_in_band_beyond(w, _mm_mul_ps(lo, unscale), _mm_mul_ps(hi, unscale));
}

// Heights that only rise or only fall along the control polygon, and so
// along every piece of it: a piece's heights then lie between its ends.
inline bool y_monotone(const Xy_Piece& p) {
    const __m128 up = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(p.p0, p.c1), _mm_cmple_ps(p.c1, p.c2)),
                                 _mm_cmple_ps(p.c2, p.p3));
    const __m128 down = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(p.p0, p.c1), _mm_cmpge_ps(p.c1, p.c2)),
                                   _mm_cmpge_ps(p.c2, p.p3));
    return (_mm_movemask_ps(_mm_or_ps(up, down)) & 2) != 0;
}

inline void set_stale(Path_Walk& w, __m128 p) {
    const __m128i t = _mm_cvttps_epi32(p);
    w.cur_x = _mm_cvtsi128_si32(t);
    w.cur_y = _mm_cvtsi128_si32(_mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 1, 1)));
    w.cur_stale = true;
}

template <bool Scaled>
void walk_cubic_lanes(Path_Walk& w, const Cs_Segment& s) {
    Flatten_Context& c = *w.c;
    Xy_Piece pending[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    int pending_depth[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    int n = 0;
    Xy_Piece cur{_mm_setr_ps(s.p0.x, s.p0.y, 0, 0), _mm_setr_ps(s.c1.x, s.c1.y, 0, 0),
                 _mm_setr_ps(s.c2.x, s.c2.y, 0, 0), _mm_setr_ps(s.p3.x, s.p3.y, 0, 0)};
    int depth = 0;
    // The end of the last piece skipped, unscaled, while no point follows it.
    int stale = 0, skipped = 0;
    __m128 stale_p = _mm_setzero_ps();
    for (;;) {
        const __m128 lo = _mm_min_ps(_mm_min_ps(cur.p0, cur.c1), _mm_min_ps(cur.c2, cur.p3));
        const __m128 hi = _mm_max_ps(_mm_max_ps(cur.p0, cur.c1), _mm_max_ps(cur.c2, cur.p3));
        if (heights_in_band<Scaled>(w, lo, hi, depth)) {
            // Its last point is its own end: the walk's last point moves
            // there, in the same band.
            stale = skipped = 1;
            stale_p = _mm_mul_ps(cur.p3, _mm_set1_ps(Scaled ? SCALED.unscale[depth] : 1.0f));
        } else {
            if (!xy_flat<Scaled>(cur, depth)) {
                if (!y_monotone(cur)) {
                    xy_halve<Scaled>(cur, cur, pending[n]);
                    pending_depth[n++] = ++depth;
                    continue;
                }
                // The piece reaches past the band and its heights run
                // between its ends, as do its halves': the first is skipped
                // when its end stays in the band, and the walk goes on in
                // the second, which then reaches past it; otherwise it goes
                // on in the first and the second waits. Neither half needs
                // the test of all its points, and a skipped first half is
                // never stored.
                do {
                    Xy_Piece first, second;
                    xy_halve<Scaled>(cur, first, second);
                    depth++;
                    if (heights_in_band<Scaled>(w, _mm_min_ps(first.p0, first.p3), _mm_max_ps(first.p0, first.p3),
                                                depth)) {
                        stale = skipped = 1;
                        stale_p = _mm_mul_ps(first.p3, _mm_set1_ps(Scaled ? SCALED.unscale[depth] : 1.0f));
                        cur = second;
                    } else {
                        pending[n] = second;
                        pending_depth[n++] = depth;
                        cur = first;
                    }
                } while (!xy_flat<Scaled>(cur, depth));
            }
            if (stale) set_stale(w, stale_p);
            stale = 0;
            const __m128i t =
                _mm_cvttps_epi32(_mm_mul_ps(cur.p3, _mm_set1_ps(Scaled ? SCALED.unscale[depth] : 1.0f)));
            walk_point(w, _mm_cvtsi128_si32(t), _mm_cvtsi128_si32(_mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 1, 1))));
        }
        if (n == 0 || c.err != Error::None) break;
        cur = pending[--n];
        depth = pending_depth[n];
    }
    if (stale) set_stale(w, stale_p);
    if (skipped) w.several = true;
}

// On the 1/65536 grid and inside 2^14 units.
inline bool on_fixed_grid(float v) {
    if (!(v > -16384.0f && v < 16384.0f)) return false;
    const float f = v * 65536.0f;  // exact
    return float(int32_t(f)) == f;
}

void walk_cubic(Path_Walk& w, const Cs_Segment& s) {
    const float v[8] = {s.p0.x, s.p0.y, s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p3.x, s.p3.y};
    bool grid = true;
    for (float f : v) grid &= on_fixed_grid(f);
    if (grid)
        walk_cubic_lanes<true>(w, s);
    else
        walk_cubic_lanes<false>(w, s);
}

#else

inline bool piece_in_band(Path_Walk& w, const Cs_Piece& p) {
    // The walk only meets pieces within 2^14 units (cubic_point_bound):
    // plain truncation is the outline's.
    return range_in_band(w, int32_t(min4(p.p0.y, p.c1.y, p.c2.y, p.p3.y)),
                         int32_t(max4(p.p0.y, p.c1.y, p.c2.y, p.p3.y)));
}

void walk_cubic(Path_Walk& w, const Cs_Segment& s) {
    Flatten_Context& c = *w.c;
    Cs_Piece pending[parse::CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    int n = 0;
    Cs_Piece cur{s.p0, s.c1, s.c2, s.p3, 0};
    for (;;) {
        if (w.started && piece_in_band(w, cur)) {
            // Its last point is its own end: the walk's last point moves
            // there, in the same band.
            w.several = true;
            w.cur_x = int32_t(cur.p3.x);
            w.cur_y = int32_t(cur.p3.y);
            w.cur_stale = true;
        } else if (parse::cs_piece_flat(cur)) {
            walk_point(w, int32_t(cur.p3.x), int32_t(cur.p3.y));
        } else {
            const Cs_Piece whole = cur;
            parse::cs_piece_halve(whole, cur, pending[n++]);
            continue;
        }
        if (n == 0 || c.err != Error::None) return;
        cur = pending[--n];
    }
}

#endif

// Ends a contour as flatten_contour does: the closing edge, when the contour
// has two points or more.
void walk_close(Path_Walk& w) {
    if (w.cur_stale) w.cur = outline_px(*w.c, w.cur_x, w.cur_y);
    if (w.several) add_edge_from(*w.c, w.cur, w.cur_band, w.first);
    save_known(w);
    Flatten_Context* c = w.c;
    const Unmap* u = w.unmap;
    base::Span<Band_Known> known = w.known;
    w = Path_Walk{};
    w.c = c;
    w.unmap = u;
    w.known = known;
}

// What the walks learnt of the bands, kept from glyph to glyph. A band's
// known heights are facts of the map, the scale and the box's top (the
// pixel row of the baseline): most glyphs of a face at one size share those
// with many others (the same ascender, cap or x height), and then the
// bands a glyph meets are mostly known before it starts. Every band but the
// last is the same whatever the box's height (the last one is open below),
// so a glyph takes and gives back all of its bands but its last. The
// rasteriser runs on one thread, as the scratch arena it draws from does.
constexpr int32_t BAND_CACHE_LINES = 256;
constexpr int BAND_CACHE_ENTRIES = 8;

struct Band_Cache_Key {
    float y_scale = 0, y_offset = 0;
    float from[HINT_ZONES] = {}, to[HINT_ZONES] = {};
    bool mapped = false;
};

struct Band_Cache_Entry {
    Band_Cache_Key key;
    uint64_t last_use = 0;  // 0: never used
    int32_t bands = 0;      // known[0 .. bands) kept
    Band_Known known[BAND_CACHE_LINES];
};

Band_Cache_Entry g_band_cache[BAND_CACHE_ENTRIES];
uint64_t g_band_cache_uses = 0;

inline bool same_bits(float a, float b) {
    uint32_t x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return x == y;
}

bool same_key(const Band_Cache_Key& a, const Band_Cache_Key& b) {
    if (a.mapped != b.mapped || !same_bits(a.y_scale, b.y_scale) || !same_bits(a.y_offset, b.y_offset))
        return false;
    for (int i = 0; i < HINT_ZONES; i++)
        if (!same_bits(a.from[i], b.from[i]) || !same_bits(a.to[i], b.to[i])) return false;
    return true;
}

// The entry for the context's bands, made from the least recently used one
// when there is none; its known bands copied into known.
Band_Cache_Entry& band_cache_take(const Flatten_Context& c, base::Span<Band_Known> known) {
    Band_Cache_Key key;
    key.y_scale = c.y_scale;
    key.y_offset = c.y_offset;
    if (c.map && c.map->valid) {
        key.mapped = true;
        memcpy(key.from, c.map->from, sizeof key.from);
        memcpy(key.to, c.map->to, sizeof key.to);
    }
    Band_Cache_Entry* e = &g_band_cache[0];
    for (Band_Cache_Entry& x : g_band_cache) {
        if (x.last_use != 0 && same_key(x.key, key)) {
            e = &x;
            break;
        }
        if (x.last_use < e->last_use) e = &x;
    }
    if (e->last_use == 0 || !same_key(e->key, key)) {
        e->key = key;
        e->bands = 0;
    }
    e->last_use = ++g_band_cache_uses;
    const int32_t n = e->bands < c.lines ? e->bands : c.lines;
    if (n > 0) memcpy(known.ptr, e->known, size_t(n) * sizeof(Band_Known));
    return *e;
}

// Gives the glyph's bands but its last back to the entry.
void band_cache_give(Band_Cache_Entry& e, const Flatten_Context& c, base::Span<const Band_Known> known) {
    const int32_t n = c.lines < BAND_CACHE_LINES ? c.lines : BAND_CACHE_LINES;
    if (n > 0) memcpy(e.known, known.ptr, size_t(n) * sizeof(Band_Known));
    if (n > e.bands) e.bands = n;
}

void walk_segments(Flatten_Context& c, const Cs_Path& path, const Unmap& unmap, base::Span<Band_Known> known) {
    Path_Walk w;
    w.c = &c;
    w.unmap = &unmap;
    w.known = known;
    // Points after the last contour end belong to no contour: the outline
    // walk never draws them.
    size_t end = path.segments.len;
    while (end > 0 && path.segments.ptr[end - 1].kind != Cs_Segment_Kind::Close) end--;
    for (const Cs_Segment& s : path.segments.span().slice(0, end)) {
        if (c.err != Error::None) return;
        switch (s.kind) {
        case Cs_Segment_Kind::Point:
            walk_point(w, parse::cs_to_i32(s.p3.x), parse::cs_to_i32(s.p3.y));
            break;
        case Cs_Segment_Kind::Cubic:
            walk_cubic(w, s);
            break;
        case Cs_Segment_Kind::Close:
            walk_close(w);
            break;
        }
    }
}

void flatten_path(Flatten_Context& c, const Cs_Path& path) {
    const Unmap unmap = unmap_make(c);
    base::Span<Band_Known> known = base::mem_array<Band_Known>(scratch(), size_t(c.lines) + 1);
    if (known.empty()) {
        c.err = Error::Out_Of_Memory;
        return;
    }
    Band_Cache_Entry& entry = band_cache_take(c, known);
    walk_segments(c, path, unmap, known);
    band_cache_give(entry, c, known);
}

}  // namespace

// [rasterize] -----------------------------------------------------------

namespace {

// The steps before flattening: the box from the outline's bounding box, the
// bitmap and the flattening context. Error::None with an empty bitmap when
// the box is empty at this size.
Error raster_begin(int16_t x_min, int16_t y_min, int16_t x_max, int16_t y_max, uint16_t units_per_em,
                   Edge_List& edges, uint8_t phase, Allocator bitmap_alloc, float size, const Hint_Map* map,
                   Bitmap& bm, Flatten_Context& c, int32_t& x0, int32_t& y0) {
    edges.edges.len = 0;
    if (units_per_em == 0 || !(size > 0) || !std::isfinite(size)) return Error::Malformed;

    const float scale = size / float(units_per_em);
    const float shift = float(phase & 3) * 0.25f;
    // The box from the outline's bounding box, y down.
    float bx0 = std::floor(float(x_min) * scale + shift);
    float bx1 = std::ceil(float(x_max) * scale + shift);
    float by0 = std::floor(-hint_apply(map, float(y_max) * scale));
    float by1 = std::ceil(-hint_apply(map, float(y_min) * scale));
    if (std::isnan(bx0) || std::isnan(bx1) || std::isnan(by0) || std::isnan(by1))
        return Error::Malformed;
    // Sides in double: the difference of two huge floats must not wrap.
    double fw = double(bx1) - double(bx0), fh = double(by1) - double(by0);
    if (std::isnan(fw) || std::isnan(fh)) return Error::Malformed;
    if (!(fw >= 1) || !(fh >= 1)) return Error::None;  // empty at this size
    if (fw > RASTER_MAX_SIDE || fh > RASTER_MAX_SIDE) return Error::Out_Of_Memory;
    const int32_t width = int32_t(fw), height = int32_t(fh);
    x0 = saturate_i32(bx0);
    y0 = saturate_i32(by0);

    if (!bitmap_make(bm, width, height, bitmap_alloc)) return Error::Out_Of_Memory;

    c.edges = &edges;
    c.map = map;
    if (map && map->valid) {
        c.peak[0] = map->from[0];
        for (int i = 1; i < HINT_ZONES; i++)
            c.peak[i] = map->from[i] > c.peak[i - 1] ? map->from[i] : c.peak[i - 1];
    }
    c.x_scale = scale;
    c.y_scale = scale;
    c.y_offset = -by0;
    c.width = float(width);
    c.height = float(height);
    c.lines = 4 * height;
    c.x_shift = shift - bx0;
    return Error::None;
}

// The steps after flattening: the horizontal shift, the crossings, the fill.
Error raster_end(Flatten_Context& c, Edge_List& edges, Bitmap& bm, int32_t x0, int32_t y0, Bitmap& out,
                 int32_t& origin_x, int32_t& origin_y) {
    Error err = c.err;
    const float dx = c.x_shift;
    if (err == Error::None && dx != 0) {
        for (Edge& e : edges.edges.span()) {
            e.x0 += dx;
            e.x1 += dx;
        }
    }
    Line_Crossings lc;
    if (err == Error::None)
        err = collect_crossings(base::Span<const Edge>(edges.edges.ptr, edges.edges.len), bm.height * 4,
                                float(bm.width), lc);
    if (err == Error::None) err = fill(lc, bm);
    if (err != Error::None) {
        bitmap_destroy(bm);
        return err;
    }
    out = bm;
    origin_x = x0;
    origin_y = y0;
    return Error::None;
}

}  // namespace

Error rasterize(const parse::Outline& o, uint16_t units_per_em, Edge_List& edges, uint8_t phase,
                Allocator bitmap_alloc, float size, const Hint_Map* map, Bitmap& out,
                int32_t& origin_x, int32_t& origin_y) {
    out = Bitmap{};
    origin_x = 0;
    origin_y = 0;
    Bitmap bm;
    Flatten_Context c;
    int32_t x0 = 0, y0 = 0;
    Error err = raster_begin(o.x_min, o.y_min, o.x_max, o.y_max, units_per_em, edges, phase, bitmap_alloc, size,
                             map, bm, c, x0, y0);
    if (err != Error::None || bm.width == 0) return err;

    const size_t n = o.points.len;
    base::Span<const parse::Outline_Point> pts(o.points.ptr, n);
    size_t start = 0;
    for (size_t ci = 0; ci < o.contour_ends.len && c.err == Error::None; ci++) {
        size_t end = o.contour_ends.ptr[ci];
        if (end < start || end >= n) {
            start = end + 1;
            continue;
        }
        flatten_contour(c, pts.slice(start, end + 1));
        start = end + 1;
    }
    return raster_end(c, edges, bm, x0, y0, out, origin_x, origin_y);
}

uint64_t cs_path_point_bound(const parse::Cs_Path& path) {
    uint64_t points = 0;
    for (const Cs_Segment& s : path.segments.span()) {
        if (s.kind == Cs_Segment_Kind::Point) points += 1;
        else if (s.kind == Cs_Segment_Kind::Cubic) points += cubic_point_bound(s);
    }
    return points;
}

Error rasterize_cs_path(const parse::Cs_Path& path, uint16_t units_per_em, Edge_List& edges, uint8_t phase,
                        Allocator bitmap_alloc, float size, const Hint_Map* map, Bitmap& out, int32_t& origin_x,
                        int32_t& origin_y) {
    out = Bitmap{};
    origin_x = 0;
    origin_y = 0;
    // The outline's point bound: past it the outline fails, and below it so
    // do none of the rasteriser's own (pieces and edges are at most points).
    uint64_t points = cs_path_point_bound(path);
    if (points > parse::OUTLINE_MAX_POINTS) return Error::Unsupported;
    if (points == 0) return Error::None;

    auto clamp16 = [](int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    Box box = path_box(path);
    Bitmap bm;
    Flatten_Context c;
    int32_t x0 = 0, y0 = 0;
    Error err = raster_begin(clamp16(box.x_min), clamp16(box.y_min), clamp16(box.x_max), clamp16(box.y_max),
                             units_per_em, edges, phase, bitmap_alloc, size, map, bm, c, x0, y0);
    if (err != Error::None || bm.width == 0) return err;
    flatten_path(c, path);
    return raster_end(c, edges, bm, x0, y0, out, origin_x, origin_y);
}

}  // namespace raster
