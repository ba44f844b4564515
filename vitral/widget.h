// The widget store: what interactive views must remember from one frame to
// the next, looked up by Widget_ID, plus keyboard focus and the per-frame
// rectangle lists the next frame routes pointer presses with. One store per
// window target, on the general heap.
//
// Frame order: widget_store_begin_frame (Tab focus, rollover, eviction every
// EVICT_EVERY frames, focus release by a left press) runs before anything is
// drawn; recordings happen while views are drawn; the _prev lists and
// modal_rect_prev always describe the frame before the one being built.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/span.h"
#include "vitral/input.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace vitral {

struct Renderer;

inline constexpr uint64_t WIDGET_EVICT_EVERY = 600;  // frames between eviction passes
inline constexpr uint64_t WIDGET_STALE_AFTER = 7200; // frames a state lives unrefreshed

enum class Widget_Kind : uint8_t {
    None = 0, Button = 1, Text_Input = 2, Checkbox = 3, Radio = 4, Toggle = 5,
    Slider = 6, Scroll = 7, Select = 8, Tooltip = 9, Click_Zone = 10, Dialog = 11,
    Split = 12, Link = 13, Toast = 14, Number_Input = 15, Date_Picker = 16,
    Time_Picker = 17, Menu_Bar = 18, Tree = 19, Color_Picker = 20, Emoji_Picker = 21,
    Combobox = 22, Canvas = 23, Command_Palette = 24, Rich_Text = 25, Text = 26,
};

enum class Edit_Kind : uint8_t { None = 0, Type = 1, Back = 2, Del = 3, Other = 4 };

struct Undo_Entry {
    std::string text;        // the text before the edit
    int64_t cursor, anchor;  // its caret and selection anchor
};

struct Undo_Stack {
    std::vector<Undo_Entry> undo, redo;
    Edit_Kind last_kind = Edit_Kind::None;  // merges runs of the same edit
};

// A link's rectangle in a rich text. In a store the link bytes are a heap
// copy owned by the list (link_rects_free releases them); as an argument of
// link_rects_stamp they are borrowed.
struct Link_Rect {
    Rect rect;
    base::Str link;
};

using Link_Rect_List = std::vector<Link_Rect>;

struct Visual_Line_Cache {
    std::vector<Visual_Line> lines;
    uint64_t hash = 0;      // of the text the lines were made for
    int64_t text_len = 0;
    float inner_w = 0, fs = 0;
    Font font = 0;
    bool wrap = false;
};

// Per-button sets of Mouse_Button.
using Button_Set = uint8_t;

struct Widget_State {
    Widget_Kind kind = Widget_Kind::None;
    Rect last_rect;             // where the widget was last drawn
    Rect clip_rect;             // the clip in force then
    uint64_t last_frame = 0;    // store frame of the builder's last refresh
    bool pressed = false;
    int64_t cursor_pos = 0, selection_anchor = 0;
    bool mouse_selecting = false;
    float scroll_y = 0, content_h = 0, drag_anchor = 0;
    int64_t drag_donor = 0;
    uint8_t marquee_mods = 0;   // Modifier bits
    bool marquee_armed = false;
    int64_t marquee_row = 0, reveal_marker = 0;
    Widget_ID reveal_focus_id = 0;
    bool open = false;
    Vec2 anchor_pos;
    float anim_t = 0;
    int64_t anim_prev_ns = 0;
    bool was_focused = false;
    int64_t hover_start_ns = 0, visible_start_ns = 0;
    Undo_Stack* undo = nullptr;                   // owned, may be absent
    std::vector<float>* virtual_heights = nullptr; // owned, may be absent
    std::string text_buffer;                      // owned
    int64_t nav_year = 0, nav_month = 0;
    Link_Rect_List* link_rects = nullptr;         // owned, may be absent
    Vec2 press_pos;
    int64_t press_link_idx = 0;
    int64_t link_fire_at_ns = 0;
    Button_Set click_held = 0, click_fired = 0;
    uint8_t click_count[MOUSE_BUTTON_COUNT] = {};
    Visual_Line_Cache* vline_cache = nullptr;     // owned, may be absent
    base::Str tg_text;
    float tg_fs = 0;
    Font tg_font = 0;
    Vec2 tg_pad;
    float tg_line_h = 0, tg_stride = 0;
    bool tg_multiline = false;
    uint64_t last_overlay_frame = 0;  // store frame of the last recording inside an overlay
};

struct Active_Drag {
    bool active = false;
    Widget_ID source_id = 0;
    std::string payload_kind;   // owned
    uint64_t payload_id = 0;
    Vec2 start_pos, grab_offset;
    View visual;                // what follows the pointer; rebuilt every frame
    bool visual_valid = false;
    base::Str export_mime;
    base::Bytes export_data;
    bool promoted = false, need_icon = false;
    base::Bytes icon_px;
    int64_t icon_w = 0, icon_h = 0;
};

struct Focusable_Entry {
    Widget_ID id;
    int64_t tab_index;  // > 0 first in ascending order, 0 in registration order
};

struct Scroll_Rect {
    Widget_ID id;
    Rect rect;
};

struct Widget_Store {
    std::unordered_map<Widget_ID, Widget_State> states;
    Widget_ID auto_id = 0;           // counter for generated identities
    uint64_t auto_id_scope = 0;
    Widget_ID focused_id = 0;        // keyboard focus, 0 for none
    Widget_ID focus_return_id = 0;   // refocused when a temporary owner closes
    bool wants_text_input = false;
    Cursor_Shape wants_cursor = Cursor_Shape::Default;
    Widget_ID pointer_capture_id = 0;
    uint64_t pointer_capture_frame = 0;
    Active_Drag drag;
    bool wants_dragout = false;
    uint64_t frame = 1;              // 1 after creation, +1 at every frame start
    std::vector<Focusable_Entry> focusables;  // this frame's, in registration order
    Rect modal_rect, modal_rect_prev;         // dialog panel; zero size: none
    std::vector<Rect> overlay_rects, overlay_rects_prev;
    int64_t inside_overlay_depth = 0;         // > 0 while an overlay's child draws
    std::vector<Scroll_Rect> scroll_rects, scroll_rects_prev;
    int64_t next_frame_deadline_ns = 0;       // earliest wanted frame, 0 none
    bool inspector_open = false;
    Vec2 inspector_pos;
    bool inspector_dragging = false;
    Vec2 inspector_drag_offset;
    bool inspector_pinned = false;
    Widget_ID inspector_pinned_id = 0;
    Widget_Kind inspector_pinned_kind = Widget_Kind::None;
    Rect inspector_pinned_rect;
};

// A new, empty store (frame 1); null only when memory is exhausted.
Widget_Store* widget_store_init();
// Releases every state's owned objects, the drag payload and the store;
// accepts null.
void widget_store_destroy(Widget_Store* s);

// The frame-start upkeep, in order: widget_advance_focus, rollover,
// widget_store_evict_stale when frame is a multiple of WIDGET_EVICT_EVERY,
// widget_focus_release. Accepts null.
void widget_store_begin_frame(Widget_Store* s, const Input& in);
// The steps, for tests and hosts that need them apart.
void widget_advance_focus(Widget_Store* s, const Input& in);
void widget_store_rollover(Widget_Store* s);
void widget_store_evict_stale(Widget_Store* s);
void widget_focus_release(Widget_Store* s, const Input& in);

// The state of id, or null.
Widget_State* widget_state_find(Widget_Store* s, Widget_ID id);
// The state of id, created when missing; kind and last_frame are refreshed
// (this is what a builder calls for a widget it shows this frame).
Widget_State* widget_state_touch(Widget_Store* s, Widget_ID id, Widget_Kind kind);
// Registers id as focusable for this frame.
void widget_register_focusable(Widget_Store* s, Widget_ID id, int64_t tab_index);

// Records where a view was drawn and the clip then in force (a zero rect
// for none). Without a store nothing happens. kind and last_frame stay.
void widget_record_rect(Widget_Store* s, Widget_ID id, Vec2 pos, Vec2 size, Rect clip);
// The same on the renderer's current target (its store and clip stack).
void widget_record_rect(Renderer* r, Widget_ID id, Vec2 pos, Vec2 size);
// Replaces the link rectangles of a rich-text widget with copies of links.
void link_rects_stamp(Widget_Store* s, Widget_ID id, base::Span<const Link_Rect> links);
// Release procedures of owned sub-records; both accept null.
void link_rects_free(Link_Rect_List* list);
void undo_free(Undo_Stack* stack);

}  // namespace vitral
