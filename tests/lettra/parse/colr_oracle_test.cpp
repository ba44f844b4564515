// Colour tables of real fonts against fontTools and HarfBuzz:
// - the built-in twemoji font (COLR version 0): the layers of every glyph
//   equal fontTools' ColorLayers and hb_ot_color_glyph_get_layers, and every
//   entry of palette 0 equals fontTools' and HarfBuzz's colour;
// - Noto Color Emoji (npm @fontsource/noto-color-emoji, COLR version 1): the
//   solid and brush walks of every BaseGlyphList glyph equal colr_oracle.py,
//   a walk of fontTools' paint tree by the same rules.
#include <gtest/gtest.h>

#include <hb-ot.h>
#include <hb.h>

#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "lettra/parse/colr.h"
#include "lettra/parse/colr_brush.h"
#include "lettra/parse/cpal.h"
#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/bench/oracle.h"

namespace parse {
namespace {

// Checks the colour table readers against reference output, with one real font for each COLR
// version. Colour_Font loads a font and parses its tables, and run_oracle returns the text a
// script prints. Each test reads that text line by line; the first word tells what the line holds,
// and its numbers are compared with what the parser gives for the same glyph or palette entry.
// Differences are both reported as failures and counted for the printed summary. The glyph counts
// checked at the end make an empty output fail instead of passing with nothing compared.
const Allocator heap = base::heap_allocator();

// new_colr and new_cpal get spans into bytes and no allocator, so use colr and cpal only while
// this object lives and bytes is unchanged. The index is allocated from heap and has to be freed
// there.
struct Colour_Font {
    std::string path;
    std::vector<uint8_t> bytes;
    Table_Index index;
    Colr colr;
    Cpal cpal;
    uint16_t num_glyphs = 0;

    // Members are initialised in the order they are declared, so path must stay above bytes:
    // read_file uses the member, as p has been moved from. ASSERT macros cannot be used in a
    // constructor, so failures here do not stop the test, and the tests check bytes and the
    // version themselves.
    explicit Colour_Font(std::string p) : path(std::move(p)), bytes(bench::read_file(path)) {
        Bytes d = bench::span_of(bytes);
        auto idx = parse_table_index(d, heap);
        EXPECT_EQ(idx.err, Error::None) << path;
        index = idx.value;
        auto c = new_colr(find_table(index, d, make_tag("COLR")).value);
        EXPECT_EQ(c.err, Error::None) << path;
        colr = c.value;
        auto p2 = new_cpal(find_table(index, d, make_tag("CPAL")).value);
        EXPECT_EQ(p2.err, Error::None) << path;
        cpal = p2.value;
        // The glyph count of maxp follows its 4-byte version.
        EXPECT_TRUE(load_u16(find_table(index, d, make_tag("maxp")).value, 4, &num_glyphs)) << path;
    }
    ~Colour_Font() { table_index_destroy(index, heap); }
};

std::string run_oracle(const char* mode, const std::string& font) {
    auto out = bench::run_command("/usr/bin/python3 " +
                                  bench::shell_word(bench::source_path("tests/lettra/parse/colr_oracle.py")) +
                                  " " + mode + " " + bench::shell_word(font));
    // Does not stop the caller, which goes on with whatever text came back.
    EXPECT_TRUE(out.ok) << "colr_oracle.py " << mode << " failed on " << font;
    return out.text;
}

TEST(Twemoji, VersionZeroLayersEqualFontToolsAndHarfBuzz) {
    Colour_Font f(bench::twemoji_path());
    ASSERT_FALSE(f.bytes.empty()) << f.path;
    ASSERT_EQ(f.colr.version, 0);
    // The read-only mode makes HarfBuzz use the bytes in place, so f has to outlive the blob and
    // the face.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes.data()), unsigned(f.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);

    std::istringstream in(run_oracle("v0", f.path));
    std::string line, word;
    size_t glyphs = 0, layer_diffs = 0, hb_diffs = 0, colours = 0, colour_diffs = 0;
    std::vector<hb_ot_color_layer_t> hb_layers;
    std::vector<bool> listed(f.num_glyphs, false);
    while (std::getline(in, line)) {
        // A stream per line keeps a line with too many or too few numbers from shifting the ones
        // after it.
        std::istringstream l(line);
        l >> word;
        if (word == "layers") {
            unsigned gid, n;
            l >> gid >> n;
            // Glyph and palette index alternate: "layers 5 2 50 1 51 0" gives glyph 5 and want =
            // {50, 1, 51, 0}. The two lists built below use the same order.
            std::vector<unsigned> want(2 * n);
            for (unsigned& v : want) l >> v;
            ASSERT_LT(gid, f.num_glyphs);
            listed[gid] = true;
            auto got = colr_layers(f.colr, uint16_t(gid), heap);
            EXPECT_EQ(got.err, Error::None) << gid;
            std::vector<unsigned> ours;
            for (const Color_Layer& c : got.value) ours.push_back(c.glyph_id), ours.push_back(c.palette_index);
            base::mem_free_array(heap, got.value);
            // Asked without an array, HarfBuzz returns the total number of layers. The second call
            // then fills an array of that size, with count as both capacity and result.
            unsigned count = hb_ot_color_glyph_get_layers(face, gid, 0, nullptr, nullptr);
            hb_layers.resize(count);
            hb_ot_color_glyph_get_layers(face, gid, 0, &count, hb_layers.data());
            std::vector<unsigned> hb;
            for (unsigned i = 0; i < count; i++) hb.push_back(hb_layers[i].glyph), hb.push_back(hb_layers[i].color_index);
            EXPECT_EQ(ours, want) << "glyph " << gid << " against fontTools";
            EXPECT_EQ(ours, hb) << "glyph " << gid << " against HarfBuzz";
            layer_diffs += ours != want;
            hb_diffs += ours != hb;
            glyphs++;
        } else if (word == "color") {
            unsigned entry, r, g, b, a;
            l >> entry >> r >> g >> b >> a;
            // Packs red into the low byte, as cpal_lookup does: r 0x30, g 0x20, b 0x10, a 0x40
            // make 0x40102030.
            uint32_t want = r | g << 8 | b << 16 | a << 24;
            uint32_t got = cpal_lookup(f.cpal, uint16_t(entry));
            hb_color_t hb_colour;
            // Capacity on the way in and number written on the way out: one colour, starting at
            // entry.
            unsigned one = 1;
            hb_ot_color_palette_get_colors(face, 0, entry, &one, &hb_colour);
            // Alpha is widened before the shift because a byte promotes to int, and 255 << 24 does
            // not fit in one.
            uint32_t hb = hb_color_get_red(hb_colour) | hb_color_get_green(hb_colour) << 8 |
                          hb_color_get_blue(hb_colour) << 16 | uint32_t(hb_color_get_alpha(hb_colour)) << 24;
            EXPECT_EQ(got, want) << "entry " << entry;
            EXPECT_EQ(got, hb) << "entry " << entry;
            colour_diffs += got != want || got != hb;
            colours++;
        }
    }
    // Glyphs without a record have no layers for either reader.
    size_t unlisted_with_layers = 0;
    for (uint32_t g = 0; g < f.num_glyphs; g++) {
        if (listed[g]) continue;
        // Either reader can add one here, so a total of 0 means that both agree on each unlisted
        // glyph.
        unlisted_with_layers += find_base_glyph_record(f.colr, uint16_t(g)).found;
        unlisted_with_layers += hb_ot_color_glyph_get_layers(face, g, 0, nullptr, nullptr) != 0;
    }
    EXPECT_EQ(unlisted_with_layers, 0u);
    // These counts belong to this very font and change if it is replaced by another build.
    EXPECT_EQ(glyphs, 3720u);
    EXPECT_EQ(colours, 1099u);
    // The entries run from 0, so their count is the first index past the palette, which must give
    // 0.
    EXPECT_EQ(cpal_lookup(f.cpal, uint16_t(colours)), 0u);
    std::printf("twemoji: %zu base glyphs (%u glyphs in all), %zu differ from fontTools, %zu from HarfBuzz; "
                "%zu palette entries, %zu differ\n",
                glyphs, unsigned(f.num_glyphs), layer_diffs, hb_diffs, colours, colour_diffs);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

TEST(NotoColorEmoji, VersionOneWalksEqualTheReference) {
    Colour_Font f(bench::fixture_path("NotoColorEmoji.ttf"));
    ASSERT_FALSE(f.bytes.empty()) << f.path;
    ASSERT_EQ(f.colr.version, 1);
    std::istringstream in(run_oracle("v1", f.path));
    std::string line, word;
    size_t paint_glyphs = 0, paint_diffs = 0, brush_glyphs = 0, brush_diffs = 0, layers = 0, stops = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        l >> word;
        unsigned gid, n;
        // Both kinds of line start with the glyph and its layer count, so these are read before
        // the kind is known.
        l >> gid >> n;
        if (word == "paint") {
            std::vector<long> want(2 * n);
            for (long& v : want) l >> v;
            base::Buf<Color_Layer> out;
            EXPECT_EQ(colr_paint_layers(f.colr, uint16_t(gid), out, heap), Error::None) << "glyph " << gid;
            std::vector<long> got;
            for (const Color_Layer& c : out.span()) got.push_back(c.glyph_id), got.push_back(c.palette_index);
            base::buf_free(out, heap);
            EXPECT_EQ(got, want) << "glyph " << gid;
            paint_diffs += got != want;
            paint_glyphs++;
            layers += n;
        } else if (word == "brush") {
            base::Buf<Brush_Layer> out;
            EXPECT_EQ(colr_brush_layers(f.colr, uint16_t(gid), out, heap), Error::None) << "glyph " << gid;
            // A wrong layer count keeps the loop from running, so out[i] stays within bounds.
            bool same = out.len == n;
            EXPECT_EQ(out.len, n) << "glyph " << gid;
            for (size_t i = 0; i < n && same; i++) {
                // A layer is 14 numbers followed by three for each stop, so one with 2 stops takes
                // 20.
                long g, mode, kind, pal, alpha, x0, y0, x1, y1, r0, r1, a0, a1, ns;
                l >> g >> mode >> kind >> pal >> alpha >> x0 >> y0 >> x1 >> y1 >> r0 >> r1 >> a0 >> a1 >> ns;
                const Brush_Layer& b = out[i];
                const Brush& br = b.brush;
                bool sweep = kind == long(Brush_Kind::Sweep);
                // Exact comparison of floats works here because alphas, offsets and angles go
                // through the parser's own conversions on both sides. This checks the raw values
                // that were read, not the conversions: an alpha of 8192 is 0.5 on either side.
                same = b.glyph_id == g && b.composite_mode == mode && long(br.kind) == kind &&
                       br.palette_index == pal && br.alpha == f2dot14_to_float(int16_t(alpha)) && br.x0 == x0 &&
                       br.y0 == y0 && br.x1 == x1 && br.y1 == y1 && br.r0 == r0 && br.r1 == r1 &&
                       br.start_angle == (sweep ? sweep_angle(int16_t(a0)) : 0.0f) &&
                       br.end_angle == (sweep ? sweep_angle(int16_t(a1)) : 0.0f) && br.stops.len == size_t(ns);
                for (long s = 0; s < ns; s++) {
                    long off, spal, salpha;
                    l >> off >> spal >> salpha;
                    // same includes the stop count, so this test also keeps the index inside
                    // br.stops.
                    if (same)
                        same = br.stops[size_t(s)].offset == f2dot14_to_float(int16_t(off)) &&
                               br.stops[size_t(s)].palette_index == spal &&
                               br.stops[size_t(s)].alpha == f2dot14_to_float(int16_t(salpha));
                }
                stops += size_t(ns);
                EXPECT_TRUE(same) << "glyph " << gid << " layer " << i;
            }
            colr_brush_layers_destroy(out, heap);
            // Counts a glyph once however many of its layers differ, since the loop ends after the
            // first bad one.
            brush_diffs += !same;
            brush_glyphs++;
        }
    }
    // Paint and brush lines are counted apart, so a missing line of either kind shows up.
    EXPECT_EQ(paint_glyphs, f.colr.v1_paint_count);
    EXPECT_EQ(brush_glyphs, f.colr.v1_paint_count);
    // Makes sure that gradients were among the brushes compared.
    EXPECT_GT(stops, 0u);
    std::printf("Noto Color Emoji: %zu base glyphs walked; solid walks: %zu layers, %zu glyphs differ; brush walks: "
                "%zu stops, %zu glyphs differ\n",
                paint_glyphs, layers, paint_diffs, stops, brush_diffs);
}

}  // namespace
}  // namespace parse
