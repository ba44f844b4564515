// CFF and CFF2 glyphs, every glyph of every face, held to what they were:
//  - the outline (points, flags, contour ends, box, error) of each face
//    hashes to the digest recorded below, taken from the charstring
//    interpreter as it flattened before the glyph entry learned to draw
//    charstrings without their flattened points;
//  - the glyph entry's coverage equals, byte for byte, the rasteriser run on
//    that outline with the font's hint map, at several sizes and phases.
// Faces: the 36 Inter faces Debian installs, the CFF colour fixture, and the
// two CFF2 fixtures at their default and three other instances.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/parse/cff2.h"
#include "lettra/parse/colr.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/sfnt.h"
#include "lettra/raster/glyph.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/digest.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

using raster_test::Digest;
using raster_test::Face_Digest;
using raster_test::Loaded_Font;

// The field order and both lengths are part of every recorded digest, so changing, adding or
// moving a field here invalidates all the tables. Each count goes in ahead of its items, so points
// and contour ends cannot run into each other and give the same sequence for two different
// outlines.
void add_outline(Digest& d, Error err, const parse::Outline& o) {
    d.add_i(int64_t(err));
    d.add_i(int64_t(o.points.len));
    for (const parse::Outline_Point& p : o.points.span()) {
        d.add_i(p.x);
        d.add_i(p.y);
        d.add_i(p.on_curve);
    }
    d.add_i(int64_t(o.contour_ends.len));
    for (uint16_t e : o.contour_ends.span()) d.add_i(e);
    d.add_i(o.x_min), d.add_i(o.y_min), d.add_i(o.x_max), d.add_i(o.y_max);
}

// Keep the trailing slash: file names are appended to this directly.
const char* INTER_DIR = "/usr/share/fonts/opentype/inter/";

// Outline digests of the faces, as the interpreter gave them.
const Face_Digest INTER_DIGESTS[] = {
#include "tests/lettra/raster/cff_digests.inc"
};

// Also holds the glyph entry's point bound to every glyph's point count.
uint64_t face_digest(const lettra::Font& font, const std::string& name) {
    Digest d;
    // One outline serves the whole face. It is hashed before the error check below, so for a
    // failing glyph the digest covers both the error and whatever the call left in the outline.
    parse::Outline o = parse::outline_make(base::heap_allocator());
    parse::Cs_Path path;
    // The path's allocator is set by hand, and buf_free below must be given the same one for the
    // segments.
    path.alloc = base::heap_allocator();
    size_t loose = 0;
    for (uint32_t g = 0; g < font.num_glyphs; g++) {
        Error e = lettra::font_glyph_outline(font, uint16_t(g), o);
        add_outline(d, e, o);
        // The bound is checked only where there is a CFF charstring and the outline succeeded; the
        // digest already has this glyph by now.
        if (e != Error::None || !font._has_cff) continue;
        EXPECT_EQ(parse::cff_glyph_path(font._cff, g, path), Error::None) << name << " glyph " << g;
        uint64_t bound = cs_path_point_bound(path);
        // A bound equal to the point count passes. loose is incremented only when the bound falls
        // short, so a face reports at most five such glyphs.
        if (bound < o.points.len && loose++ < 5)
            ADD_FAILURE() << name << " glyph " << g << ": bound " << bound << " below " << o.points.len << " points";
    }
    base::buf_free(path.segments, path.alloc);
    parse::outline_destroy(o);
    return d.h;
}

TEST(Cff_Equal, EveryInterOutlineAsRecorded) {
    // KELTA_PRINT_DIGESTS=1 prints the table instead of checking it.
    size_t faces = 0;
    for (const Face_Digest& f : INTER_DIGESTS) {
        Loaded_Font font(std::string(INTER_DIR) + f.path);
        // A face that does not load ends the test here as a failure, not a skip, so the Inter
        // fonts must be installed to run it.
        ASSERT_TRUE(font.ok()) << f.path;
        ASSERT_TRUE(font.font._has_cff) << f.path;
        check_row(f, face_digest(font.font, f.path));
        faces++;
    }
    // Guards the table itself: with rows lost from the include, the loop would still pass on those
    // that remain.
    EXPECT_EQ(faces, 36u);
}

// The CFF2 fixtures at several instances, and the CFF colour fixture.
std::string make_cff2_fixtures() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal. On success the caller owns the directory and removes it; an empty
    // string means failure.
    char dir[] = "/tmp/kelta-cffeq-XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string cmd = std::string("/usr/bin/python3 ") + KELTA_SOURCE_DIR +
                      "/tests/lettra/parse/cff2_fixtures.py " + dir + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    return dir;
}

const float INSTANCES[] = {0.0f, 0.5f, -0.7f, 1.0f};
// Rows follow the order of names in the test below, columns the order of INSTANCES. The second row
// holds one value four times: that fixture's outlines are expected to stay the same at every
// coordinate.
const uint64_t CFF2_DIGESTS[2][4] = {
    {0xc4c57dda27cdda02ull, 0x3a7233c1531884ddull, 0xce0683832c8dd293ull, 0xad68ab642caae82dull},
    {0xa8a70a5a20c8c02aull, 0xa8a70a5a20c8c02aull, 0xa8a70a5a20c8c02aull, 0xa8a70a5a20c8c02aull},
};
const uint64_t COLOR_CFF_DIGEST = 0xc8b489f8132ec4ddull;

TEST(Cff_Equal, FixtureOutlinesAsRecorded) {
    // Any value of the variable counts, even an empty one. Printing replaces only the digest
    // comparisons; the assertions on loading and parsing still apply.
    bool print = getenv("KELTA_PRINT_DIGESTS") != nullptr;
    std::string dir = make_cff2_fixtures();
    ASSERT_FALSE(dir.empty()) << "fixture script failed";
    const char* names[2] = {"cff2_var.otf", "cff2_novstore.otf"};
    for (int f = 0; f < 2; f++) {
        // The table index and the CFF2 font are parsed from a view made of this vector's pointer,
        // so it must outlive both.
        std::vector<uint8_t> bytes = bench::read_file(dir + "/" + names[f]);
        ASSERT_FALSE(bytes.empty()) << names[f];
        parse::Bytes data(bytes.data(), bytes.size());
        auto idx = parse::parse_table_index(data, base::heap_allocator());
        ASSERT_TRUE(idx.ok());
        auto table = parse::find_table(idx.value, data, parse::make_tag("CFF2"));
        ASSERT_TRUE(table.ok());
        auto cff2 = parse::new_cff2(table.value, base::heap_allocator());
        ASSERT_TRUE(cff2.ok());
        for (int i = 0; i < 4; i++) {
            Digest d;
            parse::Outline o = parse::outline_make(base::heap_allocator());
            const float coords[1] = {INSTANCES[i]};
            // Errors are hashed, not asserted, so a glyph that starts or stops failing shows up as
            // a changed digest.
            for (int64_t g = 0; g < cff2.value.num_glyphs; g++) {
                Error e = parse::cff2_glyph_outline(cff2.value, uint32_t(g), base::Span<const float>(coords, 1), o);
                add_outline(d, e, o);
            }
            parse::outline_destroy(o);
            if (print)
                printf("%s at %g: 0x%016llxull\n", names[f], double(INSTANCES[i]), (unsigned long long)d.h);
            else
                EXPECT_EQ(d.h, CFF2_DIGESTS[f][i]) << names[f] << " at " << INSTANCES[i];
        }
        parse::cff2_destroy(cff2.value, base::heap_allocator());
        parse::table_index_destroy(idx.value, base::heap_allocator());
    }
    std::filesystem::remove_all(dir);

    Loaded_Font color(bench::fixture_path("color_cff.otf"));
    ASSERT_TRUE(color.ok());
    // Colour glyphs are not skipped here, unlike in the coverage test: their base outlines are
    // part of the digest.
    uint64_t got = face_digest(color.font, "color_cff.otf");
    if (print)
        printf("color_cff.otf: 0x%016llxull\n", (unsigned long long)got);
    else
        EXPECT_EQ(got, COLOR_CFF_DIGEST);
}

// The glyph entry against the rasteriser on the font's flattened outline.
struct By_Hand {
    Error err = Error::None;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    std::vector<uint8_t> pixels;
};

// Builds the expected result without the glyph entry; o and edges are working storage reused
// between calls. An outline without contours gives no error and a 0 by 0 result, which the caller
// matches with an empty slot.
By_Hand by_hand(const lettra::Font& font, uint16_t gid, uint8_t phase, float size, parse::Outline& o,
                Edge_List& edges) {
    By_Hand e;
    e.err = lettra::font_glyph_outline(font, gid, o);
    if (e.err == Error::None && o.contour_ends.len > 0) {
        Hint_Map map = font_hint_map(font, size);
        Bitmap bm;
        e.err = rasterize(o, font.units_per_em, edges, phase, base::heap_allocator(), size,
                          map.valid ? &map : nullptr, bm, e.ox, e.oy);
        // Any rasteriser error is expected to come out of the glyph entry as Malformed, while an
        // outline error is compared unchanged.
        if (e.err != Error::None) e.err = Error::Malformed;
        e.w = bm.width;
        e.h = bm.height;
        // This also runs after a failed rasterize, so bm must then still be fit to read and
        // destroy. The pixels are copied because the bitmap is freed next.
        e.pixels.assign(bm.pixels.ptr, bm.pixels.ptr + bm.pixels.len);
        bitmap_destroy(bm);
    }
    return e;
}

void expect_entry_equals_outline(const lettra::Font& font, const std::string& name) {
    const float sizes[] = {7, 11, 13, 16, 20, 24, 61};
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    parse::Outline o = parse::outline_make(base::heap_allocator());
    Edge_List edges = edge_list_make(base::heap_allocator(), 16);
    size_t checked = 0, failures = 0;
    // The limit is tested between glyphs only: with four failures so far, one more glyph can add
    // seven, for eleven at most.
    for (uint32_t g = 0; g < font.num_glyphs && failures < 5; g++) {
        // Colour glyphs take the colour path, which has its own tests.
        if (font._has_colr && parse::find_base_glyph_record(font._colr, uint16_t(g)).found) continue;
        for (size_t s = 0; s < std::size(sizes); s++) {
            // Seven consecutive values of s take each glyph through all four phases, and g shifts
            // the start so that one size meets different phases across glyphs. Glyph 5 at 13 px (s
            // = 2) gets 7 & 3 = 3.
            uint8_t phase = uint8_t((g + s) & 3);
            By_Hand want = by_hand(font, uint16_t(g), phase, sizes[s], o, edges);
            Atlas_Slot slot;
            Error err = raster_glyph(font, uint16_t(g), phase, atlas, slot, sizes[s]);
            std::vector<uint8_t> got = raster_test::slot_pixels(atlas, slot);
            // On an error or an empty bitmap there are no pixels to compare, and the slot must
            // have width 0 instead.
            bool packed = want.err == Error::None && want.w > 0 && want.h > 0;
            bool same = err == want.err && (packed ? int32_t(slot.px_size[0]) == want.w &&
                                                         int32_t(slot.px_size[1]) == want.h &&
                                                         slot.bearing[0] == float(want.ox) &&
                                                         slot.bearing[1] == float(want.oy) && got == want.pixels
                                                   : slot.px_size[0] == 0);
            if (!same) {
                ADD_FAILURE() << name << " glyph " << g << " at " << sizes[s] << " px, phase " << int(phase);
                failures++;
            }
            checked++;
            base::arena_reset(base::g_scratch);
            // Starting afresh once a third alpha page appears keeps memory bounded over a large
            // face. The old slots die with the atlas, so this must follow the comparison.
            if (atlas.pages_alpha.len > 2) {
                atlas_destroy(atlas);
                atlas = atlas_make(1024, 1024, base::heap_allocator());
            }
        }
    }
    // A font with no glyphs, or with colour glyphs only, would otherwise pass without a single
    // comparison.
    EXPECT_GT(checked, 0u);
    edge_list_destroy(edges);
    parse::outline_destroy(o);
    atlas_destroy(atlas);
}

TEST(Cff_Equal, EntryCoverageEqualsOutlineCoverage) {
    for (const char* file : {"Inter-Regular.otf", "Inter-BoldItalic.otf", "InterDisplay-Thin.otf"}) {
        Loaded_Font font(std::string(INTER_DIR) + file);
        ASSERT_TRUE(font.ok()) << file;
        expect_entry_equals_outline(font.font, file);
    }
    Loaded_Font color(bench::fixture_path("color_cff.otf"));
    ASSERT_TRUE(color.ok());
    // Its colour base glyphs are skipped inside, so this covers the remaining glyphs of the
    // fixture.
    expect_entry_equals_outline(color.font, "color_cff.otf");
}

}  // namespace
}  // namespace raster
