#include "lettra/parse/cpal.h"

#include "lettra/parse/reader.h"

namespace parse {

static constexpr uint32_t CPAL_HEADER_SIZE = 12;

Result<Cpal> new_cpal(Bytes data) {
    uint16_t version;
    if (!load_u16(data, 0, &version)) return {{}, Error::Malformed};
    if (version > 1) return {{}, Error::Unsupported};
    if (data.len < CPAL_HEADER_SIZE) return {{}, Error::Malformed};
    Cpal c;
    c.data = data;
    c.num_entries = be16(data.ptr + 2);
    c.num_palettes = be16(data.ptr + 4);
    // numColorRecords at 6 is not needed: each record is tested against the
    // table's end when it is looked up.
    c.color_records_off = be32(data.ptr + 8);
    c.palette_indices_off = CPAL_HEADER_SIZE;
    return {c, Error::None};
}

uint32_t cpal_lookup(const Cpal& cpal, uint16_t entry) {
    if (cpal.num_palettes == 0 || entry >= cpal.num_entries) return 0;
    // A 12-byte table has a palette count but no index array to go with it.
    uint16_t first;
    if (!load_u16(cpal.data, cpal.palette_indices_off, &first)) return 0;
    uint16_t index = uint16_t(first + entry);
    uint64_t off = uint64_t(cpal.color_records_off) + uint64_t(index) * 4;
    if (!fits(cpal.data, off, 4)) return 0;
    const uint8_t* p = cpal.data.ptr + off;  // B, G, R, A
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace parse
