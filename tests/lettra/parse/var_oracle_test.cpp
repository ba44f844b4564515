// The variation tables of InterVariable (npm inter-ui) against fontTools:
// fvar axes, avar segments and MVAR's header as fontTools reads them, and
// glyph and advance deltas at normalised coordinates -1, -0.5, 0.5 and 1 on
// each axis (and on both together) against var_oracle.py, which applies the
// engine's per-tuple truncation to fontTools' decoded tuples.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lettra/parse/avar.h"
#include "lettra/parse/fvar.h"
#include "lettra/parse/glyf.h"
#include "lettra/parse/gvar.h"
#include "lettra/parse/hvar.h"
#include "lettra/parse/mvar.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/bench/oracle.h"

namespace parse {
namespace {

// Checks the variation table parsers on one real font against the text a Python script prints for
// the same file. Variable_Font opens the font and parses its five tables. The first test then
// reads the script's output line by line, and the leading word of each line picks the comparison.
// Lines that define an instance must come before the glyph and advance lines that refer to it by
// number. The second test needs no script: it sets each axis to 0 and expects no point and no
// advance to change.
const Allocator heap = base::heap_allocator();

// Packs the first four characters with the first one in the highest byte, so "wght" becomes
// 0x77676874. Shorter strings are padded with spaces, which matters because reading a tag with >>
// drops trailing blanks.
Tag tag_of(const std::string& s) {
    Tag t = 0;
    for (size_t i = 0; i < 4; i++) t = (t << 8) | uint8_t(i < s.size() ? s[i] : ' ');
    return t;
}

// Owns the parsed tables for the length of one test. The constructor records problems with EXPECT,
// since gtest's ASSERT macros return from the function and cannot be used in a constructor, so
// each test checks font.ok() itself before going on.
struct Variable_Font {
    bench::Test_Font font;
    Fvar fvar;
    Avar avar;
    Gvar gvar;
    Hvar hvar;
    Mvar mvar;
    std::string path = bench::fixture_path("InterVariable.ttf");

    Variable_Font() {
        bench::open_font_file(font, path);
        EXPECT_TRUE(font.ok()) << path << ": " << font.failed;
        // The reference to a five-character array accepts exactly four tag letters plus the
        // terminator. If the table is missing, the failure is recorded here and the parser still
        // runs on whatever value came back.
        auto table = [&](const char (&tag)[5]) {
            auto t = find_table(font.index, font.data(), make_tag(tag));
            EXPECT_EQ(t.err, Error::None) << tag;
            return t.value;
        };
        auto f = parse_fvar(table("fvar"), heap);
        EXPECT_EQ(f.err, Error::None);
        fvar = f.value;
        auto a = parse_avar(table("avar"), heap);
        EXPECT_EQ(a.err, Error::None);
        avar = a.value;
        auto g = parse_gvar(table("gvar"), heap);
        EXPECT_EQ(g.err, Error::None);
        gvar = g.value;
        auto h = parse_hvar(table("HVAR"));
        EXPECT_EQ(h.err, Error::None);
        hvar = h.value;
        auto m = parse_mvar(table("MVAR"));
        EXPECT_EQ(m.err, Error::None);
        mvar = m.value;
    }
    // Only the three tables parsed with an allocator are released, and with that same allocator.
    // parse_hvar and parse_mvar take none, so they leave nothing to free here.
    ~Variable_Font() {
        fvar_destroy(fvar, heap);
        avar_destroy(avar, heap);
        gvar_destroy(gvar, heap);
    }
};

std::string run_oracle(const std::string& font) {
    auto out = bench::run_command("/usr/bin/python3 " +
                                  bench::shell_word(bench::source_path("tests/lettra/parse/var_oracle.py")) + " " +
                                  bench::shell_word(font));
    // EXPECT is used because a gtest ASSERT cannot return from a function with a result. After a
    // failed run the caller still gets the text, and its final row counts report what is absent.
    EXPECT_TRUE(out.ok) << "var_oracle.py failed on " << font;
    return out.text;
}

TEST(InterVariable, TablesAndDeltasEqualFontTools) {
    Variable_Font v;
    ASSERT_TRUE(v.font.ok());
    std::istringstream in(run_oracle(v.path));
    // Instance number to its normalised coordinates, one per axis, filled by the "inst" lines.
    std::map<int, std::vector<float>> insts;
    size_t axes = 0, segments = 0, glyph_rows = 0, glyph_diffs = 0, point_diffs = 0, adv_rows = 0, adv_diffs = 0;
    // Next segment index for each axis. The "avar" lines name the axis but not the position in its
    // map, so their order supplies it.
    std::map<uint16_t, size_t> segment_seen;
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        l >> word;
        if (word == "axis") {
            std::string tag;
            long lo, def, hi, flags, name;
            l >> tag >> lo >> def >> hi >> flags >> name;
            ASSERT_LT(axes, v.fvar.axes.len);
            const Variation_Axis& a = v.fvar.axes[axes++];
            EXPECT_EQ(a.tag, tag_of(tag)) << tag;
            // The script prints raw 16.16 integers, for example 6553600 for 100. Converting them
            // with the engine's own function makes an exact float comparison valid.
            EXPECT_EQ(a.min_value, fixed_to_float(int32_t(lo))) << tag;
            EXPECT_EQ(a.default_value, fixed_to_float(int32_t(def))) << tag;
            EXPECT_EQ(a.max_value, fixed_to_float(int32_t(hi))) << tag;
            EXPECT_EQ(a.flags, flags) << tag;
            EXPECT_EQ(a.name_id, name) << tag;
        } else if (word == "avar") {
            long axis, from, to;
            l >> axis >> from >> to;
            ASSERT_LT(size_t(axis), v.avar.segment_maps.len);
            size_t k = segment_seen[uint16_t(axis)]++;
            base::Span<Avar_Segment> map = v.avar.segment_maps[size_t(axis)];
            ASSERT_LT(k, map.len) << "axis " << axis;
            EXPECT_EQ(map[k].from, f2dot14_to_float(int16_t(from))) << "axis " << axis << " segment " << k;
            EXPECT_EQ(map[k].to, f2dot14_to_float(int16_t(to))) << "axis " << axis << " segment " << k;
            segments++;
        } else if (word == "mvar") {
            long size, count;
            l >> size >> count;
            EXPECT_EQ(v.mvar.value_record_size, size);
            EXPECT_EQ(v.mvar.value_record_count, count);
        } else if (word == "inst") {
            int i;
            l >> i;
            long c;
            while (l >> c) insts[i].push_back(f2dot14_to_float(int16_t(c)));
        } else if (word == "glyph") {
            int gid, i;
            size_t n;
            l >> gid >> i >> n;
            // at() throws if no "inst" line has introduced this number, so a wrong order cannot
            // pass as an empty set of coordinates.
            const std::vector<float>& c = insts.at(i);
            Outline o = outline_make(heap);
            ASSERT_EQ(glyf_outline(v.font.glyf, v.font.loca, uint32_t(gid), o), Error::None) << gid;
            ASSERT_EQ(o.points.len, n) << "glyph " << gid;
            // The deltas are applied in place, so a copy of the default points is needed to
            // recover them by subtraction.
            std::vector<Outline_Point> before(o.points.ptr, o.points.ptr + o.points.len);
            Error e = apply_glyph_variations(v.gvar, uint16_t(gid), base::Span<const float>(c.data(), c.size()), o);
            EXPECT_EQ(e, Error::None) << "glyph " << gid;
            size_t diffs = 0;
            for (size_t j = 0; j < n; j++) {
                long dx, dy;
                l >> dx >> dy;
                // Mismatches are counted instead of reported one by one, so a wrong glyph gives
                // one failure and not one per point.
                if (o.points[j].x - before[j].x != dx || o.points[j].y - before[j].y != dy) diffs++;
            }
            EXPECT_EQ(diffs, 0u) << "glyph " << gid << " instance " << i;
            point_diffs += diffs;
            glyph_diffs += diffs != 0;
            glyph_rows++;
            outline_destroy(o);
        } else if (word == "adv") {
            int gid, i;
            long want;
            l >> gid >> i >> want;
            const std::vector<float>& c = insts.at(i);
            int32_t got = hvar_advance_delta(v.hvar, uint16_t(gid), base::Span<const float>(c.data(), c.size()));
            EXPECT_EQ(got, want) << "glyph " << gid << " instance " << i;
            adv_diffs += got != want;
            adv_rows++;
        }
    }
    // The ASSERT_LT above rules out more axes than were parsed; this rules out fewer. The checks
    // below keep empty script output from passing with nothing compared.
    EXPECT_EQ(axes, v.fvar.axes.len);
    EXPECT_GT(segments, 0u);
    EXPECT_GT(glyph_rows, 0u);
    // HVAR needs a row for each pair of glyph and instance: 3 glyphs at 12 instances would give 36
    // rows.
    EXPECT_EQ(adv_rows, size_t(v.font.maxp.num_glyphs) * insts.size());

    // Composite glyphs: their tuples carry one delta per component, which the
    // engine applies to the flattened points; counted, not compared.
    size_t composite_ok = 0, composite_malformed = 0;
    for (uint32_t g = 0; g < v.font.maxp.num_glyphs; g++) {
        Outline o = outline_make(heap);
        // Glyph g occupies the bytes from offsets[g] up to offsets[g + 1], so equal offsets mean
        // an empty glyph. A negative contour count marks a composite one.
        uint32_t start = v.font.loca.offsets[g], end = v.font.loca.offsets[g + 1];
        int16_t contours = 0;
        (void)load_i16(v.font.glyf.data, start, &contours);  // outside: 0, not composite
        if (end > start && contours < 0 && glyf_outline(v.font.glyf, v.font.loca, g, o) == Error::None) {
            const std::vector<float>& c = insts.at(3);
            Error e = apply_glyph_variations(v.gvar, uint16_t(g), base::Span<const float>(c.data(), c.size()), o);
            (e == Error::None ? composite_ok : composite_malformed)++;
        }
        outline_destroy(o);
    }
    std::printf("InterVariable: %zu axes, %zu avar segments; gvar: %zu simple-glyph rows over %zu instances, "
                "%zu glyphs and %zu points differ; HVAR: %zu rows, %zu differ; composites at instance 3: %zu "
                "applied, %zu malformed\n",
                axes, segments, glyph_rows, insts.size(), glyph_diffs, point_diffs, adv_rows, adv_diffs,
                composite_ok, composite_malformed);
}

TEST(InterVariable, DefaultInstanceChangesNothing) {
    Variable_Font v;
    ASSERT_TRUE(v.font.ok());
    std::vector<float> zero(v.fvar.axes.len, 0.0f);
    base::Span<const float> coords(zero.data(), zero.size());
    size_t moved = 0, advances = 0;
    for (uint32_t g = 0; g < v.font.maxp.num_glyphs; g++) {
        Outline o = outline_make(heap);
        if (glyf_outline(v.font.glyf, v.font.loca, g, o) == Error::None) {
            std::vector<Outline_Point> before(o.points.ptr, o.points.ptr + o.points.len);
            EXPECT_EQ(apply_glyph_variations(v.gvar, uint16_t(g), coords, o), Error::None);
            // Comparing with the copy catches any shift, and the total over all glyphs is checked
            // once after the loop.
            for (size_t j = 0; j < before.size(); j++)
                moved += o.points[j].x != before[j].x || o.points[j].y != before[j].y;
        }
        advances += hvar_advance_delta(v.hvar, uint16_t(g), coords) != 0;
        outline_destroy(o);
    }
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(advances, 0u);
}

}  // namespace
}  // namespace parse
