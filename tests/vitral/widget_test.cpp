// The widget store: frame counting, eviction, Tab traversal, focus release.
#include <gtest/gtest.h>

#include "vitral/renderer.h"
#include "vitral/widget.h"

namespace vitral {
namespace {

// Each test gets a store of its own, starting at frame 1, and drives it by hand. The input called
// none carries no events, so a frame begun with it only moves the counter and does the
// housekeeping.
struct VitralWidgetStore : ::testing::Test {
    // It starts as null because TearDown runs even when SetUp fails, and widget_store_destroy
    // accepts null.
    Widget_Store* s = nullptr;
    Input none;
    void SetUp() override {
        s = widget_store_init();
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { widget_store_destroy(s); }

    Input tab(bool shift) {
        Input in;
        in.keys_pressed.set(Key::Tab);
        if (shift) in.modifiers = Mod_Shift;
        return in;
    }
    Input left_press(float x, float y) {
        Input in;
        in.mouse_pos = {x, y};
        in.mouse_pressed[int(Mouse_Button::Left)] = true;
        return in;
    }
    // A widget its builder showed this frame at r.
    void show(Widget_ID id, Rect r, int64_t tab_index = 0) {
        // The three calls supply different things: touching sets the kind and the frame of last
        // use, recording sets the rectangle that presses and modal panels are tested against, and
        // registering enters the widget into the Tab list. Tests that leave one out do so on
        // purpose.
        widget_state_touch(s, id, Widget_Kind::Button);
        widget_record_rect(s, id, {r.x, r.y}, {r.w, r.h}, Rect{});
        widget_register_focusable(s, id, tab_index);
    }
};

TEST_F(VitralWidgetStore, frames_count_from_one) {
    // Starting at 1 leaves 0 free as the last_frame of a widget that was never touched.
    EXPECT_EQ(s->frame, 1u);
    EXPECT_EQ(s->focused_id, 0u);
    EXPECT_TRUE(s->states.empty());
    widget_store_begin_frame(s, none);
    EXPECT_EQ(s->frame, 2u);
}

TEST_F(VitralWidgetStore, rollover_resets_the_frame_fields_and_swaps_the_lists) {
    s->wants_text_input = true;
    s->wants_cursor = Cursor_Shape::Text;
    s->next_frame_deadline_ns = 5;
    s->auto_id = 9;
    s->auto_id_scope = 3;
    s->drag.active = true;
    s->drag.visual = View_Spacer{3};
    s->drag.visual_valid = true;
    s->overlay_rects.push_back(Rect{1, 2, 3, 4});
    s->scroll_rects.push_back(Scroll_Rect{7, Rect{5, 6, 7, 8}});
    s->modal_rect = Rect{10, 10, 50, 50};
    widget_register_focusable(s, 1, 0);
    // The rectangles gathered in this frame become the _prev lists, which the next frame's input
    // is tested against, while the current lists start empty. The Tab list has no previous copy
    // and is simply cleared.
    widget_store_rollover(s);
    EXPECT_FALSE(s->wants_text_input);
    EXPECT_EQ(s->wants_cursor, Cursor_Shape::Default);
    EXPECT_EQ(s->next_frame_deadline_ns, 0);
    EXPECT_EQ(s->auto_id, 0u);
    EXPECT_EQ(s->auto_id_scope, 0u);
    EXPECT_TRUE(s->focusables.empty());
    EXPECT_EQ(s->drag.visual.tag, View_Tag::None);
    EXPECT_FALSE(s->drag.visual_valid);
    EXPECT_TRUE(s->drag.active);  // the drag itself goes on
    EXPECT_TRUE(s->overlay_rects.empty());
    ASSERT_EQ(s->overlay_rects_prev.size(), 1u);
    EXPECT_EQ(s->overlay_rects_prev[0].w, 3);
    ASSERT_EQ(s->scroll_rects_prev.size(), 1u);
    EXPECT_EQ(s->scroll_rects_prev[0].id, 7u);
    EXPECT_EQ(s->modal_rect_prev.w, 50);
    EXPECT_EQ(s->modal_rect.w, 0);
    // Nothing was recorded since the first rollover, so the previous list must now be empty too: a
    // rectangle lasts for one frame. Swapping without clearing would bring the old one back.
    widget_store_rollover(s);
    EXPECT_TRUE(s->overlay_rects_prev.empty());
}

// A pass runs when the frame number is a multiple of 600 and drops a state if last_frame + 7200 is
// below that number, unless it has the focus. For widget 1 that means 7300 < 7800.
TEST_F(VitralWidgetStore, eviction_runs_every_600_frames_with_its_threshold) {
    // Refreshed in frame 100; the pass at 7200 keeps it (100 + 7200 is not
    // below 7200), the pass at 7800 evicts it. The focused one stays.
    while (s->frame < 100) widget_store_begin_frame(s, none);
    Widget_State* st = widget_state_touch(s, 1, Widget_Kind::Button);
    // The state holds these objects through raw pointers and the test never deletes them, so
    // evicting the state has to release them.
    st->undo = new Undo_Stack();
    st->undo->undo.push_back(Undo_Entry{"before", 1, 1});
    st->link_rects = new Link_Rect_List();
    st->virtual_heights = new std::vector<float>{1, 2};
    st->vline_cache = new Visual_Line_Cache();
    st->text_buffer = "owned";
    widget_state_touch(s, 2, Widget_Kind::Text_Input);
    s->focused_id = 2;
    // Recording creates a state but does not count as use, so this one is measured from frame 0.
    widget_record_rect(s, 3, {0, 0}, {1, 1}, Rect{});  // only recorded: last_frame 0

    struct Step {
        uint64_t frame;
        bool has1, has2, has3;
    };
    const Step steps[] = {
        {599, true, true, true},   // no pass yet
        {600, true, true, true},   // first pass: 0 + 7200 < 600 is false
        {7199, true, true, true},
        {7200, true, true, true},  // 100 + 7200 < 7200 is false; 0 + 7200 too
        {7799, true, true, true},
        {7800, false, true, false},
    };
    // The store only moves forward from one step to the next, so the frames in the table must
    // ascend.
    for (const Step& step : steps) {
        while (s->frame < step.frame) widget_store_begin_frame(s, none);
        ASSERT_EQ(s->frame, step.frame);
        EXPECT_EQ(widget_state_find(s, 1) != nullptr, step.has1) << step.frame;
        EXPECT_EQ(widget_state_find(s, 2) != nullptr, step.has2) << step.frame;
        EXPECT_EQ(widget_state_find(s, 3) != nullptr, step.has3) << step.frame;
    }
}

TEST_F(VitralWidgetStore, tab_order_puts_positive_indices_first) {
    struct Case {
        const char* what;
        bool shift;
        Widget_ID from;
        Widget_ID to;
    };
    // A (index 0), B (index 2), C (index 1): order C, B, A.
    const Case cases[] = {
        {"tab from none", false, 0, 'C'},
        {"shift+tab from none", true, 0, 'A'},
        {"tab from C", false, 'C', 'B'},
        {"tab from B", false, 'B', 'A'},
        {"tab wraps from the last", false, 'A', 'C'},
        {"shift+tab wraps from the first", true, 'C', 'A'},
        {"shift+tab from A", true, 'A', 'B'},
        {"an unknown focus counts as none", false, 'Z', 'C'},
    };
    for (const Case& c : cases) {
        // No frame begins between the cases, so registrations would otherwise pile up from one
        // case to the next.
        s->focusables.clear();
        widget_register_focusable(s, 'A', 0);
        widget_register_focusable(s, 'B', 2);
        widget_register_focusable(s, 'C', 1);
        s->focused_id = c.from;
        // Positive indices come first in ascending order, then the zeros. In C, B, A, Tab from B
        // at position 1 goes to A at 2, and one more wraps to C at 0. Shift walks the other way.
        widget_advance_focus(s, tab(c.shift));
        EXPECT_EQ(s->focused_id, c.to) << c.what;
    }
}

TEST_F(VitralWidgetStore, tab_order_is_stable_and_stops_at_negative_indices) {
    // 0-index entries keep registration order; a negative one never moves
    // and nothing passes it: [X(0), Y(3), N(-1), Z(1)] sorts to
    // [Y, X, N, Z].
    widget_register_focusable(s, 'X', 0);
    widget_register_focusable(s, 'Y', 3);
    widget_register_focusable(s, 'N', -1);
    widget_register_focusable(s, 'Z', 1);
    // The focus carries over from one round to the next, so the list is one continuous walk, and
    // its last entry checks the wrap. Z comes after X despite its positive index because it cannot
    // get past N.
    const Widget_ID order[] = {'Y', 'X', 'N', 'Z', 'Y'};
    s->focused_id = 0;
    for (Widget_ID want : order) {
        widget_advance_focus(s, tab(false));
        EXPECT_EQ(s->focused_id, want);
    }
}

TEST_F(VitralWidgetStore, tab_does_nothing_without_tab_or_focusables) {
    s->focused_id = 5;
    widget_advance_focus(s, tab(false));  // no focusables
    EXPECT_EQ(s->focused_id, 5u);
    // With a candidate registered, the missing Tab key is the only reason left for the focus to
    // stay.
    widget_register_focusable(s, 1, 0);
    widget_advance_focus(s, none);  // no Tab
    EXPECT_EQ(s->focused_id, 5u);
}

// With a modal panel open, a widget takes part in Tab only if it has a recorded rectangle with an
// area whose centre lies inside the panel. The right and bottom edges count as outside: the panel
// spans 90 to 150, so a centre at 150 fails.
TEST_F(VitralWidgetStore, a_modal_dialog_restricts_tab_to_its_panel) {
    show('O', Rect{0, 0, 10, 10});      // outside
    show('I', Rect{100, 100, 20, 20});  // centre (110, 110) inside
    // Its centre (100, 110) would be inside the panel, so only the zero width rules it out.
    show('J', Rect{100, 100, 0, 20});   // no area
    show('K', Rect{140, 140, 20, 20});  // centre (150, 150) on the right edge: outside
    widget_register_focusable(s, 'M', 0);  // no state at all
    // The current rectangle is set here, not the previous one, because Tab is handled without a
    // rollover in between.
    s->modal_rect = Rect{90, 90, 60, 60};
    s->focused_id = 0;
    widget_advance_focus(s, tab(false));
    EXPECT_EQ(s->focused_id, Widget_ID('I'));
    widget_advance_focus(s, tab(false));
    EXPECT_EQ(s->focused_id, Widget_ID('I'));  // the only candidate
}

// The rules run in order: a press in an overlay keeps the focus, then one outside a modal panel,
// then one on the focused widget if it was refreshed last frame. Any other left press releases it.
TEST_F(VitralWidgetStore, a_left_press_releases_focus_by_the_rules_in_order) {
    struct Case {
        const char* what;
        Vec2 press;
        bool overlay;       // last frame had an overlay at (200, 0, 50, 50)
        bool modal;         // last frame had a modal panel at (0, 0, 100, 100)
        bool refreshed;     // the focused widget was refreshed last frame
        bool keeps;
    };
    // Cases that an early rule decides have a stale widget, so no later rule could have kept the
    // focus. In the second, x = 250 is 200 + 50, just past the overlay, and the press falls
    // through to a release.
    const Case cases[] = {
        {"inside last frame's overlay", {210, 10}, true, false, false, true},
        {"overlay edge right is outside", {250, 10}, true, false, true, false},
        {"outside a modal panel", {150, 150}, false, true, false, true},
        {"on the focused widget", {15, 15}, false, false, true, true},
        {"on the focused widget inside the modal", {15, 15}, false, true, true, true},
        {"on the widget but not refreshed", {15, 15}, false, false, false, false},
        {"on empty space", {60, 60}, false, false, true, false},
        {"on empty space inside the modal", {60, 60}, false, true, true, false},
    };
    for (const Case& c : cases) {
        // A fresh store brings the frame back to 1 and drops the rectangles of the previous case.
        // TearDown destroys the last one.
        widget_store_destroy(s);
        s = widget_store_init();
        // The focused widget at (10, 10, 20, 20), shown in frame 1.
        show(1, Rect{10, 10, 20, 20});
        // The rectangle still lies under the press, but 0 is not the previous frame, 1, so the
        // widget counts as no longer shown.
        if (!c.refreshed) s->states[1].last_frame = 0;
        s->focused_id = 1;
        // Overlay and panel go into the current fields; beginning the next frame moves them to the
        // previous ones before the press is judged.
        if (c.overlay) s->overlay_rects.push_back(Rect{200, 0, 50, 50});
        if (c.modal) s->modal_rect = Rect{0, 0, 100, 100};
        widget_store_begin_frame(s, left_press(c.press.x, c.press.y));
        EXPECT_EQ(s->focused_id, c.keeps ? 1u : 0u) << c.what;
    }
}

TEST_F(VitralWidgetStore, no_press_no_release) {
    // No state exists for this id, and the focus still stays: without a press nothing is checked.
    s->focused_id = 4;
    widget_store_begin_frame(s, none);
    EXPECT_EQ(s->focused_id, 4u);
}

TEST_F(VitralWidgetStore, recording_keeps_kind_and_last_frame) {
    widget_state_touch(s, 9, Widget_Kind::Slider);
    // A depth above zero means that the recording happens inside an overlay, so last_overlay_frame
    // takes the current frame, 1.
    s->inside_overlay_depth = 1;
    widget_record_rect(s, 9, {1, 2}, {3, 4}, Rect{0, 0, 5, 5});
    const Widget_State* st = widget_state_find(s, 9);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->kind, Widget_Kind::Slider);
    EXPECT_EQ(st->last_frame, 1u);
    EXPECT_EQ(st->last_rect.x, 1);
    EXPECT_EQ(st->last_rect.h, 4);
    EXPECT_EQ(st->clip_rect.w, 5);
    EXPECT_EQ(st->last_overlay_frame, 1u);
}

TEST_F(VitralWidgetStore, link_rects_stamp_copies_and_replaces) {
    char link[] = "https://example.org/a";
    Link_Rect in[] = {{Rect{0, 0, 10, 5}, link}, {Rect{20, 0, 10, 5}, ""}};
    link_rects_stamp(s, 3, in);
    link[0] = 'X';  // the store owns a copy
    Widget_State* st = widget_state_find(s, 3);
    ASSERT_NE(st, nullptr);
    ASSERT_NE(st->link_rects, nullptr);
    ASSERT_EQ(st->link_rects->size(), 2u);
    EXPECT_EQ((*st->link_rects)[0].link, "https://example.org/a");
    EXPECT_EQ((*st->link_rects)[1].link, "");
    EXPECT_EQ(st->kind, Widget_Kind::Rich_Text);
    EXPECT_EQ(st->last_frame, s->frame);
    Link_Rect one[] = {{Rect{1, 1, 1, 1}, "b"}};
    // Stamping again swaps the whole list, so the count goes from 2 to 1. The state stays where it
    // was, which lets the earlier pointer be used again.
    link_rects_stamp(s, 3, one);
    ASSERT_EQ(st->link_rects->size(), 1u);
    EXPECT_EQ((*st->link_rects)[0].link, "b");
    // Both release functions accept null, so a state without these lists needs no check first.
    link_rects_free(nullptr);
    undo_free(nullptr);
}

TEST(VitralWidgetStoreBare, recording_without_a_store_does_nothing) {
    // A store that belongs to no target: none of the calls below may reach it.
    Widget_Store* other = widget_store_init();
    ASSERT_NE(other, nullptr);
    // The cast picks the overload: a bare null pointer would fit both the store and the renderer
    // version.
    widget_record_rect(static_cast<Widget_Store*>(nullptr), 1, {0, 0}, {1, 1}, Rect{});
    Renderer r;  // no target
    widget_record_rect(&r, 1, {0, 0}, {1, 1});
    Window_Target t;  // a target without a store
    r.cur = &t;
    widget_record_rect(&r, 1, {0, 0}, {1, 1});
    widget_store_begin_frame(nullptr, Input{});
    widget_store_destroy(nullptr);
    link_rects_stamp(nullptr, 1, {});
    EXPECT_EQ(t.widgets, nullptr);  // recording made no store for the target
    EXPECT_TRUE(other->states.empty());
    EXPECT_EQ(widget_state_find(other, 1), nullptr);
    // Beginning a frame on a null store must not advance another store's counter either.
    EXPECT_EQ(other->frame, 1u);
    widget_store_destroy(other);
}

TEST(VitralWidgetStoreBare, recording_on_a_target_uses_its_clip) {
    Renderer r;
    Window_Target t;
    t.widgets = widget_store_init();
    r.cur = &t;
    widget_record_rect(&r, 5, {1, 1}, {2, 2});
    // With an empty clip stack the recorded clip is an empty rectangle, with width 0.
    EXPECT_EQ(t.widgets->states[5].clip_rect.w, 0);
    ASSERT_TRUE(list_push(t.batch.clip_stack, Rect{0, 0, 30, 40}));
    ASSERT_TRUE(list_push(t.batch.clip_stack, Rect{5, 5, 10, 10}));
    // The clip pushed last is the one recorded, giving x 5 and width 10 instead of 0 and 30.
    // Recording again also overwrites the empty clip from before.
    widget_record_rect(&r, 5, {1, 1}, {2, 2});
    EXPECT_EQ(t.widgets->states[5].clip_rect.x, 5);
    EXPECT_EQ(t.widgets->states[5].clip_rect.w, 10);
    // The target is a bare local whose store was made by hand, so the test releases the clip list
    // and the store itself.
    list_free(t.batch.clip_stack);
    widget_store_destroy(t.widgets);
}

}  // namespace
}  // namespace vitral
