// [SECTION] colours: palette entries and colour lines
// [SECTION] brushes: a brush's colour at one pixel
// [SECTION] compositing: Porter-Duff operators and blend modes
// [SECTION] layers: rasterising the layer glyphs, the canvas
// [SECTION] entry: choosing the layers
#include "lettra/raster/color.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/arena.h"
#include "lettra/parse/colr_brush.h"
#include "lettra/parse/colr_v1.h"
#include "lettra/parse/glyf.h"
#include "lettra/raster/limits.h"
#include "lettra/raster/raster.h"

namespace raster {

// Resets `out` before any check, so an early return leaves an empty bitmap. It frees nothing that
// `out` already held; the caller must destroy an older bitmap first.
bool color_bitmap_make(Color_Bitmap& out, int32_t width, int32_t height, Allocator a) {
    out = Color_Bitmap{};
    if (width <= 0 || height <= 0) return false;
    // The sides are widened to size_t before multiplying, because a product taken in int32_t could
    // overflow.
    base::Span<uint8_t> px = base::mem_array<uint8_t>(a, size_t(width) * size_t(height) * 4);
    if (px.empty()) return false;
    out.width = width;
    out.height = height;
    out.pixels = px;
    out.alloc = a;
    return true;
}

// Frees through the allocator stored in the bitmap, so callers need not remember where the pixels
// came from, then resets it so that no dangling span stays behind.
void color_bitmap_destroy(Color_Bitmap& b) {
    base::mem_free_array(b.alloc, b.pixels);
    b = Color_Bitmap{};
}

namespace {

// Takes channels on a 0..255 scale, not 0..1. Clamping comes before the rounding 0.5, so the
// largest value is 255.5, which truncates to 255 and cannot spill into the next channel.
uint32_t pack_rgba(float r, float g, float b, float a) {
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

// A value in 0..1 as a stored byte.
uint8_t unit_byte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

// [SECTION] colours ---------------------------------------------------------

uint32_t palette_color(const parse::Cpal& cpal, uint16_t entry) {
    // Tested before the lookup because this entry number is a marker, not an index into the
    // palette.
    if (entry == PALETTE_FOREGROUND) return 0xFF000000u;
    return parse::cpal_lookup(cpal, entry);
}

uint32_t interpolate_stops(float t, base::Span<const parse::Color_Stop> stops, const parse::Cpal& cpal) {
    if (stops.empty()) return 0;
    // Only the top byte changes; red, green and blue stay as stored, since the colour is not
    // premultiplied. A stop alpha of 0.5 on an opaque entry gives 0.5 × 255 + 0.5 = 128.
    auto color = [&](const parse::Color_Stop& s) {
        uint32_t c = palette_color(cpal, s.palette_index);
        uint32_t a = uint32_t(std::clamp(s.alpha * float(c >> 24) + 0.5f, 0.0f, 255.0f));
        return (c & 0x00FFFFFFu) | a << 24;
    };
    const parse::Color_Stop& first = stops[0];
    const parse::Color_Stop& last = stops[stops.len - 1];
    // Written as a negation so that a NaN t also ends here. With a single stop, one of these two
    // tests catches any t, so the loop below has at least two stops to work on.
    if (!(t > first.offset)) return color(first);
    if (!(t < last.offset)) return color(last);
    for (size_t i = 0; i + 1 < stops.len; i++) {
        const parse::Color_Stop& s0 = stops[i];
        const parse::Color_Stop& s1 = stops[i + 1];
        // A pair whose offsets run downwards can enclose nothing and is skipped.
        if (!(s0.offset <= t && t <= s1.offset)) continue;
        // Two stops at the same offset would divide by zero. With offsets 0, 0.5, 0.5, 1 and t =
        // 0.5, the pair 0..0.5 matches first with f = 1, so the earlier of the two equal stops
        // gives the colour.
        float f = s1.offset == s0.offset ? 0.0f : (t - s0.offset) / (s1.offset - s0.offset);
        uint32_t c0 = color(s0), c1 = color(s1);
        float ch[4];
        // Channels are mixed as stored, alpha included, without weighting colour by alpha. From 0
        // to 255 at f = 0.25 a channel becomes 63.75, which pack_rgba rounds to 64.
        for (int k = 0; k < 4; k++) {
            float a = float((c0 >> (8 * k)) & 0xFF), b = float((c1 >> (8 * k)) & 0xFF);
            ch[k] = a + (b - a) * f;
        }
        return pack_rgba(ch[0], ch[1], ch[2], ch[3]);
    }
    // Unsorted stops: no pair encloses t.
    return color(last);
}

// [SECTION] brushes ---------------------------------------------------------

namespace {

uint32_t solid_color(const parse::Brush& brush, const parse::Cpal& cpal) {
    uint32_t c = palette_color(cpal, brush.palette_index);
    // An alpha of 1 or more keeps the palette's own alpha; a negative one clamps to 0.
    if (brush.alpha < 1) {
        uint32_t a = uint32_t(std::clamp(brush.alpha * float(c >> 24) + 0.5f, 0.0f, 255.0f));
        c = (c & 0x00FFFFFFu) | a << 24;
    }
    return c;
}

// The position along the gradient at a pixel in glyph pixels; false where
// the brush paints nothing (a radial without a real root) and, in *solid,
// whether the geometry is degenerate and the brush is drawn as a solid.
bool gradient_t(const parse::Brush& b, float scale, float px, float py, float* t, bool* solid) {
    *solid = false;
    switch (b.kind) {
    case parse::Brush_Kind::Linear: {
        // Font y points up and pixel y down, hence the negated y values. t is the pixel's
        // projection onto the line from start to end: with the line from (0, 0) to (10, 0) in
        // pixels, px = 2.5 gives 25 / 100 = 0.25.
        float x0 = b.x0 * scale, y0 = -b.y0 * scale, dx = b.x1 * scale - x0, dy = -b.y1 * scale - y0;
        float len2 = dx * dx + dy * dy;
        // The bound is on the squared length, so a line up to 0.001 pixel long counts as a point.
        // The negated test also catches NaN. The assignment doubles as the return value true.
        if (!(len2 > 0.000001f)) return *solid = true;
        *t = ((px - x0) * dx + (py - y0) * dy) / len2;
        return true;
    }
    case parse::Brush_Kind::Radial: {
        float cx = b.x0 * scale, cy = -b.y0 * scale, r0 = b.r0 * scale;
        float dx = b.x1 * scale - cx, dy = -b.y1 * scale - cy, dr = b.r1 * scale - r0;
        float qx = px - cx, qy = py - cy;
        // Coefficients of qa·t² + qb·t + qk = 0, found by asking which circle, with centre and
        // radius both moving linearly in t, passes through the pixel. For concentric circles of
        // radius 0 and 10 and a pixel 5 away: qa = -100, qb = 0, qk = 25, with roots -0.5 and 0.5,
        // and the larger one, 0.5, is taken.
        float qa = dx * dx + dy * dy - dr * dr;
        float qb = -2 * (qx * dx + qy * dy + r0 * dr);
        float qk = qx * qx + qy * qy - r0 * r0;
        // qa is zero when the centres lie as far apart as the radii differ. The equation is then
        // linear, and the quadratic formula would divide by zero.
        if (qa != 0) {
            float disc = qb * qb - 4 * qa * qk;
            // No circle of the family passes through this pixel, so the caller leaves the canvas
            // pixel as it was.
            if (disc < 0) return false;
            float root = std::sqrt(disc);
            *t = std::max((-qb + root) / (2 * qa), (-qb - root) / (2 * qa));
            return true;
        }
        // Neither a quadratic nor a linear term is left, so t is undefined. Two identical circles
        // end up here.
        if (qb == 0) return *solid = true;
        *t = -qk / qb;
        return true;
    }
    case parse::Brush_Kind::Sweep: {
        // Equal angles would make the division below one by zero.
        if (b.end_angle == b.start_angle) return *solid = true;
        // Counter-clockwise in font space (y up), as the table measures.
        float angle = std::atan2(-(py - -b.y0 * scale), px - b.x0 * scale);
        // atan2 answers in -π..π, while the stored angles run from 0 to 2π. A pixel straight below
        // the centre gives -π/2, which becomes 3π/2; with a sweep from 0 to 2π that is t = 0.75.
        if (angle < 0) angle += 2 * std::numbers::pi_v<float>;
        *t = (angle - b.start_angle) / (b.end_angle - b.start_angle);
        return true;
    }
    case parse::Brush_Kind::Solid:
        break;
    }
    // Reached for the solid kind, and for a kind outside the enumeration.
    return *solid = true;
}

}  // namespace

bool brush_color(const parse::Brush& brush, const parse::Cpal& cpal, float scale, float px, float py,
                 uint32_t* rgba) {
    // A gradient without stops falls back to the brush's own palette entry and alpha, since
    // interpolate_stops would return transparent for it.
    if (brush.kind == parse::Brush_Kind::Solid || brush.stops.empty()) {
        *rgba = solid_color(brush, cpal);
        return true;
    }
    float t = 0;
    bool solid = false;
    // `rgba` is not written on this path, so the caller must not read it after false.
    if (!gradient_t(brush, scale, px, py, &t, &solid)) return false;
    if (solid) {
        *rgba = solid_color(brush, cpal);
        return true;
    }
    // NaN (from absurd geometry) pads to the first stop.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    *rgba = interpolate_stops(t, base::Span<const parse::Color_Stop>(brush.stops.ptr, brush.stops.len), cpal);
    return true;
}

// [SECTION] compositing -----------------------------------------------------

namespace {

// Blends one channel of backdrop cb with source cs, both straight values in 0..1. Modes 24 to 27
// need all three channels together and are handled in blend.
float separable_blend(uint8_t mode, float cb, float cs) {
    auto multiply = [](float b, float s) { return b * s; };
    auto screen = [](float b, float s) { return b + s - b * s; };
    // The source picks the half: up to 0.5 it multiplies, above that it screens, each with s
    // stretched back to 0..1. For b = 0.5 and s = 0.75 the result is screen(0.5, 0.5) = 0.75.
    auto hard_light = [&](float b, float s) { return s <= 0.5f ? multiply(b, 2 * s) : screen(b, 2 * s - 1); };
    switch (mode) {
    case 13: return screen(cb, cs);
    case 14: return hard_light(cs, cb);  // overlay is hard light with the layers swapped
    case 15: return std::min(cb, cs);
    case 16: return std::max(cb, cs);
    case 17:
        // The order of the tests matters: a black backdrop stays black even under a full source,
        // and the second test keeps 1 - cs from being zero in the division.
        if (cb == 0) return 0;
        if (cs >= 1) return 1;
        return std::min(1.0f, cb / (1 - cs));
    case 18:
        // The mirror of mode 17: a white backdrop stays white whatever the source, and only then
        // is a zero source caught before it becomes the divisor.
        if (cb >= 1) return 1;
        if (cs <= 0) return 0;
        return 1 - std::min(1.0f, (1 - cb) / cs);
    case 19: return hard_light(cb, cs);
    case 20: {
        if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The polynomial and the square root meet at cb = 0.25, where both give 0.5, so there is
        // no jump between them.
        float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case 21: return std::fabs(cb - cs);
    case 22: return cb + cs - 2 * cb * cs;
    default: return multiply(cb, cs);  // 23
    }
}

// The weights add up to 1. set_lum relies on this: adding d to all three channels moves the result
// by exactly d.
float lum(const float (&c)[3]) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

// Shifts the colour to luminosity l, then pulls channels that left 0..1 back towards the grey of
// the same luminosity, which keeps both luminosity and hue.
void set_lum(float (&c)[3], float l) {
    float d = l - lum(c);
    for (float& v : c) v += d;
    float m = lum(c);
    float lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    // The factor m / (m - lo) brings the lowest channel exactly to 0. The second test avoids a
    // zero divisor.
    if (lo < 0 && m != lo)
        for (float& v : c) v = m + (v - m) * m / (m - lo);
    // The same idea at the top end. A shifted colour (1.2, 0.7, 0.2) has m = 0.795 and factor
    // 0.205 / 0.405, about 0.506, which gives roughly (1, 0.747, 0.494).
    if (hi > 1 && hi != m)
        for (float& v : c) v = m + (v - m) * (1 - m) / (hi - m);
}

float sat(const float (&c)[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the colour so that its lowest channel is 0 and its highest s. This changes the
// luminosity too, so blend calls set_lum afterwards. (0.2, 0.8, 0.5) with s = 0.3 becomes (0, 0.3,
// 0.15).
void set_sat(float (&c)[3], float s) {
    int lo = 0, mid = 1, hi = 2;
    // Three compare-and-swap steps sort the channel indices, not the values, so each result goes
    // back to its own channel.
    if (c[lo] > c[mid]) std::swap(lo, mid);
    if (c[mid] > c[hi]) std::swap(mid, hi);
    if (c[lo] > c[mid]) std::swap(lo, mid);
    if (c[hi] > c[lo]) {
        // The middle channel must come first: it needs the old highest and lowest values, which
        // the following lines overwrite.
        c[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]);
        c[hi] = s;
    } else {
        // A grey has no hue to stretch, so it becomes black here and takes its brightness from
        // set_lum.
        c[mid] = c[hi] = 0;
    }
    c[lo] = 0;
}

// B(Cb, Cs) for the blend modes 13 to 27.
void blend(uint8_t mode, const float (&cb)[3], const float (&cs)[3], float (&out)[3]) {
    // Works on a copy, so cb and cs stay intact for the sat and lum calls below.
    float c[3] = {cs[0], cs[1], cs[2]};
    switch (mode) {
    case 24:  // hue
        set_sat(c, sat(cb));
        set_lum(c, lum(cb));
        break;
    case 25:  // saturation
        // Starts from the backdrop, whose hue is kept; the source contributes only its saturation.
        c[0] = cb[0], c[1] = cb[1], c[2] = cb[2];
        set_sat(c, sat(cs));
        set_lum(c, lum(cb));
        break;
    case 26:  // colour
        set_lum(c, lum(cb));
        break;
    case 27:  // luminosity
        c[0] = cb[0], c[1] = cb[1], c[2] = cb[2];
        set_lum(c, lum(cs));
        break;
    default:
        for (int k = 0; k < 3; k++) c[k] = separable_blend(mode, cb[k], cs[k]);
    }
    out[0] = c[0], out[1] = c[1], out[2] = c[2];
}

Rgba8 store(const float (&c)[3], float a) { return {unit_byte(c[0]), unit_byte(c[1]), unit_byte(c[2]), unit_byte(a)}; }

}  // namespace

Rgba8 composite_pixel(uint8_t mode, const float (&cs)[3], float as, Rgba8 dst) {
    // Must precede the test for zero source alpha, because clear erases the pixel whatever the
    // source is.
    if (mode == 0) return Rgba8{};
    if (as == 0) return dst;
    const float cb[3] = {float(dst.r) / 255, float(dst.g) / 255, float(dst.b) / 255};
    const float ab = float(dst.a) / 255;
    float co[3];
    // ws and wb weight the two straight colours by their share of the result; dividing by the
    // resulting alpha turns the sum back into a straight colour.
    auto mix = [&](float ws, float wb, float div) {
        for (int k = 0; k < 3; k++) co[k] = (cs[k] * ws + cb[k] * wb) / div;
    };
    switch (mode) {
    case 1: return store(cs, as);
    case 2: return dst;
    case 4: {
        float ao = as + ab * (1 - as);
        if (ao == 0) return dst;
        mix(as * (1 - ab), ab, ao);
        return store(co, ao);
    }
    // In this mode and the next three only one side's colour survives, so no mixing is needed and
    // only its alpha is scaled.
    case 5: return store(cs, as * ab);
    case 6: return store(cb, as * ab);
    case 7: return store(cs, as * (1 - ab));
    case 8: return store(cb, ab * (1 - as));
    // Atop keeps the backdrop's alpha, so where the backdrop is transparent nothing can appear.
    case 9:
        if (ab == 0) return dst;
        mix(as, 1 - as, 1);
        return store(co, ab);
    case 10:
        mix(1 - ab, ab, 1);
        return store(co, as);
    case 11: {
        float ao = as * (1 - ab) + ab * (1 - as);
        if (ao == 0) return dst;
        mix(as * (1 - ab), ab * (1 - as), ao);
        return store(co, ao);
    }
    case 12:
        for (int k = 0; k < 3; k++) co[k] = std::min(1.0f, cs[k] + cb[k]);
        return store(co, std::min(1.0f, as + ab));
    default:
        break;
    }
    const float ao = as + ab * (1 - as);
    if (mode >= 13 && mode <= 27) {
        if (ao == 0) return Rgba8{};
        float b[3];
        blend(mode, cb, cs, b);
        // Three areas add up: source alone, the overlap showing the blended colour, and backdrop
        // alone. With as = 0.5 over an opaque backdrop the first vanishes and the result is half
        // b, half cb.
        for (int k = 0; k < 3; k++) co[k] = (as * (1 - ab) * cs[k] + as * ab * b[k] + (1 - as) * ab * cb[k]) / ao;
        return store(co, ao);
    }
    // 3, source-over, and every unknown mode.
    if (ao == 0) return dst;
    // With as = 0.5 and ab = 0.5, ao is 0.75 and the weights are 0.5 and 0.25, so the source
    // supplies two thirds of the colour.
    mix(as, ab * (1 - as), ao);
    return store(co, ao);
}

// [SECTION] layers ----------------------------------------------------------

namespace {

// One layer's coverage and where it lies, y down from the glyph origin.
struct Layer_Raster {
    Bitmap bitmap;
    int32_t x = 0, y = 0;
    size_t layer = 0;  // index into the caller's layer list
};

// The rasterised layers of one glyph and the union of their boxes.
struct Layer_Set {
    base::Buf<Layer_Raster> list;
    Allocator alloc;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // union; empty while the list is
    uint64_t pixels = 0;                     // coverage held, for the budget
};

// Frees the coverage bitmaps before the list that holds them. It also serves after a failure, when
// the set contains the layers accepted so far.
void layer_set_destroy(Layer_Set& s) {
    for (size_t i = 0; i < s.list.len; i++) bitmap_destroy(s.list[i].bitmap);
    base::buf_free(s.list, s.alloc);
}

// Rasterises the glyph of every layer; layers that draw nothing are dropped.
// Malformed once the union or the held coverage passes its bound (the union
// only grows, so stopping early gives the same answer).
template <typename Layer>
Error rasterize_layers(const lettra::Font& font, base::Span<const Layer> layers, float size, Layer_Set& set) {
    Allocator scratch = set.alloc;
    // The edge list and the outline are shared by all layers, so their storage is reused instead
    // of being allocated per glyph.
    Edge_List edges = edge_list_make(scratch, RASTER_EDGE_LIST_START);
    parse::Outline outline = parse::outline_make(scratch);
    Error err = Error::None;
    for (size_t i = 0; i < layers.len && err == Error::None; i++) {
        // Straight from glyf: colour layers take no CFF outlines and no variations.
        outline.points.len = outline.contour_ends.len = 0;
        // Only the lengths were cleared above, keeping the capacity; the bounds must be cleared
        // too, or the previous layer's box would remain.
        outline.x_min = outline.y_min = outline.x_max = outline.y_max = 0;
        // A failure here does not set err: the layer is dropped and the loop moves on.
        if (parse::glyf_outline(font._glyf, font._loca, layers[i].glyph_id, outline) != Error::None ||
            outline.contour_ends.len == 0)
            continue;
        Layer_Raster r;
        // Dropped layers leave gaps, so a position in set.list need not match the caller's list;
        // colours and brushes are looked up through this index.
        r.layer = i;
        if (rasterize(outline, font.units_per_em, edges, 0, scratch, size, nullptr, r.bitmap, r.x, r.y) !=
                Error::None ||
            r.bitmap.width <= 0 || r.bitmap.height <= 0) {
            bitmap_destroy(r.bitmap);
            continue;
        }
        // The union starts as zeros, which must not count as a box. A first layer at x = 5, 10
        // wide, gives 5..15, not 0..15.
        const bool first = set.list.len == 0;
        const int32_t x0 = first ? r.x : std::min(set.x0, r.x), y0 = first ? r.y : std::min(set.y0, r.y);
        const int32_t x1 = first ? r.x + r.bitmap.width : std::max(set.x1, r.x + r.bitmap.width);
        const int32_t y1 = first ? r.y + r.bitmap.height : std::max(set.y1, r.y + r.bitmap.height);
        set.pixels += uint64_t(r.bitmap.width) * uint64_t(r.bitmap.height);
        // The differences are taken in 64 bits so that far-apart boxes cannot overflow. The push
        // comes last: a layer over a bound never enters the list, so the bitmap freed below has no
        // second owner.
        if (int64_t(x1) - x0 > COLOR_MAX_CANVAS_SIDE || int64_t(y1) - y0 > COLOR_MAX_CANVAS_SIDE ||
            set.pixels > COLOR_MAX_LAYER_PIXELS || !base::buf_push(set.list, scratch, r)) {
            bitmap_destroy(r.bitmap);
            err = Error::Malformed;
            break;
        }
        // Stored only once the push has succeeded, so the union describes exactly the layers in
        // the list.
        set.x0 = x0, set.y0 = y0, set.x1 = x1, set.y1 = y1;
    }
    parse::outline_destroy(outline);
    edge_list_destroy(edges);
    return err;
}

// `at` is a byte offset, already multiplied by 4, here and in store_px.
Rgba8 load_px(const Color_Bitmap& c, size_t at) {
    return {c.pixels[at], c.pixels[at + 1], c.pixels[at + 2], c.pixels[at + 3]};
}
void store_px(Color_Bitmap& c, size_t at, Rgba8 v) {
    c.pixels[at] = v.r, c.pixels[at + 1] = v.g, c.pixels[at + 2] = v.b, c.pixels[at + 3] = v.a;
}

// Runs `paint(layer raster, column, row, coverage, canvas pixel)` over every
// covered pixel of every layer, bottom first, after `begin(layer raster)` for
// each layer, then packs the canvas.
template <typename Begin, typename Paint>
Error composite_and_pack(Layer_Set& set, Atlas& atlas, Atlas_Slot& slot, Begin begin, Paint paint) {
    // Without layers the union is empty, and color_bitmap_make would refuse it; a glyph with
    // nothing to draw must not count as an error.
    if (set.list.len == 0) return Error::None;
    Color_Bitmap canvas;
    if (!color_bitmap_make(canvas, set.x1 - set.x0, set.y1 - set.y0, set.alloc)) return Error::Malformed;
    for (size_t i = 0; i < set.list.len; i++) {
        const Layer_Raster& r = set.list[i];
        const Bitmap& bm = r.bitmap;
        begin(r);
        for (int32_t row = 0; row < bm.height; row++) {
            // Byte offset of the layer's first pixel of this row on the canvas. With a canvas 20
            // wide, a layer 5 right of the union's left edge and canvas row 1, it is (20 + 5) × 4
            // = 100.
            const size_t line = (size_t(r.y - set.y0 + row) * size_t(canvas.width) + size_t(r.x - set.x0)) * 4;
            for (int32_t col = 0; col < bm.width; col++) {
                const uint8_t c = bm.pixels[size_t(row) * size_t(bm.width) + size_t(col)];
                // Modes such as clear change the pixel whatever the source alpha, so without this
                // skip a layer would act on its whole box and not just on its glyph's shape.
                if (c == 0) continue;
                const size_t at = line + size_t(col) * 4;
                store_px(canvas, at, paint(r, col, row, c, load_px(canvas, at)));
            }
        }
    }
    // The canvas's top-left corner is the union's corner, which is already measured from the glyph
    // origin.
    const float bearing[2] = {float(set.x0), float(set.y0)};
    Error err = atlas_pack_rgba(atlas, base::Span<const uint8_t>(canvas.pixels.ptr, canvas.pixels.len),
                                canvas.width, canvas.height, slot, bearing);
    color_bitmap_destroy(canvas);
    if (err != Error::None) {
        // Whatever the atlas reports, running out of memory included, becomes Malformed here.
        slot = Atlas_Slot{};
        return Error::Malformed;
    }
    return Error::None;
}

template <typename Layer, typename Begin, typename Paint>
Error run_compositor(const lettra::Font& font, base::Span<const Layer> layers, float size, Atlas& atlas,
                     Atlas_Slot& slot, Begin begin, Paint paint) {
    // Cleared before the first return, so a slot reused by the caller cannot keep an older glyph's
    // rectangle.
    slot = Atlas_Slot{};
    if (font.units_per_em == 0) return Error::Malformed;
    Layer_Set set;
    set.alloc = base::arena_allocator(&base::g_scratch);
    Error err = rasterize_layers(font, layers, size, set);
    if (err == Error::None) err = composite_and_pack(set, atlas, slot, begin, paint);
    // Runs after success and failure alike, since rasterize_layers leaves its accepted bitmaps in
    // the set even when it fails.
    layer_set_destroy(set);
    if (err != Error::None) slot = Atlas_Slot{};
    return err;
}

}  // namespace

Error rasterize_colr_layers(const lettra::Font& font, base::Span<const parse::Color_Layer> layers, float size,
                            Atlas& atlas, Atlas_Slot& slot) {
    // Shared by the two callbacks: the first fills them once per layer, the second reads them for
    // each covered pixel, which saves a palette lookup per pixel.
    Rgba8 src;
    float cs[3] = {};
    return run_compositor(
        font, layers, size, atlas, slot,
        [&](const Layer_Raster& r) {
            src = rgba8(palette_color(font._cpal, layers[r.layer].palette_index));
            cs[0] = float(src.r) / 255, cs[1] = float(src.g) / 255, cs[2] = float(src.b) / 255;
        },
        [&](const Layer_Raster&, int32_t, int32_t, uint8_t c, Rgba8 dst) {
            // Opaque over anything is the source itself (what source-over gives).
            if (c == 255 && src.a == 255) return src;
            // 65025 is 255 × 255, so alpha and coverage, both bytes, multiply into 0..1: 128 and
            // 128 give about 0.252.
            return composite_pixel(parse::COLR_MODE_SRC_OVER, cs, float(src.a) * float(c) / 65025, dst);
        });
}

Error rasterize_colr_brush_layers(const lettra::Font& font, base::Span<const parse::Brush_Layer> layers,
                                  float size, Atlas& atlas, Atlas_Slot& slot) {
    // Guards the division only; run_compositor itself rejects a font with units_per_em 0.
    const float scale = font.units_per_em ? size / float(font.units_per_em) : 0.0f;
    return run_compositor(font, layers, size, atlas, slot, [](const Layer_Raster&) {},
                          [&](const Layer_Raster& r, int32_t col, int32_t row, uint8_t c, Rgba8 dst) {
                              const parse::Brush_Layer& l = layers[r.layer];
                              uint32_t color = 0;
                              // r.x and r.y are measured from the glyph origin, as the gradient's
                              // points are, so the canvas offset plays no part; 0.5 moves to the
                              // pixel centre.
                              if (!brush_color(l.brush, font._cpal, scale, float(r.x + col) + 0.5f,
                                               float(r.y + row) + 0.5f, &color))
                                  return dst;
                              const Rgba8 src = rgba8(color);
                              const float cs[3] = {float(src.r) / 255, float(src.g) / 255, float(src.b) / 255};
                              return composite_pixel(l.composite_mode, cs, float(src.a) * float(c) / 65025, dst);
                          });
}

// [SECTION] entry -----------------------------------------------------------

Error raster_color_glyph(const lettra::Font& font, uint16_t glyph_id, Atlas& atlas, Atlas_Slot& slot,
                         float size) {
    slot = Atlas_Slot{};
    if (!font._has_colr) return Error::None;
    const parse::Colr& colr = font._colr;
    Allocator scratch = base::arena_allocator(&base::g_scratch);
    uint64_t paint_off = 0;
    // Once a version 1 paint is found, all paths inside return, so the version 0 records are not
    // consulted even when the graph yields no layers.
    if (colr.version != 0 && parse::find_base_glyph_paint(colr, glyph_id, &paint_off)) {
        // A layer list cut short by memory would draw a wrong glyph: none
        // is drawn, and a later draw tries again.
        base::Buf<parse::Brush_Layer> brushes;
        if (parse::colr_brush_layers(colr, glyph_id, brushes, scratch) != Error::None) {
            // The list may be partly filled after a failure and is released all the same.
            parse::colr_brush_layers_destroy(brushes, scratch);
            return Error::Out_Of_Memory;
        }
        if (brushes.len > 0) {
            Error err = rasterize_colr_brush_layers(font, brushes.span(), size, atlas, slot);
            parse::colr_brush_layers_destroy(brushes, scratch);
            return err;
        }
        parse::colr_brush_layers_destroy(brushes, scratch);
        // No brush layer: the same graph with gradients reduced to their first stop.
        base::Buf<parse::Color_Layer> flat;
        if (parse::colr_paint_layers(colr, glyph_id, flat, scratch) != Error::None) {
            base::buf_free(flat, scratch);
            return Error::Out_Of_Memory;
        }
        Error err = flat.len ? rasterize_colr_layers(font, flat.span(), size, atlas, slot) : Error::None;
        base::buf_free(flat, scratch);
        return err;
    }
    parse::Result<base::Span<parse::Color_Layer>> v0 = parse::colr_layers(colr, glyph_id, scratch);
    // Other failures than memory are folded into Malformed.
    if (!v0.ok()) return v0.err == Error::Out_Of_Memory ? Error::Out_Of_Memory : Error::Malformed;
    Error err = v0.value.empty() ? Error::None : rasterize_colr_layers(font, v0.value, size, atlas, slot);
    // The layers must outlive the compositor, which reads palette indices from them while
    // painting.
    base::mem_free_array(scratch, v0.value);
    return err;
}

}  // namespace raster
