/*
 * Picks the best-scoring Unicode subtable, decodes it into allocated arrays and answers lookups
 * from those arrays alone. parse_cmap scores the encoding records and hands the chosen bytes to
 * the format 4 or format 12 reader, which fills a Cmap and may fail halfway with arrays already
 * allocated; parse_cmap then releases them through cmap_destroy. cmap_lookup follows the format
 * that the reader stored. The lookups trust the order that the readers established: format 12
 * groups out of order are rejected, while format 4 segments out of order only clear seg_sorted and
 * are scanned.
 */
#include "lettra/parse/cmap.h"

#include "lettra/parse/reader.h"

namespace parse {

// Encoding records in order of preference; higher wins, 0 is unusable. Full
// Unicode maps come first, then BMP maps; (0,5) holds variation sequences,
// not a character map, and Macintosh and other platforms are not read.
static int encoding_score(uint16_t platform, uint16_t encoding) {
    // A font with both (3,1) and (0,4) is read through (0,4), since 98 beats 50: full coverage
    // outranks the platform.
    if (platform == 3) return encoding == 10 ? 100 : encoding == 1 ? 50 : 0;
    if (platform != 0) return 0;
    switch (encoding) {
        case 6: return 99;
        case 4: return 98;
        case 3: return 49;
        case 2: return 48;
        case 1: return 47;
        case 0: return 46;
        default: return 0;
    }
}

// Returns at the first problem without freeing what c already holds; the caller must pass c to
// cmap_destroy on any error.
static Error read_format_4(Bytes sub, Allocator a, Cmap& c) {
    uint16_t length, seg_count_x2;
    if (!load_u16(sub, 2, &length) || !load_u16(sub, 6, &seg_count_x2) || sub.len < 14)
        return Error::Malformed;
    // Zero segments must be refused here, because the check of the last segment below reads
    // seg_end[n - 1].
    if (length > sub.len || seg_count_x2 == 0 || seg_count_x2 % 2 != 0) return Error::Malformed;
    size_t n = seg_count_x2 / 2;

    // endCode, reservedPad, startCode, idDelta, idRangeOffset: checked once as
    // a whole, then decoded without further tests.
    Reader r = reader_at(sub, 14);
    // Four arrays of 2 bytes per segment plus the 2-byte pad: 3 segments take 26 bytes, from 14 up
    // to 40.
    auto arrays = read_bytes(r, 8 * uint64_t(n) + 2);
    if (!arrays.ok()) return Error::Malformed;

    c.format = Cmap_Format::Format_4;
    c.seg_end = base::mem_array<uint16_t>(a, n);
    c.seg_start = base::mem_array<uint16_t>(a, n);
    c.seg_delta = base::mem_array<int16_t>(a, n);
    c.seg_offset = base::mem_array<uint16_t>(a, n);
    if (c.seg_end.empty() || c.seg_start.empty() || c.seg_delta.empty() || c.seg_offset.empty())
        return Error::Out_Of_Memory;
    const uint8_t* p = arrays.value.ptr;
    // The extra 2 steps over reservedPad. With n = 3 the start codes begin at byte 8 of the block,
    // the deltas at 14 and the range offsets at 20.
    const uint8_t* start = p + 2 * n + 2;
    const uint8_t* delta = start + 2 * n;
    const uint8_t* range = delta + 2 * n;
    c.seg_sorted = true;
    for (size_t i = 0; i < n; i++) {
        c.seg_end[i] = be16(p + 2 * i);
        c.seg_start[i] = be16(start + 2 * i);
        c.seg_delta[i] = int16_t(be16(delta + 2 * i));
        // Equal neighbouring ends still count as sorted, since bisection then lands on the first
        // of them, as the scan does.
        if (i > 0 && c.seg_end[i] < c.seg_end[i - 1]) c.seg_sorted = false;
    }
    if (c.seg_end[n - 1] != 0xFFFF) return Error::Malformed;

    // The glyph id array runs from here to the subtable's own length.
    int64_t glyph_ids = r.pos;
    // With 3 segments the ids start at 40, so a length of 45 gives 2 ids and the odd byte is
    // dropped. A length that stops before the ids gives none, and the subtraction is skipped.
    size_t count = length > glyph_ids ? size_t(length - glyph_ids) / 2 : 0;
    if (count > 0) {
        c.glyph_id_array = base::mem_array<uint16_t>(a, count);
        if (c.glyph_id_array.empty()) return Error::Out_Of_Memory;
        for (size_t i = 0; i < count; i++) c.glyph_id_array[i] = be16(sub.ptr + glyph_ids + 2 * i);
    }

    // idRangeOffset counts bytes from its own slot; keep it as an index into
    // the glyph id array instead.
    for (size_t i = 0; i < n; i++) {
        int64_t r_off = be16(range + 2 * i);
        // The slot is left as allocated, so mem_array must hand out zeroed memory for the lookup
        // to see 0 and use the delta alone.
        if (r_off == 0) continue;
        // Slot i lies 2 * (n - i) bytes before the glyph ids. With n = 3 and i = 1, an offset of 8
        // is 4 bytes past their start, index 2, stored as 3; an offset of 2 would point back into
        // the range array and is refused.
        int64_t diff = r_off - 2 * int64_t(n - i);
        if (diff < 0 || diff % 2 != 0) return Error::Malformed;
        c.seg_offset[i] = uint16_t(diff / 2 + 1);
    }
    return Error::None;
}

static Error read_format_12(Bytes sub, Allocator a, Cmap& c) {
    uint32_t length, num_groups;
    if (!load_u32(sub, 4, &length) || !load_u32(sub, 12, &num_groups)) return Error::Malformed;
    if (length > sub.len) return Error::Malformed;
    c.format = Cmap_Format::Format_12;
    // An empty map is valid and maps nothing. It has to leave before the allocation, where an
    // empty span means out of memory.
    if (num_groups == 0) return Error::None;
    // The groups must be in the data before any memory is spent on them.
    if (!fits(sub, 16, 12 * uint64_t(num_groups))) return Error::Malformed;
    c.groups = base::mem_array<Cmap_Group>(a, num_groups);
    if (c.groups.empty()) return Error::Out_Of_Memory;
    for (size_t i = 0; i < num_groups; i++) {
        const uint8_t* g = sub.ptr + 16 + 12 * i;
        Cmap_Group& grp = c.groups[i];
        grp = {be32(g), be32(g + 4), be32(g + 8)};
        if (grp.end_char < grp.start_char) return Error::Malformed;
        // The lookup bisects with no scan to fall back on, so order is enforced here: after a
        // group 10 to 20 the next may start at 21 but not at 20.
        if (i > 0 && grp.start_char <= c.groups[i - 1].end_char) return Error::Malformed;
    }
    return Error::None;
}

Result<Cmap> parse_cmap(Bytes data, Allocator a) {
    uint16_t version, num_tables;
    if (!load_u16(data, 0, &version) || !load_u16(data, 2, &num_tables) || version != 0)
        return {{}, Error::Malformed};
    if (num_tables == 0) return {{}, Error::Unsupported};
    if (!fits(data, 4, 8 * uint64_t(num_tables))) return {{}, Error::Malformed};

    int best = 0;
    uint32_t best_offset = 0;
    for (size_t i = 0; i < num_tables; i++) {
        const uint8_t* rec = data.ptr + 4 + 8 * i;
        int score = encoding_score(be16(rec), be16(rec + 2));
        // The comparison is strict, so the first of several records with equal scores is kept.
        if (score > best) best = score, best_offset = be32(rec + 4);
    }
    if (best == 0) return {{}, Error::Unsupported};

    uint16_t format;
    // This load also proves that best_offset lies inside the table before the slice below is taken
    // from it.
    if (!load_u16(data, best_offset, &format)) return {{}, Error::Malformed};
    Bytes sub = data.from(best_offset);
    Cmap c;
    Error err = format == 4 ? read_format_4(sub, a, c)
              : format == 12 ? read_format_12(sub, a, c)
                             : Error::Unsupported;
    if (err != Error::None) {
        cmap_destroy(c, a);
        return {{}, err};
    }
    return {c, Error::None};
}

static uint16_t lookup_format_4(const Cmap& c, uint32_t cp) {
    // Format 4 holds 16-bit codes only; higher code points belong to no segment.
    if (cp > 0xFFFF) return 0;
    size_t n = c.seg_end.len, i = 0;
    if (c.seg_sorted) {
        // First segment whose end is at or above cp: the same one a scan
        // from the start would stop at.
        size_t lo = 0, hi = n;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (c.seg_end[mid] < cp) lo = mid + 1;
            else hi = mid;
        }
        i = lo;
    } else {
        while (i < n && c.seg_end[i] < cp) i++;
    }
    // The segment found may begin above cp, which means that cp falls in a gap between segments.
    if (i >= n || cp < c.seg_start[i]) return 0;
    uint16_t v = c.seg_offset[i];
    uint16_t delta = uint16_t(c.seg_delta[i]);
    // The sum wraps at 16 bits, which is how negative deltas work: cp 65 with delta -29 is 65 +
    // 65507 = 65572, cut to 36.
    if (v == 0) return uint16_t(cp + delta);
    // With v = 3, a segment starting at 48 and cp 50, the index is 2 + 2 = 4. The segment's far
    // end was not tested at load time, so the index is tested on each lookup.
    size_t index = size_t(v - 1) + (cp - c.seg_start[i]);
    if (index >= c.glyph_id_array.len) return 0;
    uint16_t g = c.glyph_id_array[index];
    // A 0 in the array means no glyph and must stay 0; adding the delta would turn it into a real
    // glyph id.
    return g == 0 ? 0 : uint16_t(g + delta);
}

static uint16_t lookup_format_12(const Cmap& c, uint32_t cp) {
    size_t lo = 0, hi = c.groups.len;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const Cmap_Group& g = c.groups[mid];
        // Groups do not overlap, so a cp that is neither above the end nor inside the group can
        // only lie to the left. For a group 100 to 120 starting at glyph 40, cp 105 gives 45.
        if (g.end_char < cp) lo = mid + 1;
        else if (cp >= g.start_char) return uint16_t(cp - g.start_char + g.start_glyph);
        else hi = mid;
    }
    return 0;
}

uint16_t cmap_lookup(const Cmap& cmap, int32_t cp) {
    // Tested before the cast, which would turn -1 into 0xFFFFFFFF, a value that a format 12 group
    // could cover.
    if (cp < 0) return 0;
    switch (cmap.format) {
        case Cmap_Format::Format_4: return lookup_format_4(cmap, uint32_t(cp));
        case Cmap_Format::Format_12: return lookup_format_12(cmap, uint32_t(cp));
        case Cmap_Format::Unknown: break;
    }
    return 0;
}

// Frees the arrays of both formats whichever was read, so mem_free_array has to accept empty
// spans. The reset returns the format to Unknown, and later lookups give 0.
void cmap_destroy(Cmap& cmap, Allocator a) {
    base::mem_free_array(a, cmap.seg_end);
    base::mem_free_array(a, cmap.seg_start);
    base::mem_free_array(a, cmap.seg_delta);
    base::mem_free_array(a, cmap.seg_offset);
    base::mem_free_array(a, cmap.glyph_id_array);
    base::mem_free_array(a, cmap.groups);
    cmap = Cmap{};
}

}  // namespace parse
