/*
 * Turns the avar table into one owned segment map per axis in a single forward pass, with every
 * failure inside the loop leaving through the same cleanup.
 */
#include "lettra/parse/avar.h"

#include "lettra/parse/reader.h"

namespace parse {

Result<Avar> parse_avar(Bytes data, Allocator a) {
    uint32_t version;
    if (!load_u32(data, 0, &version)) return {{}, Error::Malformed};
    if (version != 0x00010000) return {{}, Error::Unsupported};
    uint16_t axis_count;  // the u16 at 4 is reserved
    if (!load_u16(data, 6, &axis_count)) return {{}, Error::Malformed};

    Avar avar;
    if (axis_count == 0) return {avar, Error::None};
    avar.segment_maps = base::mem_array<base::Span<Avar_Segment>>(a, axis_count);
    if (avar.segment_maps.empty()) return {{}, Error::Out_Of_Memory};
    Reader r = reader_at(data, 8);
    Error err = Error::None;
    for (base::Span<Avar_Segment>& map : avar.segment_maps) {
        auto count = read_u16(r);
        // The whole map is checked before it is allocated, so the reads below need no checks: 3
        // segments need 12 bytes.
        if (!count.ok() || !reader_has(r, uint64_t(count.value) * 4)) {
            err = Error::Malformed;
            break;
        }
        // An axis without segments keeps an empty span; allocating zero entries would look like
        // the out-of-memory case below.
        if (count.value == 0) continue;
        map = base::mem_array<Avar_Segment>(a, count.value);
        if (map.empty()) {
            err = Error::Out_Of_Memory;
            break;
        }
        for (Avar_Segment& s : map) {
            s.from = f2dot14_to_float(read_i16(r).value);
            s.to = f2dot14_to_float(read_i16(r).value);
        }
    }
    if (err != Error::None) {
        avar_destroy(avar, a);
        return {{}, err};
    }
    return {avar, Error::None};
}

void avar_destroy(Avar& avar, Allocator a) {
    // The maps go first, because their spans are stored in the list freed next.
    for (base::Span<Avar_Segment>& m : avar.segment_maps) base::mem_free_array(a, m);
    base::mem_free_array(a, avar.segment_maps);
    avar = Avar{};
}

}  // namespace parse
