// The text engine's font object: one loaded font with its metrics, its bytes,
// the tables that shaping, outlines and colour glyphs need, its variation axis
// values and the vertical hint metrics measured once at load.
//
// font_load builds a Font over font bytes that the caller keeps alive for the
// life of the record; font_destroy frees what the record owns. A loaded Font
// is only read afterwards, but for a memo of recent character lookups (so a
// font belongs to one thread): every font is used at its default instance
// (all axis values 0), so variation steps run only when some value differs
// from 0.
//
// Failure reporting in the text engine (this package and shape, bidi,
// linebreak, itemize, raster, cache and layout): a procedure that can fail
// returns parse::Error, alone or in its result record (Layout_Result.err),
// with the font parser's numbers: Out_Of_Memory, Malformed (an invalid
// argument, or a glyph or canvas that does not fit) or an outline's own
// code (Bad_Glyph). Where the product itself tells, there is no code: an
// all-zero Atlas_Slot is nothing to draw, a _make record says through
// cache_ok or atlas_ok whether it could allocate, and a bool step says in
// its comment what false means. Error and those bools are nodiscard; a
// caller that goes on regardless writes (void) and why.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/avar.h"
#include "lettra/parse/cff.h"
#include "lettra/parse/cff2.h"
#include "lettra/parse/cmap.h"
#include "lettra/parse/colr.h"
#include "lettra/parse/cpal.h"
#include "lettra/parse/fvar.h"
#include "lettra/parse/glyf.h"
#include "lettra/parse/gpos.h"
#include "lettra/parse/gsub.h"
#include "lettra/parse/gvar.h"
#include "lettra/parse/head.h"
#include "lettra/parse/hmtx.h"
#include "lettra/parse/hvar.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/mvar.h"
#include "lettra/parse/outline.h"
#include "lettra/parse/sfnt.h"

namespace lettra {

using parse::Error;

// Vertical zones in font units (y up), sampled from the outlines of a few
// Latin letters; the rasteriser fits them to the pixel grid.
struct Hint_Metrics {
    float descender = 0;         // lowest y of 'p'
    float round_bottom = 0;      // lowest y of 'o', else of 'O'
    float baseline = 0;          // always 0
    float x_height = 0;          // highest y of 'x'
    float round_x_height = 0;    // highest y of 'o', else of 'O'
    float cap_height = 0;        // highest y of 'H'
    float round_cap_height = 0;  // highest y of 'O', else of 'o'
    float ascender = 0;          // highest y of 'l'
    bool valid = false;          // all seven samples were found; otherwise every value is 0
};

inline constexpr size_t CHAR_MEMO_SIZE = 128;  // entries of a font's lookup memo, a power of two

// A character beyond ASCII and its glyph, as the cmap gave it.
struct Char_Memo_Entry {
    uint32_t code_point = 0;  // 0: empty (ASCII never reaches the memo)
    uint16_t glyph = 0;
};

struct Font {
    uint16_t units_per_em = 0;  // head.unitsPerEm (16..16384)
    uint16_t num_glyphs = 0;    // maxp.numGlyphs
    float ascent = 0;           // hhea.ascender, font units
    float descent = 0;          // hhea.descender (negative below the baseline)
    float line_gap = 0;         // hhea.lineGap
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // head bounding box

    base::Bytes _data;                   // the whole font file; borrowed
    base::Allocator _allocator;          // what every owned array was made with
    parse::Table_Index _tables;          // the table directory
    parse::Cmap _cmap;                   // the chosen character map
    uint16_t _ascii_glyphs[128] = {};    // the cmap's glyph of each ASCII character
    // The latest lookups beyond ASCII, direct-mapped by code point: every
    // label asks every font of its stack about each character until one
    // has it, and a CJK label asks each font that lacks it.
    mutable Char_Memo_Entry _char_memo[CHAR_MEMO_SIZE];
    parse::Hmtx_Table _hmtx;             // horizontal metrics
    parse::Loca _loca;                   // TrueType flavours only
    parse::Glyf _glyf;                   // TrueType flavours only
    parse::Cff _cff;
    bool _has_cff = false;
    parse::Cff2 _cff2;
    bool _has_cff2 = false;
    parse::Gsub _gsub;
    parse::Gpos _gpos;
    parse::Colr _colr;
    parse::Cpal _cpal;
    parse::Fvar _fvar;
    parse::Avar _avar;
    parse::Gvar _gvar;
    parse::Hvar _hvar;
    parse::Mvar _mvar;
    base::Span<float> _axis_values;      // one normalised coordinate per fvar axis; all 0; owned
    bool _has_gsub = false, _has_gpos = false;
    bool _has_colr = false;              // COLR and CPAL together
    bool _has_fvar = false, _has_avar = false, _has_gvar = false, _has_hvar = false, _has_mvar = false;
    float _base_ascent = 0, _base_descent = 0, _base_line_gap = 0;  // the metrics as loaded
    parse::Index_To_Loc_Format _index_to_loc_format = parse::Index_To_Loc_Format::Short;
    Hint_Metrics _hint_metrics;
};

// Builds a Font over data (borrowed: it must outlive the record). Accepts
// sfnt versions 0x00010000, 'true', 'typ1' and 'OTTO' (not collections) with
// head, maxp, hhea, cmap and hmtx, and loca with glyf, or CFF2, or CFF.
// On failure nothing stays allocated and the record is empty.
parse::Result<Font> font_load(base::Bytes data, base::Allocator a);

// Frees every array the record owns and zeroes it; neither the record's own
// memory nor the font bytes are freed.
void font_destroy(Font& font);

// The glyph the font's cmap gives code_point; 0 when it has none. ASCII
// comes from a table filled at load, the rest from the memo or the cmap.
inline uint16_t font_char_glyph(const Font& font, uint32_t code_point) {
    if (code_point < 128) return base::Span<const uint16_t>(font._ascii_glyphs)[code_point];
    Char_Memo_Entry& e = base::Span<Char_Memo_Entry>(font._char_memo)[code_point & (CHAR_MEMO_SIZE - 1)];
    if (e.code_point != code_point) e = {code_point, parse::cmap_lookup(font._cmap, int32_t(code_point))};
    return e.glyph;
}

// The outline of a glyph in font units, at the font's axis values, into the
// caller's outline (emptied first; it grows with out.alloc). Not_Found for a
// glyph id not below the outline table's glyph count; Malformed for bad
// glyph data; Unsupported for TrueType point matching; Out_Of_Memory.
Error font_glyph_outline(const Font& font, uint16_t glyph_id, parse::Outline& out);

// The highest or lowest y of a character's glyph outline; found is false
// (and value 0) when the character has no glyph, its outline cannot be made
// or it has no contour.
struct Glyph_Extreme {
    float value = 0;
    bool found = false;
};
Glyph_Extreme sample_glyph_y_max(const Font& font, int32_t code_point);
Glyph_Extreme sample_glyph_y_min(const Font& font, int32_t code_point);

// Measures the vertical zones from 'H', 'x', 'l', 'p', 'o' and 'O'.
Hint_Metrics sample_hint_metrics(const Font& font);

}  // namespace lettra
