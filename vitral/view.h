// The view model: what a host builds every frame for the toolkit to measure,
// lay out and draw.
//
// Contract: a view is plain data. Strings, child slices and child pointers
// borrow memory that lives at least as long as the frame (normally the
// scratch arena), so a copy of a view is a valid view of the same tree. The
// toolkit never writes a view; state that outlives a frame lives in the
// widget store under the view's Widget_ID. Tag and enumeration numbers are
// fixed (tests check them); new kinds go at the end.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/span.h"
#include "vitral/types.h"

namespace vitral {

struct Renderer;
struct View;

enum class Stack_Direction : uint8_t { Row = 0, Column = 1 };
enum class Main_Align : uint8_t { Start = 0, Center = 1, End = 2, Space_Between = 3, Space_Around = 4 };
enum class Cross_Align : uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3 };
enum class Text_Overflow : uint8_t { Visible = 0, Clip = 1, Ellipsis = 2 };
enum class Image_Fit : uint8_t { Fill = 0, Contain = 1, Cover = 2, None = 3 };
enum class Overlay_Placement : uint8_t { Below = 0, Above = 1 };
enum class Toast_Anchor : uint8_t {
    Top_Left = 0, Top_Center = 1, Top_Right = 2,
    Bottom_Left = 3, Bottom_Center = 4, Bottom_Right = 5,
};
enum class Mark_Style : uint8_t { Squiggle = 0, Underline = 1, Highlight = 2 };
enum class Text_Weight : uint8_t { Regular = 0, Bold = 1 };
enum class Cursor_Shape : uint8_t {
    Default = 0, Pointer = 1, Text = 2, Crosshair = 3, Move = 4,
    NS_Resize = 5, EW_Resize = 6, NWSE_Resize = 7, NESW_Resize = 8, Not_Allowed = 9,
};

// ---- small shared records ---------------------------------------------------

// A styled run of a text input.
struct Text_Style {
    int64_t start{}, end{};  // byte range [start, end)
    Color color{};
    Text_Weight weight{};
    bool italic{};
    Font font{};  // 0: chosen by weight and italic
    float size{};  // 0: the field's size
};

// A decoration of a text input.
struct Text_Mark {
    int64_t start{}, end{};  // byte range
    Mark_Style style{};
    Color color{};
};

// One run of rich text.
struct Text_Span {
    base::Str str{};
    Color color{};  // alpha 0: the view's base colour
    float size{};  // <= 0: the view's size
    Font font{};  // 0: chosen by weight and italic
    Text_Weight weight{};
    bool italic{};
    Color bg{};  // drawn behind the run when its alpha > 0
    bool underline{}, strike{};
    base::Str link{};  // non-empty: the run is a link
};

// A piece of one span placed on a rich-text line.
struct Rich_Segment {
    int64_t span_idx{};  // index into the view's spans
    int64_t byte_start{}, byte_end{};  // byte range inside that span's text
    float x_offset{};  // from the line start
    float width{};
};

struct Rich_Line {
    base::Span<const Rich_Segment> segments{};
    float width{}, ascent{}, height{};
};

// A soft-wrapped line of a text input.
struct Visual_Line {
    int64_t start{}, end{};  // byte range
    bool consume_space{};  // the break consumed one space
};

// What a canvas draws with: the renderer and its rectangle.
struct Canvas_Painter {
    Renderer* r{};
    Rect bounds{};  // logical pixels
};

// ---- the 30 view kinds ------------------------------------------------------

enum class View_Tag : uint64_t {
    None = 0,
    Rect = 1, Gradient_Rect = 2, Text = 3, Stack = 4, Wrap_Row = 5, Clip = 6,
    Spacer = 7, Flex = 8, Button = 9, Text_Input = 10, Checkbox = 11, Radio = 12,
    Toggle = 13, Slider = 14, Progress = 15, Scroll = 16, Overlay = 17, Select = 18,
    Tooltip = 19, Zone = 20, Dialog = 21, Image = 22, Split = 23, Link = 24,
    Toast = 25, Deferred = 26, Canvas = 27, Spinner = 28, Rich_Text = 29, Opacity = 30,
};
inline constexpr uint64_t VIEW_TAG_COUNT = 31;  // including None

struct View_Rect {
    Vec2 size{};  // a 0 component takes the offered size
    Color color{};
    float radius{};
};

struct View_Gradient_Rect {
    Vec2 size{};  // a 0 component takes the offered size
    Color c_tl{}, c_tr{}, c_br{}, c_bl{};  // corner colours
    float radius{};
};

struct View_Text {
    base::Str str{};
    Color color{};
    float size{};  // text size (ascender to descender)
    Font font{};
    float max_width{};  // > 0: wrap to this width
    Text_Overflow overflow{};
    Cross_Align align{};  // of a single line inside the offered width
    Widget_ID id{};
    bool selectable{};
    int64_t sel_start{}, sel_end{};  // selection bytes, either order
    bool focused{};
    Color color_selection{};
};

struct View_Stack {
    Stack_Direction direction{};
    float spacing{};  // gap between children
    float padding{};  // on all four sides
    float width{}, height{};  // > 0: fixed; else from the content
    Main_Align main_align{};
    Cross_Align cross_align{};
    Color bg{};  // drawn when its alpha > 0
    float radius{};
    float shadow{};  // blur of a drop shadow; > 0 draws it
    Color shadow_color{};  // alpha 0: black at alpha 0.28
    float shadow_y{};  // vertical shadow offset
    base::Span<const View> children{};
};

struct View_Wrap_Row {
    float spacing{};  // horizontal gap
    float line_spacing{};  // vertical gap between lines
    float padding{};
    float width{};  // > 0: wrap width; else one line
    Color bg{};
    float radius{};
    base::Span<const View> children{};
};

struct View_Clip {
    Vec2 size{};
    const View* child{};
};

struct View_Spacer {
    float size{};  // square; in a stack only the main axis counts
};

struct View_Flex {
    float weight{};  // share of the free main-axis space
    float min_main{};  // > 0: lower bound of the flexible size
    const View* child{};
};

struct View_Button {
    Widget_ID id{};
    base::Str label{};
    Color color{}, fg{}, color_focus{};  // fill, label, focus ring
    float radius{};
    Vec2 padding{};  // horizontal, vertical
    float font_size{};
    float width{};  // > 0: fixed width
    Cross_Align text_align{};
    Text_Overflow overflow{};
    bool hover{}, pressed{}, focused{};
};

struct View_Text_Input {
    Widget_ID id{};
    base::Str text{}, placeholder{};
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_border_idle{};
    Color color_caret{}, color_selection{}, color_track{}, color_thumb{};
    float radius{};
    Vec2 padding{};
    float font_size{};
    Font font{};
    float width{}, height{};
    bool focused{};
    int64_t cursor_pos{}, selection_anchor{};
    bool multiline{};
    float scroll_y{}, content_h{}, line_spacing{};
    base::Span<const Visual_Line> visual_lines{};
    base::Span<const Text_Mark> marks{};
    base::Span<const Text_Style> styles{};
    base::Span<const float> line_tops{};
    base::Span<const float> line_ascents{};
    bool invalid{};
    bool sb_hover{}, sb_dragging{};
    bool show_clear{}, clear_hovered{};
    bool chevron{};
};

struct View_Checkbox {
    Widget_ID id{};
    bool checked{};
    base::Str label{};
    Color color_box{}, color_fill{}, color_check{}, color_border{}, color_focus{}, color_fg{};
    float font_size{}, box_size{}, gap{};
    bool hover{}, pressed{}, focused{};
};

struct View_Radio {
    Widget_ID id{};
    bool selected{};
    base::Str label{};
    Color color_bg{}, color_dot{}, color_border{}, color_focus{}, color_fg{};
    float font_size{}, box_size{}, gap{};
    bool hover{}, pressed{}, focused{};
};

struct View_Toggle {
    Widget_ID id{};
    bool on{};
    base::Str label{};
    Color color_off{}, color_on{}, color_knob{}, color_focus{}, color_fg{};
    float font_size{}, track_w{}, track_h{}, knob_pad{}, gap{};
    bool hover{}, pressed{}, focused{};
};

struct View_Slider {
    Widget_ID id{};
    float value{}, min_value{}, max_value{};
    Color color_track{}, color_fill{}, color_thumb{}, color_focus{};
    float track_h{}, thumb_r{};
    float width{}, height{};  // natural size; drawing uses the offered size
    bool dragging{}, focused{};
};

struct View_Progress {
    float value{};  // 0..1
    Color color_bg{}, color_fill{};
    float radius{};
    float width{};  // 0: offered width
    float height{};
    float chip{};  // > 0: indeterminate, segment length fraction
    float chip_pos{};  // segment start fraction
};

struct View_Scroll {
    Widget_ID id{};
    Vec2 size{};  // a 0 component takes the offered size
    const View* content{};
    float offset_y{};  // requested scroll offset
    float wheel_step{};
    Color track_color{}, thumb_color{};
    bool hover_thumb{}, dragging{};
};

struct View_Overlay {
    vitral::Rect anchor{};
    Overlay_Placement placement{};
    Vec2 offset{};
    const View* child{};
    float opacity{};  // 0 means 1
    bool no_shadow{};
    bool pin{};  // exactly at anchor + offset, no flip or clamp
};

struct View_Select {
    Widget_ID id{};
    base::Str value{}, placeholder{};
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_focus{}, color_caret{};
    float radius{};
    Vec2 padding{};
    float font_size{};
    float width{};  // 0: 160
    bool open{}, hover{}, focused{};
};

struct View_Tooltip {
    Widget_ID id{};
    const View* child{};
    base::Str text{};  // lines separated by LF
    bool show{};
    Color color_bg{}, color_fg{};
    float radius{};
    Vec2 padding{};
    float font_size{};
    float shadow{};  // overlay shadow radius; negative: radius
};

struct View_Zone {
    Widget_ID id{};
    const View* child{};
};

struct View_Dialog {
    Widget_ID id{};
    bool open{};
    const View* child{};
    Color color_scrim{}, color_bg{}, color_border{};  // the border is not drawn
    float radius{}, padding{}, max_width{}, width{};
};

struct View_Image {
    base::Str path{};  // image file, also the image-cache key
    Vec2 size{};  // a 0 component takes the offered size
    Image_Fit fit{};
    Color tint{};  // multiplied into the image
    float radius{};
    float border{};
    Color border_color{};
};

struct View_Split {
    Widget_ID id{};
    Stack_Direction direction{};  // Row: side by side; Column: one above the other
    const View* first{};
    const View* second{};
    float first_size{};
    float divider_thickness{};
    Color color_divider{}, color_divider_hover{}, color_divider_pressed{};
    bool hover{}, pressed{};
};

struct View_Link {
    Widget_ID id{};
    base::Str label{};
    Color color{}, color_hover{}, color_focus{};
    float font_size{};
    bool underline{};
    bool hover{}, focused{};
};

struct View_Toast {
    bool visible{};
    const View* child{};
    Toast_Anchor anchor{};
    float margin{};
};

// Fills *out at drawing time from the host's builder and its data.
using Deferred_Fn = void (*)(View* out, void* ctx, void* data, void* build_raw, Vec2 size);

struct View_Deferred {
    void* ctx{};
    void* data{};
    void* build_raw{};  // the host's builder procedure
    Deferred_Fn trampoline{};
    Vec2 min{};  // natural size
};

using Canvas_Fn = void (*)(void* user, const Canvas_Painter& p);

struct View_Canvas {
    Widget_ID id{};
    void* user{};
    Canvas_Fn draw{};
    Vec2 size{};  // a 0 component takes the offered size
    Vec2 min{};  // natural size where size is 0
    Cursor_Shape cursor{};
};

struct View_Spinner {
    float size{};
    Color color{};
    float phase{};  // 0..1 turn
};

struct View_Rich_Text {
    base::Span<const Text_Span> spans{};
    base::Span<const Rich_Line> lines{};  // laid out by the builder
    Color base{};  // colour of spans without one
    float size{};  // default span size
    Font font{};
    float max_width{};
    Widget_ID id{};
    bool selectable{};
    int64_t sel_start{}, sel_end{};
    bool focused{};
    Color color_selection{};
};

struct View_Opacity {
    float factor{};  // clamped to 0..1
    const View* child{};
};

// The union. Constructing a View from a variant sets the tag, so builders
// write `View v = View_Text{...}`; a default View is tag None.
struct View {
    View_Tag tag;
    union {
        View_Rect rect;
        View_Gradient_Rect gradient_rect;
        View_Text text;
        View_Stack stack;
        View_Wrap_Row wrap_row;
        View_Clip clip;
        View_Spacer spacer;
        View_Flex flex;
        View_Button button;
        View_Text_Input text_input;
        View_Checkbox checkbox;
        View_Radio radio;
        View_Toggle toggle;
        View_Slider slider;
        View_Progress progress;
        View_Scroll scroll;
        View_Overlay overlay;
        View_Select select;
        View_Tooltip tooltip;
        View_Zone zone;
        View_Dialog dialog;
        View_Image image;
        View_Split split;
        View_Link link;
        View_Toast toast;
        View_Deferred deferred;
        View_Canvas canvas;
        View_Spinner spinner;
        View_Rich_Text rich_text;
        View_Opacity opacity;
    };

    View() : tag(View_Tag::None), rect() {}
    View(const View_Rect& v) : tag(View_Tag::Rect), rect(v) {}
    View(const View_Gradient_Rect& v) : tag(View_Tag::Gradient_Rect), gradient_rect(v) {}
    View(const View_Text& v) : tag(View_Tag::Text), text(v) {}
    View(const View_Stack& v) : tag(View_Tag::Stack), stack(v) {}
    View(const View_Wrap_Row& v) : tag(View_Tag::Wrap_Row), wrap_row(v) {}
    View(const View_Clip& v) : tag(View_Tag::Clip), clip(v) {}
    View(const View_Spacer& v) : tag(View_Tag::Spacer), spacer(v) {}
    View(const View_Flex& v) : tag(View_Tag::Flex), flex(v) {}
    View(const View_Button& v) : tag(View_Tag::Button), button(v) {}
    View(const View_Text_Input& v) : tag(View_Tag::Text_Input), text_input(v) {}
    View(const View_Checkbox& v) : tag(View_Tag::Checkbox), checkbox(v) {}
    View(const View_Radio& v) : tag(View_Tag::Radio), radio(v) {}
    View(const View_Toggle& v) : tag(View_Tag::Toggle), toggle(v) {}
    View(const View_Slider& v) : tag(View_Tag::Slider), slider(v) {}
    View(const View_Progress& v) : tag(View_Tag::Progress), progress(v) {}
    View(const View_Scroll& v) : tag(View_Tag::Scroll), scroll(v) {}
    View(const View_Overlay& v) : tag(View_Tag::Overlay), overlay(v) {}
    View(const View_Select& v) : tag(View_Tag::Select), select(v) {}
    View(const View_Tooltip& v) : tag(View_Tag::Tooltip), tooltip(v) {}
    View(const View_Zone& v) : tag(View_Tag::Zone), zone(v) {}
    View(const View_Dialog& v) : tag(View_Tag::Dialog), dialog(v) {}
    View(const View_Image& v) : tag(View_Tag::Image), image(v) {}
    View(const View_Split& v) : tag(View_Tag::Split), split(v) {}
    View(const View_Link& v) : tag(View_Tag::Link), link(v) {}
    View(const View_Toast& v) : tag(View_Tag::Toast), toast(v) {}
    View(const View_Deferred& v) : tag(View_Tag::Deferred), deferred(v) {}
    View(const View_Canvas& v) : tag(View_Tag::Canvas), canvas(v) {}
    View(const View_Spinner& v) : tag(View_Tag::Spinner), spinner(v) {}
    View(const View_Rich_Text& v) : tag(View_Tag::Rich_Text), rich_text(v) {}
    View(const View_Opacity& v) : tag(View_Tag::Opacity), opacity(v) {}
};

// One queued overlay, drawn after the root by the overlay pass.
struct Overlay_Entry {
    Vec2 origin;
    Vec2 size;
    View child;           // a copy of the view; its pointers still borrow the frame
    float shadow_radius;  // corner radius of the shadow under it; 0: none
    float opacity;
};

// ---- builders (results live in base::g_scratch) -----------------------------

// The stack s with direction Column (col) or Row (row) and children copied
// into a new scratch slice. Without scratch memory the stack has no children.
View_Stack col(View_Stack s, std::initializer_list<View> children);
View_Stack col(View_Stack s, base::Span<const View> children);
View_Stack row(View_Stack s, std::initializer_list<View> children);
View_Stack row(View_Stack s, base::Span<const View> children);
// The overlay o with its child pointing to a scratch copy of child.
View_Overlay overlay(View_Overlay o, const View& child);
// A scratch copy of one view (null without scratch memory) or of a slice.
const View* view_copy(const View& v);
base::Span<const View> view_slice(std::initializer_list<View> views);
base::Span<const View> view_slice(base::Span<const View> views);

}  // namespace vitral
