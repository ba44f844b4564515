/*
 * Reads a COLR header into offsets and counts, then answers version 0 queries straight from the
 * borrowed table bytes. new_colr stores the record offsets untested, so the lookup and the layer
 * reader each check their own range before touching bytes. colr_layers bisects for the glyph's
 * record first, then copies its run of layer records into an array that the caller frees with the
 * same allocator.
 */
#include "lettra/parse/colr.h"

#include "lettra/parse/reader.h"

namespace parse {

static constexpr uint64_t COLR_V0_HEADER_SIZE = 14;
static constexpr uint64_t COLR_V1_HEADER_SIZE = 26;
static constexpr uint64_t BASE_GLYPH_RECORD_SIZE = 6;
static constexpr uint64_t LAYER_RECORD_SIZE = 4;

Result<Colr> new_colr(Bytes data) {
    uint16_t version;
    if (!load_u16(data, 0, &version)) return {{}, Error::Malformed};
    if (version > 1) return {{}, Error::Unsupported};
    // The unchecked reads below rely on this test: the last version 1 field starts at byte 22 and
    // ends with byte 25, hence 26.
    if (data.len < (version == 0 ? COLR_V0_HEADER_SIZE : COLR_V1_HEADER_SIZE)) return {{}, Error::Malformed};
    Colr c;
    c.data = data;
    c.version = version;
    c.num_base_glyph_records = be16(data.ptr + 2);
    c.base_glyph_records_off = be32(data.ptr + 4);
    c.layer_records_off = be32(data.ptr + 8);
    c.num_layer_records = be16(data.ptr + 12);
    if (version >= 1) {
        // The variation index map and item variation store that follow are
        // not read: variations are not applied.
        c.base_glyph_list_off = be32(data.ptr + 14);
        c.layer_list_off = be32(data.ptr + 18);
        c.clip_list_off = be32(data.ptr + 22);
        // A list outside the table counts as empty.
        if (c.base_glyph_list_off != 0) (void)load_u32(data, c.base_glyph_list_off, &c.v1_paint_count);
        if (c.layer_list_off != 0) (void)load_u32(data, c.layer_list_off, &c.v1_layer_count);
    }
    return {c, Error::None};
}

Base_Glyph_Record find_base_glyph_record(const Colr& colr, uint16_t glyph_id) {
    uint32_t count = colr.num_base_glyph_records;
    // One check covers the whole array, so the search may read any record unchecked; 10 records
    // need 60 bytes.
    if (count == 0 || !fits(colr.data, colr.base_glyph_records_off, count * BASE_GLYPH_RECORD_SIZE)) return {};
    const uint8_t* recs = colr.data.ptr + colr.base_glyph_records_off;
    uint32_t lo = 0, hi = count;
    // The half-open range [lo, hi) still to search relies on records ascending by glyph id.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        const uint8_t* r = recs + mid * BASE_GLYPH_RECORD_SIZE;
        uint16_t g = be16(r);
        if (g < glyph_id)
            lo = mid + 1;
        else if (g > glyph_id)
            hi = mid;
        else
            return {true, be16(r + 2), be16(r + 4)};
    }
    return {};
}

Result<base::Span<Color_Layer>> colr_layers(const Colr& colr, uint16_t glyph_id, Allocator a) {
    Base_Glyph_Record rec = find_base_glyph_record(colr, glyph_id);
    // Returning here also keeps an empty array from being taken for a failed allocation below.
    if (!rec.found || rec.num_layers == 0) return {{}, Error::None};
    base::Span<Color_Layer> layers = base::mem_array<Color_Layer>(a, rec.num_layers);
    if (layers.empty()) return {{}, Error::Out_Of_Memory};
    for (uint32_t i = 0; i < rec.num_layers; i++) {
        // numLayerRecords is not consulted: the table's end is the bound.
        uint16_t index = uint16_t(rec.first_layer_index + i);
        // The sum is 64 bits wide, so a large offset cannot wrap; records at 14 and index 3 give
        // 26.
        uint64_t off = uint64_t(colr.layer_records_off) + index * LAYER_RECORD_SIZE;
        if (!fits(colr.data, off, LAYER_RECORD_SIZE)) {
            base::mem_free_array(a, layers);
            return {{}, Error::Malformed};
        }
        layers[i] = {be16(colr.data.ptr + off), be16(colr.data.ptr + off + 2)};
    }
    return {layers, Error::None};
}

}  // namespace parse
