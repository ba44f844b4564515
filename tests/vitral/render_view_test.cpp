// render_view on the CPU: each view kind's quads, ranges, recordings and
// queued overlays, decoded from the batch of a renderer without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/view_batch.h"
#include "vitral/draw.h"
#include "vitral/layout.h"
#include "vitral/overlay.h"
#include "vitral/render_view.h"
#include "vitral/view.h"
#include "vitral/widget.h"

namespace vitral {
namespace {

using test::Decoded_Batch;
using test::Quad;
using test::quad_str;

// Expected text geometry in the tests follows from these metrics: "ab" is 2 * 4 = 8 px wide and
// three lines are 30 px tall. Changing the size invalidates the hand-computed numbers below.
constexpr float S = 8;  // text size: 4 px per character, 10 px per line, ascent 6.4
constexpr Color RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1}, WHITE{1, 1, 1, 1};

// A side of 0 makes the rectangle take the size its parent offers on that axis, so tests pass
// rect(0, 0) as a probe: its quad shows exactly which box a container handed to its child.
View rect(float w, float h, Color c = RED, float radius = 0) { return View_Rect{{w, h}, c, radius}; }

// Value-initialised, so alignment, overflow, wrapping width, id and selection start at zero; a
// test then sets just the fields it is about through v.text.
View text(base::Str s) {
    View_Text t{};
    t.str = s;
    t.size = S;
    t.color = WHITE;
    return t;
}

// Uses EXPECT rather than ASSERT so that one failing call reports all wrong coordinates, each with
// the full quad dump attached.
void expect_quad(const Quad& q, float x, float y, float w, float h, const char* what) {
    EXPECT_FLOAT_EQ(q.pos.x, x) << what << ": " << quad_str(q);
    EXPECT_FLOAT_EQ(q.pos.y, y) << what << ": " << quad_str(q);
    EXPECT_FLOAT_EQ(q.size.x, w) << what << ": " << quad_str(q);
    EXPECT_FLOAT_EQ(q.size.y, h) << what << ": " << quad_str(q);
}

void expect_color(Color c, Color want, const char* what) {
    EXPECT_FLOAT_EQ(c.r, want.r) << what;
    EXPECT_FLOAT_EQ(c.g, want.g) << what;
    EXPECT_FLOAT_EQ(c.b, want.b) << what;
    EXPECT_FLOAT_EQ(c.a, want.a) << what;
}

// Expected pane and grip geometry in the split test, kept as one value so a case row reads as
// first, second, grip.
struct Box {
    Vec2 pos, size;
};

// Fixture shared by the tests that render. Its helpers look at what render_view leaves behind
// besides quads: the overlay queue and the per-widget recordings.
struct Views : test::View_Cpu {
    Overlay_List& overlays() { return t.overlays; }
    // Builds the span from the current items and len on each call, so it stays right after the
    // queue has grown. The returned reference points into that storage; read it before queueing
    // more.
    const Overlay_Entry& entry(uint32_t i) { return base::Span<Overlay_Entry>(t.overlays.items, t.overlays.len)[i]; }
    // Gives null for an id that nothing has recorded, which the tests use both ways: ASSERT_NE
    // before reading fields, EXPECT_EQ with nullptr to show that no recording was made.
    const Widget_State* state(Widget_ID id) { return widget_state_find(t.widgets, id); }
};

// ---- primitives -------------------------------------------------------------

TEST_F(Views, Rect_Takes_The_Offered_Size_Where_Its_Own_Is_Zero) {
    // Zero is resolved per axis: own {0, 20} in an offered {100, 50} gives {100, 20}, the width
    // from the offer and the height from the view.
    struct Case {
        Vec2 own, offered, want;
    } cases[] = {
        {{30, 20}, {100, 100}, {30, 20}},
        {{0, 20}, {100, 50}, {100, 20}},
        {{30, 0}, {100, 50}, {30, 50}},
        {{0, 0}, {7, 9}, {7, 9}},
    };
    for (const Case& c : cases) {
        // Starts a fresh batch, so the count of one quad below is about this case and not the sum
        // of the earlier ones.
        frame();
        render_view(&r, View_Rect{c.own, GREEN, 4}, {5, 6}, c.offered);
        Decoded_Batch d = batch();
        ASSERT_EQ(d.quads.size(), 1u);
        expect_quad(d.quads[0], 5, 6, c.want.x, c.want.y, "rect");
        EXPECT_EQ(d.quads[0].kind, KIND_BOX);
        // The radius is limited to half the shorter side. The 7 x 9 case gets 3.5 instead of 4;
        // the others have at least 20 px on their shorter side and keep 4.
        EXPECT_FLOAT_EQ(d.quads[0].radius, std::fmin(4.0f, std::fmin(c.want.x, c.want.y) / 2));
    }
}

TEST_F(Views, Gradient_Carries_One_Colour_Per_Corner) {
    // A multiplier other than 1 shows that the global opacity reaches the four corner colours, not
    // just a single fill colour. Only alpha is scaled; the loop below leaves r, g and b as given.
    t.alpha_multiplier = 0.5f;
    // Width 0 takes the offered 60 while the own height 40 wins over 99. The radius 100 is then
    // cut to min(100, 30, 20) = 20, and the centre lies at (10 + 30, 10 + 20) = (40, 30).
    View_Gradient_Rect g{{0, 40}, RED, GREEN, BLUE, WHITE, 100};
    render_view(&r, g, {10, 10}, {60, 99});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 1u);
    const Quad& q = d.quads[0];
    expect_quad(q, 10, 10, 60, 40, "gradient");
    EXPECT_EQ(q.kind, KIND_BOX);
    EXPECT_FLOAT_EQ(q.radius, 20) << "min(radius, half width, half height)";
    EXPECT_FLOAT_EQ(q.center.x, 40);
    EXPECT_FLOAT_EQ(q.center.y, 30);
    const Color want[4] = {RED, GREEN, BLUE, WHITE};  // tl, tr, br, bl
    for (int i = 0; i < 4; i++) {
        Color w = want[i];
        w.a *= 0.5f;
        expect_color(q.corner[i], w, "corner");
    }
}

TEST_F(Views, Image_Without_A_Texture_Is_A_Magenta_Box) {
    View_Image im{};
    // A path that cannot be loaded forces the fallback. The box still follows the normal size
    // rule, width from the offer and height 30 from the view, and keeps the view's radius, so a
    // failed image does not shift the layout.
    im.path = "/nonexistent.png";
    im.size = {0, 30};
    im.radius = 5;
    im.tint = WHITE;
    render_view(&r, im, {1, 2}, {80, 90});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 1u);
    expect_quad(d.quads[0], 1, 2, 80, 30, "failure box");
    expect_color(d.quads[0].color, IMAGE_FAILURE_COLOR, "magenta");
    EXPECT_FLOAT_EQ(d.quads[0].radius, 5);
    EXPECT_EQ(d.ranges.size(), 1u) << "no clip pushed";
}

// Plain TEST without the fixture, because image_place is arithmetic on its arguments. Contain
// takes the smaller scale and centres: 200 x 100 in a 100 square scales by 0.5 to 100 x 50 at y
// 25. Cover fills the box and crops texture coordinates instead: the same image shows its middle
// half, u 0.25 to 0.75.
TEST(Image_Place, Fit_Destinations_And_Texture_Coordinates) {
    struct Case {
        const char* what;
        Image_Fit fit;
        float iw, ih;
        Vec2 bp, bs;
        Image_Placement want;
    } cases[] = {
        {"fill stretches", Image_Fit::Fill, 200, 100, {10, 10}, {100, 100},
         {{10, 10}, {100, 100}, {0, 0}, {1, 1}}},
        {"contain 200x100 in 100x100", Image_Fit::Contain, 200, 100, {0, 0}, {100, 100},
         {{0, 25}, {100, 50}, {0, 0}, {1, 1}}},
        {"contain tall", Image_Fit::Contain, 50, 100, {10, 0}, {100, 100},
         {{35, 0}, {50, 100}, {0, 0}, {1, 1}}},
        {"cover wide image crops u", Image_Fit::Cover, 200, 100, {0, 0}, {100, 100},
         {{0, 0}, {100, 100}, {0.25f, 0}, {0.75f, 1}}},
        {"cover tall image crops v", Image_Fit::Cover, 100, 400, {0, 0}, {100, 100},
         {{0, 0}, {100, 100}, {0, 0.375f}, {1, 0.625f}}},
        {"none centres at pixel size", Image_Fit::None, 40, 20, {0, 0}, {100, 100},
         {{30, 40}, {40, 20}, {0, 0}, {1, 1}}},
        {"none larger than the box", Image_Fit::None, 200, 20, {0, 0}, {100, 100},
         {{-50, 40}, {200, 20}, {0, 0}, {1, 1}}},
        {"no area stretches", Image_Fit::Contain, 200, 100, {3, 4}, {0, 50},
         {{3, 4}, {0, 50}, {0, 0}, {1, 1}}},
        {"empty image stretches", Image_Fit::Cover, 0, 100, {3, 4}, {60, 50},
         {{3, 4}, {60, 50}, {0, 0}, {1, 1}}},
    };
    // The last two cases have a zero side in the box or the image, which leaves no usable aspect
    // ratio; the expected result is the plain stretch over the whole texture. The case before them
    // shows that None may overhang: (100 - 200) / 2 = -50.
    for (const Case& c : cases) {
        Image_Placement p = image_place(c.fit, c.iw, c.ih, c.bp, c.bs);
        EXPECT_FLOAT_EQ(p.pos.x, c.want.pos.x) << c.what;
        EXPECT_FLOAT_EQ(p.pos.y, c.want.pos.y) << c.what;
        EXPECT_FLOAT_EQ(p.size.x, c.want.size.x) << c.what;
        EXPECT_FLOAT_EQ(p.size.y, c.want.size.y) << c.what;
        EXPECT_FLOAT_EQ(p.uv0.x, c.want.uv0.x) << c.what;
        EXPECT_FLOAT_EQ(p.uv0.y, c.want.uv0.y) << c.what;
        EXPECT_FLOAT_EQ(p.uv1.x, c.want.uv1.x) << c.what;
        EXPECT_FLOAT_EQ(p.uv1.y, c.want.uv1.y) << c.what;
    }
}

// ---- text -------------------------------------------------------------------

// x of the first glyph quad.
float first_glyph_x(const Decoded_Batch& d) {
    std::vector<Quad> g = d.of_kind(KIND_GLYPH);
    // NAN compares unequal to everything, so a text that drew no glyphs fails the float comparison
    // in the caller instead of passing by accident.
    return g.empty() ? NAN : g[0].pos.x;
}

TEST_F(Views, Text_Alignment_Inside_The_Offered_Width) {
    render_view(&r, text("ab"), {10, 0}, {40, 10});
    // The glyph's own offset from the pen position is unknown to the test, so the start-aligned x
    // serves as reference and the cases compare shifts alone.
    float start = first_glyph_x(batch());
    struct Case {
        Cross_Align align;
        float offered_w, shift;
    } cases[] = {
        {Cross_Align::Start, 40, 0},  {Cross_Align::End, 40, 32},   {Cross_Align::Center, 40, 16},
        {Cross_Align::Stretch, 40, 0}, {Cross_Align::End, 0, 0},     {Cross_Align::End, 6, 0},
    };
    // "ab" is 8 px wide, so in 40 px End shifts by 40 - 8 = 32 and Center by half of that, 16.
    // With no offered width, or 6 px that cannot hold the text, the shift stays 0 rather than
    // going negative, so the start of the text remains at pos.x.
    for (const Case& c : cases) {
        frame();
        View v = text("ab");
        v.text.align = c.align;
        render_view(&r, v, {10, 0}, {c.offered_w, 10});
        EXPECT_FLOAT_EQ(first_glyph_x(batch()) - start, c.shift)
            << "align " << int(c.align) << " in " << c.offered_w;
    }
}

// The ellipsis is a glyph quad of its own, so four letters plus one gives the expected count of 5.
// Without elision the same view gives 10.
TEST_F(Views, Text_Ellipsis_Shortens_To_The_Offered_Width) {
    View v = text("abcdefghij");  // 40 px
    v.text.overflow = Text_Overflow::Ellipsis;
    render_view(&r, v, {0, 0}, {20, 10});
    // "…" is 4 px: 16 px remain for "abcd".
    EXPECT_EQ(batch().of_kind(KIND_GLYPH).size(), 5u);
    frame();
    render_view(&r, v, {0, 0}, {0, 10});
    EXPECT_EQ(batch().of_kind(KIND_GLYPH).size(), 10u) << "no offered width: no elision";
}

TEST_F(Views, Text_Clip_Cuts_To_The_Offered_Box) {
    View v = text("abcdefghij");
    v.text.overflow = Text_Overflow::Clip;
    render_view(&r, v, {10, 20}, {16, 10});
    Decoded_Batch d = batch();
    std::vector<Quad> g = d.of_kind(KIND_GLYPH);
    // Clip does not drop glyphs: all ten are emitted although 16 px holds just four of them. The
    // cutting is done by the clip rectangle carried on the quads.
    ASSERT_EQ(g.size(), 10u);
    // The clip array holds x, y, width, height in whole device pixels, here equal to the offered
    // box.
    EXPECT_EQ(g[0].clip[0], 10u);
    EXPECT_EQ(g[0].clip[1], 20u);
    EXPECT_EQ(g[0].clip[2], 16u);
    EXPECT_EQ(g[0].clip[3], 10u);
    // A clip left on the stack would also cut whatever is drawn after this text.
    EXPECT_TRUE(t.batch.clip_stack.empty());
}

TEST_F(Views, Text_Lines_Stack_By_Line_Height_With_Baseline_At_Ascent) {
    // The mixed break "\r\n" must count as one line end and the carriage return must not become a
    // glyph; otherwise the count of six or the line positions below would be off.
    View v = text("ab\ncd\r\nef");
    render_view(&r, v, {5, 100}, {0, 0});
    std::vector<Quad> g = batch().of_kind(KIND_GLYPH);
    ASSERT_EQ(g.size(), 6u);
    // Each glyph box reaches from the baseline up to 70% of the ascent.
    for (int line = 0; line < 3; line++) {
        // Two glyphs per line, so line * 2 is the first glyph of each line. For the last line the
        // baseline is 100 + 20 + 6.4 = 126.4; the bottom edge of the glyph box is compared with a
        // tolerance of 1 px.
        float baseline = 100 + 10.0f * line + 6.4f;
        EXPECT_NEAR(g[line * 2].pos.y + g[line * 2].size.y, baseline, 1.0f) << "line " << line;
    }
    frame();
    View w = text("aaaa bbbb cccc");
    // One word is 16 px, but two words with their space are 36 px, so 20 px forces a break after
    // each word.
    w.text.max_width = 20;  // one word per line
    render_view(&r, w, {0, 0}, {0, 0});
    g = batch().of_kind(KIND_GLYPH);
    // Spaces produce no quads: three words of four letters make 12 glyphs, and indices 4 and 8 are
    // the first letters of lines two and three.
    ASSERT_EQ(g.size(), 12u);
    EXPECT_NEAR(g[4].pos.y - g[0].pos.y, 10, 1e-3);
    EXPECT_NEAR(g[8].pos.y - g[0].pos.y, 20, 1e-3);
    EXPECT_FLOAT_EQ(g[8].pos.x, g[0].pos.x) << "every line starts at pos.x";
}

TEST_F(Views, Text_Selection_Highlight_Per_Line_With_Clamped_Offsets) {
    // Offsets count through the whole string, line breaks included. In "ab\ncd", 1 to 4 covers "b"
    // on line one (x 4, width 4) and "c", which is offset 3, on line two (x 0, width 4).
    struct Case {
        const char* what;
        base::Str str;
        int64_t a, b;
        std::vector<Vec2> rects;  // (x, width) per highlight, y from the line
        std::vector<float> tops;
    } cases[] = {
        {"inside one line", "hello world", 2, 5, {{8, 12}}, {0}},
        {"either order", "hello world", 5, 2, {{8, 12}}, {0}},
        {"offsets past both ends are clamped", "hello", -7, 900, {{0, 20}}, {0}},
        {"both past the end: nothing", "hello", 40, 90, {}, {}},
        {"empty selection", "hello", 3, 3, {}, {}},
        {"two lines", "ab\ncd", 1, 4, {{4, 4}, {0, 4}}, {0, 10}},
        {"tab-expanded lines get none", "a\tb\ncd", 0, 6, {{0, 8}}, {10}},
    };
    // In the tab case the first line is skipped because its drawn characters no longer match the
    // string's offsets; the second line starts at offset 4 and still gets its full 8 px highlight
    // at top 10.
    for (const Case& c : cases) {
        frame();
        View v = text(c.str);
        v.text.selectable = true;
        v.text.sel_start = c.a;
        v.text.sel_end = c.b;
        v.text.color_selection = BLUE;
        render_view(&r, v, {0, 50}, {100, 10});
        Decoded_Batch d = batch();
        std::vector<Quad> boxes = d.of_kind(KIND_BOX);
        // Has to be an ASSERT: the loop below indexes the expected arrays with the index of the
        // actual box.
        ASSERT_EQ(boxes.size(), c.rects.size()) << c.what;
        for (size_t i = 0; i < boxes.size(); i++) {
            expect_quad(boxes[i], c.rects[i].x, 50 + c.tops[i], c.rects[i].y, 10, c.what);
            expect_color(boxes[i].color, BLUE, c.what);
        }
        // Each highlight comes right before its line's glyphs.
        for (size_t i = 0; i + 1 < d.quads.size(); i++)
            if (d.quads[i].kind == KIND_BOX) {
                // Order matters because quads are painted in batch order: an opaque highlight
                // emitted after its glyphs would cover them.
                EXPECT_EQ(d.quads[i + 1].kind, KIND_GLYPH) << c.what;
            }
    }
    frame();
    View unselectable = text("hello");
    // A valid selection range is set on purpose, so that the selectable flag alone decides that no
    // highlight appears.
    unselectable.text.sel_start = 0;
    unselectable.text.sel_end = 3;
    render_view(&r, unselectable, {0, 0}, {100, 10});
    EXPECT_TRUE(batch().of_kind(KIND_BOX).empty()) << "only selectable texts highlight";
}

TEST_F(Views, Selectable_Text_Records_Its_Rectangle) {
    View v = text("hi");
    v.text.selectable = true;
    v.text.id = 77;
    render_view(&r, v, {3, 4}, {50, 12});
    // The recording is read before the next render_view call below.
    const Widget_State* s = state(77);
    ASSERT_NE(s, nullptr);
    // What is recorded is the offered 50 x 12 box, not the 8 x 10 px the two letters occupy, so
    // hits beside the letters still belong to the text.
    EXPECT_FLOAT_EQ(s->last_rect.x, 3);
    EXPECT_FLOAT_EQ(s->last_rect.w, 50);
    EXPECT_FLOAT_EQ(s->last_rect.h, 12);
    v.text.selectable = false;
    // A new id is needed, since 77 already has a recording from the first render and could not
    // show that an unselectable text leaves none.
    v.text.id = 78;
    render_view(&r, v, {3, 4}, {50, 12});
    EXPECT_EQ(state(78), nullptr);
}

// ---- spinner ----------------------------------------------------------------

TEST_F(Views, Spinner_Dots_Run_Clockwise_And_Fade_Behind_The_Phase) {
    // The size 50 is the spinner's own and wins over the offered 999, which puts the centre at 100
    // + 25 = 125 on both axes.
    View_Spinner sp{50, {1, 1, 1, 0.8f}, 0.25f};
    render_view(&r, sp, {100, 100}, {999, 999});
    std::vector<Quad> q = batch().quads;
    ASSERT_EQ(q.size(), 8u);
    // Scaled from the size 50: dot radius 0.12 * 50 = 6, ring radius 25 - 6 = 19, so the outermost
    // dots touch the edge of the box without leaving it.
    const float d = 6, radius = 19;  // 0.12 s, 0.5 s - d
    for (int i = 0; i < 8; i++) {
        float th = i * 2 * 3.14159265f / 8;
        EXPECT_NEAR(q[i].pos.x, 125 + radius * std::cos(th) - d, 1e-4) << i;
        EXPECT_NEAR(q[i].pos.y, 125 + radius * std::sin(th) - d, 1e-4) << i;
        EXPECT_FLOAT_EQ(q[i].size.x, 2 * d);
        EXPECT_FLOAT_EQ(q[i].radius, d);
        float f = i / 8.0f - 0.25f;
        // Subtracting the floor wraps the distance from the phase into [0, 1), also for dots
        // before it. Dot 1 gives -0.125, wrapped to 0.875, so its alpha is 0.8 * 0.125 * 0.125 =
        // 0.0125; dot 3 gives 0.125 and alpha 0.6125.
        float fr = f - std::floor(f);
        EXPECT_NEAR(q[i].color.a, 0.8f * (1 - fr) * (1 - fr), 1e-6) << i;
    }
    // With y growing downwards, an increasing angle in cos and sin runs clockwise on screen, which
    // this comparison pins down.
    EXPECT_GT(q[2].pos.y, q[0].pos.y) << "y down: dot 2 is below the centre";
    EXPECT_NEAR(q[2].color.a, 0.8f, 1e-6) << "the dot at the phase is full";
}

// ---- containers -------------------------------------------------------------

TEST_F(Views, Stack_Draws_Shadow_Then_Background_Then_Children) {
    View_Stack s{};
    // No spacing is set, so the children follow each other directly inside the padding: the first
    // at 10 + 5 = 15, the second 10 px lower at 25.
    s.padding = 5;
    s.bg = GREEN;
    s.radius = 6;
    s.shadow = 10;
    s.shadow_y = 3;
    View st = col(s, {rect(20, 10), rect(30, 10, BLUE)});
    render_view(&r, st, {10, 10}, {100, 60});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 4u);
    EXPECT_EQ(d.quads[0].kind, KIND_SHADOW);
    // The blur of 10 grows the box on each side: x 10 - 10 = 0, y 10 + 3 - 10 = 3, width 100 + 20,
    // height 60 + 20. The shadow comes first in the batch so that the background paints over it.
    expect_quad(d.quads[0], 0, 3, 120, 80, "shadow grown by its blur, moved by shadow_y");
    expect_color(d.quads[0].color, {0, 0, 0, 0.28f}, "default shadow colour");
    // For shadow quads uv0.x carries the blur instead of a texture coordinate.
    EXPECT_FLOAT_EQ(d.quads[0].uv0.x, 10) << "blur";
    EXPECT_EQ(d.quads[1].kind, KIND_BOX);
    expect_quad(d.quads[1], 10, 10, 100, 60, "background over the offered box");
    expect_quad(d.quads[2], 15, 15, 20, 10, "first child");
    expect_quad(d.quads[3], 15, 25, 30, 10, "second child");

    frame();
    // The first half left shadow_color at zero and got the default black at 0.28; a colour that is
    // set replaces that default as a whole, alpha included.
    s.shadow_color = {1, 0, 0, 0.5f};
    s.bg = {};
    // Without children and with a transparent background, the shadow is the one thing left to
    // draw, so a count of 1 is conclusive.
    s.children = {};
    render_view(&r, s, {0, 0}, {10, 10});
    d = batch();
    ASSERT_EQ(d.quads.size(), 1u) << "transparent background is not drawn";
    expect_color(d.quads[0].color, {1, 0, 0, 0.5f}, "own shadow colour");
}

TEST_F(Views, Wrap_Row_Places_Lines_And_Draws_Its_Background) {
    View_Wrap_Row wr{};
    wr.spacing = 10;
    wr.line_spacing = 4;
    wr.padding = 5;
    wr.bg = BLUE;
    // The padding leaves 110 - 10 = 100 px. Two children need 40 + 10 + 40 = 90 and fit, a third
    // would need 140 and wraps. The second line starts at 5 + 12 + 4 = 21, using the taller of the
    // first two children.
    wr.children = view_slice({rect(40, 10), rect(40, 12), rect(40, 8)});
    render_view(&r, wr, {0, 0}, {110, 50});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 4u);
    expect_quad(d.quads[0], 0, 0, 110, 50, "background");
    expect_quad(d.quads[1], 5, 5, 40, 10, "line 1");
    expect_quad(d.quads[2], 55, 5, 40, 12, "line 1, second");
    expect_quad(d.quads[3], 5, 21, 40, 8, "line 2 below the taller child and the gap");
}

TEST_F(Views, Clip_Uses_Its_Own_Size_For_Child_And_Scissor) {
    // Having no size of its own, the child shows through its quad that the clip passes on its 30 x
    // 20 and not the offered 300 x 300.
    View child = rect(0, 0);
    View_Clip c{{30, 20}, &child};
    render_view(&r, c, {10, 10}, {300, 300});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 1u);
    expect_quad(d.quads[0], 10, 10, 30, 20, "child at the clip's size");
    const uint32_t want[4] = {10, 10, 30, 20};
    for (int k = 0; k < 4; k++) EXPECT_EQ(d.quads[0].clip[k], want[k]);
    EXPECT_TRUE(t.batch.clip_stack.empty());
}

TEST_F(Views, Zone_And_Flex_Pass_The_Box_On) {
    View child = rect(0, 0);
    // The zone adds nothing visible; its effect is the recording under id 5, checked below, that
    // lets later hit tests find the box.
    render_view(&r, View_Zone{5, &child}, {1, 2}, {30, 40});
    render_view(&r, View_Flex{1, 0, &child}, {3, 4}, {50, 60});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 2u);
    expect_quad(d.quads[0], 1, 2, 30, 40, "zone child");
    expect_quad(d.quads[1], 3, 4, 50, 60, "flex child");
    ASSERT_NE(state(5), nullptr);
    EXPECT_FLOAT_EQ(state(5)->last_rect.h, 40);
}

TEST_F(Views, Opacity_Is_Clamped_Multiplied_And_Restored) {
    View child = rect(10, 10, {1, 1, 1, 0.8f});
    // The factor is clamped to 0..1 before multiplying: 0.5 gives 0.8 * 0.5 * 0.5 = 0.2, and 1.5
    // counts as 1 and gives 0.4. A NaN counts as 0, since letting it through would poison the
    // alpha of the whole subtree.
    struct Case {
        float factor, want_alpha;
    } cases[] = {{0.5f, 0.2f}, {1.5f, 0.4f}, {-1, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        frame();
        // Set after frame(), which puts the multiplier back to 1; the nested check after this loop
        // depends on that reset.
        t.alpha_multiplier = 0.5f;
        render_view(&r, View_Opacity{c.factor, &child}, {0, 0}, {10, 10});
        Decoded_Batch d = batch();
        // Even at an opacity of 0 the quad is still emitted, just with zero alpha, so the batch
        // can be indexed in each case.
        ASSERT_EQ(d.quads.size(), 1u);
        EXPECT_FLOAT_EQ(d.quads[0].color.a, c.want_alpha) << c.factor;
        EXPECT_FLOAT_EQ(t.alpha_multiplier, 0.5f) << "restored";
    }
    frame();
    View inner = View_Opacity{0.5f, &child};
    render_view(&r, View_Opacity{0.5f, &inner}, {0, 0}, {10, 10});
    EXPECT_FLOAT_EQ(batch().quads[0].color.a, 0.2f) << "nested factors multiply";
    EXPECT_FLOAT_EQ(t.alpha_multiplier, 1);
}

TEST_F(Views, Split_Panes_And_Grip_Bar) {
    // Both panes take whatever box they get, so their quads are the pane rectangles themselves.
    View a = rect(0, 0, RED), b = rect(0, 0, BLUE);
    const Color div{0.1f, 0, 0, 1}, hov{0.2f, 0, 0, 1}, prs{0.3f, 0, 0, 1};
    struct Case {
        const char* what;
        Stack_Direction dir;
        float first_size;
        Vec2 size;
        bool hover, pressed;
        Box first, second, grip;
        Color grip_color;
    } cases[] = {
        {"row", Stack_Direction::Row, 100, {300, 200}, false, false,
         {{0, 0}, {100, 200}}, {{106, 0}, {194, 200}}, {{102, 8}, {2, 184}}, div},
        {"row, first larger than the room", Stack_Direction::Row, 1000, {300, 200}, true, false,
         {{0, 0}, {294, 200}}, {{300, 0}, {0, 200}}, {{296, 8}, {2, 184}}, hov},
        {"negative first size", Stack_Direction::Row, -5, {300, 200}, true, true,
         {{0, 0}, {0, 200}}, {{6, 0}, {294, 200}}, {{2, 8}, {2, 184}}, prs},
        {"column, short divider", Stack_Direction::Column, 50, {20, 150}, false, false,
         {{0, 0}, {20, 50}}, {{0, 56}, {20, 94}}, {{6, 52}, {8, 2}}, div},
        {"column shorter than the inset", Stack_Direction::Column, 50, {6, 150}, false, false,
         {{0, 0}, {6, 50}}, {{0, 56}, {6, 94}}, {{0, 52}, {6, 2}}, div},
    };
    // In the row case the 6 px divider puts the second pane at 106 with 300 - 106 = 194 px. The
    // first size is limited to 0..294, the room beside the divider. The grip is 2 px thick in the
    // middle of the divider and inset by 8 at both ends: 200 - 16 = 184. A 20 px divider would
    // keep just 4, so it gets a centred 8 instead, and a 6 px one uses its full length.
    for (const Case& c : cases) {
        frame();
        View_Split sp{};
        sp.id = 9;
        sp.direction = c.dir;
        sp.first = &a;
        sp.second = &b;
        sp.first_size = c.first_size;
        sp.divider_thickness = 6;
        sp.color_divider = div;
        sp.color_divider_hover = hov;
        sp.color_divider_pressed = prs;
        // The third case sets both flags and expects the pressed colour, so pressed takes
        // precedence over hover.
        sp.hover = c.hover;
        sp.pressed = c.pressed;
        render_view(&r, sp, {0, 0}, c.size);
        Decoded_Batch d = batch();
        // Batch order is first pane, second pane, grip. A pane squeezed to zero width still emits
        // its quad, which keeps these indices fixed.
        ASSERT_EQ(d.quads.size(), 3u) << c.what;
        expect_quad(d.quads[0], c.first.pos.x, c.first.pos.y, c.first.size.x, c.first.size.y, c.what);
        expect_quad(d.quads[1], c.second.pos.x, c.second.pos.y, c.second.size.x, c.second.size.y, c.what);
        expect_quad(d.quads[2], c.grip.pos.x, c.grip.pos.y, c.grip.size.x, c.grip.size.y, c.what);
        EXPECT_FLOAT_EQ(d.quads[2].radius, 1) << c.what;
        expect_color(d.quads[2].color, c.grip_color, c.what);
        ASSERT_NE(state(9), nullptr);
    }
}

// One row of the scroll test: the inputs, then the clamped offset, whether a bar appears, the
// width left for the content, and the bar and thumb geometry in logical units.
struct Scroll_Case {
    const char* what;
    float content_h, offset, scale;
    bool hover, dragging;
    float want_offset;
    bool bar;
    float content_w;
    float bar_w, thumb_top, thumb_len;
    Color thumb;
};

TEST_F(Views, Scroll_Clamps_Records_And_Draws_Its_Bar) {
    const Color thumb{0.2f, 0.2f, 0.2f, 1}, track{0.9f, 0.9f, 0.9f, 1};
    const Scroll_Case cases[] = {
        {"short content: no bar, full width", 40, 30, 1, false, false, 0, false, 100, 0, 0, 0, thumb},
        {"offset past the end is clamped", 100, 80, 1, false, false, 50, true, 90, 8, 25, 23, thumb},
        {"negative offset", 100, -5, 1, true, false, 0, true, 90, 12, 2, 23, color_tint(thumb, 0.12f)},
        {"whole device pixels", 100, 10.4f, 1.5f, false, true, 10, true, 90, 12, 6.6f, 23,
         color_tint(thumb, 0.25f)},
        {"tall content: thumb at its minimum", 1000, 475, 1, false, false, 475, true, 90, 8, 17, 16, thumb},
    };
    // For 100 px of content in a 50 px viewport the largest offset is 50. The track is 50 - 4 = 46
    // long, the thumb 46 * 50 / 100 = 23, and at the end its top is 2 + (46 - 23) = 25. With 1000
    // px of content the thumb would be 2.3 and is raised to 16; halfway its top is 2 + 30 / 2 =
    // 17.
    for (const Scroll_Case& c : cases) {
        // At scale 1.5 an offset of 10.4 is 15.6 device pixels; it is taken down to 15, which is
        // 10 logical units, so the content lands on whole pixels.
        frame(400, 300, c.scale);
        View content = rect(0, c.content_h);
        View_Scroll sc{};
        sc.id = 11;
        // Width from the view, height from the offer: the viewport is 100 x 50 although 999 px of
        // width are offered.
        sc.size = {100, 0};
        sc.content = &content;
        sc.offset_y = c.offset;
        sc.track_color = track;
        sc.thumb_color = thumb;
        sc.hover_thumb = c.hover;
        sc.dragging = c.dragging;
        render_view(&r, sc, {10, 0}, {999, 50});
        Decoded_Batch d = batch();
        // Content that fits gives a single quad and keeps the full 100 px; otherwise track and
        // thumb follow and the content narrows to 90, so it does not run under the bar.
        ASSERT_EQ(d.quads.size(), c.bar ? 3u : 1u) << c.what;
        expect_quad(d.quads[0], 10, -c.want_offset, c.content_w, c.content_h, c.what);
        // Clip rectangles are in device pixels while quads stay in logical units: at scale 1.5 the
        // viewport is {15, 0, 150, 75}.
        const uint32_t clip[4] = {uint32_t(10 * c.scale), 0, uint32_t(100 * c.scale), uint32_t(50 * c.scale)};
        for (int k = 0; k < 4; k++) EXPECT_EQ(d.quads[0].clip[k], clip[k]) << c.what;
        if (c.bar) {
            // The bar keeps 2 px from the right, top and bottom edges. It is 8 wide at rest and 12
            // when hovered or dragged, so its left edge moves from 100 to 96 while the right edge
            // stays.
            expect_quad(d.quads[1], 10 + 100 - c.bar_w - 2, 2, c.bar_w, 46, c.what);
            expect_color(d.quads[1].color, track, c.what);
            EXPECT_FLOAT_EQ(d.quads[1].radius, c.bar_w / 2) << c.what;
            EXPECT_NEAR(d.quads[2].pos.y, c.thumb_top, 1e-4) << c.what;
            EXPECT_NEAR(d.quads[2].size.y, c.thumb_len, 1e-4) << c.what;
            expect_color(d.quads[2].color, c.thumb, c.what);
            // Equal to the full window width in device pixels, which shows that the viewport clip
            // was popped before the bar was drawn.
            EXPECT_EQ(d.quads[2].clip[2], 400 * c.scale) << "the bar is drawn outside the viewport clip";
        }
        const Widget_State* s = state(11);
        ASSERT_NE(s, nullptr);
        // The clamped offset is stored, not the requested one, so input that continues from the
        // recording does not start beyond the end.
        EXPECT_FLOAT_EQ(s->scroll_y, c.want_offset) << c.what;
        EXPECT_FLOAT_EQ(s->content_h, c.content_h) << c.what;
        EXPECT_FLOAT_EQ(s->last_rect.w, 100) << c.what;
        EXPECT_FLOAT_EQ(s->last_rect.h, 50) << c.what;
    }
}

// Checks that the three opaque pointers arrive unchanged and in order; they are marker values and
// must not be dereferenced. Halving the width makes the output depend on the size argument, so the
// test can tell which size was passed.
void build_deferred(View* out, void* ctx, void* data, void* build_raw, Vec2 size) {
    EXPECT_EQ(ctx, (void*)1);
    EXPECT_EQ(data, (void*)2);
    EXPECT_EQ(build_raw, (void*)3);
    *out = View_Rect{{size.x / 2, size.y}, GREEN, 0};
}

// Reports the bounds back through the user pointer, then paints 5 px past both sides on purpose,
// so that the clip on the resulting quad is what keeps the canvas inside its box.
void paint(void* user, const Canvas_Painter& p) {
    *static_cast<Rect*>(user) = p.bounds;
    draw_rect(p.r, {p.bounds.x - 5, p.bounds.y}, {p.bounds.w + 10, p.bounds.h}, BLUE, 0);
}

TEST_F(Views, Deferred_And_Canvas) {
    // The callback must receive the offered 60 x 20 and not the {1, 1} stored in the view; the
    // expected quad is therefore 60 / 2 = 30 wide.
    View_Deferred df{(void*)1, (void*)2, (void*)3, build_deferred, {1, 1}};
    render_view(&r, df, {4, 5}, {60, 20});
    // With no callback set there is nothing to build or draw. The same holds for the empty canvas
    // further down, and the total of two quads covers both.
    render_view(&r, View_Deferred{}, {4, 5}, {60, 20});
    Rect bounds{};
    View_Canvas cv{};
    cv.id = 21;
    cv.user = &bounds;
    cv.draw = paint;
    cv.size = {0, 30};
    render_view(&r, cv, {100, 50}, {40, 90});
    render_view(&r, View_Canvas{}, {100, 50}, {40, 90});
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 2u);
    expect_quad(d.quads[0], 4, 5, 30, 20, "deferred view with the offered size");
    EXPECT_FLOAT_EQ(bounds.x, 100);
    EXPECT_FLOAT_EQ(bounds.w, 40);
    EXPECT_FLOAT_EQ(bounds.h, 30);
    const uint32_t clip[4] = {100, 50, 40, 30};
    for (int k = 0; k < 4; k++) EXPECT_EQ(d.quads[1].clip[k], clip[k]);
    ASSERT_NE(state(21), nullptr);
    EXPECT_TRUE(t.batch.clip_stack.empty());
}

TEST_F(Views, Nothing_Views_Draw_Nothing) {
    View none;
    View spacer = View_Spacer{10};
    View bad;
    // A tag outside the enumeration must fall through without reading the view's contents as some
    // other kind.
    bad.tag = View_Tag(99);
    for (const View* v : {&none, &spacer, &bad}) render_view(&r, *v, {0, 0}, {100, 100});
    EXPECT_TRUE(batch().quads.empty());
    EXPECT_EQ(overlays().len, 0u);
}

TEST_F(Views, A_Tree_Deeper_Than_The_Limit_Stops_Drawing_With_A_Line) {
    // Sized up front because the elements point at one another; growing the vector afterwards
    // would leave those pointers dangling.
    std::vector<View> chain(VIEW_MAX_DEPTH + 10);
    chain.back() = rect(1, 1);
    // Links from the back: the index starts at the second-last element and the test-then-decrement
    // form reaches 0 without wrapping the unsigned counter. Each flex holds the next element, and
    // the rect at the end is the sole view that draws.
    for (size_t i = chain.size() - 1; i-- > 0;) chain[i] = View_Flex{1, 0, &chain[i + 1]};
    testing::internal::CaptureStderr();
    render_view(&r, chain[0], {0, 0}, {10, 10});
    std::string err = testing::internal::GetCapturedStderr();
    // The rect lies beyond the depth limit, so stopping there leaves the batch empty; recursion
    // that went on would have produced one quad.
    EXPECT_TRUE(batch().quads.empty());
    EXPECT_NE(err.find("vitral: view tree deeper than"), std::string::npos) << err;
    frame();
    // Skipping 20 links leaves VIEW_MAX_DEPTH - 10 views, under the limit. It also shows that the
    // cut-off render did not leave the depth count raised.
    render_view(&r, chain[20], {0, 0}, {10, 10});
    EXPECT_EQ(batch().quads.size(), 1u) << "a shallower tree draws again";
}

// ---- overlays ---------------------------------------------------------------

struct Overlay_Case {
    const char* what;
    Rect anchor;
    Overlay_Placement placement;
    Vec2 offset;
    bool pin;
    Vec2 want;
};

// Below puts the child at anchor bottom plus offset: 50 + 20 + 4 = 74. If that runs past the
// window (250 + 20 + 4 + 80 = 354 > 300) it flips to 250 - 4 - 80 = 166. If neither side has room,
// the requested side is kept and clamped into the window, for example to 300 - 80 = 220. A pinned
// overlay skips both flip and clamp.
TEST_F(Views, Overlay_Flip_Clamp_And_Pin) {
    // Child 100 x 80 in a 400 x 300 window.
    const Overlay_Case cases[] = {
        {"below", {50, 50, 40, 20}, Overlay_Placement::Below, {3, 4}, false, {53, 74}},
        {"below near the bottom opens above", {50, 250, 40, 20}, Overlay_Placement::Below, {0, 4},
         false, {50, 166}},
        {"below without room above stays below, clamped", {50, 60, 40, 200},
         Overlay_Placement::Below, {0, 0}, false, {50, 220}},
        {"above", {50, 200, 40, 20}, Overlay_Placement::Above, {0, 4}, false, {50, 116}},
        {"above near the top opens below", {50, 30, 40, 20}, Overlay_Placement::Above, {0, 4},
         false, {50, 54}},
        {"above without room either way: clamped to 0", {50, 30, 40, 200},
         Overlay_Placement::Above, {0, 4}, false, {50, 0}},
        {"right edge", {350, 50, 40, 20}, Overlay_Placement::Below, {0, 0}, false, {300, 70}},
        {"negative x", {-30, 50, 40, 20}, Overlay_Placement::Below, {0, 0}, false, {0, 70}},
        {"pinned past the edges", {350, 280, 0, 0}, Overlay_Placement::Below, {10, 10}, true,
         {360, 290}},
        {"unknown placement", {50, 50, 40, 20}, Overlay_Placement(7), {0, 0}, false, {50, 0}},
    };
    View child = rect(100, 80);
    for (const Overlay_Case& c : cases) {
        frame();
        View_Overlay o{};
        o.anchor = c.anchor;
        o.placement = c.placement;
        o.offset = c.offset;
        o.pin = c.pin;
        o.child = &child;
        render_view(&r, o, {0, 0}, {400, 300});
        // render_view just queues the overlay; its quads are emitted later by overlay_pass, on top
        // of the rest of the frame.
        EXPECT_TRUE(batch().quads.empty()) << "nothing is drawn in place";
        ASSERT_EQ(overlays().len, 1u) << c.what;
        EXPECT_FLOAT_EQ(entry(0).origin.x, c.want.x) << c.what;
        EXPECT_FLOAT_EQ(entry(0).origin.y, c.want.y) << c.what;
        EXPECT_FLOAT_EQ(entry(0).size.x, 100);
        EXPECT_FLOAT_EQ(entry(0).size.y, 80);
        EXPECT_FLOAT_EQ(entry(0).shadow_radius, 8);
        // The view is zero-initialised, so an opacity left unset has to count as fully opaque or
        // overlays would vanish by default.
        EXPECT_FLOAT_EQ(entry(0).opacity, 1) << "opacity 0 means 1";
        EXPECT_EQ(entry(0).child.tag, View_Tag::Rect);
    }
    frame();
    View_Overlay o{};
    o.child = &child;
    o.no_shadow = true;
    o.opacity = 0.25f;
    render_view(&r, o, {0, 0}, {400, 300});
    ASSERT_EQ(overlays().len, 1u);
    EXPECT_FLOAT_EQ(entry(0).shadow_radius, 0);
    EXPECT_FLOAT_EQ(entry(0).opacity, 0.25f);
}

TEST_F(Views, Tooltip_Lines_Box_And_Placement) {
    // The box is the widest line plus twice the padding: "abc" gives 12 + 12 = 24 by 10 + 6 = 16.
    // It is centred under the anchor at 100 + 20 - 12 = 108, with a 4 px gap: 100 + 20 + 4 = 124.
    // Near the bottom it flips to 280 - 4 - 16 = 260, and at the right edge x is limited to 400 -
    // 36 = 364.
    struct Case {
        const char* what;
        base::Str text;
        Vec2 pos, size;
        Vec2 want_origin, want_box;
        size_t lines;
    } cases[] = {
        // padding (6, 3); one character is 4 px, a line 10 px.
        {"below, centred", "abc", {100, 100}, {40, 20}, {108, 124}, {24, 16}, 1},
        {"a letter and LF: two lines", "A\n", {100, 100}, {40, 20}, {112, 124}, {16, 26}, 2},
        {"near the bottom: above", "abc", {100, 280}, {40, 10}, {108, 260}, {24, 16}, 1},
        {"right edge", "abcdef", {390, 10}, {10, 10}, {364, 24}, {36, 16}, 1},
        {"left edge", "abcdef", {-5, 10}, {10, 10}, {0, 24}, {36, 16}, 1},
        {"widest line sets the width", "a\nabcd\nab", {0, 0}, {100, 10}, {36, 14}, {28, 36}, 3},
    };
    View child = rect(0, 0);
    for (const Case& c : cases) {
        frame();
        View_Tooltip tt{};
        tt.id = 31;
        tt.child = &child;
        tt.text = c.text;
        tt.show = true;
        tt.color_bg = BLUE;
        tt.color_fg = WHITE;
        tt.radius = 5;
        tt.padding = {6, 3};
        tt.font_size = S;
        tt.shadow = -1;
        render_view(&r, tt, c.pos, c.size);
        Decoded_Batch d = batch();
        // Unlike a plain overlay, the tooltip view draws its child immediately in the offered box;
        // the bubble alone goes to the queue.
        ASSERT_EQ(d.quads.size(), 1u) << "the child is drawn in place";
        expect_quad(d.quads[0], c.pos.x, c.pos.y, c.size.x, c.size.y, c.what);
        ASSERT_NE(state(31), nullptr);
        ASSERT_EQ(overlays().len, 1u) << c.what;
        const Overlay_Entry& e = entry(0);
        EXPECT_FLOAT_EQ(e.origin.x, c.want_origin.x) << c.what;
        EXPECT_FLOAT_EQ(e.origin.y, c.want_origin.y) << c.what;
        EXPECT_FLOAT_EQ(e.size.x, c.want_box.x) << c.what;
        EXPECT_FLOAT_EQ(e.size.y, c.want_box.y) << c.what;
        EXPECT_FLOAT_EQ(e.shadow_radius, 5) << "negative shadow: the radius";
        ASSERT_EQ(e.child.tag, View_Tag::Stack);
        // A reference into the queued entry, valid as long as nothing is pushed to the queue.
        const View_Stack& st = e.child.stack;
        EXPECT_EQ(st.direction, Stack_Direction::Column);
        EXPECT_EQ(st.main_align, Main_Align::Center);
        EXPECT_EQ(st.cross_align, Cross_Align::Center);
        EXPECT_FLOAT_EQ(st.width, c.want_box.x);
        EXPECT_FLOAT_EQ(st.height, c.want_box.y);
        // One text view per line. A trailing line feed still opens a second, empty line, so "A\n"
        // gives two children and a box of 20 + 6 = 26 px.
        ASSERT_EQ(st.children.size(), c.lines) << c.what;
        for (const View& line : st.children) {
            ASSERT_EQ(line.tag, View_Tag::Text);
            expect_color(line.text.color, WHITE, "line colour");
        }
    }
    frame();
    // The show flag stays false; text, child and shadow are set so that the flag alone decides.
    View_Tooltip hidden{};
    hidden.child = &child;
    hidden.text = "abc";
    hidden.shadow = 3;
    render_view(&r, hidden, {0, 0}, {10, 10});
    EXPECT_EQ(overlays().len, 0u) << "not shown";
}

TEST_F(Views, Dialog_Replaces_Earlier_Overlays_With_Scrim_And_Panel) {
    View child = rect(100, 50);
    View_Tooltip tt{};
    tt.child = &child;
    tt.text = "tip";
    tt.show = true;
    tt.font_size = S;
    View_Dialog dg{};
    dg.id = 41;
    dg.open = true;
    dg.child = &child;
    dg.color_scrim = {0, 0, 0, 0.5f};
    dg.color_bg = WHITE;
    dg.radius = 7;
    dg.padding = 10;
    // The tooltip has to come before the dialog: it is queued first, and the dialog then empties
    // the queue before adding its own two entries.
    View root = col(View_Stack{}, {tt, dg});
    render_view(&r, root, {0, 0}, {400, 300});
    ASSERT_EQ(overlays().len, 2u) << "the tooltip is gone";
    // The scrim precedes the panel because entries are drawn in queue order; swapped, the scrim
    // would dim the dialog itself.
    const Overlay_Entry& scrim = entry(0);
    EXPECT_FLOAT_EQ(scrim.size.x, 400);
    EXPECT_FLOAT_EQ(scrim.size.y, 300);
    EXPECT_FLOAT_EQ(scrim.shadow_radius, 0);
    ASSERT_EQ(scrim.child.tag, View_Tag::Rect);
    expect_color(scrim.child.rect.color, {0, 0, 0, 0.5f}, "scrim colour");
    const Overlay_Entry& panel = entry(1);
    // Natural size plus padding on both sides: 100 + 20 by 50 + 20, centred at (400 - 120) / 2 =
    // 140 and (300 - 70) / 2 = 115.
    EXPECT_FLOAT_EQ(panel.size.x, 120);
    EXPECT_FLOAT_EQ(panel.size.y, 70);
    EXPECT_FLOAT_EQ(panel.origin.x, 140);
    EXPECT_FLOAT_EQ(panel.origin.y, 115);
    EXPECT_FLOAT_EQ(panel.shadow_radius, 8);
    ASSERT_EQ(panel.child.tag, View_Tag::Stack);
    EXPECT_EQ(panel.child.stack.cross_align, Cross_Align::Stretch);
    EXPECT_FLOAT_EQ(panel.child.stack.padding, 10);
    EXPECT_FLOAT_EQ(panel.child.stack.radius, 7);
    ASSERT_EQ(panel.child.stack.children.size(), 1u);
    // The panel rectangle is also stored with the widget state, where input handling can find it.
    EXPECT_FLOAT_EQ(t.widgets->modal_rect.x, 140);
    EXPECT_FLOAT_EQ(t.widgets->modal_rect.w, 120);
    ASSERT_NE(state(41), nullptr);

    struct Case {
        float width, max_width;
        Vec2 window, want;
    } cases[] = {
        {300, 0, {400, 300}, {300, 70}},
        {300, 200, {400, 300}, {200, 70}},
        {0, 0, {100, 60}, {84, 44}},
        {0, 0, {10, 10}, {0, 0}},
    };
    // A set width replaces the natural one and max_width caps it; 0 means unset for both. The
    // panel then has to leave 16 px of the window per axis: 100 x 60 allows 84 x 44, and a 10 x 10
    // window gives 0 rather than a negative size.
    for (const Case& c : cases) {
        frame((uint32_t)c.window.x, (uint32_t)c.window.y);
        dg.width = c.width;
        dg.max_width = c.max_width;
        render_view(&r, dg, {0, 0}, c.window);
        ASSERT_EQ(overlays().len, 2u);
        EXPECT_FLOAT_EQ(entry(1).size.x, c.want.x) << c.width << " " << c.max_width;
        EXPECT_FLOAT_EQ(entry(1).size.y, c.want.y) << c.width << " " << c.max_width;
        EXPECT_FLOAT_EQ(entry(1).origin.x, (c.window.x - c.want.x) / 2);
    }
    frame();
    // A closed dialog queues neither scrim nor panel.
    dg.open = false;
    render_view(&r, dg, {0, 0}, {400, 300});
    EXPECT_EQ(overlays().len, 0u);
}

TEST_F(Views, Toast_Anchors_And_Narrowing) {
    struct Case {
        Toast_Anchor anchor;
        Vec2 want;
    } cases[] = {
        {Toast_Anchor::Top_Left, {10, 10}},       {Toast_Anchor::Top_Center, {150, 10}},
        {Toast_Anchor::Top_Right, {290, 10}},     {Toast_Anchor::Bottom_Left, {10, 250}},
        {Toast_Anchor::Bottom_Center, {150, 250}}, {Toast_Anchor::Bottom_Right, {290, 250}},
        {Toast_Anchor(9), {0, 0}},
    };
    View child = rect(100, 40);
    // With a margin of 10 and a 100 x 40 child, right is 400 - 100 - 10 = 290, bottom is 300 - 40
    // - 10 = 250 and centre is (400 - 100) / 2 = 150. An anchor outside the enumeration falls back
    // to the window's origin.
    for (const Case& c : cases) {
        frame();
        render_view(&r, View_Toast{true, &child, c.anchor, 10}, {0, 0}, {400, 300});
        ASSERT_EQ(overlays().len, 1u);
        EXPECT_FLOAT_EQ(entry(0).origin.x, c.want.x) << int(c.anchor);
        EXPECT_FLOAT_EQ(entry(0).origin.y, c.want.y) << int(c.anchor);
        EXPECT_FLOAT_EQ(entry(0).shadow_radius, 8);
    }
    frame();
    View wide = rect(500, 40);
    // The natural 500 px does not fit, so the width becomes 400 - 2 * 30 = 340.
    render_view(&r, View_Toast{true, &wide, Toast_Anchor::Top_Left, 30}, {0, 0}, {400, 300});
    ASSERT_EQ(overlays().len, 1u);
    EXPECT_FLOAT_EQ(entry(0).size.x, 340) << "narrowed to the window minus twice the margin";
    EXPECT_FLOAT_EQ(entry(0).size.y, 40) << "height stays natural";
    frame();
    render_view(&r, View_Toast{false, &child, Toast_Anchor::Top_Left, 10}, {0, 0}, {400, 300});
    // An open toast without a child has to be ignored before its size is measured; the closed one
    // above is ignored by its flag.
    render_view(&r, View_Toast{true, nullptr, Toast_Anchor::Top_Left, 10}, {0, 0}, {400, 300});
    EXPECT_EQ(overlays().len, 0u);
}

// ---- the overlay pass -------------------------------------------------------

TEST_F(Views, Overlay_Pass_Draws_Shadow_And_Child_At_The_Entry_Opacity) {
    View child = rect(0, 0, {1, 1, 1, 0.8f});
    // Pushes entries directly, without render_view, so origin, size, shadow radius and opacity are
    // exactly what the pass has to honour.
    overlay_push(&r, Overlay_Entry{{10, 20}, {100, 50}, child, 8, 0.5f});
    // In a queued entry an opacity of 0 really means invisible, whereas in an overlay view it
    // stands for the default of 1.
    overlay_push(&r, Overlay_Entry{{0, 0}, {5, 5}, child, 8, 0});  // skipped
    overlay_push(&r, Overlay_Entry{{30, 40}, {5, 5}, child, 0, 1});
    overlay_pass(&r);
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 3u);
    EXPECT_EQ(d.quads[0].kind, KIND_SHADOW);
    // Worked out: x 10 - 16 = -6, y 20 + 4 - 16 = 8, size 100 + 32 by 50 + 32. The default shadow
    // alpha 0.28 is halved by the entry's opacity to 0.14, as the child's 0.8 is to 0.4.
    expect_quad(d.quads[0], 10 - 16, 20 + 4 - 16, 132, 82, "shadow: blur 16, offset (0, 4)");
    EXPECT_FLOAT_EQ(d.quads[0].radius, 8);
    EXPECT_FLOAT_EQ(d.quads[0].color.a, 0.14f);
    expect_quad(d.quads[1], 10, 20, 100, 50, "child at the entry's origin and size");
    EXPECT_FLOAT_EQ(d.quads[1].color.a, 0.4f);
    expect_quad(d.quads[2], 30, 40, 5, 5, "no shadow, full opacity");
    EXPECT_FLOAT_EQ(d.quads[2].color.a, 0.8f);
    // Both the multiplier and the nesting depth must be back at their resting values, or the next
    // drawing would be dimmed or treated as lying inside an overlay.
    EXPECT_FLOAT_EQ(t.alpha_multiplier, 1);
    EXPECT_EQ(t.widgets->inside_overlay_depth, 0);
}

TEST_F(Views, Overlay_Pass_Keeps_Entries_Queued_During_It) {
    // An overlay whose child queues another overlay (nested menu) and a
    // dialog inside an overlay's child (which empties the queue).
    View leaf = rect(0, 0, GREEN);
    View inner = overlay(View_Overlay{{200, 10, 0, 0}, {}, {}, nullptr, 0, true, true}, rect(20, 20, BLUE));
    View both = col(View_Stack{}, {leaf, inner});
    // The rect passed here is a placeholder; the assignment below replaces the child with a copy
    // of the column that contains the nested overlay.
    View menu = overlay(View_Overlay{{10, 10, 0, 0}, {}, {}, nullptr, 0, true, true}, View_Rect{{30, 30}, GREEN, 0});
    menu.overlay.child = view_copy(both);
    // Queues the menu alone. The nested overlay joins the queue when the pass draws the menu's
    // child, so the pass has to re-read the length and must not hold on to a pointer to the
    // current entry.
    render_view(&r, menu, {0, 0}, {400, 300});
    // The storage is full when the pass starts, so the nested entry moves it.
    for (int i = 0; i < 15; i++) overlay_push(&r, Overlay_Entry{{0, 0}, {1, 1}, leaf, 0, 1});
    overlay_pass(&r);
    std::vector<Quad> blue;
    for (const Quad& q : batch().quads)
        if (q.color.b == 1) blue.push_back(q);
    ASSERT_EQ(blue.size(), 1u) << "the nested overlay was drawn";
    expect_quad(blue[0], 200, 10, 20, 20, "nested overlay");

    frame();
    View body = rect(60, 40, BLUE);
    View_Dialog dg{};
    dg.open = true;
    dg.child = &body;
    dg.color_scrim = {0, 0, 0, 0.5f};
    dg.color_bg = WHITE;
    // Drawing this entry during the pass renders the dialog, which resets the very queue being
    // walked and then adds scrim and panel. The pass has to notice that and continue with the new
    // entries.
    View holder = overlay(View_Overlay{{10, 10, 0, 0}, {}, {}, nullptr, 0, true, true}, dg);
    render_view(&r, holder, {0, 0}, {400, 300});
    overlay_push(&r, Overlay_Entry{{0, 0}, {7, 7}, leaf, 0, 1});
    overlay_pass(&r);
    Decoded_Batch d = batch();
    bool scrim = false, panel = false, body_drawn = false;
    for (const Quad& q : d.quads) {
        // Exact comparison is fine here, as 400, 300 and 0.5 are represented exactly. Panel and
        // body have the same 60 x 40 size, since the dialog has no padding, so their colours tell
        // them apart.
        if (q.size.x == 400 && q.size.y == 300 && q.color.a == 0.5f) scrim = true;
        if (q.size.x == 60 && q.size.y == 40 && q.color.b == 1 && q.color.r == 0) body_drawn = true;
        if (q.size.x == 60 && q.size.y == 40 && q.color.r == 1 && q.color.g == 1) panel = true;
    }
    EXPECT_TRUE(scrim) << "the dialog queued during the pass is drawn";
    EXPECT_TRUE(panel);
    EXPECT_TRUE(body_drawn);
    // The cursor has caught up with the length, so no queued entry was left undrawn.
    EXPECT_EQ(t.overlays.next, t.overlays.len);
}

// Builds an overlay whose child is a deferred view calling this function again, so drawing one
// entry queues the next without end. The child is static because the overlay keeps a pointer to it
// after the call returns; a local would dangle.
void queue_forever(View* out, void*, void*, void*, Vec2) {
    static View self;
    self = View_Deferred{nullptr, nullptr, nullptr, queue_forever, {1, 1}};
    *out = View_Overlay{{0, 0, 0, 0}, {}, {}, &self, 0, true, true};
}

TEST_F(Views, Overlay_Pass_Ends_An_Endless_Queue_With_A_Line) {
    View seed = View_Deferred{nullptr, nullptr, nullptr, queue_forever, {1, 1}};
    render_view(&r, seed, {0, 0}, {400, 300});
    // A single render queues one entry and does not recurse, since overlay children are drawn in
    // the pass and not in place.
    ASSERT_EQ(overlays().len, 1u);
    testing::internal::CaptureStderr();
    overlay_pass(&r);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vitral: overlay pass: more than 4096 overlays queued while drawing"), std::string::npos)
        << err;
    // Giving up early must still restore the multiplier.
    EXPECT_FLOAT_EQ(t.alpha_multiplier, 1);
}

// A desktop of 5,000 tiles queues 5,000 overlays, then its menu: the menu,
// queued last, is drawn, and so is every tile; the bound stays for what
// drawing queues.
TEST_F(Views, Overlay_Pass_Draws_Everything_The_Frame_Queued) {
    View tile = rect(1, 1, RED);
    // 5,000 is deliberately above the 4096 limit, so counting entries that were queued before the
    // pass would cut off the last tiles and the menu.
    for (int i = 0; i < 5000; i++) overlay_push(&r, Overlay_Entry{{(float)(i % 400), 0}, {1, 1}, tile, 0, 1});
    View menu = rect(190, 36, BLUE);
    overlay_push(&r, Overlay_Entry{{40, 50}, {190, 36}, menu, 0, 1});
    // Queued last, this view proves that the limit still works after the large queue has been
    // drawn; without it the pass would not return.
    View seed = View_Deferred{nullptr, nullptr, nullptr, queue_forever, {1, 1}};
    overlay_push(&r, Overlay_Entry{{0, 0}, {1, 1}, seed, 0, 1});
    testing::internal::CaptureStderr();
    overlay_pass(&r);
    std::string err = testing::internal::GetCapturedStderr();
    Decoded_Batch d = batch();
    size_t red = 0, blue = 0;
    for (const Quad& q : d.quads) {
        // The width test keeps other red quads out of the count, and the menu cannot match because
        // its red channel is 0.
        red += q.color.r == 1 && q.size.x == 1;
        if (q.color.b == 1) {
            blue++;
            expect_quad(q, 40, 50, 190, 36, "menu");
        }
    }
    EXPECT_EQ(red, 5000u);
    EXPECT_EQ(blue, 1u) << "the menu after 5,000 tiles is drawn";
    EXPECT_NE(err.find("overlay pass: more than 4096"), std::string::npos) << "the self-queueing view still ends";
}

}  // namespace
}  // namespace vitral
