// Measuring and layout over the generated monospace font at size 8: every
// character is 4 px wide and a line is 10 px high.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vitral/ui_support.h"
#include "vitral/layout.h"

namespace vitral {
namespace {

using VitralLayout = test::Mono_Text;

// Feeds hand-built views to the measuring and placing functions and compares the results with
// sizes worked out by hand, mostly from tables whose rows carry a name for the failure message.
// The tests measure with the fixture's env. The stack tests pass their results through place and
// expect_places, which turn the layout's spans into plain numbers and compare them child by child.
// The expected numbers hold only for this text size, so a change to S means working them out
// again.
constexpr float S = 8;  // text size: 4 px per character, 10 px per line

// A max_width of 0 leaves the text unwrapped: "abc def" then stays on one line, whatever width is
// offered later.
View text(base::Str s, float max_width = 0) {
    View_Text t{};
    t.str = s;
    t.size = S;
    t.max_width = max_width;
    return t;
}
View rect(float w, float h) { return View_Rect{{w, h}, {}, 0}; }
View spacer(float s) { return View_Spacer{s}; }

// Most sums in the table are left written out, so that each term can be traced to a label, a gap,
// a padding or a child.
TEST_F(VitralLayout, view_size_of_every_kind) {
    // The views refer to their children through pointers and spans, so the children must outlive
    // every view in the table.
    static const View child = rect(11, 13);
    static const Rich_Line lines[] = {{{}, 10, 4, 5}, {{}, 30, 5, 6}};
    static const View two[] = {rect(10, 20), rect(30, 5)};
    static const View row_kids[] = {rect(10, 20), spacer(7)};
    struct Case {
        const char* what;
        View v;
        Vec2 want;
    };
    // "ok" is 8 px wide and 10 high; the padding counts on both sides, so 8 + 2 * 3 = 14 by 10 + 2
    // * 2 = 14.
    View_Button button{};
    button.label = "ok";
    button.font_size = S;
    button.padding = {3, 2};
    View_Button fixed_button = button;
    // A width of its own replaces label and horizontal padding together: 50, not 56. The height
    // still comes from the label.
    fixed_button.width = 50;
    // The box is higher than the label's line, so the height is 12, the larger of 12 and 10.
    View_Checkbox check{};
    check.label = "ab";
    check.font_size = S;
    check.box_size = 12;
    check.gap = 3;
    View_Checkbox bare_check = check;
    // Without a label the gap goes too: the width is 12, not 12 + 3.
    bare_check.label = {};
    // The reverse of the checkbox: the box of 8 is lower than the text line, so the label gives
    // the height, 10.
    View_Radio radio{};
    radio.label = "abc";
    radio.font_size = S;
    radio.box_size = 8;
    radio.gap = 2;
    View_Toggle toggle{};
    toggle.label = "ab";
    toggle.font_size = S;
    toggle.track_w = 20;
    toggle.track_h = 8;
    toggle.gap = 2;
    // With the label gone, the height drops from the text's 10 to the track's 8.
    View_Toggle bare_toggle = toggle;
    bare_toggle.label = {};
    // Width 0 stands for the default of 160. The height is the font size plus the padding, 8 + 2 *
    // 3 = 14, and not the line height of 10 plus the padding.
    View_Select select{};
    select.padding = {4, 3};
    select.font_size = 8;
    View_Select wide_select = select;
    wide_select.width = 90;
    View_Link link{};
    link.label = "abc";
    link.font_size = S;
    View_Text_Input input{};
    input.width = 120;
    input.height = 24;
    View_Slider slider{};
    slider.width = 80;
    slider.height = 16;
    View_Progress progress{};
    // A width of 0 is reported as 0, as for the rect with an offered component: measuring does not
    // make up a size for it.
    progress.width = 0;
    progress.height = 6;
    View_Canvas canvas{};
    // The minimum steps in only for a component that is 0. x becomes 7, while y stays 5 although
    // the minimum there is 9.
    canvas.size = {0, 5};
    canvas.min = {7, 9};
    View_Rich_Text rich{};
    rich.lines = lines;
    View_Rich_Text rich_wide = rich;
    // max_width acts as a lower bound here: the widest line is 30, and the result is raised to 50
    // with the height unchanged.
    rich_wide.max_width = 50;
    View_Stack fixed{};
    fixed.width = 40;
    fixed.height = 30;
    fixed.children = two;  // not measured
    // The fixed width of 100 already includes the padding. The height is left open and adds up to
    // 30 + 10 + 50 + 2 * 5 = 100.
    View_Stack col_stack{};
    col_stack.direction = Stack_Direction::Column;
    col_stack.width = 100;
    col_stack.spacing = 10;
    col_stack.padding = 5;
    static const View col_kids[] = {rect(10, 30), rect(20, 50)};
    col_stack.children = col_kids;
    // No direction is set, and the expected size shows the default to be a row: widths add up, and
    // the tallest child gives the height.
    View_Stack row_stack{};
    row_stack.spacing = 2;
    row_stack.padding = 1;
    row_stack.children = row_kids;
    View_Wrap_Row one_line{};
    one_line.spacing = 5;
    one_line.padding = 2;
    one_line.children = two;
    View_Wrap_Row wrapped = one_line;
    // On one line the children would need 10 + 5 + 30 = 45. Broken in two, the height is 20 + 5 +
    // 2 * 2 = 29, where the 5 is the second child's height: spacing applies only between children
    // of the same line.
    wrapped.width = 44;  // inner 40: the second child goes to a line of its own

    // A tab measures as four characters, so "a\tb" is 6 * 4 = 24 wide. "\r\n" is one line break
    // and adds no width, so the widest line is "cde" at 12. Text wrapped at 14 reports 14, though
    // its longest word takes only 12. Overlay, dialog, split and toast report 0 x 0 even with a
    // child.
    const Case cases[] = {
        {"none", View(), {0, 0}},
        {"rect", rect(3, 4), {3, 4}},
        {"rect with an offered component", rect(0, 4), {0, 4}},
        {"gradient rect", View_Gradient_Rect{{5, 6}, {}, {}, {}, {}, 0}, {5, 6}},
        {"text", text("abc"), {12, 10}},
        {"text with a tab", text("a\tb"), {24, 10}},
        {"text with lines", text("ab\ncde\r\nf"), {12, 30}},
        {"wrapped text is max_width wide", text("abc def", 14), {14, 20}},
        {"stack of fixed size", fixed, {40, 30}},
        {"column with a fixed width", col_stack, {100, 100}},
        {"row with a spacer", row_stack, {10 + 2 + 7 + 2, 20 + 2}},
        {"wrap row on one line", one_line, {10 + 5 + 30 + 4, 20 + 4}},
        {"wrap row with a width", wrapped, {44, 20 + 5 + 4}},
        {"clip", View_Clip{{5, 6}, &child}, {5, 6}},
        {"spacer", spacer(7), {7, 7}},
        {"flex", View_Flex{1, 0, &child}, {11, 13}},
        {"flex without a child", View_Flex{1, 0, nullptr}, {0, 0}},
        {"zone", View_Zone{1, &child}, {11, 13}},
        {"opacity", View_Opacity{0.5f, &child}, {11, 13}},
        {"tooltip", View_Tooltip{.id = 1, .child = &child}, {11, 13}},
        {"button", button, {8 + 6, 10 + 4}},
        {"button with a width", fixed_button, {50, 14}},
        {"text input", input, {120, 24}},
        {"checkbox", check, {12 + 3 + 8, 12}},
        {"checkbox without label", bare_check, {12, 12}},
        {"radio", radio, {8 + 2 + 12, 10}},
        {"toggle", toggle, {20 + 2 + 8, 10}},
        {"toggle without label", bare_toggle, {20, 8}},
        {"slider", slider, {80, 16}},
        {"progress", progress, {0, 6}},
        {"scroll", View_Scroll{.id = 1, .size = {50, 60}}, {50, 60}},
        {"overlay", View_Overlay{.child = &child}, {0, 0}},
        {"select of width 0", select, {160, 6 + 8}},
        {"select", wide_select, {90, 14}},
        {"dialog", View_Dialog{.id = 1, .open = true, .child = &child}, {0, 0}},
        {"image", View_Image{.path = "x.png", .size = {32, 24}}, {32, 24}},
        {"split", View_Split{.id = 1, .first = &child, .second = &child}, {0, 0}},
        {"link", link, {12, 10}},
        {"toast", View_Toast{true, &child, Toast_Anchor::Top_Left, 4}, {0, 0}},
        {"deferred", View_Deferred{.min = {9, 8}}, {9, 8}},
        {"canvas", canvas, {7, 5}},
        {"spinner", View_Spinner{16, {}, 0}, {16, 16}},
        {"rich text", rich, {30, 11}},
        {"rich text raised to max_width", rich_wide, {50, 11}},
    };
    for (const Case& c : cases) {
        Vec2 got = view_size(env, c.v);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.what;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.what;
    }
}

TEST_F(VitralLayout, height_for_width) {
    // In 100 px two of these fit with the spacing of 10 (40 + 10 + 40 = 90); the third would reach
    // 140 and starts a second line.
    static const View row_of_three[] = {rect(40, 10), rect(40, 10), rect(40, 10)};
    View_Wrap_Row wr{};
    wr.spacing = 10;
    wr.children = row_of_three;
    // The padding comes off the width before the children are asked: 110 - 2 * 5 = 100, at which
    // the wrap row needs two lines.
    View_Stack stretch{};
    stretch.direction = Stack_Direction::Column;
    stretch.cross_align = Cross_Align::Stretch;
    stretch.padding = 5;
    stretch.spacing = 2;
    static View kids[2];
    kids[0] = wr;
    kids[1] = text("abc");
    stretch.children = kids;
    // Without stretch the wrap row is not narrowed to the inner width. It keeps its single line of
    // 140, so its height is 10 instead of 20.
    View_Stack start = stretch;
    start.cross_align = Cross_Align::Start;
    View_Stack tall = stretch;
    tall.height = 77;
    View_Stack row{};
    row.children = row_of_three;
    // With no children only the padding is left, 3 + 3, and no spacing is added.
    View_Stack empty_col{};
    empty_col.direction = Stack_Direction::Column;
    empty_col.padding = 3;
    // 200 has room for all three in one line, so the offered 100 must not be used.
    View_Wrap_Row own = wr;
    own.width = 200;
    static const View clip_child = rect(1, 1);
    struct Case {
        const char* what;
        View v;
        float width;
        float want;
    };
    const Case cases[] = {
        {"text ignores the width", text("abc def"), 4, 10},
        {"wrap row in 100", wr, 100, 10 + 10},       // two lines, no line spacing
        {"wrap row uses its own width", own, 100, 10},
        {"stretched column: children at the inner width", stretch, 110, 5 + 20 + 2 + 10 + 5},
        {"start column: children at their natural width", start, 110, 5 + 10 + 2 + 10 + 5},
        {"fixed height", tall, 110, 77},
        {"row: natural height", row, 10, 10},
        {"empty column", empty_col, 50, 6},
        {"clip", View_Clip{{5, 6}, &clip_child}, 100, 6},
        {"flex passes the width on", View_Flex{1, 0, &kids[0]}, 100, 20},
        {"zone", View_Zone{1, &kids[0]}, 100, 20},
        {"rect", rect(3, 4), 100, 4},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(view_height_for_width(env, c.v, c.width), c.want) << c.what;
}

// Runs the measured height and the placed positions over the same rows, since the two have to
// break lines at the same children.
TEST_F(VitralLayout, wrap_row_lines) {
    struct Case {
        const char* what;
        std::vector<Vec2> kids;
        float width, spacing, line_spacing, padding;
        float want_h;
        std::vector<Vec2> want_pos;  // relative to the row
    };
    // A line is as high as its tallest child, so in the first row the second line starts at 12 + 3
    // = 15. With padding 5 a width of 90 leaves 80, too little for 40 + 10 + 40. A sum equal to
    // the width still fits: 45 + 10 + 45 = 100.
    const Case cases[] = {
        {"two on the first line, one on the second", {{40, 10}, {40, 12}, {40, 8}}, 100, 10, 3, 0,
         12 + 3 + 8, {{0, 0}, {50, 0}, {0, 15}}},
        {"padding shrinks the inner width", {{40, 10}, {40, 10}}, 90, 10, 0, 5, 10 + 10 + 10,
         {{5, 5}, {5, 15}}},
        {"a child wider than the row sits alone", {{150, 10}, {10, 10}}, 100, 10, 0, 0, 20,
         {{0, 0}, {0, 10}}},
        {"the first child never moves down", {{150, 10}}, 100, 10, 0, 0, 10, {{0, 0}}},
        {"exactly full fits", {{45, 5}, {45, 5}}, 100, 10, 0, 0, 5, {{0, 0}, {55, 0}}},
        {"no children", {}, 100, 10, 0, 4, 8, {}},
        {"negative heights count as 0", {{10, -5}}, 100, 0, 0, 0, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        // The span taken below points into this vector, so it must be filled first and stay
        // untouched while wr is in use: a push_back could move the elements.
        std::vector<View> kids;
        for (Vec2 k : c.kids) kids.push_back(rect(k.x, k.y));
        View_Wrap_Row wr{};
        wr.spacing = c.spacing;
        wr.line_spacing = c.line_spacing;
        wr.padding = c.padding;
        wr.children = base::Span<const View>(kids.data(), kids.size());
        EXPECT_FLOAT_EQ(wrap_row_measure_height(env, wr, c.width), c.want_h) << c.what;
        // The origin (100, 200) shows that positions are offset by where the row is placed. The
        // height passed is 0, and the lines still get their full positions.
        base::Span<const Child_Place> p = wrap_row_layout(env, wr, {100, 200}, {c.width, 0});
        // Fatal, because the loop below indexes want_pos and kids by the number of places
        // returned.
        ASSERT_EQ(p.size(), c.want_pos.size()) << c.what;
        for (size_t i = 0; i < p.size(); i++) {
            EXPECT_FLOAT_EQ(p[i].pos.x, 100 + c.want_pos[i].x) << c.what << i;
            EXPECT_FLOAT_EQ(p[i].pos.y, 200 + c.want_pos[i].y) << c.what << i;
            EXPECT_FLOAT_EQ(p[i].size.x, c.kids[i].x) << c.what << i;
        }
    }
}

// Position and size flattened into four numbers, so that the tables can list a child as {x, y, w,
// h}.
struct Placed {
    float x, y, w, h;
};

// Copies the places into a vector of its own, so the result does not depend on the span that
// stack_layout returns.
std::vector<Placed> place(const Text_Env& env, const View_Stack& s, Vec2 pos, Vec2 size) {
    std::vector<Placed> out;
    for (const Child_Place& p : stack_layout(env, s, pos, size))
        out.push_back({p.pos.x, p.pos.y, p.size.x, p.size.y});
    return out;
}

// A failed ASSERT returns from this helper only; the calling test goes on with its next case.
void expect_places(const std::vector<Placed>& got, const std::vector<Placed>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " child " << i << " x";
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " child " << i << " y";
        EXPECT_FLOAT_EQ(got[i].w, want[i].w) << what << " child " << i << " w";
        EXPECT_FLOAT_EQ(got[i].h, want[i].h) << what << " child " << i << " h";
    }
}

// Space_Between puts all 80 px between the two, so the second starts at 10 + 80 = 90. Space_Around
// gives each child 40, half on either side: the first starts at 20, the second at 20 + 10 + 40 =
// 70. A lone child starts at (100 - 10) / 2 = 45 in both modes.
TEST_F(VitralLayout, stack_main_alignment) {
    static const View two[] = {rect(10, 4), rect(10, 6)};
    static const View one[] = {rect(10, 4)};
    struct Case {
        Main_Align align;
        base::Span<const View> kids;
        std::vector<Placed> want;
    };
    // A row 100 wide at (0, 0), no padding or spacing: 80 px remain for two.
    const Case cases[] = {
        {Main_Align::Start, two, {{0, 0, 10, 4}, {10, 0, 10, 6}}},
        {Main_Align::Center, two, {{40, 0, 10, 4}, {50, 0, 10, 6}}},
        {Main_Align::End, two, {{80, 0, 10, 4}, {90, 0, 10, 6}}},
        {Main_Align::Space_Between, two, {{0, 0, 10, 4}, {90, 0, 10, 6}}},
        {Main_Align::Space_Around, two, {{20, 0, 10, 4}, {70, 0, 10, 6}}},
        {Main_Align::Space_Between, one, {{45, 0, 10, 4}}},  // one child is centred
        {Main_Align::Space_Around, one, {{45, 0, 10, 4}}},
    };
    for (const Case& c : cases) {
        View_Stack s{};
        s.main_align = c.align;
        s.children = c.kids;
        expect_places(place(env, s, {0, 0}, {100, 20}), c.want, "main alignment");
    }
}

// Center puts the first child at 15 + (40 - 10) / 2 = 30, End at 55 - 10 = 45. The second child's
// y is 25 + 4 + 3 = 32 in each case, since cross alignment leaves the main axis alone.
TEST_F(VitralLayout, stack_cross_alignment_padding_and_spacing) {
    static const View two[] = {rect(10, 4), rect(20, 6)};
    struct Case {
        Cross_Align align;
        std::vector<Placed> want;
    };
    // A column at (10, 20) sized 50 x 100 with padding 5 and spacing 3: the
    // inner box is 40 x 90 from (15, 25).
    const Case cases[] = {
        {Cross_Align::Start, {{15, 25, 10, 4}, {15, 32, 20, 6}}},
        {Cross_Align::Center, {{30, 25, 10, 4}, {25, 32, 20, 6}}},
        {Cross_Align::End, {{45, 25, 10, 4}, {35, 32, 20, 6}}},
        {Cross_Align::Stretch, {{15, 25, 40, 4}, {15, 32, 40, 6}}},
    };
    for (const Case& c : cases) {
        View_Stack s{};
        s.direction = Stack_Direction::Column;
        s.cross_align = c.align;
        s.padding = 5;
        s.spacing = 3;
        s.children = two;
        expect_places(place(env, s, {10, 20}, {50, 100}), c.want, "cross alignment");
    }
    // Stretch sets the cross extent whatever its sign.
    View_Stack s{};
    // The inner height is 8 - 2 * 10 = -12, and the children receive it as it is, not clamped to
    // 0.
    s.cross_align = Cross_Align::Stretch;
    s.padding = 10;
    s.children = two;
    expect_places(place(env, s, {0, 0}, {100, 8}), {{10, 10, 10, -12}, {20, 10, 20, -12}}, "negative");
}

// Space is shared by weight, but a child whose share falls below its minimum is fixed at that
// minimum and the rest is shared again. With weights 1 and 3 the first share is 50; a minimum of
// 80 fixes it there and leaves 120 for the other. Three equal weights get 66.7 each, so both
// minimums of 90 are fixed and the last child gets 20. The zero weight's 5 px are not taken off:
// the other child still gets 200, and the row ends at 205.
TEST_F(VitralLayout, stack_flexible_children) {
    static const View kid = rect(5, 5);
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> flex;  // weight, min_main; weight < 0: a fixed 20 px rect
        std::vector<float> want_w;
    };
    // A row 200 wide, no padding or spacing.
    const Case cases[] = {
        {"weights 1 and 3", {{1, 0}, {3, 0}}, {50, 150}},
        {"a minimum freezes the first", {{1, 80}, {3, 0}}, {80, 120}},
        {"two frozen in one pass, the rest next", {{1, 90}, {1, 90}, {1, 0}}, {90, 90, 20}},
        {"a fixed child takes its share first", {{-1, 0}, {1, 0}}, {20, 180}},
        {"minimums larger than the row overflow", {{1, 150}, {1, 150}}, {150, 150}},
        {"a zero weight keeps its natural size, outside the sum", {{0, 0}, {1, 0}}, {5, 200}},
    };
    for (const Case& c : cases) {
        std::vector<View> kids;
        for (auto [w, m] : c.flex) {
            if (w < 0) kids.push_back(rect(20, 5));
            else kids.push_back(View_Flex{w, m, &kid});
        }
        View_Stack s{};
        s.children = base::Span<const View>(kids.data(), kids.size());
        std::vector<Placed> got = place(env, s, {0, 0}, {200, 10});
        ASSERT_EQ(got.size(), c.want_w.size()) << c.what;
        // With no spacing, each child must start where the one before ended, even past the row's
        // end: the two minimums of 150 reach 300 in a row of 200.
        float x = 0;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_FLOAT_EQ(got[i].w, c.want_w[i]) << c.what << i;
            EXPECT_FLOAT_EQ(got[i].x, x) << c.what << i;
            x += got[i].w;
        }
    }
}

// The inner width is 190; taking off the fixed 20 and one spacing of 10 leaves 160 for the flex,
// which starts at 5 + 20 + 10 = 35.
TEST_F(VitralLayout, flex_ignores_main_alignment_and_spacing_counts) {
    static const View kid = rect(5, 5);
    View kids[] = {rect(20, 5), View_Flex{1, 0, &kid}};
    View_Stack s{};
    s.main_align = Main_Align::End;  // ignored: the flex takes the rest
    s.spacing = 10;
    s.padding = 5;
    s.children = kids;
    expect_places(place(env, s, {0, 0}, {200, 20}), {{5, 5, 20, 5}, {35, 5, 160, 5}}, "flex row");
}

// The column has to measure its child again at the stretched width. With the natural height of 10,
// the wrap row's second line would stick out of its place.
TEST_F(VitralLayout, column_stretch_raises_heights_for_the_width) {
    static const View row_of_three[] = {rect(40, 10), rect(40, 10), rect(40, 10)};
    View_Wrap_Row wr{};
    wr.spacing = 10;
    wr.children = row_of_three;  // natural: one line 140 wide, 10 high
    View kids[] = {wr};
    View_Stack s{};
    s.direction = Stack_Direction::Column;
    s.cross_align = Cross_Align::Stretch;
    s.children = kids;
    expect_places(place(env, s, {0, 0}, {100, 300}), {{0, 0, 100, 20}}, "stretched wrap row");
    // Only the alignment changes: the child goes back to its natural 140 x 10 and may overflow the
    // column's 100.
    s.cross_align = Cross_Align::Start;
    expect_places(place(env, s, {0, 0}, {100, 300}), {{0, 0, 140, 10}}, "unstretched");
}

TEST_F(VitralLayout, a_stack_without_children_places_nothing) {
    View_Stack s{};
    EXPECT_TRUE(stack_layout(env, s, {0, 0}, {10, 10}).empty());
    View_Wrap_Row wr{};
    EXPECT_TRUE(wrap_row_layout(env, wr, {0, 0}, {10, 10}).empty());
}

// The ellipsis takes 4 px of the width first: at 12, 8 are left for "ab". An accent or half a flag
// measures 4 px like any character, so at 16 the 12 left would end between "e" and its accent, and
// the cut moves back to "ab". In "a\tbc" at 27, "a" and the tab take 20 of the 23 left. Literals
// are split before "cd" because c and d are hex digits and would be read as part of the \x escape.
TEST_F(VitralLayout, elide_to_width) {
    struct Case {
        const char* what;
        const char* text;
        float max_w;
        std::string want;
    };
    // Size 8: 4 px per character; "…" is one character.
    const Case cases[] = {
        {"no width: unchanged", "abcdef", 0, "abcdef"},
        {"empty: unchanged", "", 10, ""},
        {"fits exactly: unchanged", "abc", 12, "abc"},
        {"narrower than the ellipsis", "abc", 3, "\xE2\x80\xA6"},
        {"as wide as the ellipsis", "abc", 4, "\xE2\x80\xA6"},
        {"cut after two", "abcdef", 12, "ab\xE2\x80\xA6"},
        {"cut between", "abcdef", 13.5f, "ab\xE2\x80\xA6"},
        {"never inside a character", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 12, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
        // Nor inside a grapheme cluster: the cut moves back to its start.
        {"not between a letter and its accent", "abe\xCC\x81" "cd", 16, "ab\xE2\x80\xA6"},
        {"after the accent", "abe\xCC\x81" "cd", 20, "abe\xCC\x81\xE2\x80\xA6"},
        {"not inside a flag", "ab\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "cd", 16, "ab\xE2\x80\xA6"},
        {"tabs count as four spaces", "\tabc", 12, "\xE2\x80\xA6"},
        {"tabs count as four spaces, wider", "a\tbc", 27, "a\t\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(elide_to_width(env, c.text, c.max_w, S, 0)), c.want) << c.what;
    base::Str fits = "abc";
    // Compares addresses, not characters: text that fits comes back as the same memory, so the
    // result lives no longer than the text passed in.
    EXPECT_EQ(elide_to_width(env, fits, 100, S, 0).data(), fits.data()) << "the text itself";
}

TEST_F(VitralLayout, measuring_through_the_wrap_memo) {
    // Measuring a wrapped text twice in a frame wraps once.
    View t = text("abc def ghi", 20);
    // Any two of the words need 28 px and the limit is 20, so each gets its own line: 3 * 10 = 30.
    Vec2 a = view_size(env, t);
    ASSERT_NE(cache, nullptr);
    Vec2 b = view_size(env, t);
    // Compared exactly, without a float tolerance, as the second measurement has to repeat the
    // first one's answer.
    EXPECT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(a.y, 30);
}

}  // namespace
}  // namespace vitral
