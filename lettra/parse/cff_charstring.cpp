/*
 * Interprets CFF and CFF2 charstrings and turns them into an Outline of integer points or a
 * Cs_Path of float segments. The glyph functions at the end empty the output, have a setup
 * function fill a Cs_Context with subroutines and blend state, and hand the bytes to run_cs, which
 * recurses for subroutine calls. One Cs_State carries the operand stack, the pen, the open contour
 * and the first error through that recursion. When st.path is set, drawing is recorded as
 * segments; otherwise curves are flattened into st.out. After an error the output may hold part of
 * a drawing.
 */
#include "lettra/parse/cff_charstring.h"

#include "lettra/parse/reader.h"

namespace parse {

namespace {

// Charstring operators (one byte; 12 escapes to a second byte).
enum : uint8_t {
    OP_HSTEM = 1,
    OP_VSTEM = 3,
    OP_VMOVETO = 4,
    OP_RLINETO = 5,
    OP_HLINETO = 6,
    OP_VLINETO = 7,
    OP_RRCURVETO = 8,
    OP_CALLSUBR = 10,
    OP_RETURN = 11,
    OP_ESCAPE = 12,
    OP_ENDCHAR = 14,
    OP_VSINDEX = 15,
    OP_BLEND = 16,
    OP_HSTEMHM = 18,
    OP_HINTMASK = 19,
    OP_CNTRMASK = 20,
    OP_RMOVETO = 21,
    OP_HMOVETO = 22,
    OP_VSTEMHM = 23,
    OP_RCURVELINE = 24,
    OP_RLINECURVE = 25,
    OP_VVCURVETO = 26,
    OP_HHCURVETO = 27,
    OP_SHORTINT = 28,
    OP_CALLGSUBR = 29,
    OP_VHCURVETO = 30,
    OP_HVCURVETO = 31,
};

// Keeps the first error, so a later failure on the way out cannot replace the cause. It returns
// false so that callers can fail and return in one statement.
bool fail(Cs_State& st, Error e = Error::Malformed) {
    if (st.err == Error::None) st.err = e;
    return false;
}

// Converting an out-of-range float to an integer is undefined in C++, so large values saturate and
// NaN becomes 0. Others truncate toward zero: 2.7 gives 2 and -2.7 gives -2.
int64_t to_i64(float v) {
    if (!(v > -9.2e18f)) return v != v ? 0 : INT64_MIN;
    if (v >= 9.2e18f) return INT64_MAX;
    return int64_t(v);
}
int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The previous contour must be closed before the new point is added, because its end is taken from
// the current point count. A failure to close is only recorded in st.err, which the run functions
// check at the end.
[[nodiscard]] bool move_to(Cs_State& st, float dx, float dy) {
    close_contour(st);
    st.x += dx;
    st.y += dy;
    st.contour_open = true;
    st.contour_start = st.out ? st.out->points.len : 0;
    st.count = 0;
    return emit_point(st, st.x, st.y);
}

// Appends one segment to the path; a drawing of more points and cubics than
// an outline can hold fails as its outline would.
[[nodiscard]] bool path_push(Cs_State& st, const Cs_Segment& seg) {
    base::Buf<Cs_Segment>& segs = st.path->segments;
    if (segs.len >= size_t(OUTLINE_MAX_POINTS) * 2 + 1) return fail(st);
    if (!base::buf_push(segs, st.path->alloc, seg)) return fail(st, Error::Out_Of_Memory);
    return true;
}

[[nodiscard]] bool line_to(Cs_State& st, float dx, float dy) {
    st.x += dx;
    st.y += dy;
    return emit_point(st, st.x, st.y);
}

// A curve from the current point by three relative steps.
[[nodiscard]] bool curve_to(Cs_State& st, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    // Each step is relative to the point before it. From (0, 0), steps (10, 0), (10, 10) and (0,
    // 10) give c1 (10, 0), c2 (20, 10) and p3 (20, 20).
    Cs_Point p0{st.x, st.y};
    Cs_Point c1{p0.x + dx1, p0.y + dy1};
    Cs_Point c2{c1.x + dx2, c1.y + dy2};
    Cs_Point p3{c2.x + dx3, c2.y + dy3};
    // The pen moves here because flatten_cubic and path_push leave it where it is.
    st.x = p3.x;
    st.y = p3.y;
    if (st.path) return path_push(st, Cs_Segment{Cs_Segment_Kind::Cubic, p0, c1, c2, p3});
    return flatten_cubic(st, 0, p0, c1, c2, p3);
}

// Pops the subroutine number and runs its body on the same stack, so operands below the number
// become its arguments. Numbers are stored less the bias: with a bias of 107, operand -107 selects
// entry 0.
[[nodiscard]] bool call_subr(Cs_Context& ctx, Cs_State& st, const Cff_Index& subrs, int64_t bias, int depth) {
    if (st.count == 0) return fail(st);
    int64_t index = to_i64(st.stack[--st.count]);
    // A blended operand can saturate to INT64_MAX in to_i64, so the room for the bias is checked
    // before adding it.
    if (index > INT64_MAX - bias) return fail(st);
    index += bias;
    if (index < 0 || index >= subrs.count) return fail(st);
    auto body = cff_index_get(subrs, index);
    if (!body.ok()) return fail(st);
    return run_cs(ctx, st, body.value, depth + 1);
}

[[nodiscard]] bool do_vsindex(Cs_Context& ctx, Cs_State& st) {
    if (!ctx.is_cff2 || st.count == 0) return fail(st);
    int64_t v = to_i64(st.stack[--st.count]);
    ctx.vsindex = v;
    // An index outside the store keeps the old region count, just as cff2_compute_scalars keeps
    // the old scalars, so the two stay in step. The count is updated for the default instance too,
    // since blend needs it to find its operands.
    if (v >= 0 && ctx.cff2 && uint64_t(v) < ctx.cff2->region_counts.len)
        ctx.num_regions = ctx.cff2->region_counts[size_t(v)];
    if (ctx.variations_active && ctx.cff2 && ctx.scalars) {
        Error e = cff2_compute_scalars(*ctx.cff2, v, ctx.coords, *ctx.scalars, ctx.alloc);
        if (e != Error::None) return fail(st, e);
    }
    return true;
}

// Replaces n default values and their deltas by n results. The stack holds n defaults, then k
// deltas for each, then n itself: with n = 2 and k = 3, eight values lie under n and two remain.
[[nodiscard]] bool do_blend(Cs_Context& ctx, Cs_State& st) {
    if (!ctx.is_cff2 || st.count == 0) return fail(st);
    int64_t n = to_i64(st.stack[--st.count]);
    int64_t k = ctx.num_regions;
    if (n < 0 || k < 0) return fail(st);
    // n and k are bounded by the stack and a u16; the products stay small in 64 bits.
    if (n > CHARSTRING_MAX_OPERANDS || int64_t(st.count) < n * (k + 1)) return fail(st);
    int64_t base = st.count - n * (k + 1);
    // With no active variation or fewer scalars than regions, the defaults stay as they are; the
    // deltas are dropped in either case.
    if (ctx.variations_active && ctx.scalars && int64_t(ctx.scalars->len) >= k && n != 0) {
        const float* s = ctx.scalars->ptr;
        for (int64_t i = 0; i < n; i++) {
            float sum = 0.0f;
            // The deltas follow all n defaults, k per value: for n = 2 and k = 3, those of value 1
            // start at base + 5.
            const float* deltas = st.stack + base + n + i * k;
            for (int64_t j = 0; j < k; j++) sum += s[j] * deltas[j];
            st.stack[base + i] += sum;
        }
    }
    st.count -= int(n * k);
    return true;
}

}  // namespace

bool emit_point(Cs_State& st, float x, float y) {
    if (st.path) return path_push(st, Cs_Segment{Cs_Segment_Kind::Point, {}, {}, {}, {x, y}});
    Outline& o = *st.out;
    // The point limit is tested on both branches, since the buffer may already have more capacity
    // than the limit allows.
    if (o.points.len == o.points.cap) {
        if (o.points.len >= OUTLINE_MAX_POINTS) return fail(st);
        if (!base::buf_reserve(o.points, o.alloc, o.points.len + 1)) return fail(st, Error::Out_Of_Memory);
    } else if (o.points.len >= OUTLINE_MAX_POINTS) {
        return fail(st);
    }
    // Only the stored point becomes an integer. The pen in st stays a float, so conversion error
    // does not add up along a contour.
    o.points.ptr[o.points.len++] = Outline_Point{cs_to_i32(x), cs_to_i32(y), 1};
    return true;
}

// Ends the open contour, if there is one. It clears contour_open, so the extra call after an
// endchar does nothing.
void close_contour(Cs_State& st) {
    if (st.path) {
        // An open contour holds its move point at least.
        // A failure stays in st.err.
        if (st.contour_open) (void)path_push(st, Cs_Segment{Cs_Segment_Kind::Close, {}, {}, {}, {}});
        st.contour_open = false;
        return;
    }
    Outline& o = *st.out;
    // A contour that starts at point 4 when 9 points exist ends at index 8. One without points
    // gets no entry.
    if (st.contour_open && o.points.len > st.contour_start) {
        // The point cap keeps the index within 16 bits.
        if (!base::buf_push(o.contour_ends, o.alloc, uint16_t(o.points.len - 1))) fail(st, Error::Out_Of_Memory);
    }
    st.contour_open = false;
}

bool flatten_cubic(Cs_State& st, int depth, Cs_Point p0, Cs_Point c1, Cs_Point c2, Cs_Point p3) {
    // The halving recursion run with an explicit stack of second halves, in
    // the same order: first half, then second half.
    Cs_Piece pending[CHARSTRING_MAX_FLATTEN_DEPTH + 1];
    int n = 0;
    Cs_Piece cur{p0, c1, c2, p3, depth};
    for (;;) {
        if (cs_piece_flat(cur)) {
            // Only the end point is added, because the start is already there as the end of the
            // piece or segment before.
            if (!emit_point(st, cur.p3.x, cur.p3.y)) return false;
            if (n == 0) return true;
            // The half pushed last is the next one along the curve, so taking from the top keeps
            // the points in drawing order.
            cur = pending[--n];
            continue;
        }
        // At most one pending half per level: the stack never overflows.
        cs_piece_halve(cur, cur, pending[n++]);
    }
}

// Runs one charstring or subroutine body; the position in the bytes is local to each call, while
// ctx and st are shared by all levels. False means that st.err holds the reason.
bool run_cs(Cs_Context& ctx, Cs_State& st, Bytes cs, int depth) {
    if (depth > CHARSTRING_MAX_SUBR_DEPTH) return fail(st);
    const uint8_t* p = cs.ptr;
    const size_t n = cs.len;
    size_t i = 0;
    float* s = st.stack;
    while (i < n) {
        // The budget lives in st and is charged for operands and operators alike, across all
        // subroutine levels. A depth limit alone would not bound the work, as nested subroutines
        // can each call others many times.
        if (--st.ops_left < 0) return fail(st);
        uint8_t b0 = p[i];

        // Operands.
        if (b0 >= 32 || b0 == OP_SHORTINT) {
            float v;
            if (b0 <= 246) {
                if (b0 == OP_SHORTINT) {
                    if (n - i < 3) return fail(st);
                    v = float(int16_t(be16(p + i + 1)));
                    i += 3;
                } else {
                    // One byte covers -107 to 107: byte 32 gives -107, 139 gives 0 and 246 gives
                    // 107.
                    v = float(int(b0) - 139);
                    i += 1;
                }
            } else if (b0 <= 254) {
                if (n - i < 2) return fail(st);
                int b1 = p[i + 1];
                // Two bytes continue from there: 247 with 0 gives 108, 250 with 255 gives 1131,
                // 251 with 0 gives -108 and 254 with 255 gives -1131.
                v = float(b0 <= 250 ? (int(b0) - 247) * 256 + b1 + 108 : -(int(b0) - 251) * 256 - b1 - 108);
                i += 2;
            } else {
                if (n - i < 5) return fail(st);
                // A 16.16 fixed-point number: the bytes 00 01 80 00 are 98304, which gives 1.5.
                v = float(int32_t(be32(p + i + 1))) * (1.0f / 65536.0f);
                i += 5;
            }
            // Operands past the stack limit are read and dropped without an error, so parsing
            // stays aligned on the next byte.
            if (st.count < CHARSTRING_MAX_OPERANDS) s[st.count++] = v;
            continue;
        }

        i += 1;
        int c = st.count;
        switch (b0) {
        case OP_HSTEM:
        case OP_VSTEM:
        case OP_HSTEMHM:
        case OP_VSTEMHM:
            // An odd count carries a leading width, which the halving drops.
            st.stems += c / 2;
            st.width_passed = true;
            st.count = 0;
            break;

        case OP_HINTMASK:
        case OP_CNTRMASK: {
            st.stems += c / 2;  // operands here are implicit vstems
            st.width_passed = true;
            st.count = 0;
            // One bit per stem, rounded up to whole bytes: 9 stems take (9 + 7) / 8 = 2 bytes.
            // This needs the stems just counted above, or mask bytes would be run as operators.
            uint64_t mask_bytes = uint64_t(st.stems + 7) / 8;
            if (mask_bytes > n - i) return fail(st);
            i += size_t(mask_bytes);
            break;
        }

        case OP_RMOVETO:
            if (c < 2) return fail(st);
            st.width_passed = true;
            // Taken from the top of the stack, so a leading width below the two operands is passed
            // over.
            if (!move_to(st, s[c - 2], s[c - 1])) return false;
            break;
        case OP_HMOVETO:
        case OP_VMOVETO:
            if (c < 1) return fail(st);
            st.width_passed = true;
            if (!(b0 == OP_HMOVETO ? move_to(st, s[c - 1], 0) : move_to(st, 0, s[c - 1]))) return false;
            break;

        case OP_RLINETO:
            // Operands that do not fill a pair are ignored, as are incomplete groups in the curve
            // operators.
            for (int k = 0; k + 1 < c; k += 2)
                if (!line_to(st, s[k], s[k + 1])) return false;
            st.count = 0;
            break;
        case OP_HLINETO:
        case OP_VLINETO: {
            bool horizontal = b0 == OP_HLINETO;
            // The direction flips with each operand: 10 20 30 after hlineto goes 10 across, 20 up
            // and 30 across.
            for (int k = 0; k < c; k++, horizontal = !horizontal)
                if (!(horizontal ? line_to(st, s[k], 0) : line_to(st, 0, s[k]))) return false;
            st.count = 0;
            break;
        }

        case OP_RRCURVETO:
            for (int k = 0; k + 6 <= c; k += 6)
                if (!curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5])) return false;
            st.count = 0;
            break;
        case OP_HHCURVETO: {
            int k = 0;
            float dy1 = 0;
            // An odd count puts a vertical start offset first, and it applies to the first curve
            // only. Operands 5 10 20 30 40 give the steps (10, 5), (20, 30) and (40, 0).
            if (c & 1) dy1 = s[k++];
            for (; k + 4 <= c; k += 4, dy1 = 0)
                if (!curve_to(st, s[k], dy1, s[k + 1], s[k + 2], s[k + 3], 0)) return false;
            st.count = 0;
            break;
        }
        case OP_VVCURVETO: {
            int k = 0;
            float dx1 = 0;
            // The mirror of hhcurveto: the extra operand is the horizontal start offset of the
            // first curve.
            if (c & 1) dx1 = s[k++];
            for (; k + 4 <= c; k += 4, dx1 = 0)
                if (!curve_to(st, dx1, s[k], s[k + 1], s[k + 2], 0, s[k + 3])) return false;
            st.count = 0;
            break;
        }
        case OP_HVCURVETO:
        case OP_VHCURVETO: {
            bool horizontal = b0 == OP_HVCURVETO;
            for (int k = 0; k + 4 <= c; k += 4, horizontal = !horizontal) {
                // A fifth operand after the last group bends that curve's end.
                float last = c - k == 5 ? s[k + 4] : 0;
                // A curve that starts horizontal ends vertical and the other way round, so the
                // next one starts in the direction where this one ended.
                bool ok = horizontal ? curve_to(st, s[k], 0, s[k + 1], s[k + 2], last, s[k + 3])
                                     : curve_to(st, 0, s[k], s[k + 1], s[k + 2], s[k + 3], last);
                if (!ok) return false;
            }
            st.count = 0;
            break;
        }
        case OP_RCURVELINE: {
            int k = 0;
            // Looping while 8 remain holds back two operands for the line. With 14 operands,
            // curves start at 0 and 6, and the line takes the last two.
            for (; c - k >= 8; k += 6)
                if (!curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5])) return false;
            if (c - k == 2 && !line_to(st, s[k], s[k + 1])) return false;
            st.count = 0;
            break;
        }
        case OP_RLINECURVE: {
            int k = 0;
            // Here six operands are held back for the curve: 10 operands make two lines, then one
            // curve.
            for (; c - k >= 8; k += 2)
                if (!line_to(st, s[k], s[k + 1])) return false;
            if (c - k == 6 && !curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5])) return false;
            st.count = 0;
            break;
        }

        case OP_CALLSUBR:
            if (!call_subr(ctx, st, ctx.local_subrs, ctx.local_subr_bias, depth)) return false;
            break;
        case OP_CALLGSUBR:
            if (!call_subr(ctx, st, ctx.global_subrs, ctx.global_subr_bias, depth)) return false;
            break;
        // Leaves the stack as it is, so the caller goes on with whatever the subroutine left
        // there.
        case OP_RETURN:
            return true;
        case OP_ENDCHAR:
            // Operands before endchar (a width, or an accent's four) are ignored.
            close_contour(st);
            st.count = 0;
            // close_contour reports a failure through st.err alone, so that is what decides the
            // result.
            return st.err == Error::None;

        case OP_ESCAPE:
            // Flex, hint replacement and arithmetic: consumed, nothing drawn.
            if (i >= n) return fail(st);
            i += 1;
            st.count = 0;
            break;

        case OP_VSINDEX:
            if (!do_vsindex(ctx, st)) return false;
            break;
        case OP_BLEND:
            if (!do_blend(ctx, st)) return false;
            break;

        default:
            // Reserved operators (0, 2, 9, 13, 17) leave the stack as it is.
            break;
        }
    }
    // Running out of bytes is a normal end. CFF2 charstrings have neither endchar nor return and
    // always finish this way.
    return true;
}

namespace {

// Only the lengths are reset, so an Outline reused for many glyphs keeps its storage. The zeroed
// box is also what a blank glyph reports.
void outline_clear(Outline& out) {
    out.points.len = 0;
    out.contour_ends.len = 0;
    out.x_min = out.y_min = out.x_max = out.y_max = 0;
}

Error run_glyph(Cs_Context& ctx, Bytes cs, Outline& out) {
    Cs_State st;
    st.out = &out;
    if (!run_cs(ctx, st, cs, 0)) return st.err;
    // Needed for a charstring that ends without endchar, whose last contour is still open.
    close_contour(st);
    if (st.err != Error::None) return st.err;
    // Without points the loop below would leave its starting extremes in the box, so the zeros
    // from outline_clear stand.
    if (out.points.len == 0) return Error::None;
    // Clamping commutes with min and max, so the extremes are found first.
    int32_t x_min = INT32_MAX, y_min = INT32_MAX, x_max = INT32_MIN, y_max = INT32_MIN;
    for (const Outline_Point& p : out.points.span()) {
        x_min = p.x < x_min ? p.x : x_min;
        x_max = p.x > x_max ? p.x : x_max;
        y_min = p.y < y_min ? p.y : y_min;
        y_max = p.y > y_max ? p.y : y_max;
    }
    out.x_min = clamp16(x_min);
    out.y_min = clamp16(y_min);
    out.x_max = clamp16(x_max);
    out.y_max = clamp16(y_max);
    return Error::None;
}

// The charstring of a glyph; false for a glyph id past the count (Not_Found)
// or an entry that cannot be read (Malformed), with the reason in *err.
static bool charstring_entry(const Cff_Index& index, int64_t num_glyphs, uint32_t glyph_id, Bytes& cs, Error* err) {
    *err = Error::None;
    if (int64_t(glyph_id) >= num_glyphs) {
        *err = Error::Not_Found;
        return false;
    }
    auto entry = cff_index_get(index, glyph_id);
    if (!entry.ok()) {
        *err = Error::Malformed;
        return false;
    }
    cs = entry.value;
    return true;
}

// The context of a CFF glyph; false for a glyph id past the count (Not_Found)
// or an entry that cannot be read (Malformed), with the reason in *err.
bool cff_setup(const Cff& cff, uint32_t glyph_id, Cs_Context& ctx, Bytes& cs, Error* err) {
    if (!charstring_entry(cff.charstrings_index, cff.num_glyphs, glyph_id, cs, err)) return false;
    ctx.global_subrs = cff.global_subrs;
    ctx.global_subr_bias = cff.global_subr_bias;
    ctx.local_subrs = cff.local_subrs;
    ctx.local_subr_bias = cff.local_subr_bias;
    return true;
}

bool cff2_setup(const Cff2& cff2, uint32_t glyph_id, base::Span<const float> coords, Cs_Context& ctx, Bytes& cs,
                Error* err) {
    if (!charstring_entry(cff2.charstrings_index, cff2.num_glyphs, glyph_id, cs, err)) return false;
    ctx.global_subrs = cff2.global_subrs;
    ctx.global_subr_bias = cff2.global_subr_bias;
    uint32_t fd = cff2_select_fd(cff2, glyph_id);
    // cff2_select_fd answers 0 even when there are no font DICTs, so the index is checked before
    // use. The context then keeps its initial local subroutines.
    if (fd < cff2.fdarray.len) {
        ctx.local_subrs = cff2.fdarray[fd].local_subrs;
        ctx.local_subr_bias = cff2.fdarray[fd].local_subr_bias;
    }
    ctx.is_cff2 = true;
    ctx.cff2 = &cff2;
    // Set for the default instance as well, because blend must know how many deltas to drop.
    ctx.num_regions = cff2.default_num_regions;
    ctx.coords = coords;
    // NaN counts as set: it must not pass for the default instance.
    for (float c : coords)
        if (!(c == 0.0f)) ctx.variations_active = true;
    return true;
}

Error run_path(Cs_Context& ctx, Bytes cs, Cs_Path& path) {
    Cs_State st;
    st.path = &path;
    if (!run_cs(ctx, st, cs, 0)) return st.err;
    close_contour(st);
    // Returned even after a successful run, since closing the last contour can still fail to
    // allocate.
    return st.err;
}

// Runs a CFF2 glyph with its blend scalars, into an outline or a path.
Error run_cff2_glyph(Cs_Context& ctx, Bytes cs, Outline* out, Cs_Path* path) {
    base::Buf<float> scalars;
    // The context points at a local buffer that is freed below, so ctx must not be run again after
    // this function returns.
    ctx.scalars = &scalars;
    Error err = Error::None;
    // Drawing starts with ItemVariationData 0, the one default_num_regions was taken from;
    // do_vsindex refills the buffer on a change. Without a store the buffer stays empty and blend
    // keeps the defaults.
    if (ctx.variations_active) err = cff2_compute_scalars(*ctx.cff2, 0, ctx.coords, scalars, ctx.alloc);
    if (err == Error::None) {
        err = out ? run_glyph(ctx, cs, *out) : run_path(ctx, cs, *path);
    }
    // Reached on success and failure alike, so the scalars are released in both cases.
    base::buf_free(scalars, ctx.alloc);
    return err;
}

}  // namespace

Error cff_glyph_outline(const Cff& cff, uint32_t glyph_id, Outline& out) {
    outline_clear(out);
    Cs_Context ctx;
    Bytes cs;
    Error err;
    // The outline is emptied before this can fail, so a bad glyph id never leaves the previous
    // glyph's points in it.
    if (!cff_setup(cff, glyph_id, ctx, cs, &err)) return err;
    // An empty charstring is a blank glyph and not an error.
    if (cs.empty()) return Error::None;
    ctx.alloc = out.alloc;
    return run_glyph(ctx, cs, out);
}

// With all coordinates 0, or none given, this draws the default instance and computes no scalars
// up front.
Error cff2_glyph_outline(const Cff2& cff2, uint32_t glyph_id, base::Span<const float> coords, Outline& out) {
    outline_clear(out);
    Cs_Context ctx;
    Bytes cs;
    Error err;
    if (!cff2_setup(cff2, glyph_id, coords, ctx, cs, &err)) return err;
    if (cs.empty()) return Error::None;
    // The scalar buffer comes from the output's allocator too, so the drawing needs no other.
    ctx.alloc = out.alloc;
    return run_cff2_glyph(ctx, cs, &out, nullptr);
}

Error cff_glyph_path(const Cff& cff, uint32_t glyph_id, Cs_Path& out) {
    out.segments.len = 0;
    Cs_Context ctx;
    Bytes cs;
    Error err;
    if (!cff_setup(cff, glyph_id, ctx, cs, &err)) return err;
    if (cs.empty()) return Error::None;
    ctx.alloc = out.alloc;
    return run_path(ctx, cs, out);
}

// Unlike the outline version this keeps cubics whole, in unrounded float coordinates, and computes
// no bounding box.
Error cff2_glyph_path(const Cff2& cff2, uint32_t glyph_id, base::Span<const float> coords, Cs_Path& out) {
    out.segments.len = 0;
    Cs_Context ctx;
    Bytes cs;
    Error err;
    if (!cff2_setup(cff2, glyph_id, coords, ctx, cs, &err)) return err;
    if (cs.empty()) return Error::None;
    ctx.alloc = out.alloc;
    return run_cff2_glyph(ctx, cs, nullptr, &out);
}

}  // namespace parse
