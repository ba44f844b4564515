// Drawing view trees.
//
// Section index
//   [state]       depth guard
//   [helpers]     offered sizes, window size, recording
//   [primitives]  rect, gradient, image, text, spinner
//   [containers]  stack, wrap row, clip, zone, opacity, split, scroll,
//                 deferred, canvas
//   [overlays]    overlay, tooltip, dialog, toast
//   [dispatch]    render_view
#include "vitral/render_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/arena.h"
#include "base/diag.h"
#include "vitral/clip.h"
#include "vitral/controls.h"
#include "vitral/draw.h"
#include "vitral/image.h"
#include "vitral/layout.h"
#include "vitral/overlay.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/widget.h"

namespace vitral {

// ---- [state] ----------------------------------------------------------------

static uint32_t g_depth = 0;               // render_view calls now open
// All ones means no line has been logged yet, so an overflow in frame 0 is still reported.
static uint64_t g_depth_warned_frame = ~0ull;  // target frame of the last depth line

// ---- [helpers] --------------------------------------------------------------

namespace {

constexpr float OVERLAY_SHADOW_RADIUS = 8;  // of overlay, dialog panel and toast entries
constexpr float TOOLTIP_GAP = 4;            // between a tooltip and its child
constexpr float DIALOG_MARGIN = 16;         // window minus panel, both axes together
constexpr float SCROLLBAR_ROOM = 10;        // content width given up to the scrollbar
constexpr float SCROLLBAR_W = 8, SCROLLBAR_W_HOT = 12;
constexpr float SCROLLBAR_INSET = 2;
constexpr float SCROLL_THUMB_MIN = 16;
// The grip is the short line in a split's gap. From a cross size of 24 it is inset 8 at each end;
// below that render_split shrinks the inset.
constexpr float GRIP_THICKNESS = 2, GRIP_INSET = 8, GRIP_FULL_INSET_FROM = 24;
constexpr Color DEFAULT_SHADOW{0, 0, 0, 0.28f};

// Resolves each axis separately, zero meaning unset: a field of {0, 20} with {100, 50} offered
// gives {100, 20}.
Vec2 offered(Vec2 field, Vec2 size) {
    return {field.x != 0 ? field.x : size.x, field.y != 0 ? field.y : size.y};
}

Vec2 window_size(Renderer* r) {
    return {(float)r->cur->fb_size[0], (float)r->cur->fb_size[1]};
}

// Id 0 marks a view without identity, and a target may have no widget store; both are skipped, so
// callers need no check of their own.
void record(Renderer* r, Widget_ID id, Vec2 pos, Vec2 size) {
    if (id != 0 && r->cur->widgets) widget_record_rect(r, id, pos, size);
}

float clamp01(float f) { return std::fmin(std::fmax(f, 0.0f), 1.0f); }  // NaN gives 0

}  // namespace

// The ring is a full box with a second box painted over its middle, leaving a 2 pixel edge. The
// fill should be opaque, or the ring colour shows through, and content must be drawn afterwards.
// The inner radius shrinks by the same 2, so a radius of 6 becomes 4 and the edge keeps its width
// at the corners.
void draw_focus_ring(Renderer* r, Vec2 pos, Vec2 size, float radius, Color ring, Color fill) {
    draw_rect(r, pos, size, ring, radius);
    draw_rect(r, {pos.x + 2, pos.y + 2}, {size.x - 4, size.y - 4}, fill, std::fmax(0.0f, radius - 2));
}

// ---- [primitives] -----------------------------------------------------------

static void render_gradient(Renderer* r, const View_Gradient_Rect& g, Vec2 pos, Vec2 size) {
    Vec2 s = offered(g.size, size);
    Vec2 half{s.x / 2, s.y / 2};
    Vec2 center{pos.x + half.x, pos.y + half.y};
    // A corner cannot exceed half the shorter side: a 40 by 20 box with radius 50 is drawn with
    // 10.
    float radius = std::fmin(std::fmin(g.radius, half.x), half.y);
    float am = r->cur->alpha_multiplier;
    // Colours and positions are paired by index, clockwise from the top left, so the two arrays
    // must keep the same order.
    const Color corner[4] = {g.c_tl, g.c_tr, g.c_br, g.c_bl};
    const Vec2 at[4] = {pos, {pos.x + s.x, pos.y}, {pos.x + s.x, pos.y + s.y}, {pos.x, pos.y + s.y}};
    Vertex v[4];
    for (int i = 0; i < 4; i++) {
        Color c = corner[i];
        // These vertices go straight to the batch, which expects alpha already multiplied, so the
        // enclosing opacity is applied here.
        c.a *= am;
        v[i] = Vertex{at[i], c, center, half, radius, KIND_BOX, {0, 0}};
    }
    batch_push_quad(r, v);
}

// Returns the quad and texture range for an image of iw by ih in the box bp, bs. The starting
// value stretches the whole image over the box; it serves Fill and is also the answer for an empty
// or NaN size, which keeps the divisions below away from zero.
Image_Placement image_place(Image_Fit fit, float iw, float ih, Vec2 bp, Vec2 bs) {
    Image_Placement p{bp, bs, {0, 0}, {1, 1}};
    if (!(iw > 0) || !(ih > 0) || !(bs.x > 0) || !(bs.y > 0)) return p;
    switch (fit) {
    case Image_Fit::Fill: break;
    case Image_Fit::Contain: {
        // The smaller ratio makes both axes fit. A 200 by 100 image in a 100 by 100 box gets
        // min(0.5, 1) = 0.5, so it is 100 by 50 and sits 25 down.
        float s = std::fmin(bs.x / iw, bs.y / ih);
        p.size = {iw * s, ih * s};
        p.pos = {bp.x + (bs.x - p.size.x) / 2, bp.y + (bs.y - p.size.y) / 2};
        break;
    }
    case Image_Fit::Cover: {
        // Cover keeps the quad at the box size and trims the texture instead. For the same image
        // and box, ia is 2 and ba is 1, so u = (1 - 0.5) / 2 = 0.25 and the middle half, 0.25 to
        // 0.75, is shown.
        float ia = iw / ih, ba = bs.x / bs.y;
        if (ia > ba) {
            float u = (1 - ba / ia) / 2;
            p.uv0.x = u;
            p.uv1.x = 1 - u;
        } else {
            float t = (1 - ia / ba) / 2;
            p.uv0.y = t;
            p.uv1.y = 1 - t;
        }
        break;
    }
    case Image_Fit::None:
        // Unscaled and centred, so a larger image starts outside the box: 200 wide in 100 begins
        // at -50. The clip in render_image cuts the excess.
        p.size = {iw, ih};
        p.pos = {bp.x + (bs.x - iw) / 2, bp.y + (bs.y - ih) / 2};
        break;
    }
    return p;
}

static void render_image(Renderer* r, const View_Image& im, Vec2 pos, Vec2 size) {
    Vec2 s = offered(im.size, size);
    Image_Entry* e = image_cache_get(r, im.path);
    // An image the cache cannot supply is shown as a plain box of the same size, without border or
    // tint.
    if (!e) {
        draw_rect(r, pos, s, IMAGE_FAILURE_COLOR, im.radius);
        return;
    }
    Vec2 bp = pos, bs = s;
    float radius = im.radius;
    // The border is a filled box beneath the image, so its colour also shows in the bands Contain
    // leaves and through transparent pixels. The image box loses the border on both sides, 100
    // with a border of 4 leaving 92, and stops at zero when the border is too thick.
    if (im.border > 0 && im.border_color.a > 0) {
        draw_rect(r, pos, s, im.border_color, im.radius);
        bp = {pos.x + im.border, pos.y + im.border};
        bs = {std::fmax(0.0f, s.x - 2 * im.border), std::fmax(0.0f, s.y - 2 * im.border)};
        radius = std::fmax(0.0f, im.radius - im.border);
    }
    Image_Placement p = image_place(im.fit, (float)e->width, (float)e->height, bp, bs);
    push_clip(r, bp, bs);
    batch_push_image(r, e->dset, p.pos, p.size, p.uv0, p.uv1, im.tint, radius);
    pop_clip(r);
}

namespace {

// One line of a text view: a slice of the view's own bytes gets the
// selection highlight behind it.
struct Text_Line_Ctx {
    const View_Text* t;
    Text_Env env;
    int64_t sel_lo, sel_hi;  // clamped to the text; empty: no highlight
    float line_h;
};

// Offsets in the selection count bytes of the view's whole string, so a line's place is found from
// its address within that string. Lines that were rebuilt elsewhere, for instance by tab expansion
// or eliding, are not slices and get no highlight. The highlight is drawn first so that the text
// stays on top.
void draw_text_line(Renderer* r, const Text_Line_Ctx& c, base::Str line, float x, float top,
                    float ascent) {
    const View_Text& t = *c.t;
    if (c.sel_lo < c.sel_hi) {
        // Addresses are compared as integers because ordering pointers into unrelated strings is
        // not defined.
        uintptr_t b = (uintptr_t)t.str.data(), lb = (uintptr_t)line.data();
        bool slice = !line.empty() && lb >= b && lb + line.size() <= b + t.str.size();
        if (slice) {
            int64_t s = (int64_t)(lb - b), n = (int64_t)line.size();
            // Half-open ranges overlap, then are cut to the line. In "hello world" wrapped into
            // two words, a selection of 3 to 8 covers bytes 3 to 5 of the first line; the second
            // starts at 6, so it gets max(3 - 6, 0) = 0 to 2.
            if (c.sel_lo < s + n && c.sel_hi > s) {
                int64_t from = std::max<int64_t>(c.sel_lo - s, 0);
                int64_t to = std::min<int64_t>(c.sel_hi - s, n);
                float x0 = from > 0 ? measure_text(c.env, line.substr(0, (size_t)from), t.size, t.font).x : 0;
                float x1 = measure_text(c.env, line.substr(0, (size_t)to), t.size, t.font).x;
                draw_rect(r, {x + x0, top}, {x1 - x0, c.line_h}, t.color_selection, 0);
            }
        }
    }
    draw_text(r, line, {x, top + ascent}, t.size, t.color, t.font);
}

}  // namespace

static void render_text(Renderer* r, const View_Text& t, Vec2 pos, Vec2 size) {
    Text_Line_Ctx c{&t, Text_Env(r), 0, 0, 0};
    float a = text_ascent(c.env, t.font, t.size);
    if (t.selectable) record(r, t.id, pos, size);
    if (t.selectable && t.sel_start != t.sel_end) {
        // The offsets come from the host's editing state: outside the text
        // they would reach the bounds checks, so they are cut to it.
        int64_t len = (int64_t)t.str.size();
        // Taking min and max accepts a selection dragged backwards: start 8 and end 3 give 3 to 8.
        c.sel_lo = std::clamp<int64_t>(std::min(t.sel_start, t.sel_end), 0, len);
        c.sel_hi = std::clamp<int64_t>(std::max(t.sel_start, t.sel_end), 0, len);
    }
    // An empty string is measured for the height of one line, which also spaces the lines below.
    c.line_h = measure_text(c.env, base::Str(), t.size, t.font).y;

    // Wrapped or multi-line text takes this path, which starts each line at pos.x and does not
    // apply align or overflow.
    if (t.max_width > 0 || t.str.find_first_of("\r\n") != base::Str::npos) {
        bool wrap = t.max_width > 0;
        base::Span<const base::Str> lines =
            wrap ? wrap_text(c.env, t.str, t.max_width, t.size, t.font) : split_lines(t.str);
        for (size_t i = 0; i < lines.size(); i++) {
            base::Str line = wrap ? lines[i] : expand_tabs(lines[i]);
            draw_text_line(r, c, line, pos.x, pos.y + (float)i * c.line_h, a);
        }
        return;
    }

    base::Str line = expand_tabs(t.str);
    if (t.overflow == Text_Overflow::Ellipsis && size.x > 0)
        line = elide_to_width(c.env, line, size.x, t.size, t.font);
    float x = pos.x;
    // Eliding comes before this, so alignment uses the width really drawn. With 100 offered and a
    // 60 wide line, End shifts by 40 and Center by 20; a line too wide stays at the left.
    if (t.align != Cross_Align::Start && t.align != Cross_Align::Stretch && size.x > 0) {
        float lw = measure_text(c.env, line, t.size, t.font).x;
        if (lw < size.x) x += t.align == Cross_Align::End ? size.x - lw : (size.x - lw) / 2;
    }
    bool clip = t.overflow == Text_Overflow::Clip && size.x > 0;
    if (clip) push_clip(r, pos, size);
    draw_text_line(r, c, line, x, pos.y, a);
    if (clip) pop_clip(r);
}

// Eight dots sit on a circle, each of radius d. As radius + d is half of s, they stay inside the
// box: s = 50 gives d = 6 and a circle of 19, reaching 25.
static void render_spinner(Renderer* r, const View_Spinner& sp, Vec2 pos) {
    float s = sp.size, d = 0.12f * s, radius = 0.5f * s - d;
    Vec2 c{pos.x + s / 2, pos.y + s / 2};
    for (int i = 0; i < 8; i++) {
        float th = (float)i * 2.0f * std::numbers::pi_v<float> / 8.0f;
        // The fraction is a dot's distance behind the brightest one, and floor wraps negative
        // values. At phase 0.25 dot 2 has fr 0 and full alpha, dot 3 has 0.125 and about 0.77 of
        // it, and dot 1 wraps from -0.125 to 0.875, about 0.02.
        float f = (float)i / 8.0f - sp.phase;
        float fr = f - std::floor(f);
        Color col = sp.color;
        col.a = sp.color.a * (1 - fr) * (1 - fr);
        Vec2 dot{c.x + radius * std::cos(th), c.y + radius * std::sin(th)};
        draw_rect(r, {dot.x - d, dot.y - d}, {2 * d, 2 * d}, col, d);
    }
}

// ---- [containers] -----------------------------------------------------------

static void render_stack(Renderer* r, const View_Stack& s, Vec2 pos, Vec2 size) {
    // Back to front: shadow, background, children. A shadow colour with zero alpha counts as unset
    // and takes the default.
    if (s.shadow > 0) {
        Color sc = s.shadow_color.a > 0 ? s.shadow_color : DEFAULT_SHADOW;
        draw_shadow(r, pos, size, s.radius, s.shadow, sc, {0, s.shadow_y});
    }
    if (s.bg.a > 0) draw_rect(r, pos, size, s.bg, s.radius);
    base::Span<const Child_Place> place = stack_layout(Text_Env(r), s, pos, size);
    // Both lengths bound the loop, so a placement list shorter than the children leaves the rest
    // undrawn instead of reading past its end.
    for (size_t i = 0; i < place.size() && i < s.children.size(); i++)
        render_view(r, s.children[i], place[i].pos, place[i].size);
}

static void render_wrap_row(Renderer* r, const View_Wrap_Row& wr, Vec2 pos, Vec2 size) {
    if (wr.bg.a > 0) draw_rect(r, pos, size, wr.bg, wr.radius);
    base::Span<const Child_Place> place = wrap_row_layout(Text_Env(r), wr, pos, size);
    for (size_t i = 0; i < place.size() && i < wr.children.size(); i++)
        render_view(r, wr.children[i], place[i].pos, place[i].size);
}

static void render_opacity(Renderer* r, const View_Opacity& o, Vec2 pos, Vec2 size) {
    Window_Target* t = r->cur;
    float saved = t->alpha_multiplier;
    // Factors multiply when nested, 0.5 inside 0.5 giving 0.25, and the saved value is put back so
    // siblings are not affected.
    t->alpha_multiplier = saved * clamp01(o.factor);
    if (o.child) render_view(r, *o.child, pos, size);
    t->alpha_multiplier = saved;
}

static void render_split(Renderer* r, const View_Split& sp, Vec2 pos, Vec2 size) {
    record(r, sp.id, pos, size);
    bool row = sp.direction == Stack_Direction::Row;
    float th = sp.divider_thickness;
    float total = row ? size.x : size.y, cross = row ? size.y : size.x;
    // The first pane yields to the divider and the second takes what is left. With a total of 300
    // and a divider of 6, a first size of 100 leaves 194, and 400 is cut to 294 with 0 left.
    // Neither pane goes negative when the divider alone does not fit.
    float first = std::fmax(0.0f, std::fmin(sp.first_size, total - th));
    float second = std::fmax(0.0f, total - first - th);
    if (row) {
        if (sp.first) render_view(r, *sp.first, pos, {first, size.y});
        if (sp.second) render_view(r, *sp.second, {pos.x + first + th, pos.y}, {second, size.y});
    } else {
        if (sp.first) render_view(r, *sp.first, pos, {size.x, first});
        if (sp.second) render_view(r, *sp.second, {pos.x, pos.y + first + th}, {size.x, second});
    }
    // A cross size of 20 gives an inset of 6 and a grip 8 long, the same length as at 24; under 8
    // the inset is 0 and the grip spans the whole cross size.
    float inset = cross < GRIP_FULL_INSET_FROM ? std::fmax(0.0f, (cross - GRIP_INSET) / 2) : GRIP_INSET;
    // Centres the grip in the gap: first 100 and thickness 6 give 102, so the 2 pixel grip covers
    // 102 to 104.
    float mid = first + th / 2 - GRIP_THICKNESS / 2;  // across the gap, from pos
    Color c = sp.pressed ? sp.color_divider_pressed : sp.hover ? sp.color_divider_hover : sp.color_divider;
    if (row)
        draw_rect(r, {pos.x + mid, pos.y + inset}, {GRIP_THICKNESS, cross - 2 * inset}, c, 1);
    else
        draw_rect(r, {pos.x + inset, pos.y + mid}, {cross - 2 * inset, GRIP_THICKNESS}, c, 1);
}

static void render_scroll(Renderer* r, const View_Scroll& sc, Vec2 pos, Vec2 size) {
    Window_Target* t = r->cur;
    Vec2 v = offered(sc.size, size);
    record(r, sc.id, pos, v);
    Vec2 cs = sc.content ? view_size(Text_Env(r), *sc.content) : Vec2{};
    float content_w = std::fmax(v.x, cs.x);
    // Content no taller than the viewport has no scroll range, which pins the offset to 0 and
    // hides the bar.
    float max_scroll = std::fmax(0.0f, cs.y - v.y);
    float off = std::fmin(std::fmax(sc.offset_y, 0.0f), max_scroll);  // NaN gives 0
    float k = t->scale > 0 ? t->scale : 1;
    // Rounds down to a whole device pixel so scrolled content keeps a steady pixel alignment. At
    // scale 1.5 an offset of 10.5 becomes floor(15.75) / 1.5 = 10. Rounding down cannot pass
    // max_scroll.
    off = std::floor(off * k) / k;
    if (max_scroll > 0 && content_w > SCROLLBAR_ROOM) content_w -= SCROLLBAR_ROOM;
    if (t->widgets && sc.id != 0) {
        Widget_State& st = t->widgets->states[sc.id];
        // The clamped and rounded offset is stored, not the one the view asked for, along with the
        // content height.
        st.scroll_y = off;
        st.content_h = cs.y;
    }
    push_clip(r, pos, v);
    if (sc.content) render_view(r, *sc.content, {pos.x, pos.y - off}, {content_w, cs.y});
    // The clip is closed before the bar is drawn, so the bar is painted over the content and is
    // not subject to that clip.
    pop_clip(r);
    if (max_scroll > 0) {
        float b = sc.hover_thumb || sc.dragging ? SCROLLBAR_W_HOT : SCROLLBAR_W;
        Vec2 track{pos.x + v.x - b - SCROLLBAR_INSET, pos.y + SCROLLBAR_INSET};
        float track_len = v.y - 2 * SCROLLBAR_INSET;
        draw_rect(r, track, {b, track_len}, sc.track_color, b / 2);
        // Thumb and track have the ratio of viewport to content. A viewport of 104 has a track of
        // 100; content of 416 gives a thumb of 25, and content of 2080 would give 5, raised to 16.
        // The outer fmin keeps the thumb within a very short track.
        float thumb_len = std::fmin(track_len, std::fmax(SCROLL_THUMB_MIN, v.y / cs.y * track_len));
        // Maps the scroll range onto the free part of the track: with that 25 thumb, an offset of
        // 156 out of 312 moves it 75 * 0.5 = 37.5. The division is guarded by max_scroll > 0.
        float thumb_top = track.y + (track_len - thumb_len) * off / max_scroll;
        Color tc = sc.dragging ? color_tint(sc.thumb_color, 0.25f)
                   : sc.hover_thumb ? color_tint(sc.thumb_color, 0.12f)
                                    : sc.thumb_color;
        draw_rect(r, {track.x, thumb_top}, {b, thumb_len}, tc, b / 2);
    }
}

static void render_canvas(Renderer* r, const View_Canvas& cv, Vec2 pos, Vec2 size) {
    // Without a draw callback the canvas is not recorded either, so its id gets no rectangle from
    // this call.
    if (!cv.draw) return;
    Vec2 s = offered(cv.size, size);
    record(r, cv.id, pos, s);
    push_clip(r, pos, s);
    cv.draw(cv.user, Canvas_Painter{r, Rect{pos.x, pos.y, s.x, s.y}});
    pop_clip(r);
}

// ---- [overlays] -------------------------------------------------------------

static void queue_overlay(Renderer* r, const View_Overlay& o) {
    if (!o.child) return;
    Vec2 win = window_size(r);
    Vec2 cs = view_size(Text_Env(r), *o.child);
    float x = o.anchor.x + o.offset.x, y = 0;
    // A pinned overlay goes exactly where asked; the flipping and the window clamping below are
    // both skipped.
    if (o.pin) {
        y = o.anchor.y + o.offset.y;
    } else {
        switch (o.placement) {
        case Overlay_Placement::Below:
            y = o.anchor.y + o.anchor.h + o.offset.y;
            // Flips above the anchor when the bottom overflows and there is room on top, mirroring
            // the offset. In a 600 high window, an anchor at 560 of height 24, a child of 100 and
            // an offset of 4 give 588, which overflows, so y becomes 560 - 100 - 4 = 456.
            if (y + cs.y > win.y && o.anchor.y - cs.y >= 0) y = o.anchor.y - cs.y - o.offset.y;
            break;
        case Overlay_Placement::Above:
            y = o.anchor.y - cs.y - o.offset.y;
            if (y < 0 && o.anchor.y + o.anchor.h + cs.y <= win.y)
                y = o.anchor.y + o.anchor.h + o.offset.y;
            break;
        default: y = 0; break;
        }
        // The far edges are corrected before the near ones, so an overlay larger than the window
        // ends at 0 and shows its top left part.
        if (x + cs.x > win.x) x = win.x - cs.x;
        if (y + cs.y > win.y) y = win.y - cs.y;
        x = std::fmax(x, 0.0f);
        y = std::fmax(y, 0.0f);
    }
    // An opacity of 0 is read as unset and drawn fully opaque.
    overlay_push(r, Overlay_Entry{{x, y}, cs, *o.child, o.no_shadow ? 0.0f : OVERLAY_SHADOW_RADIUS,
                                  o.opacity == 0 ? 1.0f : o.opacity});
}

static void render_tooltip(Renderer* r, const View_Tooltip& tt, Vec2 pos, Vec2 size) {
    // The child is drawn in place whether or not the tip shows; the tip itself is queued to appear
    // above the tree.
    if (tt.child) render_view(r, *tt.child, pos, size);
    record(r, tt.id, pos, size);
    if (!tt.show || tt.text.empty()) return;
    Text_Env env(r);
    size_t n = 1;
    for (char ch : tt.text) n += ch == '\n';
    // The line views must outlive this function because the panel is drawn later by the overlay
    // pass, so they come from scratch memory and not the stack. If the array cannot be had in
    // full, the tip is dropped.
    base::Span<View> lines = base::arena_array<View>(base::g_scratch, n);
    if (lines.size() != n) return;
    float widest = 0;
    size_t start = 0;
    for (size_t i = 0; i < n; i++) {
        size_t end = tt.text.find('\n', start);
        // The last line has no newline and runs to the end of the text. A trailing newline yields
        // one more, empty line, matching the count above.
        if (end == base::Str::npos) end = tt.text.size();
        base::Str line = tt.text.substr(start, end - start);
        widest = std::fmax(widest, measure_text(env, line, tt.font_size, 0).x);
        View_Text vt{};
        vt.str = line;
        vt.color = tt.color_fg;
        vt.size = tt.font_size;
        lines[i] = vt;
        start = end + 1;
    }
    float lh = measure_text(env, base::Str(), tt.font_size, 0).y;
    // Two lines of 16, the widest 80, with padding {6, 4} give a box of 92 by 40.
    Vec2 box{widest + 2 * tt.padding.x, (float)n * lh + 2 * tt.padding.y};
    Vec2 win = window_size(r);
    float x = pos.x + (size.x - box.x) / 2;
    if (x + box.x > win.x) x = win.x - box.x;
    x = std::fmax(x, 0.0f);
    float y = pos.y + size.y + TOOLTIP_GAP;
    // Moves above the child only if the tip fits there; otherwise it stays below even where it
    // overflows.
    if (y + box.y > win.y && pos.y - box.y - TOOLTIP_GAP >= 0) y = pos.y - box.y - TOOLTIP_GAP;
    View_Stack panel{};
    panel.direction = Stack_Direction::Column;
    panel.width = box.x;
    panel.height = box.y;
    panel.main_align = Main_Align::Center;
    panel.cross_align = Cross_Align::Center;
    panel.bg = tt.color_bg;
    panel.radius = tt.radius;
    panel.children = lines;
    // A negative shadow means unset and falls back to the corner radius, while 0 is kept as given.
    overlay_push(r, Overlay_Entry{{x, y}, box, panel, tt.shadow >= 0 ? tt.shadow : tt.radius, 1});
}

static void queue_dialog(Renderer* r, const View_Dialog& dg) {
    if (!dg.open) return;
    // Clearing comes before the pushes, so the dialog's scrim and then its panel lead the queue. A
    // closed dialog has returned already and leaves the queue alone.
    overlay_clear(r);
    Vec2 win = window_size(r);
    View_Rect scrim{};
    scrim.size = win;
    scrim.color = dg.color_scrim;
    overlay_push(r, Overlay_Entry{{0, 0}, win, scrim, 0, 1});

    Vec2 cs = dg.child ? view_size(Text_Env(r), *dg.child) : Vec2{};
    // An explicit width wins over the child's width plus padding, then max_width caps either. A
    // 300 wide child with padding 20 asks for 340; a max_width of 320 cuts that, and a window of
    // 300 leaves 284.
    float w = dg.width > 0 ? dg.width : cs.x + 2 * dg.padding;
    if (dg.max_width > 0 && dg.max_width < w) w = dg.max_width;
    float h = cs.y + 2 * dg.padding;
    // A window smaller than the margin gives an empty panel, not a negative one.
    Vec2 ps{std::fmax(0.0f, std::fmin(w, win.x - DIALOG_MARGIN)),
            std::fmax(0.0f, std::fmin(h, win.y - DIALOG_MARGIN))};
    Vec2 at{(win.x - ps.x) / 2, (win.y - ps.y) / 2};
    if (Widget_Store* ws = r->cur->widgets) {
        // Stores the panel's final rectangle, after all the limits, as the window's modal area;
        // the scrim is not part of it.
        ws->modal_rect = Rect{at.x, at.y, ps.x, ps.y};
        record(r, dg.id, at, ps);
    }
    View_Stack panel{};
    panel.direction = Stack_Direction::Column;
    panel.padding = dg.padding;
    panel.width = ps.x;
    panel.height = ps.y;
    panel.main_align = Main_Align::Start;
    panel.cross_align = Cross_Align::Stretch;
    panel.bg = dg.color_bg;
    panel.radius = dg.radius;
    if (dg.child) panel.children = view_slice({*dg.child});
    overlay_push(r, Overlay_Entry{at, ps, panel, OVERLAY_SHADOW_RADIUS, 1});
}

static void queue_toast(Renderer* r, const View_Toast& to) {
    if (!to.visible || !to.child) return;
    Vec2 win = window_size(r);
    Vec2 cs = view_size(Text_Env(r), *to.child);
    float m = to.margin;
    // Width is limited to the window less both margins, height is not. In a 400 wide window with
    // margin 16, a 500 wide child gets 368, and Top_Right then places it at 400 - 368 - 16 = 16.
    float w = std::fmin(cs.x, std::fmax(0.0f, win.x - 2 * m)), h = cs.y;
    Vec2 at{0, 0};
    switch (to.anchor) {
    case Toast_Anchor::Top_Left: at = {m, m}; break;
    case Toast_Anchor::Top_Center: at = {(win.x - w) / 2, m}; break;
    case Toast_Anchor::Top_Right: at = {win.x - w - m, m}; break;
    case Toast_Anchor::Bottom_Left: at = {m, win.y - h - m}; break;
    case Toast_Anchor::Bottom_Center: at = {(win.x - w) / 2, win.y - h - m}; break;
    case Toast_Anchor::Bottom_Right: at = {win.x - w - m, win.y - h - m}; break;
    default: break;
    }
    overlay_push(r, Overlay_Entry{at, {w, h}, *to.child, OVERLAY_SHADOW_RADIUS, 1});
}

// ---- [dispatch] -------------------------------------------------------------

void render_view(Renderer* r, const View& v, Vec2 pos, Vec2 size) {
    if (!r || !r->cur) return;
    // The guard returns before the increment, so the counter stays balanced. Each nested view
    // passes through here, including those from deferred builders, which bounds the recursion even
    // when a builder keeps producing itself.
    if (g_depth >= VIEW_MAX_DEPTH) {
        if (g_depth_warned_frame != r->cur->frame) {
            g_depth_warned_frame = r->cur->frame;
            base::vitral_log("view tree deeper than %u levels; the rest is not drawn", VIEW_MAX_DEPTH);
        }
        return;
    }
    g_depth++;
    switch (v.tag) {
    case View_Tag::Rect:
        draw_rect(r, pos, offered(v.rect.size, size), v.rect.color, v.rect.radius);
        break;
    case View_Tag::Gradient_Rect: render_gradient(r, v.gradient_rect, pos, size); break;
    case View_Tag::Text: render_text(r, v.text, pos, size); break;
    case View_Tag::Image: render_image(r, v.image, pos, size); break;
    case View_Tag::Spinner: render_spinner(r, v.spinner, pos); break;
    case View_Tag::Stack: render_stack(r, v.stack, pos, size); break;
    case View_Tag::Wrap_Row: render_wrap_row(r, v.wrap_row, pos, size); break;
    case View_Tag::Clip:
        // The child is offered the clip's own size, not the size offered to the clip.
        push_clip(r, pos, v.clip.size);
        if (v.clip.child) render_view(r, *v.clip.child, pos, v.clip.size);
        pop_clip(r);
        break;
    case View_Tag::Flex:
        if (v.flex.child) render_view(r, *v.flex.child, pos, size);
        break;
    case View_Tag::Zone:
        if (v.zone.child) render_view(r, *v.zone.child, pos, size);
        // Recorded after the child, so the zone's rectangle follows those of the views inside it.
        record(r, v.zone.id, pos, size);
        break;
    case View_Tag::Opacity: render_opacity(r, v.opacity, pos, size); break;
    case View_Tag::Split: render_split(r, v.split, pos, size); break;
    case View_Tag::Scroll: render_scroll(r, v.scroll, pos, size); break;
    case View_Tag::Deferred:
        if (v.deferred.trampoline) {
            // The view is built with the size it will occupy and lives on this stack frame, so the
            // render call has to finish before it goes away.
            View built;
            v.deferred.trampoline(&built, v.deferred.ctx, v.deferred.data, v.deferred.build_raw, size);
            render_view(r, built, pos, size);
        }
        break;
    case View_Tag::Canvas: render_canvas(r, v.canvas, pos, size); break;
    // From here to Toast the views queue entries for the overlay pass; of them, only a tooltip
    // also draws something in place, its child.
    case View_Tag::Overlay: queue_overlay(r, v.overlay); break;
    case View_Tag::Tooltip: render_tooltip(r, v.tooltip, pos, size); break;
    case View_Tag::Dialog: queue_dialog(r, v.dialog); break;
    case View_Tag::Toast: queue_toast(r, v.toast); break;
    case View_Tag::Button:
    case View_Tag::Text_Input:
    case View_Tag::Checkbox:
    case View_Tag::Radio:
    case View_Tag::Toggle:
    case View_Tag::Slider:
    case View_Tag::Progress:
    case View_Tag::Select:
    case View_Tag::Link:
    case View_Tag::Rich_Text:
        render_control(r, v, pos, size);
        break;
    case View_Tag::None:
    case View_Tag::Spacer:
        break;
    }
    // Cases must leave the switch by break; a return inside it would skip this and use up a level
    // for good.
    g_depth--;
}

}  // namespace vitral
