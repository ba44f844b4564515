// The glyph-atlas layer: handles, fallbacks, the atlas and its dirty
// rectangle, growth, pen rounding, UTF-8, and the checks in front of
// stb_truetype, with stb_truetype itself as the oracle for lookups.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>  // the oracle, compiled in ui_truetype.cpp

#include "tests/vitral/ui_support.h"
#include "vitral/fonts.h"
#include "vitral/fontstash.h"

namespace vitral {
namespace {

using test::test_font;

// Records the callbacks.
struct Calls {
    // Each entry is the new width and height, in the order the calls came.
    std::vector<std::pair<int, int>> resizes;
    // Each entry is one reported rectangle as x0, y0, x1, y1.
    std::vector<std::array<int, 4>> updates;
};

// The user pointer comes back untyped from Params, so the cast holds only while contexts that use
// this callback are created with a Calls as their user.
void on_resize(void* user, int w, int h) { static_cast<Calls*>(user)->resizes.push_back({w, h}); }
// The four numbers are copied out, so the record does not depend on the array behind r after the
// call. The pixels are ignored.
void on_update(void* user, const int r[4], const uint8_t*) {
    static_cast<Calls*>(user)->updates.push_back({r[0], r[1], r[2], r[3]});
}

// The context is handed the address of calls, so calls has to outlive it; the tests declare it
// first. The caller destroys the context.
fons::Context* make(Calls* calls, int w = 1024, int h = 1024) {
    return fons::create(fons::Params{w, h, calls, on_resize, on_update});
}

// Measures from pen position 0, so the returned value is the width of the text in pixels. It sets
// font and size itself, and so replaces the state a test had before.
float advance(fons::Context* fs, int font, float size, base::Str text) {
    fons::reset_state(fs, font, size);
    return fons::text_bounds(fs, 0, 0, text, nullptr);
}

// Draws text through the iterator, rasterising its glyphs.
void rasterise(fons::Context* fs, int font, float size, base::Str text) {
    fons::reset_state(fs, font, size);
    fons::Text_Iter it;
    fons::Quad q;
    // An ASSERT in a helper returns from the helper only, which is why this one returns void. The
    // calling test carries on after a failure here.
    ASSERT_TRUE(fons::text_iter_init(fs, &it, 0, 0, text, fons::Bitmap::Required));
    // The loop body is empty because the work is a side effect: with Bitmap::Required, stepping
    // the iterator puts each glyph into the atlas.
    while (fons::text_iter_next(fs, &it, &q)) {
    }
}

TEST(VitralFontstash, handles_count_up_and_bad_fonts_are_refused) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    // A refused font uses up no handle: the next font still gets 1.
    EXPECT_EQ(fons::add_font_mem(fs, "nothing", base::Bytes()), -1);
    EXPECT_EQ(fons::add_font_mem(fs, "wide", test_font("wide.ttf")), 1);
    EXPECT_EQ(fons::add_font_mem(fs, "inter", font_inter_regular()), 2);
    EXPECT_EQ(fons::font_count(fs), 3);
    EXPECT_EQ(fons::find_font(fs, "wide"), 1);
    EXPECT_EQ(fons::find_font(fs, "none"), -1);
    fons::destroy(fs);
    EXPECT_EQ(fons::create(fons::Params{0, 1024, nullptr, nullptr, nullptr}), nullptr);
}

// Big-endian patches of a copy of mono.ttf.
struct Patched {
    // An owned copy, so a patch can overwrite or shorten it without touching the source font.
    std::vector<uint8_t> b;
    explicit Patched(base::Bytes src) : b(src.begin(), src.end()) {}
    // The casts come before the shifts because a uint8_t promotes to int, and a byte of 0x80 or
    // more shifted by 24 would not fit a signed int.
    uint32_t u32(size_t o) const {
        return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
    }
    uint16_t u16(size_t o) const { return uint16_t(b[o] << 8 | b[o + 1]); }
    void put16(size_t o, uint16_t v) {
        b[o] = uint8_t(v >> 8);
        b[o + 1] = uint8_t(v);
    }
    void put32(size_t o, uint32_t v) {
        put16(o, uint16_t(v >> 16));
        put16(o + 2, uint16_t(v));
    }
    // Offset of the directory record of a table.
    size_t record(const char* tag) const {
        // The directory follows a 12-byte header whose table count is at offset 4. Each record is
        // 16 bytes: tag at 0, checksum at 4, offset at 8, length at 12. A tag that is not found
        // gives 0, which is the header and no record, so callers must name a table the font has.
        for (size_t i = 0; i < u16(4); i++)
            if (std::memcmp(&b[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
        return 0;
    }
    // Follows the record to the table itself; the result counts from the start of the file.
    size_t table(const char* tag) const { return u32(record(tag) + 8); }
    base::Bytes bytes() const { return base::Bytes(b.data(), b.size()); }
};

TEST(VitralFontstash, the_table_directory_is_checked_before_stb_truetype) {
    const base::Bytes mono = test_font("mono.ttf");
    struct Case {
        // Serves both as the font's name and as the message when the case fails.
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*patch)(Patched&);
    };
    // Each case breaks one thing. Record offset + 8 is a table's position and + 12 its length, so
    // "table past the end" gives glyf the length of the whole file from a start that is not 0.
    // "Zero height" copies the ascender over the descender, so their difference is 0.
    const Case cases[] = {
        {"truncated header", [](Patched& p) { p.b.resize(10); }},
        {"collection", [](Patched& p) { std::memcpy(p.b.data(), "ttcf", 4); }},
        {"unknown version", [](Patched& p) { p.put32(0, 0x12345678); }},
        {"directory past the end", [](Patched& p) { p.put16(4, 4000); }},
        {"table past the end",
         [](Patched& p) { p.put32(p.record("glyf") + 12, uint32_t(p.b.size())); }},
        {"table offset past the end",
         [](Patched& p) { p.put32(p.record("hmtx") + 8, 0xFFFFFFF0u); }},
        {"no cmap", [](Patched& p) { std::memcpy(&p.b[p.record("cmap")], "xxxx", 4); }},
        {"no head", [](Patched& p) { std::memcpy(&p.b[p.record("head")], "xxxx", 4); }},
        {"short hhea", [](Patched& p) { p.put32(p.record("hhea") + 12, 20); }},
        {"too many long metrics",
         [](Patched& p) { p.put16(p.table("hhea") + 34, uint16_t(p.u16(p.table("maxp") + 4) + 1)); }},
        {"no glyphs", [](Patched& p) { p.put16(p.table("maxp") + 4, 0); }},
        {"bad location format", [](Patched& p) { p.put16(p.table("head") + 50, 2); }},
        {"location past glyf",
         [](Patched& p) {
             // Entry 1 of loca is where glyph 0 ends. Format 1 stores 4-byte offsets; format 0
             // stores 2-byte halves, so 0xFFFF there means byte 131070.
             size_t loca = p.table("loca");
             bool wide = p.u16(p.table("head") + 50) == 1;
             if (wide) p.put32(loca + 4, 0x00FFFFFF);
             else p.put16(loca + 2, 0xFFFF);
         }},
        {"cmap subtables outside",  // every record, so the chosen one too
         [](Patched& p) {
             // The cmap header is 4 bytes with the record count at + 2. Each 8-byte record keeps
             // its subtable offset in its last 4 bytes, so the first one patched is at cmap + 8.
             size_t cmap = p.table("cmap");
             for (size_t i = 0; i < p.u16(cmap + 2); i++) p.put32(cmap + 4 + 8 * i + 4, 0x00FFFFFF);
         }},
        {"cmap without a Unicode map", [](Patched& p) { p.put16(p.table("cmap") + 2, 0); }},
        {"head without its magic number", [](Patched& p) { p.put32(p.table("head") + 12, 0); }},
        {"no outlines", [](Patched& p) { std::memcpy(&p.b[p.record("glyf")], "xxxx", 4); }},
        {"zero height", [](Patched& p) { p.put16(p.table("hhea") + 6, p.u16(p.table("hhea") + 4)); }},
    };
    Calls calls;
    fons::Context* fs = make(&calls);
    {
        // The control: were the plain copy refused as well, every case below would pass without
        // proving anything.
        Patched ok(mono);
        EXPECT_EQ(fons::add_font_mem(fs, "ok", ok.bytes()), 0) << "the unpatched font loads";
    }
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damage does not add up and each refusal has one
        // cause.
        Patched p(mono);
        c.patch(p);
        EXPECT_EQ(fons::add_font_mem(fs, c.what, p.bytes()), -1) << c.what;
    }
    // Only "ok" is counted; the refused fonts left no entry behind.
    EXPECT_EQ(fons::font_count(fs), 1);
    fons::destroy(fs);
}

TEST(VitralFontstash, bad_outlines_draw_blank_and_keep_their_advance) {
    // 'B' becomes a composite of itself (stb_truetype would recurse without
    // end); 'C' gets decreasing contour ends; 'D' claims more points than
    // its bytes hold.
    Patched p(test_font("mono.ttf"));
    Calls calls;
    fons::Context* fs = make(&calls);
    // Handle 0 stays undamaged. It supplies the glyph indices, which hold for the patched copy too
    // because its cmap is not changed, and the advances to compare with.
    ASSERT_EQ(fons::add_font_mem(fs, "ref", test_font("mono.ttf")), 0);
    int gb = fons::glyph_index(fs, 0, 'B'), gc = fons::glyph_index(fs, 0, 'C'),
        gd = fons::glyph_index(fs, 0, 'D');
    size_t glyf = p.table("glyf"), loca = p.table("loca");
    // Format 1 in head means 4-byte loca entries; otherwise they are 2 bytes and hold half the
    // offset, so a stored 50 means byte 100.
    bool wide = p.u16(p.table("head") + 50) == 1;
    auto at = [&](int g) {
        return glyf + (wide ? p.u32(loca + 4 * size_t(g)) : 2 * size_t(p.u16(loca + 2 * size_t(g))));
    };
    // A glyph starts with a 10-byte header, its contour count first and then its box. What follows
    // at + 10 is the first component of a composite, or the list of contour ends of a simple
    // glyph.
    size_t b = at(gb);
    p.put16(b, 0xFFFF);                // one composite
    p.put16(b + 10, 0x0002);           // ARGS_ARE_XY_VALUES, byte arguments, no more
    p.put16(b + 12, uint16_t(gb));     // itself
    // The two one-byte arguments, x and y, both 0.
    p.put16(b + 14, 0);
    size_t c = at(gc);
    p.put16(c, 2);                     // two contours, ends 3 then 1
    p.put16(c + 10, 3);
    p.put16(c + 12, 1);
    size_t d = at(gd);
    // A contour end is the index of its last point, hence one point more than 0xFFF0 = 65520.
    p.put16(d + 10, 0xFFF0);           // 65521 points
    ASSERT_EQ(fons::add_font_mem(fs, "bad", p.bytes()), 1);
    rasterise(fs, 1, 40, "BCD");
    // 500 of 1000 units at size 40 is 20 px for each glyph, so 60 for three. The advances come
    // from hmtx, which the patches leave alone.
    EXPECT_FLOAT_EQ(advance(fs, 1, 40, "BCD"), 60);
    EXPECT_FLOAT_EQ(advance(fs, 1, 40, "BCD"), advance(fs, 0, 40, "BCD"));
    // Their boxes hold no pixels.
    int dirty[4];
    // The rectangle is dirty although nothing was lit: the glyphs were still given room in the
    // atlas.
    ASSERT_TRUE(fons::validate_texture(fs, dirty));
    int w, h;
    const uint8_t* px = fons::texture_data(fs, &w, &h);
    size_t lit = 0;
    // The rectangle's right and bottom ends are exclusive, and rows are w bytes apart.
    for (int y = dirty[1]; y < dirty[3]; y++)
        for (int x = dirty[0]; x < dirty[2]; x++) lit += px[size_t(y) * size_t(w) + size_t(x)] != 0;
    EXPECT_EQ(lit, 0u);
    fons::destroy(fs);
}

// The character maps agree with stb_truetype's own lookup everywhere.
TEST(VitralFontstash, glyph_lookup_matches_stb_truetype) {
    struct Face {
        const char* name;
        base::Bytes bytes;
    };
    const Face faces[] = {
        {"inter", font_inter_regular()},    {"inter-bold", font_inter_bold()},
        {"twemoji", font_twemoji()},        {"mono", test_font("mono.ttf")},
        {"wide", test_font("wide.ttf")},
    };
    Calls calls;
    fons::Context* fs = make(&calls);
    for (const Face& f : faces) {
        int h = fons::add_font_mem(fs, f.name, f.bytes);
        ASSERT_GE(h, 0) << f.name;
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, f.bytes.data(), 0));
        size_t mismatches = 0, found = 0;
        // All 1,114,112 code points, surrogates included, so unmapped ranges have to agree as well
        // as mapped ones.
        for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
            int want = stbtt_FindGlyphIndex(&info, int(cp));
            int got = fons::glyph_index(fs, h, cp);
            // Counted instead of expected one by one, so a broken map gives one failure per face
            // and not up to a million.
            mismatches += want != got;
            found += got != 0;
        }
        EXPECT_EQ(mismatches, 0u) << f.name;
        // Guards against an empty agreement, where both lookups return 0 for everything.
        EXPECT_GT(found, 50u) << f.name;
    }
    fons::destroy(fs);
}

TEST(VitralFontstash, kerning_matches_stb_truetype) {
    const base::Bytes faces[] = {font_inter_regular(), font_inter_italic(), test_font("mono.ttf")};
    const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,-'\"()/";
    Calls calls;
    fons::Context* fs = make(&calls);
    for (base::Bytes bytes : faces) {
        // The same name is used for all the faces; a repeated name does not stop a font from
        // loading.
        int h = fons::add_font_mem(fs, "f", bytes);
        ASSERT_GE(h, 0);
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
        size_t pairs = 0, kerned = 0;
        for (const char* a = chars; *a; a++) {
            for (const char* b = chars; *b; b++) {
                int ga = stbtt_FindGlyphIndex(&info, *a), gb = stbtt_FindGlyphIndex(&info, *b);
                // Both sides are whole numbers in unscaled font units, so they can be compared
                // exactly.
                int want = stbtt_GetGlyphKernAdvance(&info, ga, gb);
                EXPECT_EQ(fons::kern_advance(fs, h, ga, gb), want) << *a << *b;
                pairs++;
                kerned += want != 0;
            }
        }
        // Without a single kerned pair the comparison would only show that zero equals zero.
        EXPECT_GT(kerned, 0u);
    }
    fons::destroy(fs);
}

TEST(VitralFontstash, pen_rounds_advances_and_kerning_like_fontstash) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    struct Case {
        float size;
        const char* text;
        float want;
    };
    // mono: 500-unit advances of a 1000-unit face; A then V kerns -300.
    const Case cases[] = {
        {10, "AB", 10},     // 5 + 5
        {10, "AV", 8},      // kerning -3 px rounds as (int)(-3 + 0.5) = -2
        {1, "AV", 2},       // advance (int)(0.5 + 0.5) = 1 each; kerning (int)(0.2) = 0
        {3, "A", 2},        // 1.5 px: (int)(1.5 + 0.5)
        {10.06f, "AB", 10}, // the size is cut to tenths
        {0.1f, "AB", 0},    // below two tenths nothing is measured
        {5000, "AB", 0},    // above the size limit either
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(advance(fs, 0, c.size, c.text), c.want) << c.text << c.size;
    fons::destroy(fs);
}

TEST(VitralFontstash, vertical_metrics_use_the_size_in_tenths) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    // 10.09 is cut to 10.0. Uncut, the ascent would be 8.072 and the line height about 12.61.
    fons::reset_state(fs, 0, 10.09f);
    float a, d, l;
    fons::vert_metrics(fs, &a, &d, &l);
    EXPECT_FLOAT_EQ(a, 8);
    EXPECT_FLOAT_EQ(d, -2);
    EXPECT_FLOAT_EQ(l, 12.5f);
    // Handle 7 was never added. The three variables still hold 8, -2 and 12.5, a sum of 18.5, so a
    // sum of 0 shows that the call overwrote them.
    fons::reset_state(fs, 7, 10);
    fons::vert_metrics(fs, &a, &d, &l);
    EXPECT_EQ(a + d + l, 0);
    fons::destroy(fs);
}

TEST(VitralFontstash, fallbacks_one_level_deep_each_at_its_own_scale) {
    Calls calls;
    fons::Context* fs = make(&calls);
    int base = fons::add_font_mem(fs, "base", test_font("mono.ttf"));
    int mid = fons::add_font_mem(fs, "mid", test_font("mono.ttf"));
    int wide = fons::add_font_mem(fs, "wide", test_font("wide.ttf"));
    // The chain is base, mid, wide. The first two load the same file, so they lack the same
    // characters and differ only in how far they are from wide.
    ASSERT_TRUE(fons::add_fallback(fs, base, mid));
    ASSERT_TRUE(fons::add_fallback(fs, mid, wide));
    // U+4E2D only in wide (its advance is one size): from mid it is found
    // at wide's scale; from base it is not (mid's fallbacks are not asked),
    // so base draws its .notdef (half a size).
    EXPECT_FLOAT_EQ(advance(fs, mid, 10, "\xE4\xB8\xAD"), 10);
    EXPECT_FLOAT_EQ(advance(fs, base, 10, "\xE4\xB8\xAD"), 5);
    fons::destroy(fs);
}

TEST(VitralFontstash, kerning_only_between_glyphs_of_one_face) {
    Calls calls;
    fons::Context* fs = make(&calls);
    int mono = fons::add_font_mem(fs, "mono", test_font("mono.ttf"));
    int wide = fons::add_font_mem(fs, "wide", test_font("wide.ttf"));
    ASSERT_TRUE(fons::add_fallback(fs, mono, wide));
    // A wide glyph whose index equals A's in mono, then V: mono's A-V pair
    // must not apply across the two faces.
    int ga = fons::glyph_index(fs, mono, 'A');
    // 0 marks "not found". The loop keeps the last match, and any match will do.
    uint32_t cp = 0;
    for (uint32_t c = 0x4E00; c < 0x4E40; c++)
        if (fons::glyph_index(fs, wide, c) == ga) cp = c;
    ASSERT_NE(cp, 0u);
    // Three-byte UTF-8, which fits because the candidates lie between U+0800 and U+FFFF. For
    // example U+4E05 becomes E4 B8 85. The V is the fourth byte, hence the length 4 below.
    char text[8] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)), 'V'};
    // 10 for the wide glyph and 5 for V. Kerning applied across the faces would take off 2 and
    // give 13.
    EXPECT_FLOAT_EQ(advance(fs, mono, 10, base::Str(text, 4)), 15);
    fons::destroy(fs);
}

TEST(VitralFontstash, twenty_fallbacks_at_most_and_handles_are_checked) {
    Calls calls;
    fons::Context* fs = make(&calls);
    int base = fons::add_font_mem(fs, "mono", test_font("mono.ttf"));
    int other = fons::add_font_mem(fs, "wide", test_font("wide.ttf"));
    // The same font is added each time: repeats are accepted and count towards the limit.
    for (int i = 0; i < fons::MAX_FALLBACKS; i++) EXPECT_TRUE(fons::add_fallback(fs, base, other)) << i;
    EXPECT_FALSE(fons::add_fallback(fs, base, other)) << "a 21st fallback is ignored";
    // Only handles 0 and 1 exist here. A bad handle is refused on either side of the pair, and so
    // is a null context.
    EXPECT_FALSE(fons::add_fallback(fs, 7, other));
    EXPECT_FALSE(fons::add_fallback(fs, -1, other));
    EXPECT_FALSE(fons::add_fallback(fs, other, 9));
    EXPECT_FALSE(fons::add_fallback(nullptr, 0, 0));
    fons::destroy(fs);
}

TEST(VitralFontstash, dirty_rect_is_valid_after_drawing_and_reading_resets_it) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    int d[4];
    EXPECT_FALSE(fons::validate_texture(fs, d)) << "a new atlas has no change";
    advance(fs, 0, 20, "measuring only");
    EXPECT_FALSE(fons::validate_texture(fs, d)) << "measuring does not touch the atlas";
    rasterise(fs, 0, 20, "A");
    ASSERT_TRUE(fons::validate_texture(fs, d));
    EXPECT_LT(d[0], d[2]);
    EXPECT_LT(d[1], d[3]);
    EXPECT_FALSE(fons::validate_texture(fs, d)) << "reading reset it";
    rasterise(fs, 0, 20, "A");
    EXPECT_FALSE(fons::validate_texture(fs, d)) << "a cached glyph changes nothing";
    rasterise(fs, 0, 20, "B");
    // Drawing only marks the change as pending; the callback runs when flush is called.
    EXPECT_TRUE(calls.updates.empty());
    // What is pending is the "B" drawn above, whose rectangle has not been read. Reading it with
    // validate_texture first would leave flush nothing to report.
    fons::flush(fs);
    ASSERT_EQ(calls.updates.size(), 1u);
    EXPECT_FALSE(fons::validate_texture(fs, d)) << "flush reported and reset it";
    fons::flush(fs);
    EXPECT_EQ(calls.updates.size(), 1u) << "nothing pending, nothing reported";
    fons::destroy(fs);
}

TEST(VitralFontstash, glyphs_have_an_empty_border_inside_their_quads) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    fons::reset_state(fs, 0, 40);
    fons::Text_Iter it;
    fons::Quad q;
    ASSERT_TRUE(fons::text_iter_init(fs, &it, 0, 0, "M", fons::Bitmap::Required));
    ASSERT_TRUE(fons::text_iter_next(fs, &it, &q));
    ASSERT_TRUE(it.visible);
    int w, h;
    const uint8_t* px = fons::texture_data(fs, &w, &h);
    // Texture coordinates are fractions of the atlas. Adding 0.5 rounds to the nearest texel, so a
    // product of 4.9999 gives 5 where plain truncation would give 4.
    int x0 = int(q.s0 * float(w) + 0.5f), x1 = int(q.s1 * float(w) + 0.5f);
    int y0 = int(q.t0 * float(h) + 0.5f), y1 = int(q.t1 * float(h) + 0.5f);
    // With two columns or fewer every texel would be on the edge, leaving no inside for the glyph.
    ASSERT_GT(x1 - x0, 2);
    size_t lit = 0, edge = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            uint8_t v = px[size_t(y) * size_t(w) + size_t(x)];
            lit += v != 0;
            // x1 and y1 are exclusive, so the last column and row are one less.
            if (x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1) edge += v != 0;
        }
    // The glyph must have ink, or a blank box would pass the border check too.
    EXPECT_GT(lit, 0u);
    EXPECT_EQ(edge, 0u);
    // The quad's size matches its texture rectangle, one texel per pixel.
    EXPECT_FLOAT_EQ(q.x1 - q.x0, float(x1 - x0));
    EXPECT_FLOAT_EQ(q.y1 - q.y0, float(y1 - y0));
    fons::destroy(fs);
}

TEST(VitralFontstash, a_full_atlas_grows_keeping_its_pixels) {
    Calls calls;
    fons::Context* fs = make(&calls, 64, 64);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    rasterise(fs, 0, 30, "A");
    int w, h;
    const uint8_t* px = fons::texture_data(fs, &w, &h);
    ASSERT_EQ(w, 64);
    // A copy, because growing may replace the buffer px points into; the pointer is fetched again
    // after the growth for the same reason.
    std::vector<uint8_t> before(px, px + 64 * 64);
    int d[4];
    // Reading here clears the rectangle left by "A", so the one checked later comes from the
    // second batch alone.
    EXPECT_TRUE(fons::validate_texture(fs, d));
    rasterise(fs, 0, 30, "BCDEFGHIJKLMNOP");
    ASSERT_FALSE(calls.resizes.empty());
    // The first step doubles both sides. More steps may follow, so the final size is only checked
    // to be at least 128 and square.
    EXPECT_EQ(calls.resizes[0], std::make_pair(128, 128));
    px = fons::texture_data(fs, &w, &h);
    EXPECT_GE(w, 128);
    EXPECT_EQ(w, h);
    size_t changed = 0;
    // Old rows are 64 bytes apart and new ones w, so the same texel has two different indices.
    // Only texels that were lit before are compared, since new glyphs may fill the empty ones.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) changed += px[size_t(y) * size_t(w) + size_t(x)] != before[size_t(y) * 64 + size_t(x)] && before[size_t(y) * 64 + size_t(x)] != 0;
    EXPECT_EQ(changed, 0u) << "the old glyphs' pixels are kept";
    ASSERT_TRUE(fons::validate_texture(fs, d));
    // The change starts at the atlas origin and so takes in the old glyphs too, not just the room
    // of the new ones.
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    // Every glyph still fits and draws; the atlas stops at its maximum.
    fons::Text_Iter it;
    fons::Quad q;
    fons::reset_state(fs, 0, 30);
    ASSERT_TRUE(fons::text_iter_init(fs, &it, 0, 0, "BP", fons::Bitmap::Required));
    while (fons::text_iter_next(fs, &it, &q)) EXPECT_TRUE(it.visible);
    fons::destroy(fs);
}

TEST(VitralFontstash, a_glyph_larger_than_any_atlas_is_measured_not_drawn) {
    Calls calls;
    fons::Context* fs = make(&calls, 64, 64);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    fons::reset_state(fs, 0, 900);  // a 900 px box cannot be placed in 64 px
    fons::Text_Iter it;
    fons::Quad q;
    ASSERT_TRUE(fons::text_iter_init(fs, &it, 0, 0, "A", fons::Bitmap::Required));
    // The step succeeds even when the bitmap cannot be placed, so the rest of a text would still
    // be laid out.
    ASSERT_TRUE(fons::text_iter_next(fs, &it, &q));
    // Half of 900, the same half-size advance as at small sizes.
    EXPECT_FLOAT_EQ(it.next_x, 450);
    int w, h;
    fons::texture_data(fs, &w, &h);
    EXPECT_LE(w, fons::MAX_ATLAS_SIZE);
    fons::destroy(fs);
}

TEST(VitralFontstash, invalid_utf8_measures_every_bad_byte_and_the_rest) {
    Calls calls;
    fons::Context* fs = make(&calls);
    ASSERT_EQ(fons::add_font_mem(fs, "mono", test_font("mono.ttf")), 0);
    // a, U+FFFD, b, U+FFFD, U+FFFD, c: six characters of 5 px.
    EXPECT_FLOAT_EQ(advance(fs, 0, 10, base::Str("a\xFF" "b\xE2\x82" "c", 6)), 30);
    fons::reset_state(fs, 0, 10);
    fons::Text_Iter it;
    fons::Quad q;
    ASSERT_TRUE(fons::text_iter_init(fs, &it, 0, 0, base::Str("\xE2\x82\xAC\xFF" "d", 5), fons::Bitmap::Required));
    std::vector<size_t> starts;
    while (fons::text_iter_next(fs, &it, &q)) starts.push_back(it.start);
    // E2 82 AC is one valid character of three bytes, so the bad byte starts at 3 and d at 4.
    EXPECT_EQ(starts, (std::vector<size_t>{0, 3, 4}));
    fons::destroy(fs);
}

}  // namespace
}  // namespace vitral

namespace vitral {
namespace {

// Damaged fonts never take the program down: random byte changes in a
// TrueType and a CFF face, each loaded (or refused) and then measured and
// rasterised. Under the sanitizers a stray read fails the run.
TEST(VitralFontstash, damaged_fonts_are_refused_or_draw_safely) {
    const base::Bytes sources[] = {test::test_font("mono.ttf"), font_inter_regular(), font_twemoji()};
    // A fixed seed, so a failing run can be repeated with the same damage.
    uint32_t seed = 2024;
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^32, which is well
    // defined.
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
    int loaded = 0, refused = 0;
    // VITRAL_FUZZ_ROUNDS raises the count for a longer hunt by hand.
    const char* env_rounds = std::getenv("VITRAL_FUZZ_ROUNDS");
    // By default 60 rounds for each of three fonts, 180 in all. Text that is not a number makes
    // atoi return 0; then no font is tried and the two checks at the end fail.
    int rounds = env_rounds ? std::atoi(env_rounds) : 60;
    for (base::Bytes src : sources) {
        for (int round = 0; round < rounds; round++) {
            std::vector<uint8_t> b(src.begin(), src.end());
            // From 1 to 16 changes. Few changes tend to leave a font loadable, and both outcomes
            // are needed below.
            int changes = 1 + int(rnd() % 16);
            for (int k = 0; k < changes; k++) {
                // Mostly the first 64 KiB, where directories, headers and
                // small tables live; sometimes anywhere.
                size_t span = (rnd() % 4) ? std::min<size_t>(b.size(), 65536) : b.size();
                b[rnd() % span] = uint8_t(rnd());
            }
            // A new context for each damaged font, destroyed before b goes away. It has no
            // callbacks, so drawing must work without them.
            fons::Context* fs = fons::create(fons::Params{256, 256, nullptr, nullptr, nullptr});
            int h = fons::add_font_mem(fs, "damaged", base::Bytes(b.data(), b.size()));
            if (h < 0) {
                refused++;
            } else {
                loaded++;
                // The escapes are U+00E9, U+2026, U+1F600 and U+4E2D, so sequences of two, three
                // and four bytes are looked up in the damaged maps.
                rasterise(fs, h, 24, "Desktop AVATAR 0123 \xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80\xE4\xB8\xAD");
                // A second size, measured without drawing, with pairs such as "Wo" and "Tf" that
                // fonts often kern.
                advance(fs, h, 11, "Wolf Tf. Typography");
            }
            fons::destroy(fs);
        }
    }
    // Both outcomes must occur, or the run would have exercised only the refusal or only the
    // drawing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vitral
