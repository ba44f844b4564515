/*
 * Keeps widget state between frames in a store keyed by id, together with lists filled while a
 * frame is built. widget_store_begin_frame opens a frame: it moves focus by the focusables of the
 * frame before, turns the lists over, at intervals evicts old states, and may drop focus on a left
 * press. States are then touched, and focusables and rects recorded, for the next frame to read. A
 * null store is accepted throughout.
 */
#include "vitral/widget.h"

#include <algorithm>
#include <new>

#include "vitral/renderer.h"

namespace vitral {

namespace {

// The right and bottom edges are outside: with x 10 and w 5, 10 is inside and 15 is not, so rects
// that merely touch share no point.
bool rect_contains(const Rect& r, Vec2 p) {
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

bool rect_has_area(const Rect& r) { return r.w > 0 && r.h > 0; }

// Releases exactly what a state owns.
void state_release(Widget_State& st) {
    undo_free(st.undo);
    st.undo = nullptr;
    delete st.virtual_heights;
    st.virtual_heights = nullptr;
    std::string().swap(st.text_buffer);
    link_rects_free(st.link_rects);
    st.link_rects = nullptr;
    delete st.vline_cache;
    st.vline_cache = nullptr;
}

// Tab order: an entry moves before its predecessor when the predecessor has
// index 0 and it a positive one, or both are positive and its own is
// smaller; a negative index never moves and nothing moves past it.
bool moves_before(const Focusable_Entry& e, const Focusable_Entry& pred) {
    if (e.tab_index <= 0) return false;
    return pred.tab_index == 0 || (pred.tab_index > 0 && e.tab_index < pred.tab_index);
}

}  // namespace

Widget_Store* widget_store_init() { return new (std::nothrow) Widget_Store(); }

void widget_store_destroy(Widget_Store* s) {
    if (!s) return;
    for (auto& [id, st] : s->states) state_release(st);
    delete s;  // the map, the lists and the drag payload go with it
}

void widget_advance_focus(Widget_Store* s, const Input& in) {
    if (!s || !in.keys_pressed.has(Key::Tab) || s->focusables.empty()) return;
    std::vector<Focusable_Entry> cand;
    cand.reserve(s->focusables.size());
    bool modal = rect_has_area(s->modal_rect);
    for (const Focusable_Entry& e : s->focusables) {
        // Under a modal, a widget counts when the centre of its last rect is inside; one without a
        // recorded area is skipped.
        if (modal) {
            const Widget_State* st = widget_state_find(s, e.id);
            if (!st || !rect_has_area(st->last_rect)) continue;
            Vec2 c{st->last_rect.x + st->last_rect.w / 2, st->last_rect.y + st->last_rect.h / 2};
            if (!rect_contains(s->modal_rect, c)) continue;
        }
        cand.push_back(e);
    }
    // Insertion sort by moves_before, with ties left in registration order: indices 0, 2, 0, 1
    // become 1, 2, 0, 0. std::sort would not do, because negative entries keep this from being a
    // consistent ordering.
    for (size_t i = 1; i < cand.size(); i++)
        for (size_t j = i; j > 0 && moves_before(cand[j], cand[j - 1]); j--)
            std::swap(cand[j], cand[j - 1]);
    size_t n = cand.size();
    if (n == 0) return;
    bool back = (in.modifiers & Mod_Shift) != 0;
    size_t pos = n;
    for (size_t i = 0; i < n; i++)
        if (s->focused_id != 0 && cand[i].id == s->focused_id) { pos = i; break; }
    size_t next;
    // pos == n means the focused widget is not a candidate, so Tab starts at an end. Adding n - 1
    // instead of subtracting 1 keeps size_t from wrapping: pos 0 of 3 goes back to 2.
    if (pos == n) next = back ? n - 1 : 0;
    else next = back ? (pos + n - 1) % n : (pos + 1) % n;
    s->focused_id = cand[next].id;
}

void widget_store_rollover(Widget_Store* s) {
    if (!s) return;
    s->wants_text_input = false;
    s->wants_cursor = Cursor_Shape::Default;
    s->next_frame_deadline_ns = 0;
    s->auto_id = 0;
    s->auto_id_scope = 0;
    s->frame += 1;
    s->focusables.clear();
    s->drag.visual = View();
    s->drag.visual_valid = false;
    // Swap, then clear: the finished frame's rects become the _prev ones, and the older list is
    // emptied for the new frame.
    s->overlay_rects.swap(s->overlay_rects_prev);
    s->overlay_rects.clear();
    s->scroll_rects.swap(s->scroll_rects_prev);
    s->scroll_rects.clear();
    s->modal_rect_prev = s->modal_rect;
    s->modal_rect = Rect{};
}

void widget_store_evict_stale(Widget_Store* s) {
    if (!s) return;
    std::vector<Widget_ID> stale;
    // Collects first and erases afterwards, since erasing inside the range loop would invalidate
    // its iterator. The focused widget is kept however old it is.
    for (const auto& [id, st] : s->states)
        if (st.last_frame + WIDGET_STALE_AFTER < s->frame && id != s->focused_id) stale.push_back(id);
    for (Widget_ID id : stale) {
        auto it = s->states.find(id);
        state_release(it->second);
        s->states.erase(it);
    }
}

void widget_focus_release(Widget_Store* s, const Input& in) {
    if (!s || s->focused_id == 0 || !in.mouse_pressed[int(Mouse_Button::Left)]) return;
    Vec2 p = in.mouse_pos;
    for (const Rect& r : s->overlay_rects_prev)
        if (rect_contains(r, p)) return;
    if (rect_has_area(s->modal_rect_prev) && !rect_contains(s->modal_rect_prev, p)) return;
    const Widget_State* st = widget_state_find(s, s->focused_id);
    // The rollover has already advanced the counter, so at frame 8 a last_frame of 7 passes and 6
    // does not. The rect of a widget that was not touched in the last frame no longer holds the
    // focus.
    if (st && st->last_frame + 1 >= s->frame && rect_contains(st->last_rect, p)) return;
    s->focused_id = 0;
}

// Focus must move before the rollover, which clears the focusables and modal rect it reads; the
// release must come after, since it reads the _prev rects.
void widget_store_begin_frame(Widget_Store* s, const Input& in) {
    if (!s) return;
    widget_advance_focus(s, in);
    widget_store_rollover(s);
    if (s->frame % WIDGET_EVICT_EVERY == 0) widget_store_evict_stale(s);
    widget_focus_release(s, in);
}

Widget_State* widget_state_find(Widget_Store* s, Widget_ID id) {
    if (!s) return nullptr;
    auto it = s->states.find(id);
    return it == s->states.end() ? nullptr : &it->second;
}

Widget_State* widget_state_touch(Widget_Store* s, Widget_ID id, Widget_Kind kind) {
    if (!s) return nullptr;
    Widget_State& st = s->states[id];
    st.kind = kind;
    st.last_frame = s->frame;
    return &st;
}

void widget_register_focusable(Widget_Store* s, Widget_ID id, int64_t tab_index) {
    if (!s) return;
    s->focusables.push_back(Focusable_Entry{id, tab_index});
}

// Leaves last_frame alone, so recording a rect does not by itself save a state from eviction.
void widget_record_rect(Widget_Store* s, Widget_ID id, Vec2 pos, Vec2 size, Rect clip) {
    if (!s) return;
    Widget_State& st = s->states[id];  // a zero state when there was none
    st.last_rect = Rect{pos.x, pos.y, size.x, size.y};
    st.clip_rect = clip;
    if (s->inside_overlay_depth > 0) st.last_overlay_frame = s->frame;
}

void widget_record_rect(Renderer* r, Widget_ID id, Vec2 pos, Vec2 size) {
    if (!r || !r->cur || !r->cur->widgets) return;
    const List<Rect>& clips = r->cur->batch.clip_stack;
    Rect clip = clips.empty() ? Rect{} : clips[clips.len - 1];
    widget_record_rect(r->cur->widgets, id, pos, size, clip);
}

// Copies the link text, so the caller's may go away afterwards. `links` must not point at text
// this state already holds, because the old copies are freed before the new ones are made.
void link_rects_stamp(Widget_Store* s, Widget_ID id, base::Span<const Link_Rect> links) {
    if (!s) return;
    Widget_State& st = s->states[id];
    if (st.link_rects) {
        for (Link_Rect& l : *st.link_rects)
            if (l.link.size()) delete[] l.link.data();
        st.link_rects->clear();
    } else {
        st.link_rects = new Link_Rect_List();
    }
    for (const Link_Rect& l : links) {
        base::Str copy;
        // An empty link allocates nothing, which the size checks before each delete[] match.
        if (l.link.size()) {
            char* bytes = new char[l.link.size()];
            std::copy(l.link.begin(), l.link.end(), bytes);
            copy = base::Str(bytes, l.link.size());
        }
        st.link_rects->push_back(Link_Rect{l.rect, copy});
    }
    st.kind = Widget_Kind::Rich_Text;
    st.last_frame = s->frame;
}

// The list does not free the link bytes itself, so they go first.
void link_rects_free(Link_Rect_List* list) {
    if (!list) return;
    for (Link_Rect& l : *list)
        if (l.link.size()) delete[] l.link.data();
    delete list;
}

void undo_free(Undo_Stack* stack) { delete stack; }

}  // namespace vitral
