// Text measuring, advances, styled widths, splitting and wrapping, over the
// generated monospace font (a character is half the size wide, a line 1.25
// sizes high) and over the built-in faces against stb_truetype.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>  // the oracle, compiled in ui_truetype.cpp

#include "tests/vitral/ui_support.h"
#include "vitral/fonts.h"
#include "vitral/fontstash.h"
#include "vitral/text.h"

namespace vitral {
namespace {

using VitralMono = test::Mono_Text;

// Copies the lines into owning strings, so a whole result compares by content with a literal
// vector and prints as text when a check fails.
std::vector<std::string> strings(base::Span<const base::Str> lines) {
    std::vector<std::string> out;
    for (base::Str l : lines) out.emplace_back(l);
    return out;
}

// ---- built-in faces ---------------------------------------------------------

struct VitralInter : ::testing::Test {
    fons::Context* fs = nullptr;
    Text_Env env;
    int regular = -1, emoji = -1;
    void SetUp() override {
        // The context has a 1024 by 1024 atlas and null for its remaining parameters, since these
        // tests only ask for metrics.
        fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, nullptr});
        regular = fons::add_font_mem(fs, "inter", font_inter_regular());
        emoji = fons::add_font_mem(fs, "twemoji", font_twemoji());
        // The tests below pass 0 as the font and compare with Inter's own tables, so Inter must
        // get handle 0. If an assertion fails here, the test body is skipped but TearDown still
        // runs.
        ASSERT_EQ(regular, 0);
        ASSERT_EQ(emoji, 1);
        ASSERT_TRUE(fons::add_fallback(fs, regular, emoji));
        env.fs = fs;
    }
    void TearDown() override {
        fons::destroy(fs);
        // Advance arrays are allocated in the scratch arena; emptying it here starts the next test
        // with none of this one's memory in use.
        base::arena_reset(base::g_scratch);
    }
};

// The size is the height from ascent to descent, and the line gap comes on top. stb_truetype gives
// the descent as a negative number, so a - d is the full height. With an ascent of 800, a descent
// of -200 and a gap of 250, size 10 would give a line of 10 * 1250 / 1000 = 12.5 and an ascent of
// 8.
TEST_F(VitralInter, line_height_follows_the_shared_convention) {
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, font_inter_regular().data(), 0));
    int a, d, g;
    stbtt_GetFontVMetrics(&info, &a, &d, &g);
    for (float size : {14.0f, 11.0f, 13.0f, 22.0f}) {
        // Empty text has no width but still has the height of a whole line.
        Vec2 m = measure_text(env, "", size, 0);
        EXPECT_EQ(m.x, 0);
        EXPECT_NEAR(m.y, size * float(a - d + g) / float(a - d), 1e-4) << size;
        EXPECT_NEAR(text_ascent(env, 0, size), size * float(a) / float(a - d), 1e-4) << size;
    }
}

// The pen positions fontstash would produce, computed directly with
// stb_truetype: advances in tenths of a pixel truncated, then rounded; kerning
// scaled and rounded as (int)(k + 0.5).
std::vector<float> direct_positions(base::Bytes font, base::Str text, float size) {
    stbtt_fontinfo info;
    stbtt_InitFont(&info, font.data(), 0);
    float scale = stbtt_ScaleForPixelHeight(&info, size);
    std::vector<float> xs;
    float x = 0;
    int prev = -1;
    // Each char is passed on as a code point, so this holds for ASCII text only, where one byte is
    // one character and one position.
    for (char c : text) {
        int g = stbtt_FindGlyphIndex(&info, c);
        // Kerning moves the pen before the glyph's position is recorded. The cast cuts toward
        // zero, so negative kerning rounds unevenly: -1.2 becomes -0.7 and then 0, while -1.6
        // becomes -1.1 and then -1.
        if (prev != -1) x += float(int(float(stbtt_GetGlyphKernAdvance(&info, prev, g)) * scale + 0.5f));
        xs.push_back(x);
        int adv, lsb;
        stbtt_GetGlyphHMetrics(&info, g, &adv, &lsb);
        // An advance of 6.87 px becomes 68 tenths, then 6.8 + 0.5 = 7.3, and so 7 whole pixels.
        x += float(int(float(int16_t(scale * float(adv) * 10.0f)) / 10.0f + 0.5f));
        prev = g;
    }
    // The closing entry is the pen after the last glyph, which makes the list one longer than the
    // text and its last value the width of the label.
    xs.push_back(x);
    return xs;
}

TEST_F(VitralInter, label_advances_equal_a_direct_stb_truetype_computation) {
    for (const char* label : {"Desktop", "Trash", "AVATAR", "Wolf Tf.", "Documents"}) {
        std::vector<float> want = direct_positions(font_inter_regular(), label, 11);
        base::Span<float> got = text_line_advances(env, label, 0, 11, base::g_scratch);
        // The sizes must agree before the loop below indexes both lists; each holds one entry per
        // byte and one for the end.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) EXPECT_FLOAT_EQ(got[i], want[i]) << label << i;
        EXPECT_FLOAT_EQ(measure_text(env, label, 11, 0).x, want.back()) << label;
    }
}

// The four bytes measured below are U+1F600 in UTF-8. Inter is asked for, and the width has to
// come from the emoji face that SetUp registered as its fallback.
TEST_F(VitralInter, emoji_fall_back_at_their_own_scale) {
    stbtt_fontinfo tw;
    ASSERT_TRUE(stbtt_InitFont(&tw, font_twemoji().data(), 0));
    int g = stbtt_FindGlyphIndex(&tw, 0x1F600);
    // Glyph 0 is the missing-glyph box; without this check the expected width could be that of the
    // box.
    ASSERT_NE(g, 0);
    int adv, lsb;
    stbtt_GetGlyphHMetrics(&tw, g, &adv, &lsb);
    float scale = stbtt_ScaleForPixelHeight(&tw, 14);
    // The same rounding as in direct_positions, for a single glyph without kerning.
    float want = float(int(float(int16_t(scale * float(adv) * 10.0f)) / 10.0f + 0.5f));
    EXPECT_FLOAT_EQ(measure_text(env, "\xF0\x9F\x98\x80", 14, 0).x, want);
    // Inter's own scale would be different: the fallback's is used.
    EXPECT_NE(stbtt_ScaleForPixelHeight(&tw, 14), fons::pixel_scale(fs, regular, 14));
}

TEST_F(VitralInter, scale_divides_device_pixels_back_to_logical) {
    Text_Env hi = env;
    hi.scale = 2;
    Vec2 a = measure_text(hi, "Desktop", 11, 0);
    Vec2 b = measure_text(env, "Desktop", 22, 0);
    EXPECT_FLOAT_EQ(a.x * 2, b.x);
    EXPECT_FLOAT_EQ(a.y * 2, b.y);
    Text_Env odd = env;
    odd.scale = -3;  // counts as 1
    EXPECT_FLOAT_EQ(measure_text(odd, "Desktop", 11, 0).x, measure_text(env, "Desktop", 11, 0).x);
}

// ---- the monospace font -----------------------------------------------------

TEST_F(VitralMono, measure_width_and_line_height) {
    struct Case {
        const char* text;
        float size;
        Vec2 want;
    };
    // At size 8 a letter is 4 px wide, so "a", four spaces and "b" make 6 * 4 = 24. The CJK
    // character takes a full size, 10 px, while the line height stays the 12.5 of the Latin rows.
    const Case cases[] = {
        {"", 10, {0, 12.5f}},
        {"abc", 10, {15, 12.5f}},
        {"abc", 8, {12, 10}},
        {"a\tb", 8, {24, 10}},           // the tab is four spaces
        {"\xC3\xA9t\xC3\xA9", 8, {12, 10}},  // three characters, five bytes
        {"\xE4\xB8\xAD", 10, {10, 12.5f}},   // from the wide fallback at its own scale
    };
    for (const Case& c : cases) {
        Vec2 m = measure_text(env, c.text, c.size, 0);
        EXPECT_FLOAT_EQ(m.x, c.want.x) << c.text;
        EXPECT_FLOAT_EQ(m.y, c.want.y) << c.text;
    }
}

// An unknown handle gives zeros and not the default face's metrics. The advance array keeps its
// full length of bytes plus one, so a caller can still index it by byte offset.
TEST_F(VitralMono, unknown_font_measures_nothing) {
    EXPECT_EQ(text_resolve_font(env, 99), -1);
    Vec2 m = measure_text(env, "abc", 10, 99);
    EXPECT_EQ(m.x, 0);
    EXPECT_EQ(m.y, 0);
    EXPECT_EQ(text_ascent(env, 99, 10), 0);
    base::Span<float> adv = text_line_advances(env, "abc", 99, 10, base::g_scratch);
    ASSERT_EQ(adv.size(), 4u);
    for (float x : adv) EXPECT_EQ(x, 0);
    Text_Env none;  // no context at all
    EXPECT_EQ(measure_text(none, "abc", 10, 0).y, 0);
    // Font 0 asks for the default face, here mono, whose own handle is also 0; another known
    // handle resolves to itself.
    EXPECT_EQ(text_resolve_font(env, 0), 0);
    EXPECT_EQ(text_resolve_font(env, 1), 1);
}

TEST_F(VitralMono, line_advances_per_byte) {
    struct Case {
        const char* text;
        std::vector<float> want;
    };
    // Entry i is the x at which byte i's character starts, and the last entry is the line's end.
    // In "a\tb" the tab starts at 5 and "b" at 5 + 4 * 5 = 25. Some literals are split in two
    // because a hex escape takes in every hex digit after it, so "\xA9a" would read as one escape.
    const Case cases[] = {
        {"", {0}},
        {"ab", {0, 5, 10}},
        {"a\tb", {0, 5, 25, 30}},                 // a tab maps to four spaces
        {"\xC3\xA9" "a", {0, 0, 5, 10}},          // the continuation byte takes its start's x
        {"a\xE2\x80\xA6", {0, 5, 5, 5, 10}},
        {"\t\t", {0, 20, 40}},
        {"a\xFF" "b", {0, 5, 10, 15}},            // a bad byte is one U+FFFD
    };
    for (const Case& c : cases) {
        base::Span<float> adv = text_line_advances(env, c.text, 0, 10, base::g_scratch);
        // Exact comparison of floats works because at size 10 the expected positions are all whole
        // numbers.
        EXPECT_EQ(std::vector<float>(adv.begin(), adv.end()), c.want) << c.text;
    }
}

TEST_F(VitralMono, styled_width_sums_the_segments) {
    // Bold picks the wide face, which has no Latin letters: its .notdef is
    // one size wide, twice a mono letter.
    env.bold_font = Font(wide);
    env.italic_font = Font(wide);
    // Bold italic gets the narrow face, so its width of 30 tells it apart from bold or italic
    // alone, which would give 60.
    env.bold_italic_font = Font(mono);
    // The first two values are a half-open byte range and the last two a font and a size, where 0
    // leaves the choice to the weight and slant or to the caller's size.
    const Text_Style bold[] = {{2, 4, {}, Text_Weight::Bold, false, 0, 0}};
    const Text_Style bigger[] = {{2, 4, {}, Text_Weight::Regular, false, 0, 20}};
    const Text_Style italic[] = {{0, 1, {}, Text_Weight::Regular, true, 0, 0}};
    const Text_Style bold_italic[] = {{0, 6, {}, Text_Weight::Bold, true, 0, 0}};
    // The same bytes under a second name get a handle of their own. Font(mono) would not do in a
    // style, since it is 0 and reads as no font. If bold won over the style's font, the width
    // would be 60 and not 30.
    int mono2 = fons::add_font_mem(fs, "mono2", test::test_font("mono.ttf"));
    ASSERT_EQ(mono2, 2);
    const Text_Style font_wins[] = {{0, 6, {}, Text_Weight::Bold, false, Font(mono2), 0}};
    // The expected 55 is byte 0 at 5 px, bytes 1 to 4 in bold at 10 px each, in two segments
    // because the second style starts at 3, and byte 5 at size 20 for 10 px.
    const Text_Style overlap[] = {{1, 5, {}, Text_Weight::Bold, false, 0, 0},
                                  {3, 6, {}, Text_Weight::Regular, false, 0, 20}};
    struct Case {
        const char* what;
        int64_t from, to;
        base::Span<const Text_Style> styles;
        float want;
    };
    const Case cases[] = {
        {"no styles", 0, 6, {}, 30},
        {"empty range", 3, 3, bold, 0},
        {"reversed range", 4, 2, bold, 0},
        {"bold middle: three measurements", 0, 6, bold, 10 + 20 + 10},
        {"bigger middle", 0, 6, bigger, 10 + 20 + 10},
        {"italic first", 0, 6, italic, 10 + 25},
        {"bold italic", 0, 6, bold_italic, 30},
        {"the style's font wins", 0, 6, font_wins, 30},
        {"part of the range", 3, 5, bold, 10 + 5},
        {"the first containing style decides", 0, 6, overlap, 5 + 20 + 20 + 10},
        {"clamped to the text", -5, 99, {}, 30},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(styled_width(env, "abcdef", c.from, c.to, 0, 10, c.styles), c.want) << c.what;
}

// A break ends a line and does not open another, so "a\n" is one line and "\n" is one empty line.
// Empty text still gives one line. A lone CR is a break too, so "a\r\rb" has an empty line in the
// middle.
TEST(VitralText, split_lines_cuts_at_hard_breaks) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\rc\n", {"a", "b", "c"}},   // CR LF counts once
        {"a\r\rb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\r\nb", {"a", "", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(strings(split_lines(c.text)), c.want) << c.text;
    // There is no fixture here to empty the scratch arena, so the test does it itself.
    base::arena_reset(base::g_scratch);
}

// A tab is always four spaces and does not align to a column: "a\t\tb" gets eight, where stops
// every four columns would give seven. Text without tabs comes back as the same pointer, so the
// result may share the caller's memory.
TEST(VitralText, expand_tabs_uses_four_spaces_and_copies_only_when_needed) {
    base::Str plain = "no tabs";
    EXPECT_EQ(expand_tabs(plain).data(), plain.data());
    EXPECT_EQ(expand_tabs("\tx"), "    x");
    EXPECT_EQ(expand_tabs("a\t\tb"), "a        b");
    base::arena_reset(base::g_scratch);
}

// At 12 px two characters of 5 px fit, so a ten-letter word falls into five pairs. A long word
// starts on a line of its own before it is cut: "a bcdefgh" at 20 px leaves "a" alone. A width of
// 3 px still takes one character per line, so wrapping always moves forward.
TEST_F(VitralMono, wrap_text_is_greedy_and_cuts_long_words) {
    struct Case {
        const char* what;
        const char* text;
        float width;
        std::vector<std::string> want;
    };
    // Size 10: each character 5 px.
    const Case cases[] = {
        {"no width: hard lines", "ab cd\nef", 0, {"ab cd", "ef"}},
        {"fits", "abc def", 35, {"abc def"}},
        {"two words, one per line", "abc def", 20, {"abc", "def"}},
        {"exactly the width fits", "abcd", 20, {"abcd"}},
        {"a long word in pieces", "abcdefghij", 12, {"ab", "cd", "ef", "gh", "ij"}},
        {"a long word after a short one", "a bcdefgh", 20, {"a", "bcde", "fgh"}},
        {"first character wider than the width", "abc", 3, {"a", "b", "c"}},
        {"only spaces", "    ", 20, {""}},
        {"trailing spaces add no line", "ab    ", 100, {"ab"}},
        {"spaces between kept", "ab   cd", 100, {"ab   cd"}},
        {"spaces at a break vanish", "ab   cd", 15, {"ab", "cd"}},
        {"leading spaces skipped", "  ab", 100, {"ab"}},
        {"empty hard lines stay", "ab\n\ncd", 100, {"ab", "", "cd"}},
        {"empty text", "", 100, {""}},
        {"tabs expanded", "a\tb", 100, {"a    b"}},
        {"multi-byte cut at characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 12,
         {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        // Without a memo slot each case is wrapped anew, and no result can come from an earlier
        // case.
        env.wrap_cache = nullptr;
        EXPECT_EQ(strings(wrap_text(env, c.text, c.width, 10, 0)), c.want) << c.what;
    }
}

TEST_F(VitralMono, wrap_cache_memoises_within_a_frame_by_text_identity) {
    // A writable array, so the bytes can change below while the address and length stay the same.
    char text[] = "abc def";
    base::Str s(text, 7);
    base::Span<const base::Str> a = wrap_text(env, s, 20, 10, 0);
    base::Span<const base::Str> b = wrap_text(env, s, 20, 10, 0);
    EXPECT_EQ(a.data(), b.data()) << "the same slice within the frame";
    EXPECT_NE(wrap_text(env, s, 25, 10, 0).data(), a.data()) << "another width is another key";
    EXPECT_NE(wrap_text(env, s, 20, 8, 0).data(), a.data()) << "another size too";
    EXPECT_EQ(wrap_text(env, s, 20, 10, Font(mono)).data(), a.data()) << "font 0 is the default face";
    // The key is the text's address and length, not its bytes.
    text[3] = 'X';
    // The memoised lines are bytes 0 to 2 and 4 to 6, so the changed byte 3 lies in neither and
    // the old split still reads as before.
    EXPECT_EQ(strings(wrap_text(env, s, 20, 10, 0)), (std::vector<std::string>{"abc", "def"}));
    new_frame();
    // The text is now one word of seven characters, 35 px wide, and is cut after the four that fit
    // in 20 px.
    EXPECT_EQ(strings(wrap_text(env, s, 20, 10, 0)), (std::vector<std::string>{"abcX", "def"}))
        << "the next frame wraps afresh";
    // Outside a frame nothing is memoised.
    env.wrap_cache = nullptr;
    EXPECT_NE(wrap_text(env, s, 20, 10, 0).data(), wrap_text(env, s, 20, 10, 0).data());
}

TEST_F(VitralMono, wrap_cache_grows) {
    std::vector<std::string> texts;
    // All strings are in place before the first wrap. The memo goes by address, and a growing
    // vector may move the bytes of a short string.
    for (int i = 0; i < 300; i++) texts.push_back("word " + std::to_string(i) + " more words");
    std::vector<const base::Str*> first;
    for (const std::string& t : texts) first.push_back(wrap_text(env, t, 30, 10, 0).data());
    // The second pass must get the very slices of the first, which shows that entries made early
    // survive the growth caused by later ones.
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(wrap_text(env, texts[i], 30, 10, 0).data(), first[i]) << i;
}

}  // namespace
}  // namespace vitral
