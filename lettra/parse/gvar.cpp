/*
 * Decodes the table once into a flat array of glyph offsets, then moves one outline's points at a
 * time from the raw bytes those offsets select. For each glyph two cursors advance together: one
 * over the tuple headers, which give the region and the flags, the other over the serialized data,
 * which holds point numbers and deltas. The region and the coordinates give a weight, and the
 * weighted deltas are added to the outline in place. The parsed table must outlive none of these
 * calls but has to be parsed first, and its bytes must stay valid while it is used.
 */
#include "lettra/parse/gvar.h"

#include <cmath>

#include "lettra/parse/ivs.h"
#include "lettra/parse/reader.h"

namespace parse {

static constexpr uint64_t GVAR_HEADER_SIZE = 20;

// tupleVariationCount
static constexpr uint16_t SHARED_POINT_NUMBERS = 0x8000;
static constexpr uint16_t COUNT_MASK = 0x0FFF;
// tupleIndex
static constexpr uint16_t EMBEDDED_PEAK_TUPLE = 0x8000;
static constexpr uint16_t INTERMEDIATE_REGION = 0x4000;
static constexpr uint16_t PRIVATE_POINT_NUMBERS = 0x2000;
static constexpr uint16_t TUPLE_INDEX_MASK = 0x0FFF;
// Packed point runs
static constexpr uint8_t POINTS_ARE_WORDS = 0x80;
// Run lengths are stored less one, so a point run holds 1 to 128 numbers. The same two masks also
// split the leading point count.
static constexpr uint8_t POINT_RUN_COUNT_MASK = 0x7F;
// Packed delta runs
static constexpr uint8_t DELTA_RUN_TYPE_MASK = 0xC0;
static constexpr uint8_t DELTAS_ARE_BYTES = 0x00;
static constexpr uint8_t DELTAS_ARE_WORDS = 0x40;
static constexpr uint8_t DELTAS_ARE_ZERO = 0x80;
static constexpr uint8_t DELTA_RUN_COUNT_MASK = 0x3F;
// Deltas beyond the outline's points: left and right side bearing, top and
// bottom.
static constexpr uint32_t PHANTOM_POINTS = 4;

Result<Gvar> parse_gvar(Bytes data, Allocator a) {
    uint32_t version;
    if (!load_u32(data, 0, &version)) return {{}, Error::Malformed};
    // The version is judged before the header length, so a four-byte table of another version is
    // Unsupported, not Malformed.
    if (version != 0x00010000) return {{}, Error::Unsupported};
    if (data.len < GVAR_HEADER_SIZE) return {{}, Error::Malformed};
    Gvar g;
    g.data = data;
    g.axis_count = be16(data.ptr + 4);
    g.shared_tuple_count = be16(data.ptr + 6);
    g.shared_tuples_off = be32(data.ptr + 8);
    uint16_t glyph_count = be16(data.ptr + 12);
    bool long_offsets = be16(data.ptr + 14) & 1;
    g.glyph_data_off = be32(data.ptr + 16);

    // One more offset than glyphs, so a glyph's end is the next one's start. n is at least 1,
    // which lets an empty array below mean only a failed allocation.
    uint64_t n = uint64_t(glyph_count) + 1;
    uint64_t width = long_offsets ? 4 : 2;
    if (!fits(data, GVAR_HEADER_SIZE, n * width)) return {{}, Error::Malformed};
    g.glyph_offsets = base::mem_array<uint32_t>(a, n);
    if (g.glyph_offsets.empty()) return {{}, Error::Out_Of_Memory};
    const uint8_t* p = data.ptr + GVAR_HEADER_SIZE;
    // Short offsets are stored halved: 0x0010 becomes 32. Order and range are not checked here but
    // when a glyph is applied, so a bad pair affects only the glyphs that use it.
    for (uint64_t i = 0; i < n; i++)
        g.glyph_offsets[i] = long_offsets ? be32(p + i * 4) : uint32_t(be16(p + i * 2)) * 2;
    return {g, Error::None};
}

void gvar_destroy(Gvar& gvar, Allocator a) {
    base::mem_free_array(a, gvar.glyph_offsets);
    gvar = Gvar{};
}

// The factor of one axis; 0 ends the whole product.
static float tuple_axis_factor(float peak, float start, float end, float c, bool intermediate) {
    // A zero peak means the tuple does not depend on this axis, whatever the coordinate is.
    if (peak == 0.0f) return 1.0f;
    // A NaN has to stop here: with a positive peak it would fail every comparison below and become
    // the weight.
    if (std::isnan(c) || c == 0.0f || (c < 0.0f) != (peak < 0.0f)) return 0.0f;
    // Comes before the range tests so that a peak lying on its own start or end still gives full
    // weight: with peak and end both 1, c = 1 yields 1, not 0.
    if (c == peak) return 1.0f;
    if (intermediate) {
        // Past this test start < c < end, so whichever slope is used has a positive divisor. With
        // start 0.25, peak 0.5 and end 1, c = 0.375 gives 0.5 and c = 0.875 gives 0.25.
        if (c <= start || c >= end) return 0.0f;
        return c < peak ? (c - start) / (peak - start) : (end - c) / (end - peak);
    }
    // Without an explicit region the weight rises from 0 at the default to 1 at the peak and drops
    // to 0 beyond it: for peak 0.5, c = 0.25 gives 0.5 and c = 0.75 gives 0.
    if (std::fabs(c) > std::fabs(peak)) return 0.0f;
    return c / peak;
}

float compute_tuple_weight(base::Span<const float> peak, base::Span<const float> start,
                           base::Span<const float> end, base::Span<const float> coords, bool intermediate) {
    float w = 1.0f;
    for (size_t i = 0; i < coords.len && i < peak.len; i++) {
        float s = intermediate && i < start.len ? start[i] : 0.0f;
        float e = intermediate && i < end.len ? end[i] : 0.0f;
        float f = tuple_axis_factor(peak[i], s, e, coords[i], intermediate);
        if (f == 0.0f) return 0.0f;
        w *= f;
    }
    return w;
}

// The same over tuples stored as F2Dot14 in the table.
static float tuple_weight_at(Bytes d, uint64_t peak, uint64_t start, uint64_t end,
                             base::Span<const float> coords, bool intermediate) {
    float w = 1.0f;
    // Reads are unchecked: the caller must have verified that each tuple holds coords.len values.
    // The signed cast keeps negative peaks, 0xC000 being -1.
    for (size_t i = 0; i < coords.len; i++) {
        float p = f2dot14_to_float(int16_t(be16(d.ptr + peak + 2 * i)));
        float s = intermediate ? f2dot14_to_float(int16_t(be16(d.ptr + start + 2 * i))) : 0.0f;
        float e = intermediate ? f2dot14_to_float(int16_t(be16(d.ptr + end + 2 * i))) : 0.0f;
        float f = tuple_axis_factor(p, s, e, coords[i], intermediate);
        if (f == 0.0f) return 0.0f;
        w *= f;
    }
    return w;
}

Result<size_t> decode_packed_points(Bytes bytes, base::Buf<uint16_t>& points, Allocator a) {
    points.len = 0;
    Reader r = reader_at(bytes);
    auto first = read_u8(r);
    if (!first.ok()) return {0, Error::Malformed};
    uint32_t count = first.value;
    // Two-byte counts carry their high bits first: 0x81 0x2C is 300.
    if (count & POINTS_ARE_WORDS) {
        auto second = read_u8(r);
        if (!second.ok()) return {0, Error::Malformed};
        count = ((count & POINT_RUN_COUNT_MASK) << 8) | second.value;
    }
    // The count bytes are still reported as consumed, because the deltas start right after them.
    if (count == 0) return {size_t(r.pos), Error::None};
    if (!base::buf_reserve(points, a, count)) return {0, Error::Out_Of_Memory};
    // Each stored value is a step from the previous point, and the sum carries over from run to
    // run. The bytes 03 02 05 01 04 give points 5, 6 and 10. The sum wraps at 65536, so callers
    // must check each number against the outline.
    uint16_t total = 0;
    while (points.len < count) {
        auto control = read_u8(r);
        if (!control.ok()) return {0, Error::Malformed};
        bool words = control.value & POINTS_ARE_WORDS;
        uint32_t run = (control.value & POINT_RUN_COUNT_MASK) + 1u;
        for (uint32_t i = 0; i < run && points.len < count; i++) {
            uint16_t v;
            if (words) {
                auto w = read_u16(r);
                if (!w.ok()) return {0, Error::Malformed};
                v = w.value;
            } else {
                auto b = read_u8(r);
                if (!b.ok()) return {0, Error::Malformed};
                v = b.value;
            }
            total = uint16_t(total + v);
            points.ptr[points.len++] = total;
        }
    }
    return {size_t(r.pos), Error::None};
}

Result<size_t> decode_packed_deltas(Bytes bytes, uint32_t count, base::Buf<int16_t>& deltas, Allocator a) {
    deltas.len = 0;
    if (count == 0) return {0, Error::None};
    if (!base::buf_reserve(deltas, a, count)) return {0, Error::Out_Of_Memory};
    Reader r = reader_at(bytes);
    // Stops at exactly count values even inside a run, so the returned size covers only the bytes
    // read. The y deltas are decoded from that position.
    while (deltas.len < count) {
        auto control = read_u8(r);
        if (!control.ok()) return {0, Error::Malformed};
        uint8_t type = control.value & DELTA_RUN_TYPE_MASK;
        if (type != DELTAS_ARE_BYTES && type != DELTAS_ARE_WORDS && type != DELTAS_ARE_ZERO)
            return {0, Error::Malformed};
        uint32_t run = (control.value & DELTA_RUN_COUNT_MASK) + 1u;
        for (uint32_t i = 0; i < run && deltas.len < count; i++) {
            // A zero run has no bytes after its control byte: 83 00 0A decodes to 0, 0, 0, 0, 10.
            int16_t v = 0;
            if (type == DELTAS_ARE_WORDS) {
                auto w = read_i16(r);
                if (!w.ok()) return {0, Error::Malformed};
                v = w.value;
            } else if (type == DELTAS_ARE_BYTES) {
                auto b = read_i8(r);
                if (!b.ok()) return {0, Error::Malformed};
                v = b.value;
            }
            deltas.ptr[deltas.len++] = v;
        }
    }
    return {size_t(r.pos), Error::None};
}

namespace {

// Scratch lists of one glyph's variations, freed together.
struct Gvar_Scratch {
    // Must be the allocator passed to the decoders, since the destructor frees with it on every
    // return path. The lists are reused from tuple to tuple; only shared_points has to survive the
    // whole loop.
    Allocator a;
    base::Buf<uint16_t> shared_points, private_points;
    base::Buf<int16_t> dx, dy;
    ~Gvar_Scratch() {
        base::buf_free(shared_points, a);
        base::buf_free(private_points, a);
        base::buf_free(dx, a);
        base::buf_free(dy, a);
    }
};

void move_point(Outline_Point& p, int16_t dx, int16_t dy, float weight) {
    // The scaled delta is truncated before it is added, so two tuples that each give 2.5 move the
    // point by 4, not 5. Adding in 64 bits lets the result saturate instead of overflowing.
    p.x = saturate32(int64_t(p.x) + trunc_sat32(float(dx) * weight));
    p.y = saturate32(int64_t(p.y) + trunc_sat32(float(dy) * weight));
}

}  // namespace

Error apply_glyph_variations(const Gvar& gvar, uint16_t glyph_id, base::Span<const float> coords, Outline& outline) {
    if (!coords_active(coords)) return Error::None;
    if (uint64_t(glyph_id) + 1 >= gvar.glyph_offsets.len) return Error::None;
    uint32_t start_rel = gvar.glyph_offsets[glyph_id], end_rel = gvar.glyph_offsets[glyph_id + 1];
    // Equal offsets mean no data, and reversed ones are treated the same way, which also keeps the
    // length computed below positive.
    if (start_rel >= end_rel) return Error::None;
    // tuple_weight_at relies on this equality: tuples are bounds-checked by axis_count but read by
    // coords.len.
    if (gvar.axis_count != coords.len) return Error::Malformed;

    const Bytes table = gvar.data;
    // Summed in 64 bits, as two 32-bit offsets could wrap and pass the range check.
    uint64_t glyph_start = uint64_t(gvar.glyph_data_off) + start_rel;
    uint64_t glyph_end = uint64_t(gvar.glyph_data_off) + end_rel;
    Bytes glyph;
    if (!sub_bytes(table, glyph_start, glyph_end - glyph_start, &glyph) || glyph.len < 4) return Error::Malformed;
    uint16_t tuple_count = be16(glyph.ptr);
    uint16_t data_off = be16(glyph.ptr + 2);
    if (data_off > glyph.len) return Error::Malformed;

    Gvar_Scratch s{outline.alloc, {}, {}, {}, {}};
    uint64_t serialized = data_off;
    // A tuple with neither shared nor private point numbers applies to the whole outline, as does
    // one whose list is empty.
    bool shared_all = true;
    if (tuple_count & SHARED_POINT_NUMBERS) {
        auto used = decode_packed_points(Bytes(glyph.ptr + data_off, glyph.len - data_off), s.shared_points, s.a);
        if (!used.ok()) return used.err == Error::Out_Of_Memory ? Error::Out_Of_Memory : Error::Malformed;
        serialized += used.value;
        shared_all = s.shared_points.len == 0;
    }

    const uint64_t tuple_size = uint64_t(gvar.axis_count) * 2;
    const uint32_t num_points = uint32_t(outline.points.len);
    uint64_t header = 4;
    for (uint32_t t = 0; t < (tuple_count & COUNT_MASK); t++) {
        if (!fits(glyph, header, 4)) return Error::Malformed;
        uint16_t data_size = be16(glyph.ptr + header);
        uint16_t tuple_index = be16(glyph.ptr + header + 2);
        header += 4;
        bool intermediate = tuple_index & INTERMEDIATE_REGION;

        // Peak, start and end as absolute offsets in the table.
        uint64_t peak;
        // An embedded peak lies in the tuple header, a shared one is found from the start of the
        // table. Both become table offsets so the weight is computed the same way.
        if (tuple_index & EMBEDDED_PEAK_TUPLE) {
            if (!fits(glyph, header, tuple_size)) return Error::Malformed;
            peak = glyph_start + header;
            header += tuple_size;
        } else {
            uint32_t shared = tuple_index & TUPLE_INDEX_MASK;
            peak = uint64_t(gvar.shared_tuples_off) + shared * tuple_size;
            if (shared >= gvar.shared_tuple_count || !fits(table, peak, tuple_size)) return Error::Malformed;
        }
        uint64_t start = 0, end = 0;
        if (intermediate) {
            if (!fits(glyph, header, tuple_size * 2)) return Error::Malformed;
            start = glyph_start + header;
            end = start + tuple_size;
            header += tuple_size * 2;
        }

        Bytes tuple;
        if (!sub_bytes(glyph, serialized, data_size, &tuple)) return Error::Malformed;
        // Advances by the declared size, not by the bytes decoded, so unused bytes at the end of a
        // tuple do not shift the next one.
        serialized += data_size;

        const base::Buf<uint16_t>* points = &s.shared_points;
        bool all = shared_all;
        uint64_t pos = 0;
        // Private numbers replace the shared list for this tuple only; later tuples fall back to
        // the shared one.
        if (tuple_index & PRIVATE_POINT_NUMBERS) {
            auto used = decode_packed_points(tuple, s.private_points, s.a);
            if (!used.ok()) return used.err == Error::Out_Of_Memory ? Error::Out_Of_Memory : Error::Malformed;
            pos = used.value;
            points = &s.private_points;
            all = s.private_points.len == 0;
        }
        // Phantom deltas must be counted even though they are dropped: an outline of 10 points has
        // 14 x deltas, and the y deltas begin after the fourteenth.
        uint32_t count = all ? num_points + PHANTOM_POINTS : uint32_t(points->len);
        auto used_x = decode_packed_deltas(tuple.from(pos), count, s.dx, s.a);
        if (!used_x.ok()) return used_x.err == Error::Out_Of_Memory ? Error::Out_Of_Memory : Error::Malformed;
        pos += used_x.value;
        auto used_y = decode_packed_deltas(tuple.from(pos), count, s.dy, s.a);
        if (!used_y.ok()) return used_y.err == Error::Out_Of_Memory ? Error::Out_Of_Memory : Error::Malformed;

        float weight = tuple_weight_at(table, peak, start, end, coords, intermediate);
        // Both cursors have already moved on, so skipping is possible here. Bad deltas are still
        // reported for a tuple that has no weight.
        if (weight == 0.0f) continue;
        base::Span<Outline_Point> pts = outline.points.span();
        if (all) {
            for (uint32_t j = 0; j < num_points && j < count; j++) move_point(pts[j], s.dx[j], s.dy[j], weight);
        } else {
            for (uint32_t k = 0; k < count; k++) {
                uint16_t j = (*points)[k];
                // Deltas follow the order of the list, so k picks the delta and j the point.
                // Phantom numbers and larger ones are ignored, and a repeated number moves its
                // point again.
                if (j < num_points) move_point(pts[j], s.dx[k], s.dy[k], weight);
            }
        }
    }
    return Error::None;
}

}  // namespace parse
