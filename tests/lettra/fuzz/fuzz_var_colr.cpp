// Fuzz entries of the variation and colour tables: whole fonts, so that the
// glyph deltas meet the outlines they move and the colour walks meet the
// palettes they index.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "lettra/parse/avar.h"
#include "lettra/parse/colr.h"
#include "lettra/parse/colr_brush.h"
#include "lettra/parse/colr_v1.h"
#include "lettra/parse/cpal.h"
#include "lettra/parse/fvar.h"
#include "lettra/parse/glyf.h"
#include "lettra/parse/gvar.h"
#include "lettra/parse/head.h"
#include "lettra/parse/hvar.h"
#include "lettra/parse/ivs.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/mvar.h"
#include "lettra/parse/reader.h"
#include "lettra/parse/sfnt.h"
#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/test_alloc.h"

namespace lettra_fuzz {

using namespace parse;

namespace {

// Glyphs visited per input: enough for every seed, bounded for speed.
constexpr uint32_t MAX_GLYPHS = 2048;
// Points of the stand-in outline that fonts without glyf get their deltas on.
constexpr int STAND_IN_POINTS = 24;

volatile uint32_t g_sink;

uint64_t hash_bytes(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Runs body with a counting allocator, then with one failing at an
// allocation chosen by the input's hash; a leak in either run aborts.
template <typename F>
int run_twice(const uint8_t* data, size_t size, F body) {
    test_alloc::Failing count;
    body(Bytes(data, size), test_alloc::failing_allocator(&count));
    if (count.live != 0) abort();
    if (count.total > 0) {
        test_alloc::Failing fail{long(hash_bytes(data, size) % uint64_t(count.total))};
        body(Bytes(data, size), test_alloc::failing_allocator(&fail));
        if (fail.live != 0) abort();
    }
    return 0;
}

Bytes table(const Table_Index& index, Bytes data, const char (&tag)[5]) {
    return find_table(index, data, make_tag(tag)).value;
}

// The instances tried: the default, the corners, and one from the input.
std::vector<std::vector<float>> instances(size_t axes, uint64_t h) {
    std::vector<std::vector<float>> out;
    for (float v : {0.0f, -1.0f, 0.5f, 1.0f}) out.emplace_back(axes, v);
    std::vector<float> mixed(axes);
    for (size_t i = 0; i < axes; i++, h = h * 6364136223846793005ull + 1442695040888963407ull) {
        uint32_t r = uint32_t(h >> 40);
        mixed[i] = r % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(int32_t(r % 40001) - 20000) / 16384.0f;
    }
    out.push_back(mixed);
    return out;
}

}  // namespace

int fuzz_var(const uint8_t* data, size_t size) {
    uint64_t h = hash_bytes(data, size);
    return run_twice(data, size, [h](Bytes d, Allocator a) {
        auto idx = parse_table_index(d, a);
        if (!idx.ok()) return;
        Table_Index index = idx.value;
        auto fvar = parse_fvar(table(index, d, "fvar"), a);
        auto avar = parse_avar(table(index, d, "avar"), a);
        auto gvar = parse_gvar(table(index, d, "gvar"), a);
        auto hvar = parse_hvar(table(index, d, "HVAR"));
        auto mvar = parse_mvar(table(index, d, "MVAR"));
        g_sink = g_sink + uint32_t(fvar.value.axes.len) + uint32_t(avar.value.segment_maps.len) + mvar.value.ivs_off;

        // Outlines when the font has them; otherwise a stand-in per glyph.
        auto head = parse_head(table(index, d, "head"));
        Loca loca;
        Glyf glyf{table(index, d, "glyf")};
        bool outlines = false;
        uint32_t glyphs = uint32_t(gvar.value.glyph_offsets.len ? gvar.value.glyph_offsets.len - 1 : 0);
        if (auto maxp = parse_maxp(table(index, d, "maxp")); head.ok() && maxp.ok()) {
            auto l = parse_loca(table(index, d, "loca"), head.value.index_to_loc_format, maxp.value.num_glyphs, a);
            if (l.ok()) loca = l.value, outlines = true;
            if (maxp.value.num_glyphs > glyphs) glyphs = maxp.value.num_glyphs;
        }
        if (glyphs > MAX_GLYPHS) glyphs = MAX_GLYPHS;

        // Coordinates in the gvar axis count (and, for the first instance
        // list, fvar's, which may differ: that is Malformed, not a fault).
        size_t axes = gvar.ok() ? gvar.value.axis_count : fvar.value.axes.len;
        if (axes > 64) axes = 64;
        Outline o = outline_make(a);
        for (const std::vector<float>& c : instances(axes, h)) {
            base::Span<const float> coords(c.data(), c.size());
            for (uint32_t g = 0; g <= glyphs; g++) {
                outline_destroy(o);
                if (outlines) {
                    if (glyf_outline(glyf, loca, g, o) != Error::None) continue;
                } else {
                    // Under the failing allocator fewer points are as good an input.
                    for (int i = 0; i < STAND_IN_POINTS; i++) (void)base::buf_push(o.points, a, Outline_Point{i, -i, 1});
                }
                Error e = apply_glyph_variations(gvar.value, uint16_t(g), coords, o);
                g_sink = g_sink + uint32_t(e) + uint32_t(o.points.len);
                if (!coords_active(coords) && e != Error::None) abort();  // the default instance computes nothing
                g_sink = g_sink + uint32_t(hvar_advance_delta(hvar.value, uint16_t(g), coords));
            }
        }
        outline_destroy(o);
        loca_destroy(loca, a);
        gvar_destroy(gvar.value, a);
        avar_destroy(avar.value, a);
        fvar_destroy(fvar.value, a);
        table_index_destroy(index, a);
    });
}

int fuzz_colr(const uint8_t* data, size_t size) {
    return run_twice(data, size, [](Bytes d, Allocator a) {
        auto idx = parse_table_index(d, a);
        if (!idx.ok()) return;
        Table_Index index = idx.value;
        auto colr = new_colr(table(index, d, "COLR"));
        auto cpal = new_cpal(table(index, d, "CPAL"));
        const Colr& c = colr.value;

        // Every glyph a record names, and the first few ids.
        std::vector<uint16_t> glyphs;
        for (uint32_t g = 0; g < 64; g++) glyphs.push_back(uint16_t(g));
        for (uint32_t i = 0; i < c.num_base_glyph_records && glyphs.size() < MAX_GLYPHS; i++) {
            uint16_t g;
            if (!load_u16(c.data, uint64_t(c.base_glyph_records_off) + 6 * i, &g)) break;
            glyphs.push_back(g);
        }
        for (uint32_t i = 0; i < c.v1_paint_count && glyphs.size() < 2 * MAX_GLYPHS; i++) {
            uint16_t g;
            if (!load_u16(c.data, uint64_t(c.base_glyph_list_off) + 4 + 6 * i, &g)) break;
            glyphs.push_back(g);
        }

        base::Buf<Color_Layer> flat;
        base::Buf<Brush_Layer> brushes;
        for (uint16_t g : glyphs) {
            Base_Glyph_Record rec = find_base_glyph_record(c, g);
            auto v0 = colr_layers(c, g, a);
            if (v0.ok() && rec.found && v0.value.len != rec.num_layers) abort();
            for (const Color_Layer& l : v0.value) g_sink = g_sink + cpal_lookup(cpal.value, l.palette_index);
            base::mem_free_array(a, v0.value);

            flat.len = 0;
            (void)colr_paint_layers(c, g, flat, a);  // under the failing allocator, fewer layers are as good
            if (flat.len > COLR_MAX_PAINT_VISITS) abort();
            for (const Color_Layer& l : flat.span()) g_sink = g_sink + cpal_lookup(cpal.value, l.palette_index);

            (void)colr_brush_layers(c, g, brushes, a);  // likewise
            if (brushes.len > COLR_MAX_PAINT_VISITS) abort();
            for (const Brush_Layer& l : brushes.span()) {
                // Gradients always arrive with their stops.
                if (l.brush.kind != Brush_Kind::Solid && l.brush.stops.empty()) abort();
                g_sink = g_sink + cpal_lookup(cpal.value, l.brush.palette_index) + l.composite_mode;
                for (const Color_Stop& s : l.brush.stops) g_sink = g_sink + cpal_lookup(cpal.value, s.palette_index);
            }
            colr_brush_layers_destroy(brushes, a);
        }
        base::buf_free(flat, a);
        for (uint32_t e = 0; e <= cpal.value.num_entries && e <= 0xFFFF; e++) g_sink = g_sink + cpal_lookup(cpal.value, uint16_t(e));
        table_index_destroy(index, a);
    });
}

}  // namespace lettra_fuzz
