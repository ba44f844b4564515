#include "lettra/parse/head.h"

#include "lettra/parse/reader.h"

namespace parse {

Result<Head_Table> parse_head(Bytes data) {
    // Fields are read in file order through the checked reader, so a table
    // cut anywhere before glyphDataFormat fails at the first missing field.
    Reader r = reader_at(data);
    Head_Table h;
    bool ok = reader_skip(r, 12) == Error::None;  // version, fontRevision, checksumAdjustment
    auto magic = read_u32(r);
    ok = ok && magic.ok() && magic.value == HEAD_MAGIC;
    ok = ok && reader_skip(r, 2) == Error::None;  // flags
    auto upem = read_u16(r);
    ok = ok && upem.ok() && upem.value >= UNITS_PER_EM_MIN && upem.value <= UNITS_PER_EM_MAX;
    ok = ok && reader_skip(r, 16) == Error::None;  // created, modified
    auto x_min = read_i16(r), y_min = read_i16(r), x_max = read_i16(r), y_max = read_i16(r);
    ok = ok && y_max.ok();
    ok = ok && read_u16(r).ok() && read_u16(r).ok();  // macStyle, lowestRecPPEM
    ok = ok && reader_skip(r, 2) == Error::None;      // fontDirectionHint
    auto loc_format = read_i16(r);
    auto glyph_format = read_i16(r);
    ok = ok && glyph_format.ok() && (loc_format.value == 0 || loc_format.value == 1) &&
         glyph_format.value == 0;
    if (!ok) return {{}, Error::Malformed};
    h.units_per_em = upem.value;
    h.x_min = x_min.value;
    h.y_min = y_min.value;
    h.x_max = x_max.value;
    h.y_max = y_max.value;
    h.index_to_loc_format = Index_To_Loc_Format(loc_format.value);
    return {h, Error::None};
}

Result<Maxp_Table> parse_maxp(Bytes data) {
    uint32_t version;
    uint16_t num_glyphs;
    if (!load_u32(data, 0, &version) || !load_u16(data, 4, &num_glyphs)) return {{}, Error::Malformed};
    if (version != 0x00010000 && version != 0x00005000) return {{}, Error::Malformed};
    return {{num_glyphs}, Error::None};
}

Result<Hhea_Table> parse_hhea(Bytes data) {
    Reader r = reader_at(data);
    bool ok = reader_skip(r, 4) == Error::None;  // version
    auto ascender = read_i16(r), descender = read_i16(r), line_gap = read_i16(r);
    ok = ok && line_gap.ok();
    // advanceWidthMax at 10 is not needed; the six fields from 12 to 22
    // (bearings, extent, caret) are read and dropped, then 8 reserved bytes.
    ok = ok && reader_skip(r, 2) == Error::None;
    for (int i = 0; i < 6; i++) ok = ok && read_i16(r).ok();
    ok = ok && reader_skip(r, 8) == Error::None;
    auto metric_format = read_i16(r);
    auto n_metrics = read_u16(r);
    ok = ok && n_metrics.ok() && metric_format.value == 0;
    if (!ok) return {{}, Error::Malformed};
    Hhea_Table h;
    h.ascender = ascender.value;
    h.descender = descender.value;
    h.line_gap = line_gap.value;
    h.number_of_h_metrics = n_metrics.value;
    return {h, Error::None};
}

}  // namespace parse
