// COLR and CPAL on hand-made bytes and on a small COLRv1 font made with
// fontTools' FontBuilder (colrv1_cases.ttf, see var_colr_fixtures.py):
// header acceptance, version 0 layers, the version 1 walks into solid and
// brush layers, their depth and work bounds, and palette lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lettra/parse/colr.h"
#include "lettra/parse/colr_brush.h"
#include "lettra/parse/colr_v1.h"
#include "lettra/parse/cpal.h"
#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using bench::Be;

const Allocator heap = base::heap_allocator();

struct Layer {
    uint16_t glyph, palette;
    bool operator==(const Layer&) const = default;
};

std::vector<Layer> paint_layers(const Colr& colr, uint16_t glyph) {
    base::Buf<Color_Layer> out;
    EXPECT_EQ(colr_paint_layers(colr, glyph, out, heap), Error::None);
    std::vector<Layer> v;
    for (const Color_Layer& l : out.span()) v.push_back({l.glyph_id, l.palette_index});
    base::buf_free(out, heap);
    return v;
}

struct Brushes {
    base::Buf<Brush_Layer> out;
    Brushes(const Colr& colr, uint16_t glyph) { EXPECT_EQ(colr_brush_layers(colr, glyph, out, heap), Error::None); }
    ~Brushes() { colr_brush_layers_destroy(out, heap); }
    size_t size() const { return out.len; }
    const Brush_Layer& operator[](size_t i) const { return out[i]; }
};

// COLR version 0 ----------------------------------------------------------------

// Base records (glyph, first layer, count) and layer records (glyph,
// palette), in that order after a 14-byte header.
Be colr_v0(const std::vector<std::array<uint16_t, 3>>& bases, const std::vector<Layer>& layers) {
    Be b;
    uint32_t base_off = 14, layer_off = base_off + uint32_t(bases.size()) * 6;
    b.u16(0).u16(uint32_t(bases.size())).u32(base_off).u32(layer_off).u16(uint32_t(layers.size()));
    for (auto& r : bases) b.u16(r[0]).u16(r[1]).u16(r[2]);
    for (auto& l : layers) b.u16(l.glyph).u16(l.palette);
    return b;
}

std::vector<Layer> v0_layers(const Colr& colr, uint16_t glyph, Error* err) {
    auto r = colr_layers(colr, glyph, heap);
    *err = r.err;
    std::vector<Layer> v;
    for (const Color_Layer& l : r.value) v.push_back({l.glyph_id, l.palette_index});
    base::mem_free_array(heap, r.value);
    return v;
}

TEST(ColrV0, Layers) {
    Be b = colr_v0({{5, 0, 2}, {9, 2, 3}, {12, 4, 0}, {20, 1, 1}},
                   {{50, 1}, {51, 0xFFFF}, {90, 2}, {91, 3}, {92, 4}});
    auto c = new_colr(b.span());
    ASSERT_EQ(c.err, Error::None);
    Error e;
    EXPECT_EQ(v0_layers(c.value, 5, &e), (std::vector<Layer>{{50, 1}, {51, 0xFFFF}}));
    EXPECT_EQ(v0_layers(c.value, 9, &e), (std::vector<Layer>{{90, 2}, {91, 3}, {92, 4}}));
    EXPECT_EQ(v0_layers(c.value, 20, &e), (std::vector<Layer>{{51, 0xFFFF}}));
    EXPECT_TRUE(v0_layers(c.value, 12, &e).empty());  // no layers
    EXPECT_TRUE(v0_layers(c.value, 6, &e).empty());   // no record
    EXPECT_EQ(e, Error::None);
    for (uint16_t g : {5, 9, 12, 20}) EXPECT_TRUE(find_base_glyph_record(c.value, g).found) << g;
    for (uint16_t g : {0, 4, 6, 10, 21, 0xFFFF}) EXPECT_FALSE(find_base_glyph_record(c.value, g).found) << g;
    Base_Glyph_Record r = find_base_glyph_record(c.value, 9);
    EXPECT_EQ(r.first_layer_index, 2);
    EXPECT_EQ(r.num_layers, 3);
    // Version 0 has no paint graph.
    EXPECT_TRUE(paint_layers(c.value, 5).empty());
}

TEST(ColrV0, LayerRecordsPartlyOutsideTheTable) {
    Be b = colr_v0({{9, 0, 3}}, {{90, 2}, {91, 3}, {92, 4}});
    b.b.resize(b.size() - 2);  // the third record loses its palette index
    auto c = new_colr(b.span());
    ASSERT_EQ(c.err, Error::None);
    test_alloc::Failing f;
    auto r = colr_layers(c.value, 9, test_alloc::failing_allocator(&f));
    EXPECT_EQ(r.err, Error::Malformed);
    EXPECT_TRUE(r.value.empty());
    EXPECT_EQ(f.live, 0);
    // Base records that do not all fit find nothing.
    Be cut = colr_v0({{9, 0, 3}, {10, 0, 1}}, {});
    cut.b.resize(14 + 6 + 5);
    EXPECT_FALSE(find_base_glyph_record(new_colr(cut.span()).value, 9).found);
}

TEST(ColrV0, LayerIndexWrapsAt65536) {
    // First layer 0xFFFF and two layers: records 65535 and 0.
    std::vector<Layer> layers(65536, Layer{0, 0});
    layers[0] = {7, 1};
    layers[65535] = {8, 2};
    Be b = colr_v0({{3, 0xFFFF, 2}}, layers);
    auto c = new_colr(b.span());
    Error e;
    EXPECT_EQ(v0_layers(c.value, 3, &e), (std::vector<Layer>{{8, 2}, {7, 1}}));
    EXPECT_EQ(e, Error::None);
}

TEST(ColrV0, AllocationFailure) {
    Be b = colr_v0({{9, 0, 1}}, {{90, 2}});
    auto c = new_colr(b.span());
    test_alloc::Failing f;
    f.allow = 0;
    auto r = colr_layers(c.value, 9, test_alloc::failing_allocator(&f));
    EXPECT_EQ(r.err, Error::Out_Of_Memory);
    EXPECT_TRUE(r.value.empty());
}

TEST(Colr, Headers) {
    struct Case {
        const char* what;
        Be bytes;
        Error want;
    } cases[] = {
        {"version 2", Be().u16(2).zeros(32), Error::Unsupported},
        {"version 0 of 13 bytes", Be().u16(0).zeros(11), Error::Malformed},
        {"version 1 of 25 bytes", Be().u16(1).zeros(23), Error::Malformed},
        {"one byte", Be().u8(0), Error::Malformed},
        {"version 0", Be().u16(0).zeros(12), Error::None},
        {"version 1", Be().u16(1).zeros(24), Error::None},
    };
    for (Case& c : cases) EXPECT_EQ(new_colr(c.bytes.span()).err, c.want) << c.what;
}

// COLR version 1 on hand-made graphs ---------------------------------------------

// A version 1 table: 34-byte header, a BaseGlyphList with one record (glyph
// 1), room for a LayerList of `layer_count` entries, then the paints, the
// first of which is the record's paint. LayerList entries are set as
// absolute offsets in `layers` and written by finish().
struct V1_Table {
    Be b;
    static constexpr uint32_t LIST = 34, LAYER_LIST = LIST + 10;
    std::vector<uint32_t> layers;

    explicit V1_Table(uint32_t layer_count = 0) {
        uint32_t layer_list = layer_count ? LAYER_LIST : 0;
        uint32_t root = LAYER_LIST + (layer_count ? 4 + 4 * layer_count : 0);
        b.u16(1).u16(0).u32(0).u32(0).u16(0).u32(LIST).u32(layer_list).u32(0).u32(0).u32(0);
        b.u32(1).u16(1).u32(root - LIST);
        if (layer_count) b.u32(layer_count).zeros(4 * layer_count);
    }
    uint32_t here() const { return uint32_t(b.size()); }
    // Paints whose child follows directly.
    void translate() { b.u8(14).u8(0).u16(8).i16(0).i16(0); }
    void glyph(uint16_t g) { b.u8(10).u8(0).u16(6).u16(g); }
    void solid(uint16_t palette) { b.u8(2).u16(palette).i16(0x4000); }
    void finish() {
        for (size_t i = 0; i < layers.size(); i++) b.put32(LAYER_LIST + 4 + 4 * i, layers[i] - LAYER_LIST);
    }
    Colr colr() {
        auto c = new_colr(b.span());
        EXPECT_EQ(c.err, Error::None);
        return c.value;
    }
};

TEST(ColrV1, DepthLimit) {
    // n translates, a PaintGlyph and a PaintSolid: the solid sits at depth
    // n + 1 and is drawn while that is at most 64.
    for (int n : {62, 63, 64, 65}) {
        V1_Table t;
        for (int i = 0; i < n; i++) t.translate();
        t.glyph(7);
        t.solid(9);
        Colr c = t.colr();
        bool drawn = n + 1 <= COLR_MAX_PAINT_DEPTH;
        EXPECT_EQ(paint_layers(c, 1).size(), drawn ? 1u : 0u) << n << " translates";
        EXPECT_EQ(Brushes(c, 1).size(), drawn ? 1u : 0u) << n << " translates";
    }
}

TEST(ColrV1, FanOutIsBounded) {
    // PaintColrLayers P_i walks two LayerList entries that both name
    // P_(i+1): 40 levels would visit 2^41 paints.
    const int K = 40;
    V1_Table t(2 * K);
    std::vector<uint32_t> paint(K + 1);
    for (int i = 0; i < K; i++) {
        paint[i] = t.here();
        t.b.u8(1).u8(2).u32(uint32_t(2 * i));
    }
    paint[K] = t.here();
    t.glyph(7);
    t.solid(9);
    for (int i = 0; i < K; i++) t.layers.push_back(paint[i + 1]), t.layers.push_back(paint[i + 1]);
    t.finish();
    Colr c = t.colr();
    size_t flat = paint_layers(c, 1).size();
    EXPECT_GT(flat, 1000u);
    EXPECT_LE(flat, COLR_MAX_PAINT_VISITS);
    Brushes brushes(c, 1);
    EXPECT_EQ(brushes.size(), flat);
}

TEST(ColrV1, MalformedGraphsEndTheirBranch) {
    {
        // A PaintGlyph that is its own child recurses only to the depth limit.
        V1_Table t;
        t.b.u8(10).u8(uint32_t(0) >> 16).u16(uint32_t(0) & 0xFFFF).u16(7);
        EXPECT_TRUE(paint_layers(t.colr(), 1).empty());
    }
    {
        // PaintColrLayers over three entries, the last outside the table:
        // the first two are kept.
        V1_Table t(2);
        t.b.u8(1).u8(3).u32(0);
        uint32_t a = t.here();
        t.glyph(5);
        t.solid(1);
        uint32_t b = t.here();
        t.glyph(6);
        t.solid(2);
        t.layers = {a, b};
        t.finish();
        EXPECT_EQ(paint_layers(t.colr(), 1), (std::vector<Layer>{{5, 1}, {6, 2}}));
        EXPECT_EQ(Brushes(t.colr(), 1).size(), 2u);
    }
    {
        // A PaintSolid cut short, and a child offset beyond the table.
        V1_Table t;
        t.glyph(5);
        t.b.u8(2).u8(0);
        EXPECT_TRUE(paint_layers(t.colr(), 1).empty());
        V1_Table u;
        u.b.u8(10).u8(uint32_t(0x7FFFFF) >> 16).u16(uint32_t(0x7FFFFF) & 0xFFFF).u16(5);
        EXPECT_TRUE(paint_layers(u.colr(), 1).empty());
    }
    {
        // A gradient whose colour line has no stops, or stops cut short.
        for (uint16_t stops : {0, 2}) {
            V1_Table t;
            t.glyph(5);
            t.b.u8(4).u8(uint32_t(16) >> 16).u16(uint32_t(16) & 0xFFFF).i16(0).i16(0).i16(1).i16(1).i16(0).i16(0);
            t.b.u8(0).u16(stops).i16(0).u16(3).i16(0x4000);  // one stop present
            EXPECT_EQ(Brushes(t.colr(), 1).size(), 0u) << stops << " stops";
            EXPECT_EQ(paint_layers(t.colr(), 1).size(), stops ? 1u : 0u) << stops << " stops";
        }
    }
    {
        // A BaseGlyphList whose count claims more records than fit.
        V1_Table t;
        t.glyph(5);
        t.solid(1);
        t.b.put32(V1_Table::LIST, 1000);
        EXPECT_TRUE(paint_layers(t.colr(), 1).empty());
    }
}

// A failed allocation of the stops or of the list: the layer is left out,
// Out_Of_Memory says so, and nothing leaks; the solid walk likewise.
TEST(ColrV1, BrushAllocationFailureKeepsNoStops) {
    V1_Table t;
    t.glyph(5);
    t.b.u8(4).u8(uint32_t(16) >> 16).u16(uint32_t(16) & 0xFFFF).i16(0).i16(0).i16(1).i16(1).i16(0).i16(0);
    t.b.u8(0).u16(2).i16(0).u16(3).i16(0x4000).i16(0x4000).u16(4).i16(0x4000);
    Colr c = t.colr();
    for (long allow = 0; allow < 4; allow++) {
        test_alloc::Failing f;
        f.allow = allow;
        Allocator a = test_alloc::failing_allocator(&f);
        base::Buf<Brush_Layer> out;
        EXPECT_EQ(colr_brush_layers(c, 1, out, a), allow >= 2 ? Error::None : Error::Out_Of_Memory) << allow;
        EXPECT_EQ(out.len, allow >= 2 ? 1u : 0u) << allow;
        colr_brush_layers_destroy(out, a);
        EXPECT_EQ(f.live, 0) << allow;

        test_alloc::Failing g;
        g.allow = allow;
        Allocator b = test_alloc::failing_allocator(&g);
        base::Buf<Color_Layer> flat;
        EXPECT_EQ(colr_paint_layers(c, 1, flat, b), allow >= 1 ? Error::None : Error::Out_Of_Memory) << allow;
        EXPECT_EQ(flat.len, allow >= 1 ? 1u : 0u) << allow;
        base::buf_free(flat, b);
        EXPECT_EQ(g.live, 0) << allow;
    }
}

// COLR version 1 through FontBuilder -------------------------------------------------

// Glyph ids of colrv1_cases.ttf.
enum : uint16_t {
    SQ_A = 1, SQ_B = 2, SQ_C = 3,
    SKEW = 4, SOLID_ROOT = 5, COMPOSITE5 = 6, VAR_LINEAR3 = 7, SWEEP = 8, RADIAL = 9, COLR_GLYPH = 10,
    LAYERS = 11, VAR_SOLID = 12,
};

struct Cases_Font {
    std::vector<uint8_t> bytes = bench::read_file(bench::fixture_path("colrv1_cases.ttf"));
    Table_Index index;
    Colr colr;
    Cpal cpal;
    Cases_Font() {
        Bytes d = bench::span_of(bytes);
        auto idx = parse_table_index(d, heap);
        EXPECT_EQ(idx.err, Error::None) << "colrv1_cases.ttf";
        index = idx.value;
        auto c = new_colr(find_table(index, d, make_tag("COLR")).value);
        EXPECT_EQ(c.err, Error::None);
        colr = c.value;
        auto p = new_cpal(find_table(index, d, make_tag("CPAL")).value);
        EXPECT_EQ(p.err, Error::None);
        cpal = p.value;
    }
    ~Cases_Font() { table_index_destroy(index, heap); }
};

TEST(ColrV1Font, SolidLayers) {
    Cases_Font f;
    ASSERT_EQ(f.colr.version, 1);
    struct Case {
        const char* what;
        uint16_t glyph;
        std::vector<Layer> want;
    } cases[] = {
        {"a PaintGlyph over a PaintSkew draws nothing", SKEW, {}},
        {"a PaintSolid before any PaintGlyph", SOLID_ROOT, {}},
        {"PaintComposite: backdrop, then source", COMPOSITE5, {{SQ_B, 1}, {SQ_A, 0}}},
        {"a gradient gives its first stop", VAR_LINEAR3, {{SQ_C, 0}}},
        {"sweep", SWEEP, {{SQ_A, 2}}},
        {"radial", RADIAL, {{SQ_B, 3}}},
        {"PaintColrGlyph below a translate", COLR_GLYPH, {{SQ_B, 1}, {SQ_A, 0}}},
        {"PaintColrLayers, 0xFFFF kept", LAYERS, {{SQ_A, 2}, {SQ_B, 0xFFFF}, {SQ_C, 3}}},
        {"PaintVarSolid", VAR_SOLID, {{SQ_A, 1}}},
        {"a layer glyph has no paint", SQ_A, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(paint_layers(f.colr, c.glyph), c.want) << c.what;
    // The font has no version 0 records.
    EXPECT_FALSE(find_base_glyph_record(f.colr, COMPOSITE5).found);
}

TEST(ColrV1Font, BrushLayers) {
    Cases_Font f;
    {
        Brushes b(f.colr, COMPOSITE5);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].glyph_id, SQ_B);
        EXPECT_EQ(b[0].composite_mode, 3);
        EXPECT_EQ(b[1].glyph_id, SQ_A);
        EXPECT_EQ(b[1].composite_mode, 5);
        EXPECT_EQ(b[1].brush.kind, Brush_Kind::Solid);
        EXPECT_EQ(b[1].brush.palette_index, 0);
        EXPECT_EQ(b[1].brush.alpha, 1.0f);
        EXPECT_TRUE(b[1].brush.stops.empty());
        Brushes through(f.colr, COLR_GLYPH);
        ASSERT_EQ(through.size(), 2u);
        EXPECT_EQ(through[1].composite_mode, 5);
    }
    {
        // Three VarColorStops, 10 bytes apart.
        Brushes b(f.colr, VAR_LINEAR3);
        ASSERT_EQ(b.size(), 1u);
        const Brush& br = b[0].brush;
        EXPECT_EQ(b[0].glyph_id, SQ_C);
        EXPECT_EQ(br.kind, Brush_Kind::Linear);
        EXPECT_EQ(br.palette_index, 0);
        EXPECT_EQ(br.alpha, 1.0f);
        EXPECT_EQ(br.x0, 10.0f);
        EXPECT_EQ(br.y0, -20.0f);
        EXPECT_EQ(br.x1, 300.0f);
        EXPECT_EQ(br.y1, 400.0f);
        ASSERT_EQ(br.stops.len, 3u);
        const float offsets[] = {0.0f, 0.5f, 1.0f}, alphas[] = {1.0f, 0.5f, 0.25f};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(br.stops[i].offset, offsets[i]) << i;
            EXPECT_EQ(br.stops[i].palette_index, i) << i;
            EXPECT_EQ(br.stops[i].alpha, alphas[i]) << i;
        }
    }
    {
        Brushes b(f.colr, RADIAL);
        ASSERT_EQ(b.size(), 1u);
        const Brush& br = b[0].brush;
        EXPECT_EQ(br.kind, Brush_Kind::Radial);
        EXPECT_EQ(br.palette_index, 3);
        EXPECT_EQ(br.x0, 100.0f);
        EXPECT_EQ(br.y0, 110.0f);
        EXPECT_EQ(br.r0, 0.0f);
        EXPECT_EQ(br.x1, 120.0f);
        EXPECT_EQ(br.y1, 130.0f);
        EXPECT_EQ(br.r1, 400.0f);
        ASSERT_EQ(br.stops.len, 2u);
        EXPECT_EQ(br.stops[0].offset, 0.25f);
        EXPECT_EQ(br.stops[1].palette_index, 1);
    }
    {
        // fontTools writes 0 and 90 degrees; the stored values carry a bias
        // of half a turn.
        Brushes b(f.colr, SWEEP);
        ASSERT_EQ(b.size(), 1u);
        const Brush& br = b[0].brush;
        EXPECT_EQ(br.kind, Brush_Kind::Sweep);
        EXPECT_EQ(br.x0, 250.0f);
        EXPECT_EQ(br.y0, 260.0f);
        EXPECT_NEAR(br.start_angle, 0.0f, 1e-6);
        EXPECT_NEAR(br.end_angle, std::numbers::pi_v<float> / 2, 1e-6);
    }
    {
        Brushes b(f.colr, LAYERS);
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[1].brush.palette_index, 0xFFFF);
        EXPECT_EQ(b[2].brush.alpha, 0.5f);
        Brushes v(f.colr, VAR_SOLID);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].brush.alpha, 0.75f);
    }
    EXPECT_EQ(Brushes(f.colr, SKEW).size(), 0u);
    EXPECT_EQ(Brushes(f.colr, SOLID_ROOT).size(), 0u);
}

// CPAL ------------------------------------------------------------------------

TEST(Cpal, Lookups) {
    // Two entries per palette, two palettes, five records; palette 0 starts
    // at record 0.
    Be b;
    b.u16(0).u16(2).u16(2).u16(5).u32(16).u16(0).u16(2);
    b.u8(0x10).u8(0x20).u8(0x30).u8(0x40);  // B G R A
    b.u8(0x00).u8(0x00).u8(0xFF).u8(0xFF);
    b.u8(1).u8(2).u8(3).u8(4).zeros(8);
    auto p = new_cpal(b.span());
    ASSERT_EQ(p.err, Error::None);
    EXPECT_EQ(cpal_lookup(p.value, 0), 0x40102030u);  // R in the low byte
    EXPECT_EQ(cpal_lookup(p.value, 1), 0xFF0000FFu);
    EXPECT_EQ(cpal_lookup(p.value, 2), 0u);       // past numPaletteEntries
    EXPECT_EQ(cpal_lookup(p.value, 0xFFFF), 0u);  // the text colour is the caller's

    // colorRecordIndices[0] + entry wraps at 65536.
    Be w = b;
    w.put16(12, 0xFFFF);
    EXPECT_EQ(cpal_lookup(new_cpal(w.span()).value, 1), 0x40102030u);
    // A record past the end of the table.
    Be cut = b;
    cut.b.resize(16 + 4 + 2);
    EXPECT_EQ(cpal_lookup(new_cpal(cut.span()).value, 1), 0u);
    // No palettes.
    Be none = b;
    none.put16(4, 0);
    EXPECT_EQ(cpal_lookup(new_cpal(none.span()).value, 0), 0u);
}

TEST(Cpal, HeaderOnlyTable) {
    // 12 bytes claim a palette but have no colorRecordIndices to read.
    Be b;
    b.u16(0).u16(1).u16(1).u16(1).u32(8);
    auto p = new_cpal(b.span());
    ASSERT_EQ(p.err, Error::None);
    EXPECT_EQ(cpal_lookup(p.value, 0), 0u);
    EXPECT_EQ(new_cpal(Be().u16(0).zeros(9).span()).err, Error::Malformed);
    EXPECT_EQ(new_cpal(Be().u16(2).zeros(10).span()).err, Error::Unsupported);
    EXPECT_EQ(new_cpal(Be().u16(1).zeros(10).span()).err, Error::None);
}

TEST(Cpal, FontBuilderPalette) {
    Cases_Font f;
    EXPECT_EQ(f.cpal.num_entries, 4);
    EXPECT_EQ(cpal_lookup(f.cpal, 0), 0xFF0000FFu);
    EXPECT_EQ(cpal_lookup(f.cpal, 2), 0xFFFF0000u);
    EXPECT_EQ(cpal_lookup(f.cpal, 3), 0x8000FFFFu);
}

}  // namespace
}  // namespace parse
