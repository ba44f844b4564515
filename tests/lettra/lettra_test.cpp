// The font object: loading real fonts and fontTools-built fixtures, the
// loader's rules, glyph outlines of all three formats and the hint metrics.
#include "lettra/lettra.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lettra/parse/reader.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/test_alloc.h"

namespace lettra {
namespace {

// Loads fonts with font_load and checks the resulting fields, hint metrics, glyph outlines and
// character lookups. The Fixtures tests share one temporary directory, filled once per suite by a
// Python script and found through the static dir; the Real_Fonts tests read installed fonts.
// Loaded keeps the bytes, the font and the load error together and destroys the font at scope end,
// so a test checks err first and the fields after it. The allocation test calls font_load
// directly, because it needs its own allocator in place of this one.
const base::Allocator heap = base::heap_allocator();

// Returns what the command writes to standard output. A pipe that does not open, a failing command
// and a silent one all give an empty string, so the caller has one thing to check.
std::string run_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is known only after the pipe is closed; output from a command that failed
    // halfway is dropped here.
    if (pclose(p) != 0) return {};
    return out;
}

class Fixtures : public ::testing::Test {
protected:
    // Sets dir only when the script exits with 0. A failure here stops no test by itself: dir
    // stays empty and fixture() reports it.
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kelta-lettra-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        std::string cmd = "/usr/bin/python3 " + bench::source_path("tests/lettra/lettra_fixtures.py") + " " + tmpl;
        if (std::system(cmd.c_str()) == 0) dir = tmpl;
    }
    static void TearDownTestSuite() {
        if (!dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
        }
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    static std::vector<uint8_t> fixture(const std::string& name) {
        EXPECT_FALSE(dir.empty()) << "fixture script failed";
        return bench::read_file(dir + "/" + name);
    }
    static std::string dir;
};
std::string Fixtures::dir;

// The bytes are a member beside the font, so they last as long as it does: the destructor body
// runs before the members are destroyed.
struct Loaded {
    std::vector<uint8_t> bytes;
    Font font;
    Error err = Error::None;
    Loaded(std::vector<uint8_t> b) : bytes(std::move(b)) {
        // Reads the member and not the parameter b, which has been moved from by now.
        auto r = font_load(base::Bytes(bytes.data(), bytes.size()), heap);
        font = r.value;
        err = r.err;
    }
    // Runs after a failed load too, so font_destroy has to accept the value font_load returns with
    // an error.
    ~Loaded() { font_destroy(font); }
};

TEST_F(Fixtures, LoaderRules) {
    struct Case {
        const char* file;
        bool loads;
        const char* outlines;  // "glyf", "cff", "cff2"
    };
    const Case cases[] = {
        {"latin.ttf", true, "glyf"},
        {"true.ttf", true, "glyf"},
        {"typ1.ttf", true, "glyf"},
        {"latin.otf", true, "cff"},
        {"latin_cff2.otf", true, "cff2"},
        {"both_cff.otf", true, "cff2"},  // CFF2 wins
        {"bad_cff2.otf", false, ""},     // rejected, not read through its CFF
        {"neither.otf", false, ""},
        {"true_no_glyf.ttf", false, ""},
        {"colr_cpal.ttf", true, "glyf"},
        {"colr_no_cpal.ttf", true, "glyf"},
    };
    for (const Case& c : cases) {
        Loaded l(fixture(c.file));
        EXPECT_EQ(l.err == Error::None, c.loads) << c.file << " error " << int(l.err);
        if (!c.loads) {
            EXPECT_EQ(l.font._tables.records.len, 0u) << c.file;  // nothing stays allocated
            continue;
        }
        // CFF2 is asked first, so a font with both flags set counts as cff2; "glyf" stands for
        // neither flag being set.
        std::string kind = l.font._has_cff2 ? "cff2" : l.font._has_cff ? "cff" : "glyf";
        EXPECT_EQ(kind, c.outlines) << c.file;
        // Colour glyphs need both COLR and CPAL.
        EXPECT_EQ(l.font._has_colr, std::string(c.file) == "colr_cpal.ttf") << c.file;
        EXPECT_EQ(l.font.units_per_em, 1000) << c.file;
        EXPECT_EQ(l.font.ascent, 800.0f) << c.file;
        EXPECT_EQ(l.font._base_descent, -200.0f) << c.file;
        EXPECT_EQ(l.font.num_glyphs, 9) << c.file;
        EXPECT_TRUE(l.font._axis_values.empty()) << c.file;
    }
    // A collection is not read.
    Loaded ttc(bench::read_file("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    // A missing file would fail to load as well and let the next check pass for the wrong reason.
    ASSERT_FALSE(ttc.bytes.empty());
    EXPECT_NE(ttc.err, Error::None);
}

// The three files draw the same letters in different outline formats, so one set of numbers has to
// fit them all. Two damaged sets follow: a font without 'o', which falls back to 'O', and fonts
// whose metrics are invalid although the load itself succeeds.
TEST_F(Fixtures, HintMetricsOfEachOutlineFormat) {
    // The fixture letters' extremes (lettra_fixtures.py).
    for (const char* file : {"latin.ttf", "latin.otf", "latin_cff2.otf"}) {
        Loaded l(fixture(file));
        ASSERT_EQ(l.err, Error::None) << file;
        const Hint_Metrics& m = l.font._hint_metrics;
        EXPECT_TRUE(m.valid) << file;
        EXPECT_EQ(m.cap_height, 700) << file;
        EXPECT_EQ(m.x_height, 500) << file;
        EXPECT_EQ(m.ascender, 760) << file;
        EXPECT_EQ(m.descender, -210) << file;
        EXPECT_EQ(m.round_bottom, -12) << file;
        // Round letters overshoot flat ones: 'o' reaches 512 where 'x' stops at 500, and 'O'
        // reaches 714 where 'H' stops at 700.
        EXPECT_EQ(m.round_x_height, 512) << file;
        EXPECT_EQ(m.round_cap_height, 714) << file;
        EXPECT_EQ(m.baseline, 0) << file;
    }
    // Without 'o' both round zones come from 'O'.
    Loaded no_o(fixture("no_o.ttf"));
    ASSERT_EQ(no_o.err, Error::None);
    EXPECT_TRUE(no_o.font._hint_metrics.valid);
    EXPECT_EQ(no_o.font._hint_metrics.round_bottom, -14);
    // 714 is the top of 'O', the same value as round_cap_height above; with 'o' present this was
    // 512.
    EXPECT_EQ(no_o.font._hint_metrics.round_x_height, 714);
    // Without 'l', or with an empty 'H', there are none: all zero.
    for (const char* file : {"no_l.ttf", "empty_H.ttf"}) {
        Loaded l(fixture(file));
        ASSERT_EQ(l.err, Error::None) << file;
        const Hint_Metrics& m = l.font._hint_metrics;
        EXPECT_FALSE(m.valid) << file;
        EXPECT_EQ(m.x_height, 0) << file;
        EXPECT_EQ(m.descender, 0) << file;
        EXPECT_EQ(m.round_cap_height, 0) << file;
    }
    Loaded empty_h(fixture("empty_H.ttf"));
    EXPECT_FALSE(sample_glyph_y_max(empty_h.font, 'H').found);
    // The same font still yields 'x', so the empty 'H' alone is what makes its metrics invalid.
    EXPECT_TRUE(sample_glyph_y_max(empty_h.font, 'x').found);
    EXPECT_FALSE(sample_glyph_y_min(empty_h.font, 0x4E00).found);  // no glyph at all
}

TEST_F(Fixtures, GlyphOutlineResults) {
    for (const char* file : {"latin.ttf", "latin.otf", "latin_cff2.otf"}) {
        Loaded l(fixture(file));
        ASSERT_EQ(l.err, Error::None) << file;
        // One outline serves all the calls below. 'H' fills it before the space is read, so the
        // zeros expected for the space show that each call clears what the last one left.
        parse::Outline o = parse::outline_make(heap);
        // Glyph id equal to the glyph count: 4 for every format.
        EXPECT_EQ(font_glyph_outline(l.font, l.font.num_glyphs, o), Error::Not_Found) << file;
        // The space glyph: success, nothing in it, bounding box reset.
        uint16_t h = parse::cmap_lookup(l.font._cmap, 'H');
        ASSERT_EQ(font_glyph_outline(l.font, h, o), Error::None) << file;
        EXPECT_EQ(o.contour_ends.len, 1u) << file;
        EXPECT_EQ(o.y_max, 700) << file;
        ASSERT_EQ(font_glyph_outline(l.font, parse::cmap_lookup(l.font._cmap, ' '), o), Error::None) << file;
        EXPECT_EQ(o.points.len, 0u) << file;
        EXPECT_EQ(o.contour_ends.len, 0u) << file;
        EXPECT_EQ(o.y_max, 0) << file;
        parse::outline_destroy(o);
    }
    // A decreasing loca range is Bad_Glyph to the glyf reader and 4 here.
    std::vector<uint8_t> bytes = fixture("latin.ttf");
    {
        Loaded l(bytes);
        ASSERT_EQ(l.err, Error::None);
        uint16_t h = parse::cmap_lookup(l.font._cmap, 'H');
        // Damages the offsets in memory after loading, so the loader cannot reject them. The glyph
        // now starts 2 past its own end, a range of length -2.
        l.font._loca.offsets[h] = l.font._loca.offsets[h + 1] + 2;
        parse::Outline o = parse::outline_make(heap);
        EXPECT_EQ(parse::glyf_outline(l.font._glyf, l.font._loca, h, o), Error::Bad_Glyph);
        EXPECT_EQ(font_glyph_outline(l.font, h, o), Error::Not_Found);
        parse::outline_destroy(o);
    }
}

// Loads each file again and again with a growing allow until a load succeeds. Every attempt before
// that must report Out_Of_Memory, and no attempt may leave an allocation live.
TEST_F(Fixtures, AllocationFailuresLeaveNothingBehind) {
    for (const char* file : {"latin.ttf", "latin.otf", "latin_cff2.otf"}) {
        std::vector<uint8_t> bytes = fixture(file);
        bool loaded = false;
        // 64 only bounds the search; if no attempt has succeeded by then, the check after the loop
        // fails.
        for (long allow = 0; allow < 64 && !loaded; allow++) {
            test_alloc::Failing f{allow};
            auto r = font_load(base::Bytes(bytes.data(), bytes.size()), test_alloc::failing_allocator(&f));
            if (r.ok()) {
                loaded = true;
                font_destroy(r.value);
                // Reads the font after its destruction on purpose: font_destroy has to reset the
                // caller's object and not just free its memory.
                EXPECT_EQ(r.value.num_glyphs, 0);  // zeroed
            } else {
                EXPECT_EQ(r.err, Error::Out_Of_Memory) << file << " " << allow;
            }
            // After a failed load nothing has been destroyed here, so font_load itself must have
            // released whatever it took.
            EXPECT_EQ(f.live, 0) << file << " " << allow;
        }
        EXPECT_TRUE(loaded) << file;
    }
}

// --- real fonts -------------------------------------------------------------------

TEST(Real_Fonts, LoadAndGiveEveryGlyphOutline) {
    int fonts = 0;
    for (const bench::Real_Font& rf : bench::real_fonts()) {
        SCOPED_TRACE(rf.name);
        Loaded l(bench::first_face(bench::read_file(rf.path)));
        ASSERT_FALSE(l.bytes.empty()) << rf.path << " missing (run scripts/setup)";
        ASSERT_EQ(l.err, Error::None);
        EXPECT_EQ(l.font._has_cff || l.font._has_cff2, !rf.truetype);
        std::map<int, long> results;
        parse::Outline o = parse::outline_make(heap);
        for (uint32_t g = 0; g < l.font.num_glyphs; g++) results[int(font_glyph_outline(l.font, uint16_t(g), o))]++;
        parse::outline_destroy(o);
        std::ostringstream summary;
        for (auto [code, count] : results) summary << " " << count << "x" << code;
        std::printf("%s: %u glyphs:%s\n", rf.name, l.font.num_glyphs, summary.str().c_str());
        // Code 0 has to account for all glyphs; if it never occurred, the map yields 0 and the
        // check fails.
        EXPECT_EQ(results[0], long(l.font.num_glyphs));
        fonts++;
    }
    // Without a minimum, an empty font list would pass with nothing tested.
    EXPECT_GE(fonts, 15);
}

// Character lookups through the font's memo agree with its cmap, whichever
// lookups came before: a sweep up, then strides that keep evicting entries.
TEST(Real_Fonts, CharGlyphAgreesWithTheCmap) {
    for (const char* path : {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
        Loaded l(bench::read_file(path));
        ASSERT_EQ(l.err, Error::None) << path;
        size_t mismatches = 0, mapped = 0;
        // Counts mismatches instead of checking each lookup, so a broken memo gives one failure
        // per font and not thousands.
        auto check = [&](uint32_t cp) {
            const uint16_t want = parse::cmap_lookup(l.font._cmap, int32_t(cp));
            mismatches += font_char_glyph(l.font, cp) != want;
            mapped += want != 0;
        };
        for (uint32_t cp = 0; cp < 0x3000; cp++) check(cp);
        // Each step asks for cp, its neighbour and cp again, so the third lookup follows one for
        // another character. With stride 7 the order is 128, 129, 128, then 135, 136, 135.
        for (uint32_t stride : {uint32_t(CHAR_MEMO_SIZE), 3 * uint32_t(CHAR_MEMO_SIZE) / 2, 7u})
            for (uint32_t cp = 0x80; cp < 0x3000; cp += stride) check(cp), check(cp + 1), check(cp);
        EXPECT_EQ(mismatches, 0u) << path;
        // Two lookups that both return 0 agree as well, so enough of them must find a glyph for
        // the comparison to mean anything.
        EXPECT_GT(mapped, 1000u) << path;
    }
}

// The hint metrics of the built-in faces are the extremes fontTools finds.
TEST(Real_Fonts, InterHintMetricsEqualFontTools) {
    for (const char* face : {"Regular", "Bold", "Italic", "BoldItalic"}) {
        std::string path = std::string("/usr/share/fonts/opentype/inter/Inter-") + face + ".otf";
        // Prints one line per letter: the character, its lowest y and its highest y. The text is
        // passed inside double quotes on a shell command line, so it may contain single quotes
        // only.
        std::string script =
            "import sys\n"
            "from fontTools.ttLib import TTFont\n"
            "from fontTools.pens.boundsPen import BoundsPen\n"
            "f = TTFont(sys.argv[1]); gs = f.getGlyphSet(); cmap = f.getBestCmap()\n"
            "for c in 'HxlpoO':\n"
            "    pen = BoundsPen(gs); gs[cmap[ord(c)]].draw(pen)\n"
            "    print(c, pen.bounds[1], pen.bounds[3])\n";
        std::string out = run_output("/usr/bin/python3 -c \"" + script + "\" " + path);
        ASSERT_FALSE(out.empty()) << face;
        std::map<char, std::pair<double, double>> ext;
        std::istringstream in(out);
        char c;
        double lo, hi;
        while (in >> c >> lo >> hi) ext[c] = {lo, hi};
        // One entry for each letter of 'HxlpoO'. A missing one would otherwise be created by ext[]
        // below as a pair of zeros.
        ASSERT_EQ(ext.size(), 6u) << face;

        Loaded l(bench::read_file(path));
        ASSERT_EQ(l.err, Error::None) << face;
        const Hint_Metrics& m = l.font._hint_metrics;
        EXPECT_TRUE(m.valid) << face;
        EXPECT_EQ(m.cap_height, ext['H'].second) << face;
        EXPECT_EQ(m.x_height, ext['x'].second) << face;
        EXPECT_EQ(m.ascender, ext['l'].second) << face;
        EXPECT_EQ(m.descender, ext['p'].first) << face;
        EXPECT_EQ(m.round_bottom, ext['o'].first) << face;
        EXPECT_EQ(m.round_x_height, ext['o'].second) << face;
        EXPECT_EQ(m.round_cap_height, ext['O'].second) << face;
        // Sampling again from the finished font must give what was stored while loading.
        Hint_Metrics again = sample_hint_metrics(l.font);
        EXPECT_EQ(again.cap_height, m.cap_height) << face;
    }
}

}  // namespace
}  // namespace lettra
