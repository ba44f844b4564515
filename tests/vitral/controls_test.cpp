// The controls drawn by render_view on the CPU: each control's quads,
// tints, rings, marks and labels decoded from the batch, the rectangles it
// records and the links rich text leaves in the widget store. Labels are
// checked against draw_text itself at the expected pen position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/view_batch.h"
#include "vitral/controls.h"
#include "vitral/draw.h"
#include "vitral/layout.h"
#include "vitral/render_view.h"
#include "vitral/text.h"
#include "vitral/view.h"
#include "vitral/widget.h"

namespace vitral {
namespace {

using test::Decoded_Batch;
using test::Quad;
using test::quad_str;

constexpr float S = 8;  // text size: 4 px per character, 10 px per line, ascent 6.4
constexpr float ASC = 6.4f, LINE = 10;
// The parts of a control are given different colours, because the tests often pick out a part by
// its colour alone.
constexpr Color RED{1, 0, 0, 1}, GREEN{0, 1, 0, 1}, BLUE{0, 0, 1, 1}, WHITE{1, 1, 1, 1};
constexpr Color LIGHT{0.9f, 0.9f, 0.9f, 1}, DARK{0.1f, 0.1f, 0.1f, 1}, FOCUS{0, 0.5f, 1, 1};
constexpr Color GREY{0.5f, 0.5f, 0.5f, 1}, NONE{0, 0, 0, 0};

void expect_quad(const Quad& q, float x, float y, float w, float h, const std::string& what) {
    EXPECT_NEAR(q.pos.x, x, 1e-4) << what << ": " << quad_str(q);
    EXPECT_NEAR(q.pos.y, y, 1e-4) << what << ": " << quad_str(q);
    EXPECT_NEAR(q.size.x, w, 1e-4) << what << ": " << quad_str(q);
    EXPECT_NEAR(q.size.y, h, 1e-4) << what << ": " << quad_str(q);
}

void expect_color(Color c, Color want, const std::string& what) {
    EXPECT_NEAR(c.r, want.r, 1e-5) << what;
    EXPECT_NEAR(c.g, want.g, 1e-5) << what;
    EXPECT_NEAR(c.b, want.b, 1e-5) << what;
    EXPECT_NEAR(c.a, want.a, 1e-5) << what;
}

bool same_color(Color a, Color b) {
    return std::fabs(a.r - b.r) < 1e-5f && std::fabs(a.g - b.g) < 1e-5f &&
           std::fabs(a.b - b.b) < 1e-5f && std::fabs(a.a - b.a) < 1e-5f;
}

// Finds the boxes of one colour in drawing order, whatever else was drawn. It tells parts apart
// only if the test gave each its own colour.
std::vector<Quad> boxes_of(const Decoded_Batch& d, Color c) {
    std::vector<Quad> out;
    for (const Quad& q : d.quads)
        if (q.kind == KIND_BOX && same_color(q.color, c)) out.push_back(q);
    return out;
}

// The one-pixel border of (x, y, w, h) as the four quads it is made of.
void expect_border(const std::vector<Quad>& q, size_t at, float x, float y, float w, float h,
                   const std::string& what) {
    ASSERT_GE(q.size(), at + 4) << what;
    expect_quad(q[at], x, y, w, 1, what + " top");
    expect_quad(q[at + 1], x, y + h - 1, w, 1, what + " bottom");
    // The sides start one pixel down and are two pixels shorter, so the corners belong to the top
    // and bottom edges alone. For a box of 16 x 16 the sides are 14 high.
    expect_quad(q[at + 2], x, y + 1, 1, h - 2, what + " left");
    expect_quad(q[at + 3], x + w - 1, y + 1, 1, h - 2, what + " right");
    for (size_t i = at; i < at + 4; i++) EXPECT_FLOAT_EQ(q[i].radius, 0) << what;
}

// Fixture that draws one view per frame and decodes the batch. `draw` gives what a control
// produced, `glyphs` what its label should look like, and `state` what it recorded in the widget
// store.
struct Controls : test::View_Cpu {
    const Widget_State* state(Widget_ID id) { return widget_state_find(t.widgets, id); }

    // The glyph quads draw_text gives for text at pen in a fresh frame:
    // what a control's label must match.
    std::vector<Quad> glyphs(base::Str text, Vec2 pen, float size, Color c, Font font = 0) {
        // Starts a new frame and so replaces the current batch. A control's batch has to be
        // decoded before this is called, as draw() does by returning the decoded result.
        frame();
        draw_text(&r, text, pen, size, c, font);
        return batch().of_kind(KIND_GLYPH);
    }

    void expect_glyphs(const std::vector<Quad>& got, const std::vector<Quad>& want,
                       const std::string& what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        // An empty expectation is a failure: two empty lists would match and the label would go
        // unchecked.
        ASSERT_FALSE(want.empty()) << what;
        for (size_t i = 0; i < want.size(); i++) {
            expect_quad(got[i], want[i].pos.x, want[i].pos.y, want[i].size.x, want[i].size.y, what);
            expect_color(got[i].color, want[i].color, what);
        }
    }

    Decoded_Batch draw(const View& v, Vec2 pos, Vec2 size) {
        frame();
        render_view(&r, v, pos, size);
        return batch();
    }
};

// ---- button -----------------------------------------------------------------

View_Button button(Color c) {
    View_Button b{};
    b.id = 7;
    b.color = c;
    b.fg = WHITE;
    b.color_focus = FOCUS;
    b.radius = 6;
    b.padding = {10, 4};
    b.font_size = S;
    return b;
}

TEST_F(Controls, Button_Fill_Is_Tinted_By_Press_Then_Hover) {
    // Dark and light fills move in opposite directions. On hover 0.9 falls to 0.9 * 0.92 = 0.828,
    // and 0.1 rises to 0.1 + 0.9 * 0.08 = 0.172. When pressed and hovered together, the pressed
    // tint is used alone.
    struct Case {
        Color c;
        bool pressed, hover;
        Color want;
    } cases[] = {
        // Light colours darken: 85% of the colour when pressed.
        {LIGHT, true, false, {0.765f, 0.765f, 0.765f, 1}},
        {LIGHT, true, true, {0.765f, 0.765f, 0.765f, 1}},
        {LIGHT, false, true, {0.828f, 0.828f, 0.828f, 1}},
        // Dark colours gain 15% towards white.
        {DARK, true, false, {0.235f, 0.235f, 0.235f, 1}},
        {DARK, false, true, {0.172f, 0.172f, 0.172f, 1}},
        {DARK, false, false, DARK},
    };
    for (const Case& c : cases) {
        View_Button b = button(c.c);
        b.pressed = c.pressed;
        b.hover = c.hover;
        Decoded_Batch d = draw(b, {20, 30}, {80, 24});
        ASSERT_EQ(d.quads.size(), 1u) << "no label: the fill alone";
        expect_quad(d.quads[0], 20, 30, 80, 24, "fill");
        EXPECT_FLOAT_EQ(d.quads[0].radius, 6);
        expect_color(d.quads[0].color, c.want, "tint");
    }
    // The widget store keeps the rectangle of the button as last drawn.
    const Widget_State* st = state(7);
    ASSERT_NE(st, nullptr);
    EXPECT_FLOAT_EQ(st->last_rect.x, 20);
    EXPECT_FLOAT_EQ(st->last_rect.w, 80);
    EXPECT_FLOAT_EQ(st->last_rect.h, 24);
}

TEST_F(Controls, Focused_Button_Draws_A_Two_Pixel_Ring) {
    View_Button b = button(DARK);
    b.focused = true;
    Decoded_Batch d = draw(b, {10, 10}, {60, 20});
    // Three quads on top of each other: the fill, a full-size box in the focus colour, and the
    // fill again inset by 2 pixels. What shows of the middle one is the ring. The inner radius
    // shrinks by the same 2, from 6 to 4.
    ASSERT_EQ(d.quads.size(), 3u);
    expect_quad(d.quads[1], 10, 10, 60, 20, "ring");
    expect_color(d.quads[1].color, FOCUS, "ring colour");
    expect_quad(d.quads[2], 12, 12, 56, 16, "inset fill");
    expect_color(d.quads[2].color, DARK, "inset colour");
    EXPECT_FLOAT_EQ(d.quads[2].radius, 4);
}

TEST_F(Controls, Button_Label_Follows_Its_Alignment_Clipped_To_The_Button) {
    // "abcd" is 16 px wide and 10 high; the button 80 x 30 at (20, 40).
    struct Case {
        Cross_Align align;
        // Start is 20 + 10 for the padding, End is 20 + 80 - 10 - 16 = 74, and centred is 20 + (80
        // - 16) / 2 = 52. Stretch has no meaning of its own for a label and is centred.
        float x;
    } cases[] = {
        {Cross_Align::Start, 30},
        {Cross_Align::Center, 52},
        {Cross_Align::Stretch, 52},
        {Cross_Align::End, 74},
    };
    for (const Case& c : cases) {
        // The baseline is the button's top, plus (30 - 10) / 2 to centre the line, plus the
        // ascent.
        std::vector<Quad> want = glyphs("abcd", {c.x, 40 + 10 + ASC}, S, WHITE);
        View_Button b = button(DARK);
        b.label = "abcd";
        b.text_align = c.align;
        Decoded_Batch d = draw(b, {20, 40}, {80, 30});
        std::vector<Quad> got = d.of_kind(KIND_GLYPH);
        expect_glyphs(got, want, "label at x " + std::to_string(c.x));
        // The clip is the whole button and not the area inside its padding.
        for (const Quad& q : got) {
            EXPECT_EQ(q.clip[0], 20u);
            EXPECT_EQ(q.clip[1], 40u);
            EXPECT_EQ(q.clip[2], 80u);
            EXPECT_EQ(q.clip[3], 30u);
        }
    }
}

TEST_F(Controls, Button_Label_Is_Elided_To_The_Room_Inside_The_Padding) {
    View_Button b = button(DARK);
    b.label = "abcdefghijkl";  // 48 px; room 50 - 2 * 10 = 30
    b.overflow = Text_Overflow::Ellipsis;
    frame();
    base::Str cut = elide_to_width(Text_Env(&r), b.label, 30, S, 0);
    // Copied to a string before glyphs() starts another frame, so the expected text does not
    // depend on what the elided Str points into.
    std::string kept(cut);
    // Makes sure the text was really shortened, as otherwise the comparison below would say
    // nothing about eliding.
    ASSERT_NE(kept, std::string(b.label));
    std::vector<Quad> want = glyphs(kept, {10 + 10, 10 + 5 + ASC}, S, WHITE);
    Decoded_Batch d = draw(b, {10, 10}, {50, 20});
    expect_glyphs(d.of_kind(KIND_GLYPH), want, "elided label");
}

// ---- check box, radio, toggle -----------------------------------------------

View_Checkbox checkbox(bool checked, base::Str label) {
    View_Checkbox c{};
    c.id = 11;
    c.checked = checked;
    c.label = label;
    c.color_box = DARK;
    c.color_fill = BLUE;
    c.color_check = WHITE;
    c.color_border = GREY;
    c.color_focus = FOCUS;
    c.color_fg = GREEN;
    c.font_size = S;
    c.box_size = 16;
    c.gap = 6;
    return c;
}

// The box is centred in the height offered: 20 + (30 - 16) / 2 = 27. The label is centred
// separately by its own line height and starts one gap to the right of the box, at 10 + 16 + 6 =
// 32.
TEST_F(Controls, Checkbox_Box_Border_And_Label) {
    View_Checkbox c = checkbox(false, "ok");
    Decoded_Batch d = draw(c, {10, 20}, {100, 30});
    std::vector<Quad> box = d.of_kind(KIND_BOX);
    ASSERT_EQ(box.size(), 5u) << "box and its border";
    expect_quad(box[0], 10, 27, 16, 16, "box");
    EXPECT_FLOAT_EQ(box[0].radius, 4);
    expect_color(box[0].color, DARK, "unchecked fill");
    expect_border(box, 1, 10, 27, 16, 16, "border");
    expect_color(box[1].color, GREY, "border colour");
    std::vector<Quad> label = d.of_kind(KIND_GLYPH);
    expect_glyphs(label, glyphs("ok", {10 + 16 + 6, 20 + 10 + ASC}, S, GREEN), "label");
}

TEST_F(Controls, Checked_Box_Has_No_Border_And_Is_Tinted) {
    struct Case {
        bool pressed, hover;
        // The tint for hover and press. When both flags are set the press value 0.12 applies, and
        // the two are not added.
        float t;
    } cases[] = {{false, false, 0}, {false, true, 0.06f}, {true, true, 0.12f}};
    for (const Case& k : cases) {
        View_Checkbox c = checkbox(true, "");
        c.pressed = k.pressed;
        c.hover = k.hover;
        Decoded_Batch d = draw(c, {0, 0}, {16, 16});
        std::vector<Quad> box = d.of_kind(KIND_BOX);
        // Here the box is the size of the view and the label is empty, so one box quad means the
        // fill alone.
        ASSERT_EQ(box.size(), 1u) << "no border when checked";
        expect_color(box[0].color, k.t > 0 ? color_tint(BLUE, k.t) : BLUE, "checked fill");
        for (const Quad& g : d.of_kind(KIND_GLYPH)) expect_color(g.color, WHITE, "check mark colour");
    }
}

TEST_F(Controls, Checkbox_With_An_Empty_Label_Is_Its_Box_Alone) {
    View_Checkbox c = checkbox(false, "");
    Vec2 sz = view_size(Text_Env(&r), c);
    // The gap of 6 counts only when there is a label, so the size is 16 and not 22.
    EXPECT_FLOAT_EQ(sz.x, 16);
    EXPECT_FLOAT_EQ(sz.y, 16);
    c.focused = true;
    Decoded_Batch d = draw(c, {5, 5}, sz);
    EXPECT_TRUE(d.of_kind(KIND_GLYPH).empty());
    std::vector<Quad> box = d.of_kind(KIND_BOX);
    // The border is drawn last, over the focus ring: 1 + 1 + 1 + 4 = 7 quads. The indexes below
    // depend on this order.
    ASSERT_EQ(box.size(), 7u) << "box, ring, inset, border";
    expect_quad(box[1], 5, 5, 16, 16, "ring");
    expect_color(box[1].color, FOCUS, "ring");
    expect_quad(box[2], 7, 7, 12, 12, "inset");
    EXPECT_FLOAT_EQ(box[2].radius, 2);
}

TEST_F(Controls, Radio_Is_Round_With_A_Centred_Dot_And_No_Border) {
    View_Radio rd{};
    rd.id = 12;
    rd.selected = true;
    rd.color_bg = DARK;
    rd.color_dot = RED;
    rd.color_border = GREY;
    rd.box_size = 20;
    rd.font_size = S;
    Decoded_Batch d = draw(rd, {10, 10}, {20, 30});
    std::vector<Quad> q = d.of_kind(KIND_BOX);
    ASSERT_EQ(q.size(), 2u);
    // Centred in the 30 pixels offered: 10 + (30 - 20) / 2 = 15. A radius of half the size makes
    // the box a circle.
    expect_quad(q[0], 10, 15, 20, 20, "circle");
    EXPECT_FLOAT_EQ(q[0].radius, 10);
    // The dot is half as wide as the circle and shares its centre: 10 pixels wide, 5 in from each
    // side.
    expect_quad(q[1], 15, 20, 10, 10, "dot");
    EXPECT_FLOAT_EQ(q[1].radius, 5);
    expect_color(q[1].color, RED, "dot");
    // The border colour is set in the view but not used for a selected radio.
    EXPECT_TRUE(boxes_of(d, GREY).empty());
    // An unselected radio is the circle alone, with neither dot nor border.
    rd.selected = false;
    EXPECT_EQ(draw(rd, {10, 10}, {20, 30}).quads.size(), 1u);
}

TEST_F(Controls, Toggle_Knob_Sits_At_The_End_Its_State_Names) {
    struct Case {
        bool on;
        // The knob is the track height less its padding on both sides, 24 - 2 * 3 = 18. Off puts
        // it at 13, three pixels from the left end, and on at 29, three pixels from the right.
        float knob_x;
        Color track;
    } cases[] = {{false, 10 + 3, GREY}, {true, 10 + 40 - 3 - 18, BLUE}};
    for (const Case& c : cases) {
        View_Toggle tg{};
        tg.id = 13;
        tg.on = c.on;
        tg.color_off = GREY;
        tg.color_on = BLUE;
        tg.color_knob = WHITE;
        tg.track_w = 40;
        tg.track_h = 24;
        tg.knob_pad = 3;
        tg.font_size = S;
        tg.gap = 8;
        tg.label = "x";
        tg.color_fg = WHITE;
        Decoded_Batch d = draw(tg, {10, 0}, {80, 30});
        std::vector<Quad> q = d.of_kind(KIND_BOX);
        ASSERT_EQ(q.size(), 2u);
        // The track is centred in the row, (30 - 24) / 2 = 3, and the knob sits its padding
        // further down, at 6.
        expect_quad(q[0], 10, 3, 40, 24, "track");
        EXPECT_FLOAT_EQ(q[0].radius, 12);
        expect_color(q[0].color, c.track, "track colour");
        expect_quad(q[1], c.knob_x, 6, 18, 18, "knob");
        EXPECT_FLOAT_EQ(q[1].radius, 9);
        expect_glyphs(d.of_kind(KIND_GLYPH), glyphs("x", {10 + 40 + 8, 10 + ASC}, S, WHITE), "label");
    }
}

// ---- slider, progress -------------------------------------------------------

TEST_F(Controls, Slider_Fill_And_Thumb_Follow_The_Value) {
    // Track from x 10 + 6 over 100 - 12 = 88 pixels.
    struct Case {
        // `t` is the value's position in its range, cut to 0..1: 20 in 0..10 gives 1 and -5 gives
        // 0. Ranges without a positive length and a NaN value give 0, so no division result
        // reaches the drawing.
        float value, lo, hi, t;
    } cases[] = {
        {5, 0, 10, 0.5f}, {20, 0, 10, 1}, {-5, 0, 10, 0},
        {3, 3, 3, 0},      // no range: empty fill, thumb at the left end
        {4, 5, 1, 0},      // reversed range
        {NAN, 0, 10, 0},
    };
    for (const Case& c : cases) {
        View_Slider sl{};
        sl.id = 14;
        sl.value = c.value;
        sl.min_value = c.lo;
        sl.max_value = c.hi;
        sl.color_track = GREY;
        sl.color_fill = BLUE;
        sl.color_thumb = WHITE;
        sl.color_focus = FOCUS;
        sl.track_h = 4;
        sl.thumb_r = 6;
        sl.focused = true;
        Decoded_Batch d = draw(sl, {10, 0}, {100, 20});
        std::string what = "value " + std::to_string(c.value);
        std::vector<Quad> q = d.of_kind(KIND_BOX);
        // An empty fill adds no quad at all, which moves the later quads down by one. `fill`
        // corrects their indexes.
        size_t fill = c.t > 0 ? 1 : 0;
        ASSERT_EQ(q.size(), 4u + fill) << what;
        expect_quad(q[0], 16, 8, 88, 4, what + " track");
        if (fill) expect_quad(q[1], 16, 8, 88 * c.t, 4, what + " fill");
        float cx = 16 + 88 * c.t;
        // Three discs share the centre (cx, 10), with radius 9 for focus, 6 in the fill colour and
        // 4 in the thumb colour. They are drawn from large to small so that each leaves a ring of
        // the one below.
        expect_quad(q[1 + fill], cx - 9, 1, 18, 18, what + " focus disc");
        expect_color(q[1 + fill].color, FOCUS, what);
        expect_quad(q[2 + fill], cx - 6, 4, 12, 12, what + " outer disc");
        expect_color(q[2 + fill].color, BLUE, what);
        expect_quad(q[3 + fill], cx - 4, 6, 8, 8, what + " thumb");
        EXPECT_FLOAT_EQ(q[3 + fill].radius, 4) << what;
    }
}

TEST_F(Controls, Progress_Fills_Its_Value_Or_The_Chip) {
    struct Case {
        // With `chip` above 0 the bar shows a moving piece in place of a value. It starts at
        // chip_pos and is cut to the bar: 0.9 * 200 = 180, and of its 0.3 * 200 = 60 pixels just
        // 20 remain. At -0.2 it spans -40 to 20, so again 20 are left.
        float value, chip, chip_pos, width;
        float fill_x, fill_w;  // fill_w 0: no fill
    } cases[] = {
        {0.25f, 0, 0, 200, 0, 50},
        {2, 0, 0, 200, 0, 200},
        {0, 0, 0, 200, 0, 0},
        {0.5f, 0, 0, 0, 0, 150},          // the offered width
        {0, 0.3f, 0.9f, 200, 180, 20},    // the last tenth
        {0, 0.3f, -0.2f, 200, 0, 20},
        {0, 0.3f, 1.5f, 200, 0, 0},
    };
    for (const Case& c : cases) {
        View_Progress p{};
        p.value = c.value;
        p.chip = c.chip;
        p.chip_pos = c.chip_pos;
        p.width = c.width;
        p.height = 6;
        p.radius = 3;
        p.color_bg = GREY;
        p.color_fill = BLUE;
        Decoded_Batch d = draw(p, {0, 10}, {300, 40});
        ASSERT_EQ(d.quads.size(), c.fill_w > 0 ? 2u : 1u) << c.value << " " << c.chip_pos;
        // The bar keeps its own height of 6 at the top of the area offered, and is not centred in
        // the 40 pixels. A width of 0 means the offered 300.
        expect_quad(d.quads[0], 0, 10, c.width > 0 ? c.width : 300, 6, "bar");
        if (c.fill_w > 0) {
            expect_quad(d.quads[1], c.fill_x, 10, c.fill_w, 6, "fill");
            expect_color(d.quads[1].color, BLUE, "fill");
        }
    }
}

// ---- select, link -----------------------------------------------------------

View_Select select_field() {
    // Closed, with no value chosen. The border, focus, caret and placeholder colours all differ,
    // so each part can be found by colour.
    View_Select s{};
    s.id = 18;
    s.placeholder = "pick";
    s.color_bg = DARK;
    s.color_fg = WHITE;
    s.color_placeholder = GREY;
    s.color_border = GREEN;
    s.color_focus = FOCUS;
    s.color_caret = RED;
    s.radius = 4;
    s.padding = {8, 5};
    s.font_size = S;
    return s;
}

TEST_F(Controls, Closed_Select_Has_A_Border_A_Placeholder_And_A_Chevron) {
    View_Select s = select_field();
    s.hover = true;
    Decoded_Batch d = draw(s, {10, 10}, {120, 24});
    std::vector<Quad> q = d.of_kind(KIND_BOX);
    ASSERT_EQ(q.size(), 9u) << "background, border, four chevron rows";
    expect_color(q[0].color, color_tint(DARK, 0.08f), "hover background");
    expect_border(q, 1, 10, 10, 120, 24, "border");
    // Chevron at x0 = 10 + 120 - 8 - 8, y0 = 10 + (24 - 4) / 2.
    for (int i = 0; i < 4; i++) {
        // The rows are 8, 6, 4 and 2 pixels wide, each one pixel further in and one further down,
        // which forms a triangle pointing down.
        expect_quad(q[5 + (size_t)i], 114.0f + (float)i, 20.0f + (float)i, 8.0f - 2.0f * (float)i, 1,
                    "chevron row " + std::to_string(i));
        expect_color(q[5 + (size_t)i].color, RED, "chevron");
    }
    std::vector<Quad> label = d.of_kind(KIND_GLYPH);
    // The inner box is 24 - 2 * 5 = 14 high, so the line of 10 starts 2 pixels below its top at
    // 15. With no value set, the placeholder is drawn in its own colour.
    expect_glyphs(label, glyphs("pick", {18, 15 + (14 - LINE) / 2 + ASC}, S, GREY), "placeholder");
    // Clipped to the inner box less the chevron's room: 120 - 16 - 14 wide.
    d = draw(s, {10, 10}, {120, 24});
    for (const Quad& g : d.of_kind(KIND_GLYPH)) {
        EXPECT_EQ(g.clip[0], 18u);
        EXPECT_EQ(g.clip[1], 15u);
        EXPECT_EQ(g.clip[2], 90u);
        EXPECT_EQ(g.clip[3], 14u);
    }
}

TEST_F(Controls, Open_Or_Focused_Select_Has_A_Ring_Instead_Of_A_Border) {
    // Open and focused are tried in turn, since either flag alone must give the same ring.
    for (int k = 0; k < 2; k++) {
        View_Select s = select_field();
        s.value = "one";
        (k == 0 ? s.open : s.focused) = true;
        Decoded_Batch d = draw(s, {0, 0}, {100, 20});
        EXPECT_TRUE(boxes_of(d, GREEN).empty()) << "no border";
        std::vector<Quad> ring = boxes_of(d, FOCUS);
        ASSERT_EQ(ring.size(), 1u);
        expect_quad(ring[0], 0, 0, 100, 20, "ring");
        ASSERT_GE(d.quads.size(), 3u);
        // Quad 0 is the background, quad 1 the ring and quad 2 the background again, inset by 2
        // pixels so that the ring stays visible around it.
        expect_quad(d.quads[2], 2, 2, 96, 16, "inset");
        expect_color(d.quads[2].color, DARK, "inset is the background");
        for (const Quad& g : d.of_kind(KIND_GLYPH)) expect_color(g.color, WHITE, "value colour");
    }
}

TEST_F(Controls, Link_Colour_Focus_Frame_And_Underline) {
    struct Case {
        float size;
        bool hover;
        // The underline ends 3 pixels below the baseline, or at the end of the line if that comes
        // first, and is one pixel high. At size 8 it spans 8.4 to 9.4; at size 4 it is the last
        // row, 4 to 5.
        float u;  // underline top from pos.y
    } cases[] = {
        {S, true, ASC + 2},   // baseline + 3 = 9.4 stays inside the 10-pixel line
        {4, false, 5 - 1},    // baseline + 3 = 6.2 passes the 5-pixel line: at its last row
    };
    for (const Case& c : cases) {
        View_Link ln{};
        ln.id = 24;
        ln.label = "link";
        ln.color = BLUE;
        ln.color_hover = RED;
        ln.color_focus = FOCUS;
        ln.font_size = c.size;
        ln.underline = true;
        ln.hover = c.hover;
        frame();
        Vec2 m = measure_text(Text_Env(&r), "link", c.size, 0);
        float a = text_ascent(Text_Env(&r), 0, c.size);
        Color col = c.hover ? RED : BLUE;
        std::vector<Quad> want = glyphs("link", {30, 40 + a}, c.size, col);
        Decoded_Batch d = draw(ln, {30, 40}, {100, 20});
        expect_glyphs(d.of_kind(KIND_GLYPH), want, "label");
        std::vector<Quad> bars = d.of_kind(KIND_BOX);
        ASSERT_EQ(bars.size(), 1u);
        // As wide as the text and not as the 100 pixels offered.
        expect_quad(bars[0], 30, 40 + c.u, m.x, 1, "underline");
        expect_color(bars[0].color, col, "underline colour");
    }
    // A focused link without hover. It takes the hover colour and gets a frame around the text.
    View_Link ln{};
    ln.label = "ab";
    ln.font_size = S;
    ln.color_focus = FOCUS;
    ln.color_hover = RED;
    ln.focused = true;
    Decoded_Batch d = draw(ln, {10, 10}, {8, 10});
    std::vector<Quad> f = boxes_of(d, FOCUS);
    ASSERT_EQ(f.size(), 4u);
    // The frame lies outside the 8 x 10 text, 2 pixels thick. The top and bottom bars are 8 + 2 *
    // 2 = 12 wide and include the corners, so the side bars cover just the 10 pixels between them.
    expect_quad(f[0], 8, 8, 12, 2, "top");
    expect_quad(f[1], 8, 20, 12, 2, "bottom");
    expect_quad(f[2], 8, 10, 2, 10, "left");
    expect_quad(f[3], 18, 10, 2, 10, "right");
    for (const Quad& g : d.of_kind(KIND_GLYPH)) expect_color(g.color, RED, "focused link colour");
}

// ---- text input -------------------------------------------------------------

View_Text_Input input(base::Str text) {
    View_Text_Input v{};
    v.id = 10;
    v.text = text;
    v.placeholder = "type";
    v.color_bg = DARK;
    v.color_fg = WHITE;
    v.color_placeholder = GREY;
    v.color_border = GREEN;
    // A fully transparent idle colour counts as not set, so the unfocused border falls back to
    // color_border.
    v.color_border_idle = NONE;
    v.color_caret = RED;
    v.color_selection = BLUE;
    v.color_thumb = LIGHT;
    v.padding = {8, 5};
    v.font_size = S;
    return v;
}

TEST_F(Controls, Text_Input_Border_Colour) {
    constexpr Color IDLE{0.3f, 0.3f, 0.3f, 1};
    struct Case {
        bool focused, invalid;
        // The idle colour is used only while the field is neither focused nor invalid. In the
        // other cases the border takes color_border.
        Color idle, want;
    } cases[] = {
        {false, false, IDLE, IDLE},
        {false, false, NONE, GREEN},  // no idle colour: the border colour
        {true, false, IDLE, GREEN},
        {false, true, IDLE, GREEN},
    };
    for (const Case& c : cases) {
        View_Text_Input v = input("");
        v.focused = c.focused;
        v.invalid = c.invalid;
        v.color_border_idle = c.idle;
        // Padding of 50 on each side in a field of 80 x 24 leaves no inner area, so text, caret
        // and clip are skipped and the quads are the background and four border edges.
        v.padding = {50, 50};  // no inner box: background and border only
        Decoded_Batch d = draw(v, {0, 0}, {80, 24});
        ASSERT_EQ(d.quads.size(), 5u);
        expect_border(d.quads, 1, 0, 0, 80, 24, "border");
        expect_color(d.quads[1].color, c.want, "border colour");
        EXPECT_EQ(d.ranges.size(), 1u) << "no clip pushed";
    }
}

TEST_F(Controls, Text_Input_Reserves_Room_For_The_Clear_Mark_And_Chevron) {
    // font_size 14 and padding (8, 6): font_size + padding.x / 2 = 18 each.
    struct Case {
        bool clear, chevron;
        // The inner width is 200 - 2 * 8 = 184. Each mark takes 18 from it, so one leaves 166 and
        // both leave 148.
        uint32_t area_w;
    } cases[] = {{false, false, 184}, {true, false, 166}, {true, true, 148}, {false, true, 166}};
    for (const Case& c : cases) {
        View_Text_Input v = input("hello");
        v.font_size = 14;
        v.padding = {8, 6};
        v.show_clear = c.clear;
        v.chevron = c.chevron;
        Decoded_Batch d = draw(v, {0, 0}, {200, 40});
        bool found = false;
        for (const test::Range& rg : d.ranges) {
            // The text area is recognised by its clip starting at the padding corner (8, 6).
            // Ranges without quads are passed over, because a clip that nothing was drawn in
            // proves nothing.
            if (rg.clip[0] == 8 && rg.clip[1] == 6 && rg.quads > 0) {
                EXPECT_EQ(rg.clip[2], c.area_w);
                EXPECT_EQ(rg.clip[3], 28u);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "the text area clip";
        if (c.chevron) {
            std::vector<Quad> rows = boxes_of(d, GREY);
            ASSERT_EQ(rows.size(), 4u) << "chevron in the placeholder colour";
            // The chevron stands against the right padding, 200 - 8 - 8 = 184, and is centred over
            // the whole field, (40 - 4) / 2 = 18.
            expect_quad(rows[0], 200 - 8 - 8, 18, 8, 1, "chevron");
        }
    }
}

TEST_F(Controls, Clear_Mark_Is_Centred_In_Its_Room) {
    View_Text_Input v = input("");
    v.show_clear = true;
    v.clear_hovered = true;
    // Inner box 84 x 20 at (8, 5); room 8 + 4 = 12 wide right of 72 pixels.
    frame();
    Vec2 m = measure_text(Text_Env(&r), "\u00d7", S, 0);
    // The mark is centred in its 12 pixels across and in the 20-pixel inner height. While it is
    // hovered it takes the text colour.
    std::vector<Quad> want = glyphs("\u00d7", {8 + 72 + (12 - m.x) / 2, 5 + 5 + ASC}, S, WHITE);
    Decoded_Batch d = draw(v, {0, 0}, {100, 30});
    std::vector<Quad> got;
    // The placeholder is drawn as glyphs too, under the text area's clip. Keeping the glyphs in
    // the range of the last quad drawn leaves the mark alone.
    for (const Quad& g : d.of_kind(KIND_GLYPH))
        if (g.range == d.quads.back().range) got.push_back(g);
    if (want.empty()) GTEST_SKIP() << "the test face has no multiplication sign";
    expect_glyphs(got, want, "clear mark");
}

TEST_F(Controls, Single_Line_Selection_And_Caret) {
    struct Case {
        // Positions are byte offsets, 4 pixels each here from x 8. The selection runs between the
        // smaller and the larger, and the caret stays at the cursor end. An anchor past the text
        // is cut to its end, so 0 to 99 selects 5 characters or 20 pixels, but a cursor past the
        // text goes to the start.
        int64_t cursor, anchor;
        float sel_x, sel_w;  // sel_w 0: none
        float caret_x;
    } cases[] = {
        {1, 3, 12, 8, 12},
        {3, 1, 12, 8, 20},
        {0, 99, 8, 20, 8},   // anchor cut to the text
        {7, 7, 0, 0, 8},     // beyond the text: at the start
        {-2, -2, 0, 0, 8},
        {5, 5, 0, 0, 28},
    };
    for (const Case& c : cases) {
        View_Text_Input v = input("hello");
        v.focused = true;
        v.cursor_pos = c.cursor;
        v.selection_anchor = c.anchor;
        Decoded_Batch d = draw(v, {0, 0}, {100, 30});
        std::string what = "cursor " + std::to_string(c.cursor);
        std::vector<Quad> sel = boxes_of(d, BLUE);
        ASSERT_EQ(sel.size(), c.sel_w > 0 ? 1u : 0u) << what;
        // A single line is centred in the inner height: 5 + (20 - 10) / 2 = 10.
        if (c.sel_w > 0) expect_quad(sel[0], c.sel_x, 10, c.sel_w, LINE, what + " selection");
        std::vector<Quad> caret = boxes_of(d, RED);
        ASSERT_EQ(caret.size(), 1u) << what;
        expect_quad(caret[0], c.caret_x, 10, 1.5f, LINE, what + " caret");
    }
}

TEST_F(Controls, Unfocused_Empty_Input_Shows_The_Placeholder) {
    View_Text_Input v = input("");
    std::vector<Quad> want = glyphs("type", {8, 10 + ASC}, S, GREY);
    Decoded_Batch d = draw(v, {0, 0}, {100, 30});
    expect_glyphs(d.of_kind(KIND_GLYPH), want, "placeholder");
    EXPECT_TRUE(boxes_of(d, RED).empty()) << "no caret";
}

TEST_F(Controls, Styled_Runs_Use_Their_Colour_And_Advance_By_Their_Width) {
    // Bytes 2 to 4 are red at size 16, where a character is 8 pixels wide.
    const Text_Style styles[] = {{2, 4, RED, Text_Weight::Regular, false, 0, 16}};
    std::vector<Quad> want;
    // The runs start where the one before ends: "ab" from 8 to 16, "cd" at double size from 16 to
    // 32, "ef" from 32. They share the baseline of the base size, so the larger text rises above
    // the line and the others do not move.
    for (auto [from, to, x, size, c] : {std::tuple{0, 2, 8.0f, S, WHITE}, std::tuple{2, 4, 16.0f, 16.0f, RED},
                                        std::tuple{4, 6, 32.0f, S, WHITE}}) {
        frame();
        draw_text(&r, base::Str("abcdef").substr((size_t)from, (size_t)(to - from)), {x, 10 + ASC}, size, c, 0);
        for (const Quad& q : batch().of_kind(KIND_GLYPH)) want.push_back(q);
    }
    View_Text_Input v = input("abcdef");
    v.styles = base::Span<const Text_Style>(styles);
    Decoded_Batch d = draw(v, {0, 0}, {100, 30});
    expect_glyphs(d.of_kind(KIND_GLYPH), want, "styled runs");
    // 8 + 16 + 8 = 32. The measured width has to agree with what is drawn, or a caret placed by it
    // would miss the text.
    EXPECT_FLOAT_EQ(styled_width(Text_Env(&r), "abcdef", 0, 6, 0, S, v.styles), 32);
}

TEST_F(Controls, Marks_Underline_Highlight_And_Squiggle) {
    const Text_Mark marks[] = {
        {1, 3, Mark_Style::Underline, RED},
        {-5, 2, Mark_Style::Highlight, GREEN},  // cut to the line
        {4, 99, Mark_Style::Highlight, BLUE},
        {3, 3, Mark_Style::Underline, GREY},    // empty: nothing
    };
    frame();
    // The line covers bytes 0 to 6 and has its left end at x 10 and its top at y 20. Marks are cut
    // to these bytes, so -5 to 2 becomes 0 to 2 and 4 to 99 becomes 4 to 6.
    draw_input_marks(&r, marks, "abcdef", 0, 6, 10, 20, LINE, ASC, S, 0);
    Decoded_Batch d = batch();
    ASSERT_EQ(d.quads.size(), 3u);
    expect_quad(d.quads[0], 14, 20 + ASC + 1.5f, 8, 1.5f, "underline");
    expect_quad(d.quads[1], 10, 20, 8, LINE, "highlight from the line start");
    expect_quad(d.quads[2], 26, 20, 8, LINE, "highlight to the line end");

    // A squiggle over "cde", 12 pixels: points every 4, up, down, up, down.
    const Text_Mark sq[] = {{0, 2, Mark_Style::Squiggle, RED}, {2, 5, Mark_Style::Squiggle, RED}};
    frame();
    // This line starts at byte 2, so "c" is at x 10. Mark positions count from the start of the
    // text, while x counts from the start of the line.
    draw_input_marks(&r, base::Span<const Text_Mark>(sq).slice(1, 2), "abcdef", 2, 5, 10, 20, LINE,
                     ASC, S, 0);
    const Batch& b = t.batch;
    // The squiggle is a strip of triangles, so the raw vertices and indices are read. Points at
    // 10, 14, 18 and 22 make 4 * 2 = 8 vertices, and the 3 segments between them 3 * 6 = 18
    // indices.
    ASSERT_EQ(b.vertices.len, 8u) << "two vertices per point";
    ASSERT_EQ(b.indices.len, 18u) << "two triangles per segment";
    float mid = 20 + ASC + 2.5f;
    const float px[4] = {10, 14, 18, 22};
    for (uint32_t i = 0; i < 4; i++) {
        const Vertex& a = b.vertices[2 * i];
        const Vertex& c = b.vertices[2 * i + 1];
        EXPECT_EQ(a.kind, KIND_FLAT);
        expect_color(a.color, RED, "squiggle colour");
        // The two vertices of a point lie on opposite sides of the stroke, so their middle is the
        // point itself and their distance is the stroke's width there.
        float cx = (a.pos.x + c.pos.x) / 2, cy = (a.pos.y + c.pos.y) / 2;
        EXPECT_NEAR(cx, px[i], 1e-4) << "point " << i;
        // y grows downwards, so the even points, 1.5 pixels less than the middle line, are the
        // upper ones.
        EXPECT_NEAR(cy, mid + (i % 2 == 0 ? -1.5f : 1.5f), 1e-4) << "point " << i;
        float w = std::hypot(a.pos.x - c.pos.x, a.pos.y - c.pos.y);
        if (i == 0 || i == 3) EXPECT_NEAR(w, 1.2f, 1e-4) << "end " << i;
        else EXPECT_GT(w, 1.2f) << "a join is mitred along the bisector";
    }
    // A mark one pixel wide is no squiggle.
    frame();
    const Text_Mark thin[] = {{0, 1, Mark_Style::Squiggle, RED}};
    draw_input_marks(&r, thin, "abc", 0, 3, 0, 0, LINE, ASC, 1, 0);
    EXPECT_EQ(t.batch.vertices.len, 0u);
}

TEST_F(Controls, Multi_Line_Selection_Over_A_Hard_Break) {
    // Byte 2 is the newline and belongs to neither line, which is what makes this a hard break.
    const Visual_Line lines[] = {{0, 2, false}, {3, 5, false}};
    View_Text_Input v = input("ab\ncd");
    v.multiline = true;
    v.visual_lines = lines;
    v.focused = true;
    v.cursor_pos = 4;
    v.selection_anchor = 1;
    Decoded_Batch d = draw(v, {0, 0}, {100, 60});
    std::vector<Quad> sel = boxes_of(d, BLUE);
    ASSERT_EQ(sel.size(), 2u);
    // The selection from 1 to 4 includes the newline. To show that, the first line's highlight
    // goes 0.4 * 8 = 3.2 pixels past the "b", to 7.2 in all. The second line highlights "c" alone.
    expect_quad(sel[0], 12, 5, 4 + 0.4f * S, LINE, "line break highlighted");
    expect_quad(sel[1], 8, 15, 4, LINE, "second line");
    std::vector<Quad> caret = boxes_of(d, RED);
    ASSERT_EQ(caret.size(), 1u);
    expect_quad(caret[0], 12, 15, 1.5f, LINE, "caret");
}

TEST_F(Controls, Caret_At_A_Soft_Wrap_Goes_To_The_Next_Line) {
    // Offset 3 is both the end of the first line and the start of the second, and the caret goes
    // to the second. In `spaced` the second line starts at 4, so offset 3, just before the space,
    // belongs only to the first line: 8 + 3 * 4 = 20.
    const Visual_Line wrapped[] = {{0, 3, false}, {3, 6, false}};
    const Visual_Line spaced[] = {{0, 3, true}, {4, 7, false}};
    struct Case {
        base::Str text;
        base::Span<const Visual_Line> lines;
        float x, y;
    } cases[] = {
        {"abcdef", wrapped, 8, 15},
        {"abc def", spaced, 20, 5},  // the space ends the first line
    };
    for (const Case& c : cases) {
        View_Text_Input v = input(c.text);
        v.multiline = true;
        v.visual_lines = c.lines;
        v.focused = true;
        v.cursor_pos = 3;
        v.selection_anchor = 3;
        Decoded_Batch d = draw(v, {0, 0}, {100, 60});
        std::vector<Quad> caret = boxes_of(d, RED);
        ASSERT_EQ(caret.size(), 1u);
        expect_quad(caret[0], c.x, c.y, 1.5f, LINE, "caret");
    }
}

TEST_F(Controls, Multi_Line_Uses_Given_Line_Tops_And_Scroll) {
    const Visual_Line lines[] = {{0, 2, false}, {3, 5, false}};
    // One entry more than there are lines: the last is the bottom of the text, from which the
    // height of the last line is taken.
    const float tops[] = {0, 14, 30};
    const float ascents[] = {7, 9};
    View_Text_Input v = input("ab\ncd");
    v.multiline = true;
    v.visual_lines = lines;
    v.line_tops = tops;
    v.line_ascents = ascents;
    v.line_spacing = 2;
    v.scroll_y = 4;
    v.focused = true;
    v.cursor_pos = 5;
    v.selection_anchor = 5;
    // The baseline is the inner top 5, less the scroll 4, plus the line's top and its own ascent:
    // 8 for the first line and 24 for the second. The given ascents replace the font's 6.4.
    std::vector<Quad> want = glyphs("ab", {8, 5 - 4 + 7}, S, WHITE);
    std::vector<Quad> want2 = glyphs("cd", {8, 5 - 4 + 14 + 9}, S, WHITE);
    want.insert(want.end(), want2.begin(), want2.end());
    Decoded_Batch d = draw(v, {0, 0}, {100, 60});
    expect_glyphs(d.of_kind(KIND_GLYPH), want, "lines");
    std::vector<Quad> caret = boxes_of(d, RED);
    ASSERT_EQ(caret.size(), 1u);
    // The caret starts at the line's top, 5 - 4 + 14 = 15. Its height is the line's 16 pixels less
    // the spacing of 2, so it does not reach into the gap between lines.
    expect_quad(caret[0], 16, 15, 1.5f, 30 - 14 - 2, "caret over the given line height");
}

TEST_F(Controls, Multi_Line_Scrollbar_Thumb) {
    // Inner height 40: track 38; the thumb is max(16, 40 / 100 * 38) long.
    struct Case {
        float scroll;
        bool hover, drag;
        // The thumb can travel 38 - 16 = 22 pixels while the content scrolls 100 - 40 = 60, so a
        // scroll of 30 puts it 11 pixels down. Dragging takes precedence over hover for the tint.
        float top;
        Color c;
    } cases[] = {
        {0, false, false, 5 + 1, LIGHT},
        {30, true, false, 5 + 1 + 22 * 0.5f, color_tint(LIGHT, 0.12f)},
        {60, true, true, 5 + 1 + 22, color_tint(LIGHT, 0.25f)},
        {500, false, false, 5 + 1 + 22, LIGHT},  // cut to the scrollable span
        {-9, false, false, 5 + 1, LIGHT},
    };
    for (const Case& c : cases) {
        const Visual_Line lines[] = {{0, 1, false}};
        View_Text_Input v = input("a");
        v.multiline = true;
        v.visual_lines = lines;
        v.content_h = 100;
        v.scroll_y = c.scroll;
        v.sb_hover = c.hover;
        v.sb_dragging = c.drag;
        // Both flags are set on purpose, to show that a multi-line field draws no chevron even
        // when asked.
        v.show_clear = true;
        v.chevron = true;
        Decoded_Batch d = draw(v, {0, 0}, {100, 50});
        // The thumb is drawn after everything else, so it is the last quad.
        const Quad& thumb = d.quads.back();
        expect_quad(thumb, 100 - 7, c.top, 4, 16, "thumb at scroll " + std::to_string(c.scroll));
        EXPECT_FLOAT_EQ(thumb.radius, 2);
        expect_color(thumb.color, c.c, "thumb tint");
        EXPECT_TRUE(boxes_of(d, GREY).empty()) << "no chevron in a multi-line field";
    }
}

TEST_F(Controls, Empty_Multi_Line_Field_Shows_Placeholder_And_Caret_At_The_Origin) {
    View_Text_Input v = input("");
    v.multiline = true;
    // In an empty field, focus adds a caret without hiding the placeholder. No visual lines are
    // given, so the caret is placed at the inner corner (8, 5) without looking up a line.
    v.focused = true;
    std::vector<Quad> want = glyphs("type", {8, 5 + ASC}, S, GREY);
    Decoded_Batch d = draw(v, {0, 0}, {100, 60});
    expect_glyphs(d.of_kind(KIND_GLYPH), want, "placeholder");
    std::vector<Quad> caret = boxes_of(d, RED);
    ASSERT_EQ(caret.size(), 1u);
    expect_quad(caret[0], 8, 5, 1.5f, LINE, "caret");
}

// ---- rich text --------------------------------------------------------------

TEST_F(Controls, Rich_Text_Backgrounds_Selection_Decorations_And_Links) {
    Text_Span spans[2]{};
    spans[0].str = "hello ";
    spans[0].bg = GREEN;
    spans[0].underline = true;
    spans[1].str = "world";
    spans[1].color = RED;
    spans[1].strike = true;
    spans[1].link = "https://example.org/";
    // A segment names a span, the byte range in it, and its x and width on the line. "world"
    // starts at 24, after the six characters of "hello ".
    const Rich_Segment line0[] = {{0, 0, 6, 0, 24}, {1, 0, 5, 24, 20}};
    const Rich_Segment line1[] = {{1, 2, 5, 0, 12}, {9, 0, 1, 0, 4}};  // the second names no span
    const Rich_Line lines[] = {{line0, 44, ASC, LINE}, {line1, 12, ASC, LINE}};
    View_Rich_Text rt{};
    rt.spans = spans;
    rt.lines = lines;
    rt.base = WHITE;
    rt.size = S;
    rt.id = 29;
    rt.selectable = true;
    // The ends are given in reverse order and count bytes across both spans, where "world" starts
    // at 6. The selection 4 to 8 is split at the span border into "o " and "wo".
    rt.sel_start = 8;  // "wo" of "world"
    rt.sel_end = 4;    // "o " of "hello "
    rt.color_selection = BLUE;
    Decoded_Batch d = draw(rt, {10, 20}, {200, 40});

    std::vector<Quad> bg = boxes_of(d, GREEN);
    ASSERT_EQ(bg.size(), 1u);
    // The background reaches 3 pixels past the text on the left and right and 1 above and below: x
    // 10 - 3, width 24 + 6, height 10 + 2.
    expect_quad(bg[0], 7, 19, 30, 12, "background");
    EXPECT_FLOAT_EQ(bg[0].radius, 3);
    std::vector<Quad> sel = boxes_of(d, BLUE);
    // Two boxes and not three: the second line starts at byte 2 of "world", offset 8, where the
    // selection ends.
    ASSERT_EQ(sel.size(), 2u);
    expect_quad(sel[0], 10 + 16, 20, 8, LINE, "selection in the first span");
    expect_quad(sel[1], 34, 20, 8, LINE, "selection in the second span");
    std::vector<Quad> under = boxes_of(d, WHITE);
    ASSERT_EQ(under.size(), 1u);
    // The first span has no colour of its own, so its underline takes the base colour, two pixels
    // below the baseline.
    expect_quad(under[0], 10, 20 + ASC + 2, 24, 1, "underline");
    std::vector<Quad> strike = boxes_of(d, RED);
    ASSERT_EQ(strike.size(), 2u);
    expect_quad(strike[0], 34, 20 + ASC - 0.38f * ASC, 20, 1, "strike");
    expect_quad(strike[1], 10, 30 + ASC - 0.38f * ASC, 12, 1, "strike on the second line");

    const Widget_State* st = state(29);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->kind, Widget_Kind::Rich_Text);
    EXPECT_FLOAT_EQ(st->last_rect.w, 200);
    ASSERT_NE(st->link_rects, nullptr);
    // A link that spans two lines leaves one rectangle for each, both with the same target, so the
    // pointer can be matched on either line. The segment naming span 9 adds none.
    ASSERT_EQ(st->link_rects->size(), 2u);
    const Link_Rect& a = (*st->link_rects)[0];
    EXPECT_EQ(std::string(a.link), "https://example.org/");
    EXPECT_FLOAT_EQ(a.rect.x, 34);
    EXPECT_FLOAT_EQ(a.rect.y, 20);
    EXPECT_FLOAT_EQ(a.rect.w, 20);
    EXPECT_FLOAT_EQ(a.rect.h, LINE);
    EXPECT_FLOAT_EQ((*st->link_rects)[1].rect.y, 30);
}

TEST_F(Controls, Rich_Text_Without_A_Widget_Store_Records_No_Links) {
    Text_Span span{};
    span.str = "go";
    span.link = "x";
    const Rich_Segment seg[] = {{0, 0, 2, 0, 8}};
    const Rich_Line lines[] = {{seg, 8, ASC, LINE}};
    View_Rich_Text rt{};
    rt.spans = base::Span<const Text_Span>(&span, 1);
    rt.lines = lines;
    rt.base = WHITE;
    rt.id = 30;
    rt.selectable = true;
    // The store is taken away for this one drawing and then put back, because state() below
    // searches it and the fixture goes on using it.
    Widget_Store* ws = t.widgets;
    t.widgets = nullptr;
    Decoded_Batch d = draw(rt, {0, 0}, {50, 10});
    t.widgets = ws;
    EXPECT_FALSE(d.of_kind(KIND_GLYPH).empty()) << "drawn at the default size 14";
    EXPECT_EQ(state(30), nullptr);
}

// ---- every control is a pure function of its view ---------------------------

TEST_F(Controls, Degenerate_Fields_Draw_Without_Faults) {
    View views[] = {
        View_Button{}, View_Text_Input{}, View_Checkbox{}, View_Radio{}, View_Toggle{},
        View_Slider{}, View_Progress{}, View_Select{}, View_Link{}, View_Rich_Text{},
    };
    // Ranges that run backwards or leave the text of 3 bytes at both ends. The marks and styles
    // below do the same, and the style adds a negative size.
    const Visual_Line bad_lines[] = {{7, 2, false}, {-3, 99, false}};
    const Text_Mark bad_marks[] = {{9, -4, Mark_Style::Squiggle, RED}, {-9, 99, Mark_Style::Squiggle, RED}};
    const Text_Style bad_styles[] = {{-5, 99, RED, Text_Weight::Bold, true, 0, -3}};
    View_Text_Input ti = input("abc");
    ti.multiline = true;
    ti.visual_lines = bad_lines;
    ti.marks = bad_marks;
    ti.styles = bad_styles;
    ti.focused = true;
    ti.cursor_pos = 99;
    ti.selection_anchor = -99;
    // An endless content height and a scroll that is not a number go into the scrollbar's
    // division. The comparisons that cut values to a range have to hold up with them.
    ti.content_h = INFINITY;
    ti.scroll_y = NAN;
    // The squiggles make the batch more than quads: it is not decoded.
    for (const View& v : views) {
        frame();
        render_view(&r, v, {0, 0}, {-10, NAN});
        // Each clip pushed has to be popped, also when a control stops early for lack of room. One
        // left behind would clip whatever is drawn next.
        EXPECT_EQ(t.batch.clip_stack.len, 0u);
    }
    for (bool multi : {true, false}) {
        // The same broken input takes both paths: with its visual lines as a multi-line field,
        // then without them as a single line.
        ti.multiline = multi;
        frame();
        render_view(&r, ti, {0, 0}, {100, 40});
    }
    EXPECT_EQ(t.batch.clip_stack.len, 0u);
    EXPECT_FALSE(t.batch.failed);
}

}  // namespace
}  // namespace vitral
