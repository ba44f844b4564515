// The text engine's back end without a GPU: registration and handles, the
// one fallback chain and its stacks, the glyph cache keys (quarter-pixel
// sizes and phases), measuring and drawing into a CPU-side batch with the
// built-in faces, marks placed above their bases, kerning, visual order;
// a shaping cache or atlas that cannot allocate fails the start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "base/arena.h"
#include "lettra/layout.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/test_alloc.h"
#include "vitral/draw.h"
#include "vitral/fonts.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/text_gpu.h"
#include "vitral/text_lettra.h"

namespace vitral {
namespace {

// One glyph as the back end reports it, in drawing order. The key is kept beside the position so
// that tests can check the phase and quantised size a glyph was cached under.
struct Traced {
    const lettra::Font* font;
    uint16_t gid;
    float x, y;
    Glyph_Key key;
};
std::vector<Traced> g_traced;
// The hook outlives any one fixture object, so the record goes to a global vector. SetUp empties
// it, and a test that draws in a loop clears it again before each draw.
void trace(const lettra::Font* font, uint16_t gid, float x, float y, const Glyph_Key& key) {
    g_traced.push_back({font, gid, x, y, key});
}

// A quad of the batch: its corners in logical pixels.
struct Quad {
    float x0, y0, x1, y1;
};

struct Engine_Text : ::testing::Test {
    Renderer r;
    Window_Target t;
    Text_Lettra* s = nullptr;

    void SetUp() override {
        r.text.atlas_w = r.text.atlas_h = ATLAS_START_SIZE;
        ASSERT_TRUE(text_init_lettra(&r.text));
        s = r.text.lettra_state;
        ASSERT_NE(s, nullptr);
        // Needs the text state made by text_init_lettra. Once both have run, handles 0 to 3 are
        // the text faces and 4 is the emoji face, the only entry in the fallback chain; the tests
        // below count on these numbers.
        text_load_emoji(&r.text, &r);
        t.fb_size[0] = t.fb_size_px[0] = 800;
        t.fb_size[1] = t.fb_size_px[1] = 300;
        // At scale 1 logical and device pixels are the same, so the positions and sizes passed to
        // draw_text compare directly with traced positions and cache keys.
        t.scale = 1;
        t.frame_valid = true;
        // The target must be current before batch_begin, which is given only the renderer.
        r.cur = &t;
        batch_begin(&r);
        g_traced.clear();
        g_lettra_glyph_trace_hook = trace;
    }
    void TearDown() override {
        // The hook is global and would otherwise still be set after this fixture is gone.
        g_lettra_glyph_trace_hook = nullptr;
        batch_destroy(&t.batch);
        text_lettra_free(r.text.lettra_state);
        r.text.lettra_state = nullptr;
        // Spans from text_line_advances and layout_paragraph lie in this arena, so they hold only
        // until here and must not be kept between tests.
        base::arena_reset(base::g_scratch);
    }
    // Takes four vertices per quad, in drawing order, and reads vertices 0 and 2 as opposite
    // corners. An empty batch gives no quads, since the loop needs i + 3 to be inside the array.
    std::vector<Quad> quads() const {
        std::vector<Quad> out;
        for (uint32_t i = 0; i + 3 < t.batch.vertices.len; i += 4)
            out.push_back({t.batch.vertices[i].pos.x, t.batch.vertices[i].pos.y,
                           t.batch.vertices[i + 2].pos.x, t.batch.vertices[i + 2].pos.y});
        return out;
    }
    // The text size whose em size in Inter Regular is em (scale 1).
    float size_for_em(float em) const {
        const lettra::Font& f = *s->fonts[0];
        return em * (f.ascent - f.descent) / float(f.units_per_em);
    }
};

TEST_F(Engine_Text, Handles_Faces_Emoji_And_The_Chain) {
    EXPECT_EQ(r.text.default_font, 0);
    EXPECT_EQ(r.text.bold_font, 1);
    EXPECT_EQ(r.text.italic_font, 2);
    EXPECT_EQ(r.text.bold_italic_font, 3);
    EXPECT_EQ(r.text.default_emoji_font, 4);
    ASSERT_EQ(s->fonts.len, 5u);
    ASSERT_EQ(s->fallback_chain.len, 1u);
    EXPECT_EQ(s->fallback_chain[0], 4);

    // Every face gets the same chain; the face itself may repeat in it.
    base::Span<const lettra::Font* const> st = text_lettra_stack(s, 2);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0], s->fonts[2]);
    EXPECT_EQ(st[1], s->fonts[4]);

    // Handles outside the list: ignored by the chain, face 0 in a stack.
    font_add_fallback(&r, 0, 5);
    font_add_fallback(&r, 0, -1);
    EXPECT_EQ(s->fallback_chain.len, 1u);
    for (Font bad : {Font(-1), Font(5), Font(99)}) {
        st = text_lettra_stack(s, bad);
        ASSERT_EQ(st.size(), 2u) << bad;
        EXPECT_EQ(st[0], s->fonts[0]) << bad;
    }

    // The same fallback twice is in every stack twice.
    font_add_fallback(&r, 3, 4);
    st = text_lettra_stack(s, 1);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[1], s->fonts[4]);
    EXPECT_EQ(st[2], s->fonts[4]);
}

TEST_F(Engine_Text, Handles_Outside_The_Fonts_Measure_Nothing_And_Draw_Nothing) {
    Text_Env env(&r);
    for (Font bad : {Font(-1), Font(5), Font(99)}) {
        Vec2 m = measure_text(env, "Hello", 14, bad);
        EXPECT_EQ(m.x, 0) << bad;
        EXPECT_EQ(m.y, 0) << bad;
        EXPECT_EQ(text_ascent(env, bad, 14), 0) << bad;
        base::Span<float> adv = text_line_advances(env, "Hi", bad, 14, base::g_scratch);
        // There is one entry per byte boundary, so two bytes give three entries and the last is
        // the line's width. A bad handle keeps this length, so callers can still index the result.
        ASSERT_EQ(adv.size(), 3u);
        EXPECT_EQ(adv[2], 0) << bad;
        draw_text(&r, "Hello", {10, 50}, 14, {1, 1, 1, 1}, bad);
    }
    EXPECT_EQ(t.batch.vertices.len, 0u);
    EXPECT_EQ(text_resolve_font(env, 0), 0);
    EXPECT_EQ(text_resolve_font(env, 4), 4);
}

TEST_F(Engine_Text, Sizes_And_Positions_Out_Of_Range_Draw_Nothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e30 is finite and positive, so it is turned away only if the size is also checked against
    // an upper limit.
    for (float size : {0.0f, -3.0f, nan, inf, 1e30f}) draw_text(&r, "Hi", {10, 50}, size, {1, 1, 1, 1}, 0);
    for (float x : {nan, inf, -inf}) draw_text(&r, "Hi", {x, 50}, 14, {1, 1, 1, 1}, 0);
    draw_text(&r, "Hi", {10, nan}, 14, {1, 1, 1, 1}, 0);
    EXPECT_EQ(t.batch.vertices.len, 0u);
    Text_Env env(&r);
    for (float size : {0.0f, -3.0f, nan}) EXPECT_EQ(measure_text(env, "Hi", size, 0).x, 0) << size;
}

// For a made-up face with ascent 900, descent -300 and line gap 120, size 14 gives an ascent of 14
// * 900 / 1200 = 10.5 and a line height of 14 * 1320 / 1200 = 15.4. Empty text still has that
// height, but no width.
TEST_F(Engine_Text, Size_Convention_Of_The_Engine) {
    Text_Env env(&r);
    const lettra::Font& f = *s->fonts[0];
    float d = f.ascent - f.descent;
    Vec2 empty = measure_text(env, "", 14, 0);
    EXPECT_EQ(empty.x, 0);
    EXPECT_FLOAT_EQ(empty.y, 14 * (d + f.line_gap) / d);
    EXPECT_FLOAT_EQ(text_ascent(env, 0, 14), 14 * f.ascent / d);
    // At scale 2 the same logical sizes come out.
    t.scale = 2;
    // A new Text_Env is built after the scale changes, so the result does not hang on when the
    // environment reads it.
    Text_Env hi(&r);
    EXPECT_NEAR(measure_text(hi, "", 14, 0).y, empty.y, 1e-4);
}

TEST_F(Engine_Text, Phases_Are_Quarter_Pixels_Of_The_Pen) {
    struct Row {
        float x;
        uint8_t phase;
    };
    // The phase is the pen's fraction times four, rounded down: 0.3 gives 1.2 and so 1. The last
    // row tells this from rounding to nearest, as 0.999 gives 3.996, which stays 3 and does not
    // move on to phase 0 of the next pixel.
    for (Row row : {Row{10.3f, 1}, Row{10.75f, 3}, Row{10.0f, 0}, Row{10.5f, 2}, Row{10.999f, 3}}) {
        g_traced.clear();
        draw_text(&r, "l", {row.x, 50}, 14, {1, 1, 1, 1}, 0);
        ASSERT_EQ(g_traced.size(), 1u);
        EXPECT_EQ(g_traced[0].key.subpx, row.phase) << row.x;
        raster::Atlas_Slot slot;
        // Looking up the traced key shows that the glyph was stored under that very key.
        EXPECT_TRUE(text_lettra_find_slot(s, g_traced[0].key, &slot)) << row.x;
    }
}

// Both sizes round down to the same quarter: 13.1 * 4 = 52.4 and 13.2 * 4 = 52.8 both give 52. The
// pen's x is the same in both draws, so the phase cannot split the entry.
TEST_F(Engine_Text, Sizes_Within_A_Quarter_Pixel_Share_A_Glyph) {
    draw_text(&r, "H", {10, 50}, size_for_em(13.1f), {1, 1, 1, 1}, 0);
    size_t after_first = text_lettra_glyph_count(s);
    // Holds the number of shelves on the first alpha page, or zero if there is no page yet.
    uint32_t pages_pixels = s->atlas.pages_alpha.len ? s->atlas.pages_alpha[0].shelves.len : 0;
    draw_text(&r, "H", {10, 80}, size_for_em(13.2f), {1, 1, 1, 1}, 0);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_EQ(g_traced[0].key.size_q, 52u);
    EXPECT_EQ(g_traced[1].key.size_q, 52u);
    EXPECT_EQ(text_lettra_glyph_count(s), after_first) << "one cache entry for both sizes";
    EXPECT_EQ(s->atlas.pages_alpha[0].shelves.len, pages_pixels) << "nothing packed again";
    std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].x1 - q[0].x0, q[1].x1 - q[1].x0) << "the glyph rasterised first is reused";
}

// DejaVu Sans turns "Q" + U+0301 into its capital acute, which GPOS lifts
// 373 units (y up, as HarfBuzz reports it) onto the Q: the pen is y down,
// so the offset is subtracted.
TEST_F(Engine_Text, A_Combining_Accent_Lies_Above_Its_Base) {
    static std::vector<uint8_t> bytes = bench::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(text_lettra_add_font(s, base::Bytes(bytes.data(), bytes.size())));
    Font dejavu = Font(s->fonts.len) - 1;
    const lettra::Font& f = *s->fonts[size_t(dejavu)];
    const float size = 40;
    const float em = size * float(f.units_per_em) / (f.ascent - f.descent);
    draw_text(&r, "Q\u0301", {20, 150}, size, {1, 1, 1, 1}, dejavu);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_NEAR(g_traced[0].y - g_traced[1].y, 373 * em / float(f.units_per_em), 0.05)
        << "the mark's origin moved up by HarfBuzz's offset";
    std::vector<Quad> q = quads();
    ASSERT_EQ(q.size(), 2u);
    const Quad& base = q[0];
    const Quad& accent = q[1];
    EXPECT_LE(accent.y1, base.y0 + 1) << "the accent's ink ends above the Q's top";
    float mid = (accent.x0 + accent.x1) / 2;
    EXPECT_GT(mid, base.x0);
    EXPECT_LT(mid, base.x1) << "the accent sits over the Q's columns";
}

TEST_F(Engine_Text, Kerning_Draws_And_Measures_Tighter) {
    Text_Env env(&r);
    float av = measure_text(env, "AV", 20, 0).x;
    float a = measure_text(env, "A", 20, 0).x, v = measure_text(env, "V", 20, 0).x;
    // Kerning belongs to the pair, so the letters measured singly do not contain it. The half
    // pixel keeps rounding noise from passing as kerning.
    EXPECT_LT(av, a + v - 0.5f);
    // Font comes before size here, the other way round from measure_text.
    base::Span<float> adv = text_line_advances(env, "AV", 0, 20, base::g_scratch);
    ASSERT_EQ(adv.size(), 3u);
    EXPECT_EQ(adv[0], 0);
    EXPECT_NEAR(adv[2], av, 1e-4);
    draw_text(&r, "AV", {0, 50}, 20, {1, 1, 1, 1}, 0);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_LT(g_traced[1].x - g_traced[0].x, a - 0.5f) << "V starts inside A's advance";
}

TEST_F(Engine_Text, Advances_Follow_Bytes_And_Tabs) {
    Text_Env env(&r);
    // "é" is two bytes: the second shares the first's position.
    base::Span<float> adv = text_line_advances(env, "a\xc3\xa9z", 0, 14, base::g_scratch);
    // Four bytes give five entries: 0 before the a, 1 before the é, 2 inside it, 3 before the z
    // and 4 at the end.
    ASSERT_EQ(adv.size(), 5u);
    EXPECT_EQ(adv[2], adv[1]);
    EXPECT_GT(adv[3], adv[1]);
    EXPECT_NEAR(adv[4], measure_text(env, "a\xc3\xa9z", 14, 0).x, 1e-4);
    // A tab counts as four spaces.
    base::Span<float> tab = text_line_advances(env, "a\tb", 0, 14, base::g_scratch);
    ASSERT_EQ(tab.size(), 4u);
    // Entry 2 is the position just after the tab, hence the width of the a and four spaces.
    EXPECT_NEAR(tab[2], measure_text(env, "a    ", 14, 0).x, 1e-3);
}

// Hebrew letters with digits: the quads come out in the engine's visual
// order, left to right, and the paragraph reads right to left.
TEST_F(Engine_Text, Mixed_Direction_Draws_In_Visual_Order) {
    // Each Hebrew letter takes two bytes, so the word fills bytes 0 to 7, the space is byte 8 and
    // the digits start at byte 9. The cluster checks below rest on these offsets.
    const char* text = "\u05e9\u05dc\u05d5\u05dd 123";
    draw_text(&r, text, {10, 50}, 14, {1, 1, 1, 1}, 0);
    base::Span<const lettra::Font* const> st = text_lettra_stack(s, 0);
    const lettra::Font& f = *s->fonts[0];
    lettra::Layout_Params p;
    p.fonts = st;
    // The same em size and font stack that draw_text uses, so the separate layout can be matched
    // glyph by glyph with the trace.
    p.size = 14 * float(f.units_per_em) / (f.ascent - f.descent);
    lettra::Layout_Result lr =
        lettra::layout_paragraph(text, &p, &s->cache, base::arena_allocator(&base::g_scratch));
    ASSERT_EQ(lr.err, parse::Error::None);
    ASSERT_EQ(lr.lines.size(), 1u);
    base::Span<lettra::Layout_Glyph> g = lr.lines[0].glyphs;
    ASSERT_EQ(g_traced.size(), g.size());
    for (size_t i = 0; i < g.size(); i++) {
        EXPECT_EQ(g_traced[i].gid, g[i].glyph_id) << i;
        if (i > 0) {
            EXPECT_GT(g_traced[i].x, g_traced[i - 1].x) << i;
        }
    }
    // The digits (a left-to-right run) stand left of the Hebrew word.
    EXPECT_LT(g[0].cluster, g.back().cluster + 100);
    EXPECT_GE(g[0].cluster, 9u) << "the visually first glyph is a digit, after the word";
    EXPECT_EQ(g.back().cluster, 0u) << "the word's first letter stands rightmost";
}

// Measuring, per-byte advances and drawing must widen a colour glyph by the same factor, or
// positions taken from the advances would drift away from the drawn text.
TEST_F(Engine_Text, Colour_Glyphs_Advance_Further_Everywhere) {
    const lettra::Font& emoji = *s->fonts[4];
    if (!emoji._has_colr)
        GTEST_SKIP() << "the engine reads no colour tables yet (the colour-table parser is a stand-in)";
    Text_Env env(&r);
    const char* smile = "\xf0\x9f\x98\x80";  // U+1F600
    float w = measure_text(env, smile, 20, 0).x;
    base::Span<float> adv = text_line_advances(env, smile, 0, 20, base::g_scratch);
    // The literal is split because a hex escape takes in every hex digit that follows, and the A
    // would become part of the last byte.
    draw_text(&r, "\xf0\x9f\x98\x80" "A", {0, 50}, 20, {1, 1, 1, 1}, 0);
    ASSERT_EQ(g_traced.size(), 2u);
    EXPECT_TRUE(text_lettra_is_color_glyph(g_traced[0].font, g_traced[0].gid));
    // The A starts where the emoji's advance ends, so the distance between the two pens is the
    // advance as drawn.
    float drawn = g_traced[1].x - g_traced[0].x;
    lettra::Layout_Params p;
    p.fonts = text_lettra_stack(s, 0);
    const lettra::Font& f = *s->fonts[0];
    p.size = 20 * float(f.units_per_em) / (f.ascent - f.descent);
    lettra::Layout_Result lr =
        lettra::layout_paragraph(smile, &p, &s->cache, base::arena_allocator(&base::g_scratch));
    ASSERT_EQ(lr.lines.size(), 1u);
    ASSERT_EQ(lr.lines[0].glyphs.size(), 1u);
    // The layout's own advance, before widening: 20 here would have to come out as 23 in the three
    // other results.
    float hmtx = lr.lines[0].glyphs[0].x_advance;
    EXPECT_NEAR(w, hmtx * 1.15f, 1e-3);
    // The emoji is four bytes long, so entry 4 is the end of the line.
    EXPECT_NEAR(adv[4], w, 1e-4);
    EXPECT_NEAR(drawn, w, 1e-3);
}

// The shaping cache and the atlas failing at each of their allocations
// (alone, or with every one after it): either the start-up fails with the
// two fallback lines, the face fields stay the glyph-atlas back end's and
// nothing leaks, or (a failed head start made up for later) the state it
// starts with has a working cache and atlas. Never a state that draws
// nothing.
TEST(Engine_Start_Up, A_Cache_Or_Atlas_Without_Memory_Falls_Back) {
    const std::string lines =
        "vitral: lettra font load failed; falling back to fontstash\n"
        "vitral: lettra init failed; falling back to fontstash\n";
    for (bool all_after : {false, true}) {
        int fallbacks = 0;
        for (long k = 0;; k++) {
            ASSERT_LT(k, 20) << "the start-up should need fewer allocations of the cache and atlas";
            test_alloc::Failing fa;
            (all_after ? fa.allow : fa.fail_only) = k;
            g_lettra_memory_hook = test_alloc::failing_allocator(&fa);
            Renderer r;
            r.text.atlas_w = r.text.atlas_h = ATLAS_START_SIZE;
            r.text.default_font = 7;  // as the glyph-atlas back end left them
            r.text.bold_font = 8;
            testing::internal::CaptureStderr();
            const bool ok = text_init_lettra(&r.text);
            const std::string err = testing::internal::GetCapturedStderr();
            g_lettra_memory_hook = {};
            const bool failed = fa.total > k;
            // With every later allocation failing too, nothing makes up for one.
            if (all_after) {
                EXPECT_EQ(ok, !failed) << k;
            }
            if (!ok) {
                fallbacks++;
                EXPECT_EQ(r.text.lettra_state, nullptr) << k;
                EXPECT_EQ(err, lines) << k;
                EXPECT_EQ(r.text.default_font, 7) << k;
                EXPECT_EQ(r.text.bold_font, 8) << k;
            } else {
                ASSERT_NE(r.text.lettra_state, nullptr) << k;
                EXPECT_TRUE(lettra::cache_ok(r.text.lettra_state->cache)) << k;
                EXPECT_TRUE(raster::atlas_ok(r.text.lettra_state->atlas)) << k;
                EXPECT_EQ(err, "") << k;
                EXPECT_EQ(r.text.default_font, 0) << k;
                EXPECT_EQ(r.text.bold_font, 1) << k;
                text_lettra_free(r.text.lettra_state);
            }
            EXPECT_EQ(fa.live, 0) << k;
            if (!failed) break;
        }
        // The atlas's two page lists and the cache's slots at least.
        EXPECT_GE(fallbacks, 3) << all_after;
    }
}

}  // namespace
}  // namespace vitral
