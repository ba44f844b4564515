// Every real font: the required tables are accepted, and the character map
// chosen and read here agrees with fontTools on every code point from 0 to
// 0x10FFFF: the best map, and also the (3,1) BMP map of the fonts whose
// best map is a format 12 one, so that the large format 4 tables are read
// too.
#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/bench/oracle.h"

namespace bench {
// Compares character lookups on real fonts with the output of a Python script. font_tools_map
// turns that output into an array indexed by code point, and count_mismatches sets it against
// cmap_lookup. For a font whose chosen map is format 12, only_bmp_record builds a cmap table with
// a single record, which leaves parse_cmap no other map to choose, and the comparison runs again.
// PrintTo lets GoogleTest show a font by name; it has to be in the namespace of Real_Font to be
// found by argument-dependent lookup.
void PrintTo(const Real_Font& f, std::ostream* os) { *os << f.name; }
}  // namespace bench

namespace parse {
namespace {

// fontTools' map as a glyph per code point; `mapped` counts non-zero ones.
std::vector<uint16_t> font_tools_map(const std::string& path, const std::string& record, size_t* mapped) {
    // The record goes in unquoted, so that "3 1" reaches the script as two arguments and "" adds
    // none.
    auto dump = bench::run_command("/usr/bin/python3 " +
                                   bench::shell_word(bench::source_path("tests/lettra/bench/cmap_dump.py")) +
                                   " " + bench::shell_word(path) + " 0 " + record);
    std::vector<uint16_t> want(0x110000);
    *mapped = 0;
    // An empty vector means failure. Success gives 0x110000 entries even if nothing is mapped, so
    // callers can test empty().
    if (!dump.ok) return {};
    bench::Numbers n(dump.text);
    while (!n.at_end()) {
        long cp = n.next(), gid = n.next();
        // Checked before the store: a cp of 0x110000 would index one past the end, and a gid of
        // 65536 would narrow to 0.
        if (!n.ok || cp < 0 || cp >= 0x110000 || gid < 0 || gid >= 65536) return {};
        want[size_t(cp)] = uint16_t(gid);
        *mapped += gid != 0;
    }
    return want;
}

size_t count_mismatches(const char* name, const Cmap& cmap, const std::vector<uint16_t>& want) {
    size_t mismatches = 0;
    for (int32_t cp = 0; cp < 0x110000; cp++) {
        uint16_t got = cmap_lookup(cmap, cp);
        if (got == want[size_t(cp)]) continue;
        // Counts each mismatch but reports the first ten, as a broken map could otherwise print
        // over a million failures.
        if (++mismatches <= 10)
            ADD_FAILURE() << name << std::hex << " U+" << cp << ": " << got << ", fontTools " << want[size_t(cp)];
    }
    return mismatches;
}

// The font's cmap reduced to its first (3,1) record.
std::vector<uint8_t> only_bmp_record(Bytes cmap) {
    uint16_t n = 0;
    (void)load_u16(cmap, 2, &n);  // outside: no records
    for (uint32_t i = 0; i < n; i++) {
        uint16_t platform, encoding;
        uint32_t off;
        // Records are 8 bytes long and start at byte 4, so record 1 has its platform at 12,
        // encoding at 14 and offset at 16.
        if (!load_u16(cmap, 4 + 8 * i, &platform) || !load_u16(cmap, 6 + 8 * i, &encoding) ||
            !load_u32(cmap, 8 + 8 * i, &off) || off >= cmap.len)
            return {};
        if (platform != 3 || encoding != 1) continue;
        bench::Be b;
        // Version 0, one record, platform 3, encoding 1. The subtable follows at 12, which is the
        // 4-byte header plus one 8-byte record.
        b.u16(0).u16(1).u16(3).u16(1).u32(12);
        // Copies to the end of the cmap, so the subtable's length need not be read. Offsets within
        // a format 4 subtable are relative to places inside it and survive the move.
        b.b.insert(b.b.end(), cmap.ptr + off, cmap.ptr + cmap.len);
        return b.b;
    }
    return {};
}

// The properties each real font is in the bench for.
TEST(RealFonts, AreTheOnesTheBenchExpects) {
    struct Row {
        const char* name;
        // h_metrics may be below num_glyphs: Twemoji has 4 metrics for 13878 glyphs, and the later
        // glyphs share the last advance.
        uint16_t num_glyphs, units_per_em, h_metrics;
        Index_To_Loc_Format loca;
        Cmap_Format cmap;
    } rows[] = {
        {"DejaVuSans", 6253, 2048, 6238, Index_To_Loc_Format::Long, Cmap_Format::Format_12},
        {"DroidSansFallback", 49382, 256, 28492, Index_To_Loc_Format::Long, Cmap_Format::Format_12},
        {"Twemoji", 13878, 512, 4, Index_To_Loc_Format::Long, Cmap_Format::Format_12},
        {"NotoSansHebrew", 149, 1000, 149, Index_To_Loc_Format::Short, Cmap_Format::Format_4},
    };
    for (const Row& row : rows) {
        bench::Real_Font rf{};
        for (const auto& f : bench::real_fonts())
            if (std::string(f.name) == row.name) rf = f;
        bench::Test_Font font;
        bench::open_font_file(font, rf.path);
        ASSERT_TRUE(font.ok()) << row.name;
        EXPECT_EQ(font.maxp.num_glyphs, row.num_glyphs) << row.name;
        EXPECT_EQ(font.head.units_per_em, row.units_per_em) << row.name;
        EXPECT_EQ(font.hhea.number_of_h_metrics, row.h_metrics) << row.name;
        EXPECT_EQ(font.head.index_to_loc_format, row.loca) << row.name;
        EXPECT_EQ(font.cmap.format, row.cmap) << row.name;
    }
    bench::Test_Font emoji;
    bench::open_font_file(emoji, bench::twemoji_path());
    EXPECT_EQ(cmap_lookup(emoji.cmap, ' '), 0) << "the emoji font has no space";
    EXPECT_TRUE(has_table(emoji.index, make_tag("COLR")));
}

class Real_Cmap : public testing::TestWithParam<bench::Real_Font> {};

TEST_P(Real_Cmap, EqualsFontToolsOnEveryCodePoint) {
    const bench::Real_Font& rf = GetParam();
    bench::Test_Font font;
    bench::open_font_file(font, rf.path);
    // Comes before the ok() check so that an absent file is reported as missing and not as a parse
    // failure.
    ASSERT_FALSE(font.bytes.empty()) << rf.path << " missing: run scripts/setup and build vitral";
    ASSERT_TRUE(font.ok()) << rf.name << ": " << font.failed << " failed with " << int(font.err);

    size_t mapped;
    auto want = font_tools_map(rf.path, "", &mapped);
    ASSERT_FALSE(want.empty()) << "cmap_dump.py failed on " << rf.path;
    // Without this, a dump with no mappings would agree with a parser that finds none.
    EXPECT_GT(mapped, 0u);
    size_t mismatches = count_mismatches(rf.name, font.cmap, want);
    EXPECT_EQ(mismatches, 0u) << rf.name;
    printf("%s: best map format %s, %zu code points mapped, %zu mismatches\n", rf.name,
           font.cmap.format == Cmap_Format::Format_12 ? "12" : "4", mapped, mismatches);

    if (font.cmap.format != Cmap_Format::Format_12) return;
    auto table = only_bmp_record(find_table(font.index, font.data(), make_tag("cmap")).value);
    ASSERT_FALSE(table.empty()) << rf.name << " has no (3,1) record";
    auto bmp = parse_cmap(bench::span_of(table), base::heap_allocator());
    ASSERT_TRUE(bmp.ok()) << int(bmp.err);
    EXPECT_EQ(bmp.value.format, Cmap_Format::Format_4);
    // Format 4 holds 16-bit codes, so the expected glyph is 0 above 0xFFFF and the comparison also
    // checks that lookups up there find nothing.
    auto want_bmp = font_tools_map(rf.path, "3 1", &mapped);
    ASSERT_FALSE(want_bmp.empty());
    mismatches = count_mismatches(rf.name, bmp.value, want_bmp);
    EXPECT_EQ(mismatches, 0u) << rf.name << " (3,1)";
    printf("%s: (3,1) format 4, %zu segments, %zu code points mapped, %zu mismatches\n", rf.name,
           bmp.value.seg_end.len, mapped, mismatches);
    cmap_destroy(bmp.value, base::heap_allocator());
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which
// binds the names in real_fonts().
INSTANTIATE_TEST_SUITE_P(Fonts, Real_Cmap, testing::ValuesIn(bench::real_fonts()),
                         [](const testing::TestParamInfo<bench::Real_Font>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace parse
