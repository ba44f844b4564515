#include "lettra/parse/hvar.h"

#include "lettra/parse/ivs.h"
#include "lettra/parse/reader.h"

namespace parse {

Result<Hvar> parse_hvar(Bytes data) {
    uint32_t version;
    if (!load_u32(data, 0, &version)) return {{}, Error::Malformed};
    if (version != 0x00010000) return {{}, Error::Unsupported};
    Hvar h;
    if (!load_u32(data, 4, &h.ivs_off) || !load_u32(data, 8, &h.advance_mapping_off))
        return {{}, Error::Malformed};
    h.data = data;
    return {h, Error::None};
}

// The (outer, inner) pair of a glyph through the DeltaSetIndexMap at m.
[[nodiscard]] static bool map_glyph(Bytes d, uint64_t m, uint16_t glyph, uint32_t* outer, uint32_t* inner) {
    uint8_t entry_format;
    uint16_t map_count;
    // The map's format byte at m is not examined: formats 0 and 1 agree on
    // entryFormat and a 16-bit count here.
    if (!load_u8(d, m + 1, &entry_format) || !load_u16(d, m + 2, &map_count) || map_count == 0) return false;
    uint32_t index = glyph < map_count ? glyph : map_count - 1u;
    uint32_t size = ((entry_format >> 4) & 3) + 1;
    uint64_t at = m + 4 + uint64_t(index) * size;
    if (!fits(d, at, size)) return false;
    uint32_t entry = 0;
    for (uint32_t i = 0; i < size; i++) entry = (entry << 8) | d.ptr[at + i];
    uint32_t inner_bits = (entry_format & 0x0F) + 1;
    *outer = entry >> inner_bits;
    *inner = entry & ((1u << inner_bits) - 1);
    return true;
}

int32_t hvar_advance_delta(const Hvar& hvar, uint16_t glyph_id, base::Span<const float> coords) {
    if (!coords_active(coords)) return 0;
    uint32_t outer = 0, inner = glyph_id;
    if (hvar.advance_mapping_off != 0 && !map_glyph(hvar.data, hvar.advance_mapping_off, glyph_id, &outer, &inner))
        return 0;
    return ivs_delta(hvar.data, hvar.ivs_off, outer, inner, coords);
}

}  // namespace parse
