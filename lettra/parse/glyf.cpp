#include "lettra/parse/glyf.h"

#include <cmath>

#include "lettra/parse/reader.h"

namespace parse {

// Simple glyph flags.
enum : uint8_t {
    ON_CURVE_POINT = 0x01,
    X_SHORT_VECTOR = 0x02,
    Y_SHORT_VECTOR = 0x04,
    REPEAT_FLAG = 0x08,
    X_IS_SAME_OR_POSITIVE = 0x10,
    Y_IS_SAME_OR_POSITIVE = 0x20,
};

// Composite component flags (only the low byte matters here).
enum : uint16_t {
    ARG_1_AND_2_ARE_WORDS = 0x0001,
    ARGS_ARE_XY_VALUES = 0x0002,
    WE_HAVE_A_SCALE = 0x0008,
    MORE_COMPONENTS = 0x0020,
    WE_HAVE_AN_X_AND_Y_SCALE = 0x0040,
    WE_HAVE_A_TWO_BY_TWO = 0x0080,
};

static int32_t clamp_i32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// Truncation toward zero that saturates instead of overflowing.
static int64_t trunc_sat(float v) {
    if (!(v > -2147483648.0f)) return INT32_MIN;  // also catches NaN
    if (v >= 2147483648.0f) return INT32_MAX;
    return int64_t(v);
}

// One coordinate axis of a simple glyph: deltas read in point order, summed
// from 0. The points' raw flag bytes wait in on_curve until the decode ends.
// Each read tests the bytes left in the glyph first.
template <int32_t Outline_Point::*Coord, uint8_t SHORT_BIT, uint8_t SAME_BIT>
[[nodiscard]] static bool read_coords(Reader& r, base::Span<Outline_Point> pts) {
    const uint8_t* p = r.data.ptr + r.pos;
    const uint8_t* end = r.data.ptr + r.data.len;
    int32_t v = 0;  // 65,535 deltas of at most 32,768 cannot leave int32
    for (Outline_Point& pt : pts) {
        uint8_t f = pt.on_curve;
        if (f & SHORT_BIT) {
            if (end - p < 1) return false;
            v += (f & SAME_BIT) ? int32_t(*p) : -int32_t(*p);
            p += 1;
        } else if (!(f & SAME_BIT)) {
            if (end - p < 2) return false;
            v += int16_t(be16(p));
            p += 2;
        }
        pt.*Coord = v;
    }
    r.pos = p - r.data.ptr;
    return true;
}

static Error decode_simple(Reader& r, uint16_t num_contours, Outline& out) {
    size_t base = out.points.len;
    uint16_t last = 0, last_in_file = 0;
    for (uint16_t i = 0; i < num_contours; i++) {
        auto end = read_u16(r);
        if (!end.ok()) return Error::Malformed;
        // Ends must rise, so that every one of them names a point of this
        // glyph: an end beyond the last point would send the rasteriser
        // past the outline. Compared as read, before the shift by base can
        // wrap them.
        if (i > 0 && end.value <= last_in_file) return Error::Malformed;
        last_in_file = end.value;
        last = uint16_t(base + end.value);
        if (!base::buf_push(out.contour_ends, out.alloc, last)) return Error::Out_Of_Memory;
    }
    // Unsigned: an end that wrapped past 65,535 becomes a huge difference.
    uint32_t diff = uint32_t(last) - uint32_t(base);
    if (diff > OUTLINE_MAX_POINTS - 1) return Error::Malformed;
    size_t count = size_t(diff) + 1;
    if (base + count > OUTLINE_MAX_POINTS) return Error::Malformed;

    auto instr_len = read_u16(r);
    if (!instr_len.ok() || reader_skip(r, instr_len.value) != Error::None) return Error::Malformed;

    base::Span<Outline_Point> pts = base::buf_grow(out.points, out.alloc, count);
    if (pts.empty()) return Error::Out_Of_Memory;
    // The flags wait in on_curve, so no buffer of their own is needed.
    for (size_t i = 0; i < count;) {
        auto f = read_u8(r);
        if (!f.ok()) return Error::Malformed;
        size_t run = 1;
        if (f.value & REPEAT_FLAG) {
            auto n = read_u8(r);
            if (!n.ok()) return Error::Malformed;
            run += n.value;
        }
        if (run > count - i) return Error::Malformed;
        for (Outline_Point& q : pts.slice(i, i + run)) q.on_curve = f.value;
        i += run;
    }
    if (!reader_has(r, 0) || !read_coords<&Outline_Point::x, X_SHORT_VECTOR, X_IS_SAME_OR_POSITIVE>(r, pts) ||
        !read_coords<&Outline_Point::y, Y_SHORT_VECTOR, Y_IS_SAME_OR_POSITIVE>(r, pts))
        return Error::Malformed;
    for (Outline_Point& p : pts) p.on_curve &= ON_CURVE_POINT;
    return Error::None;
}

static Error decode_composite(const Glyf& glyf, const Loca& loca, Reader& r, Outline& out, int depth,
                              Glyf_Budget& budget) {
    for (;;) {
        auto flags_r = read_u16(r);
        auto index = read_u16(r);
        if (!index.ok()) return Error::Malformed;
        uint16_t flags = flags_r.value & 0xFF;
        // Anchoring a component by matching points needs the hinted outline
        // of both glyphs; it is not done.
        if (!(flags & ARGS_ARE_XY_VALUES)) return Error::Unsupported;
        int32_t dx, dy;
        if (flags & ARG_1_AND_2_ARE_WORDS) {
            auto a = read_i16(r), b = read_i16(r);
            if (!b.ok()) return Error::Malformed;
            dx = a.value, dy = b.value;
        } else {
            auto a = read_i8(r), b = read_i8(r);
            if (!b.ok()) return Error::Malformed;
            dx = a.value, dy = b.value;
        }
        float a = 1, b = 0, c = 0, d = 1;
        if (flags & WE_HAVE_A_SCALE) {
            auto s = read_i16(r);
            if (!s.ok()) return Error::Malformed;
            a = d = f2dot14_to_float(s.value);
        } else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) {
            auto sx = read_i16(r), sy = read_i16(r);
            if (!sy.ok()) return Error::Malformed;
            a = f2dot14_to_float(sx.value);
            d = f2dot14_to_float(sy.value);
        } else if (flags & WE_HAVE_A_TWO_BY_TWO) {
            auto m0 = read_i16(r), m1 = read_i16(r), m2 = read_i16(r), m3 = read_i16(r);
            if (!m3.ok()) return Error::Malformed;
            a = f2dot14_to_float(m0.value);
            b = f2dot14_to_float(m1.value);
            c = f2dot14_to_float(m2.value);
            d = f2dot14_to_float(m3.value);
        }

        if (budget.components_left == 0) return Error::Malformed;
        budget.components_left--;
        size_t n = out.points.len;
        Error err = glyf_outline_impl(glyf, loca, index.value, out, depth + 1, budget);
        if (err != Error::None) return err;

        // The offset is added unscaled and never rounded to the grid. Without
        // a transform the float products are exact below 2^24, so such
        // points skip them.
        bool identity = a == 1 && b == 0 && c == 0 && d == 1;
        constexpr int32_t EXACT = 1 << 24;
        for (Outline_Point& p : out.points.span().from(n)) {
            if (identity && p.x > -EXACT && p.x < EXACT && p.y > -EXACT && p.y < EXACT) {
                p.x += dx;
                p.y += dy;
                continue;
            }
            float x = float(p.x), y = float(p.y);
            int32_t nx = clamp_i32(dx + trunc_sat(a * x + c * y));
            int32_t ny = clamp_i32(dy + trunc_sat(b * x + d * y));
            p.x = nx;
            p.y = ny;
        }
        if (!(flags & MORE_COMPONENTS)) return Error::None;
    }
}

Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, uint32_t glyph, Outline& out, int depth,
                        Glyf_Budget& budget) {
    if (depth > GLYF_MAX_DEPTH) return Error::Malformed;
    if (uint64_t(glyph) + 1 >= loca.offsets.len) return Error::Bad_Glyph;
    uint32_t start = loca.offsets[glyph], end = loca.offsets[glyph + 1];
    if (end < start) return Error::Bad_Glyph;
    if (end == start) return Error::None;  // an empty glyph, such as a space
    Bytes g;
    if (!sub_bytes(glyf.data, start, end - start, &g) || g.len < 10) return Error::Malformed;

    Reader r = reader_at(g);
    int16_t num_contours = int16_t(be16(g.ptr));
    if (depth == 0) {
        out.x_min = int16_t(be16(g.ptr + 2));
        out.y_min = int16_t(be16(g.ptr + 4));
        out.x_max = int16_t(be16(g.ptr + 6));
        out.y_max = int16_t(be16(g.ptr + 8));
    }
    r.pos = 10;
    if (num_contours > 0) return decode_simple(r, uint16_t(num_contours), out);
    if (num_contours == -1) return decode_composite(glyf, loca, r, out, depth, budget);
    return Error::None;
}

Error glyf_outline(const Glyf& glyf, const Loca& loca, uint32_t glyph, Outline& out) {
    Glyf_Budget budget;
    return glyf_outline_impl(glyf, loca, glyph, out, 0, budget);
}

}  // namespace parse
