/*
 * Parses a CFF2 table into a Cff2 record and answers the lookups that glyph drawing makes on it.
 * new_cff2 reads the header, the top DICT and the INDEXes, summarises the variation store, and
 * gathers local subroutines per font DICT; when a step fails it frees what it has built.
 * cff2_select_fd and cff2_compute_scalars go back to the borrowed table bytes through stored
 * offsets, so those bytes must outlive the record. A store or FDSelect that does not fit falls
 * back to defaults, while an unreadable header, top DICT or INDEX fails the load.
 */
#include "lettra/parse/cff2.h"

#include "lettra/parse/reader.h"

namespace parse {

namespace {

// Offsets from the table start, where 0 means the operator was not seen. new_cff2 rejects a 0 for
// charstrings and fdarray and carries on without the other two.
struct Cff2_Top_Dict {
    int64_t charstrings_off = 0;
    int64_t vstore_off = 0;
    int64_t fdarray_off = 0;
    int64_t fdselect_off = 0;
};

[[nodiscard]] bool parse_cff2_top_dict(Bytes dict, Cff2_Top_Dict* out) {
    *out = Cff2_Top_Dict{};
    return cff_dict_each(dict, [out](const Cff_Dict_Reader& r) {
        // An operator without operands leaves its field alone; with several, the last one is
        // taken.
        if (r.count < 1) return;
        int64_t last = r.operands[r.count - 1];
        if (r.op == CFF_OP_CHARSTRINGS) out->charstrings_off = last;
        else if (r.op == CFF_OP_VSTORE) out->vstore_off = last;
        else if (r.op == CFF_OP_FDARRAY) out->fdarray_off = last;
        else if (r.op == CFF_OP_FDSELECT) out->fdselect_off = last;
    });
}

// The scalar of one region at coords; 0 when a record is cut off.
float region_scalar(Bytes data, uint64_t region_list, uint32_t axis_count, uint32_t region_index,
                    base::Span<const float> coords) {
    float scalar = 1.0f;
    // Four bytes of counts come first, then six bytes per axis for each region. With 2 axes,
    // region 3 starts at 4 + 3 * 2 * 6 = 40.
    uint64_t rec = region_list + 4 + uint64_t(region_index) * axis_count * 6;
    for (uint32_t a = 0; a < axis_count; a++, rec += 6) {
        if (!fits(data, rec, 6)) return 0.0f;
        float start = f2dot14_to_float(int16_t(be16(data.ptr + rec)));
        float peak = f2dot14_to_float(int16_t(be16(data.ptr + rec + 2)));
        float end = f2dot14_to_float(int16_t(be16(data.ptr + rec + 4)));
        float c = coords[a];
        // An axis with peak 0 has no influence, and one exactly at its peak contributes a factor
        // of 1. Skipping the latter also keeps the divisors below non-zero: c is then strictly
        // between start and peak, or between peak and end.
        if (peak == 0.0f || peak == c) continue;
        // Written so that a NaN coordinate lands outside the region.
        if (!(c > start && c < end)) return 0.0f;
        // A linear ramp up to the peak and down from it. With start 0, peak 1 and end 1, a
        // coordinate of 0.5 gives (0.5 - 0) / (1 - 0) = 0.5; the axes multiply together.
        scalar *= c < peak ? (c - start) / (peak - start) : (end - c) / (end - peak);
    }
    return scalar;
}

}  // namespace

bool parse_cff2_font_dict(Bytes dict, int64_t* private_size, int64_t* private_off) {
    *private_size = 0;
    *private_off = 0;
    return cff_dict_each(dict, [private_size, private_off](const Cff_Dict_Reader& r) {
        // The last two operands are size, then offset. With fewer than two, both outputs keep
        // their 0, which new_cff2 takes as no Private DICT.
        if (r.op == CFF_OP_PRIVATE && r.count >= 2) {
            *private_size = r.operands[r.count - 2];
            *private_off = r.operands[r.count - 1];
        }
    });
}

Error parse_cff2_varstore(Cff2& cff2, Bytes data, int64_t offset, Allocator a) {
    if (offset <= 0) return Error::None;
    uint16_t length = 0;
    if (!load_u16(data, uint64_t(offset), &length)) return Error::None;
    uint64_t body = uint64_t(offset) + 2;
    uint16_t count = 0;
    // The length does not count its own two bytes. Checking the whole body here is what lets the
    // raw be16 and be32 reads below go without checks of their own.
    if (length < 8 || !fits(data, body, length) || !load_u16(data, body + 6, &count)) return Error::None;
    // An 8-byte header and one 4-byte offset per entry must fit: a count of 3 needs a length of at
    // least 20.
    if (uint64_t(count) * 4 + 8 > length) return Error::None;

    base::Span<uint16_t> regions = base::mem_array<uint16_t>(a, count);
    base::Span<uint32_t> offsets = base::mem_array<uint32_t>(a, count);
    // A count of 0 gives empty arrays that are no failure, hence the test on count.
    if (count != 0 && (regions.empty() || offsets.empty())) {
        base::mem_free_array(a, regions);
        base::mem_free_array(a, offsets);
        return Error::Out_Of_Memory;
    }
    for (uint16_t i = 0; i < count; i++) {
        uint32_t off = be32(data.ptr + body + 8 + 4 * uint64_t(i));
        // The region count sits at byte 4 of each entry's 6-byte header. One entry out of bounds
        // drops the whole store, not just that entry.
        if (uint64_t(off) + 6 > length) {
            base::mem_free_array(a, regions);
            base::mem_free_array(a, offsets);
            return Error::None;
        }
        regions[i] = be16(data.ptr + body + off + 4);
        // Stored offsets count from the table start: a body at 102 and an entry offset of 20 give
        // 122.
        offsets[i] = uint32_t(body + off);
    }
    // Assigned only once every entry has passed, so a dropped store leaves no half-filled summary
    // behind.
    cff2.region_counts = regions;
    cff2.ivd_offsets = offsets;
    cff2.ivs_body_off = uint32_t(body);
    return Error::None;
}

Error cff2_compute_scalars(const Cff2& cff2, int64_t vsindex, base::Span<const float> coords,
                           base::Buf<float>& scalars, Allocator a) {
    Bytes d = cff2.data;
    if (vsindex < 0 || uint64_t(vsindex) >= cff2.ivd_offsets.len || cff2.ivs_body_off == 0) return Error::None;
    uint64_t store = cff2.ivs_body_off;
    uint64_t ivd = cff2.ivd_offsets[size_t(vsindex)];
    uint16_t region_index_count = 0;
    // Everything read from the ItemVariationData is checked before the scalars are touched, which
    // is how they keep their contents when data does not fit.
    if (!fits(d, store, 8) || !load_u16(d, ivd + 4, &region_index_count) ||
        !fits(d, ivd + 6, uint64_t(region_index_count) * 2))
        return Error::None;

    if (!base::buf_reserve(scalars, a, region_index_count)) return Error::Out_Of_Memory;
    scalars.len = region_index_count;

    uint64_t region_list = store + be32(d.ptr + store + 2);
    uint16_t axis_count = 0, region_count = 0;
    // Counts outside the table read as 0, which makes the list unusable.
    (void)load_u16(d, region_list, &axis_count);
    (void)load_u16(d, region_list + 2, &region_count);
    // The axis count must equal the number of coordinates, since region_scalar indexes coords by
    // axis. On a mismatch each scalar becomes 0 and blending adds nothing to the default values.
    bool usable = axis_count != 0 && region_count != 0 && axis_count == coords.len;
    for (uint16_t j = 0; j < region_index_count; j++) {
        uint16_t ri = be16(d.ptr + ivd + 6 + 2 * uint64_t(j));
        scalars.ptr[j] = usable && ri < region_count ? region_scalar(d, region_list, axis_count, ri, coords) : 0.0f;
    }
    return Error::None;
}

uint32_t cff2_select_fd(const Cff2& cff2, uint32_t glyph_id) {
    // With at most one font DICT there is nothing to choose, so FDSelect is not read.
    if (cff2.fdarray.len < 2 || cff2.fdselect_off == 0) return 0;
    Bytes d = cff2.data;
    uint64_t off = cff2.fdselect_off;
    uint8_t format = 0;
    if (!load_u8(d, off, &format)) return 0;
    uint32_t fd = 0;
    if (format == 0) {
        uint8_t v = 0;
        (void)load_u8(d, off + 1 + glyph_id, &v);  // outside the table: font dict 0
        fd = v;
    } else if (format == 3 || format == 4) {
        // Ranges {first glyph, fd} sorted by first glyph and closed by a
        // sentinel first glyph, searched for first[mid] <= glyph < first[mid + 1].
        bool wide = format == 4;
        uint64_t n = 0;
        if (wide) {
            uint32_t v = 0;
            if (!load_u32(d, off + 1, &v)) return 0;
            n = v;
        } else {
            uint16_t v = 0;
            if (!load_u16(d, off + 1, &v)) return 0;
            n = v;
        }
        // Format 3 has a 16-bit count and 3-byte ranges, format 4 a 32-bit count and 6-byte
        // ranges; both follow the format byte.
        uint64_t ranges = off + (wide ? 5 : 3);
        uint64_t rec = wide ? 6 : 3;
        uint64_t lo = 0, hi = n;
        while (lo < hi) {
            uint64_t mid = (lo + hi) / 2;
            uint64_t at = ranges + mid * rec;
            uint32_t first = 0, next = 0, v = 0;
            if (wide) {
                uint16_t f16 = 0;
                // The next range's first glyph is read from the following record, which for the
                // last range is the sentinel. With firsts 0, 10, 25 and sentinel 40, glyph 12
                // tries mid = 1 and matches 10 <= 12 < 25.
                if (!load_u32(d, at, &first) || !load_u16(d, at + 4, &f16) || !load_u32(d, at + rec, &next)) return 0;
                v = f16;
            } else {
                uint16_t f = 0, nx = 0;
                uint8_t f8 = 0;
                if (!load_u16(d, at, &f) || !load_u8(d, at + 2, &f8) || !load_u16(d, at + rec, &nx)) return 0;
                first = f, next = nx, v = f8;
            }
            if (glyph_id >= first && glyph_id < next) {
                fd = v;
                break;
            }
            // The window shrinks on each pass, so the loop ends even on unsorted ranges. A glyph
            // in no range leaves fd at 0.
            if (glyph_id >= first) lo = mid + 1;
            else hi = mid;
        }
    }
    return fd < cff2.fdarray.len ? fd : 0;
}

Result<Cff2> new_cff2(Bytes data, Allocator a) {
    if (data.len < 5) return {{}, Error::Malformed};
    if (data.ptr[0] != 2) return {{}, Error::Unsupported};
    uint64_t hdr_size = data.ptr[2];
    uint64_t top_len = be16(data.ptr + 3);
    // The header may be longer than the five bytes read here, and the top DICT starts where it
    // says it ends.
    if (hdr_size < 5 || hdr_size + top_len > data.len) return {{}, Error::Malformed};

    Cff2 cff2;
    cff2.data = data;
    Cff_Index fd_index;
    // Frees the partly built record and the temporary font DICT INDEX, which cff2 does not own. It
    // can run before either is filled, so both must start out empty.
    auto fail = [&](Error e) -> Result<Cff2> {
        cff_index_destroy(fd_index, a);
        cff2_destroy(cff2, a);
        return {{}, e};
    };

    Cff2_Top_Dict top;
    if (!parse_cff2_top_dict(Bytes(data.ptr + hdr_size, size_t(top_len)), &top)) return fail(Error::Malformed);

    // The global subroutines have no offset of their own: their INDEX directly follows the top
    // DICT.
    auto gsubrs = read_cff_index(data, int64_t(hdr_size + top_len), true, a);
    if (!gsubrs.ok()) return fail(gsubrs.err);
    cff2.global_subrs = gsubrs.value;
    cff2.global_subr_bias = cff_subr_bias(cff2.global_subrs.count);

    if (top.charstrings_off == 0) return fail(Error::Malformed);
    auto cs = read_cff_index(data, top.charstrings_off, true, a);
    if (!cs.ok()) return fail(cs.err);
    cff2.charstrings_index = cs.value;
    cff2.num_glyphs = cff2.charstrings_index.count;

    Error err = parse_cff2_varstore(cff2, data, top.vstore_off, a);
    if (err != Error::None) return fail(err);
    cff2.default_num_regions = cff2.region_counts.len > 0 && cff2.region_counts[0] != 0 ? cff2.region_counts[0] : 1;

    if (top.fdarray_off == 0) return fail(Error::Malformed);
    auto fds = read_cff_index(data, top.fdarray_off, true, a);
    if (!fds.ok()) return fail(fds.err);
    fd_index = fds.value;
    if (fd_index.count > 0) {
        cff2.fdarray = base::mem_array<Cff2_Fd>(a, size_t(fd_index.count));
        if (cff2.fdarray.empty()) return fail(Error::Out_Of_Memory);
    }
    // Font DICTs may name the same Subrs INDEX; each keeps its own offsets,
    // so the offsets of all of them together are held to what the table
    // could store apart. A font DICT past that keeps no local subroutines.
    uint64_t offsets_left = data.len;
    for (size_t i = 0; i < cff2.fdarray.len; i++) {
        auto entry = cff_index_get(fd_index, int64_t(i));
        int64_t size = 0, off = 0;
        // A font DICT that cannot be read or has no Private DICT keeps its empty entry, so fd
        // numbers still match array positions.
        if (!entry.ok() || !parse_cff2_font_dict(entry.value, &size, &off) || size == 0 || off == 0) continue;
        Cff_Index subrs;
        err = read_local_subrs(data, off, size, true, a, &subrs);
        if (err != Error::None) return fail(err);
        uint64_t n = subrs.offsets.len;
        // In a table of 1000 bytes, font DICTs with 400 offsets each leave 600, then 200; a third
        // is dropped, though a later one with 150 still fits.
        if (n > offsets_left) {
            cff_index_destroy(subrs, a);
            continue;
        }
        offsets_left -= n;
        cff2.fdarray[i].local_subrs = subrs;
        cff2.fdarray[i].local_subr_bias = cff_subr_bias(subrs.count);
    }
    cff_index_destroy(fd_index, a);

    // An offset outside the table counts as absent, which sends each glyph to font dict 0.
    if (top.fdselect_off > 0 && uint64_t(top.fdselect_off) < data.len) cff2.fdselect_off = uint32_t(top.fdselect_off);
    return {cff2, Error::None};
}

void cff2_destroy(Cff2& cff2, Allocator a) {
    cff_index_destroy(cff2.charstrings_index, a);
    cff_index_destroy(cff2.global_subrs, a);
    // The local subroutines go first, because the array freed next holds their records.
    for (Cff2_Fd& fd : cff2.fdarray) cff_index_destroy(fd.local_subrs, a);
    base::mem_free_array(a, cff2.fdarray);
    base::mem_free_array(a, cff2.region_counts);
    base::mem_free_array(a, cff2.ivd_offsets);
    cff2 = Cff2{};
}

}  // namespace parse
