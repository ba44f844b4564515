// Drawing the interactive views.
//
// Section index
//   [helpers]     recording, tints, borders, chevron, labels, faces
//   [choices]     button, check box, radio, toggle
//   [ranges]      slider, progress
//   [fields]      select, link
//   [text input]  marks, styled runs, single- and multi-line fields
//   [rich text]   pre-laid-out spans with links
//   [dispatch]    render_control
#include "vitral/controls.h"

#include <algorithm>
#include <cmath>

#include "base/arena.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/layout.h"
#include "vitral/pipeline.h"
#include "vitral/render_view.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/widget.h"

namespace vitral {

// ---- [helpers] --------------------------------------------------------------

namespace {

constexpr base::Str CHECK_MARK = "\u2713";
constexpr base::Str CLEAR_MARK = "\u00d7";
constexpr float CHEVRON_W = 8, CHEVRON_H = 4;
constexpr float SELECT_CHEVRON_ROOM = 14;  // text width a select gives up to its chevron
constexpr float CARET_W = 1.5f;
constexpr float LINE_BREAK_SELECTION = 0.4f;  // of the font size: a selected hard break
constexpr float SLIDER_FOCUS_GROW = 3;
constexpr float LINK_FRAME = 2;
// INPUT_THUMB_RIGHT runs from the field's right edge to the thumb's left edge, so a 4 pixel thumb
// leaves 3 pixels free beside it.
constexpr float INPUT_THUMB_W = 4, INPUT_THUMB_RIGHT = 7, INPUT_THUMB_MIN = 16;
constexpr float RICH_DEFAULT_SIZE = 14;
constexpr float RICH_STRIKE_RISE = 0.38f;  // of the line ascent
constexpr float SQUIGGLE_STEP = 4, SQUIGGLE_AMPLITUDE = 1.5f, SQUIGGLE_DROP = 2.5f;
constexpr float SQUIGGLE_WIDTH = 1.2f;
constexpr float SQUIGGLE_MAX_WIDTH = 1 << 16;
constexpr float MARK_BAR = 1.5f;

// Hands the drawn rectangle to the widget store. A view with id 0, or a target without a store, is
// drawn but not recorded. r->cur is not checked here; render_control does that before any caller
// runs.
void record(Renderer* r, Widget_ID id, Vec2 pos, Vec2 size) {
    if (id != 0 && r->cur->widgets) widget_record_rect(r, id, pos, size);
}

float clamp01(float f) { return std::fmin(std::fmax(f, 0.0f), 1.0f); }  // NaN gives 0

Color press_tint(Color c, bool pressed, bool hover, float t_pressed, float t_hover) {
    if (pressed) return color_tint(c, t_pressed);
    if (hover) return color_tint(c, t_hover);
    return c;
}

// The side bars start one pixel down and are two pixels shorter, so no corner is painted twice;
// with a translucent colour the overlap would stand out.
void draw_border(Renderer* r, Vec2 p, Vec2 s, Color c) {
    draw_rect(r, p, {s.x, 1}, c, 0);
    draw_rect(r, {p.x, p.y + s.y - 1}, {s.x, 1}, c, 0);
    draw_rect(r, {p.x, p.y + 1}, {1, s.y - 2}, c, 0);
    draw_rect(r, {p.x + s.x - 1, p.y + 1}, {1, s.y - 2}, c, 0);
}

// Stacks four one-pixel rows, each inset by one more pixel: widths 8, 6, 4 and 2 make a triangle
// pointing down.
void draw_chevron(Renderer* r, float x0, float y0, Color c) {
    for (int i = 0; i < 4; i++) {
        float fi = (float)i;
        draw_rect(r, {x0 + fi, y0 + fi}, {CHEVRON_W - 2 * fi, 1}, c, 0);
    }
}

// A label in the default face with its line centred vertically in (y, h).
void draw_label_centred(Renderer* r, base::Str label, float x, float y, float h, float size,
                        Color c) {
    if (label.empty()) return;
    Text_Env env(r);
    // draw_text takes its pen on the baseline, hence the ascent added to the centred top of the
    // line.
    float top = y + (h - measure_text(env, label, size, 0).y) / 2;
    draw_text(r, label, {x, top + text_ascent(env, 0, size)}, size, c, 0);
}

// The face a style or span picks: its own font, else by weight and italic,
// else the caller's font.
Font pick_face(const Text_Env& env, Font own, Text_Weight weight, bool italic, Font fallback) {
    if (own != 0) return own;
    // A bold or italic style without its own font takes the environment's face and drops the
    // fallback, even when the caller passed a custom font.
    if (weight == Text_Weight::Bold) return italic ? env.bold_italic_font : env.bold_font;
    if (italic) return env.italic_font;
    return fallback == 0 ? env.default_font : fallback;
}

// Cuts a byte range out of s and accepts any offsets: on a 3 byte string, 2 to 9 gives the last
// byte, and 3 to 1 gives an empty string because to is raised to from.
base::Str bytes(base::Str s, int64_t from, int64_t to) {
    int64_t len = (int64_t)s.size();
    from = std::clamp<int64_t>(from, 0, len);
    to = std::clamp<int64_t>(to, from, len);
    return s.substr((size_t)from, (size_t)(to - from));
}

}  // namespace

// ---- [choices] --------------------------------------------------------------

static void render_button(Renderer* r, const View_Button& b, Vec2 pos, Vec2 s) {
    record(r, b.id, pos, s);
    Color fill = press_tint(b.color, b.pressed, b.hover, BUTTON_TINT_PRESSED, BUTTON_TINT_HOVER);
    draw_rect(r, pos, s, fill, b.radius);
    if (b.focused) draw_focus_ring(r, pos, s, b.radius, b.color_focus, fill);
    if (b.label.empty()) return;

    Text_Env env(r);
    base::Str label = b.label;
    float room = s.x - 2 * b.padding.x;
    // Shortened before it is measured, so that centring and end alignment use the text that is
    // really drawn. With no room left the label stays whole and the clip below cuts it.
    if (b.overflow == Text_Overflow::Ellipsis && room > 0)
        label = elide_to_width(env, label, room, b.font_size, 0);
    Vec2 m = measure_text(env, label, b.font_size, 0);
    float x = pos.x + b.padding.x;
    if (b.text_align == Cross_Align::Center || b.text_align == Cross_Align::Stretch)
        x = pos.x + (s.x - m.x) / 2;
    else if (b.text_align == Cross_Align::End)
        x = pos.x + s.x - m.x - b.padding.x;
    float top = pos.y + (s.y - m.y) / 2;
    // The clip is the whole button, not the padded box: a long label may run over the padding but
    // not past the edges.
    push_clip(r, pos, s);
    draw_text(r, label, {x, top + text_ascent(env, 0, b.font_size)}, b.font_size, b.fg, 0);
    pop_clip(r);
}

static void render_checkbox(Renderer* r, const View_Checkbox& c, Vec2 pos, Vec2 s) {
    record(r, c.id, pos, s);
    float b = c.box_size;
    // The box is centred in the row's height. Fill, ring and border use only this box, while the
    // recorded rectangle is the whole row, label included.
    Vec2 bp{pos.x, pos.y + (s.y - b) / 2}, bs{b, b};
    Color fill = press_tint(c.checked ? c.color_fill : c.color_box, c.pressed, c.hover,
                            CHOICE_TINT_PRESSED, CHOICE_TINT_HOVER);
    draw_rect(r, bp, bs, fill, b / 4);
    if (c.focused) draw_focus_ring(r, bp, bs, b / 4, c.color_focus, fill);
    if (c.checked) {
        Text_Env env(r);
        Vec2 m = measure_text(env, CHECK_MARK, c.font_size, 0);
        float top = bp.y + (b - m.y) / 2;
        draw_text(r, CHECK_MARK, {bp.x + (b - m.x) / 2, top + text_ascent(env, 0, c.font_size)},
                  c.font_size, c.color_check, 0);
    } else {
        draw_border(r, bp, bs, c.color_border);
    }
    draw_label_centred(r, c.label, pos.x + b + c.gap, pos.y, s.y, c.font_size, c.color_fg);
}

static void render_radio(Renderer* r, const View_Radio& rd, Vec2 pos, Vec2 s) {
    record(r, rd.id, pos, s);
    float b = rd.box_size;
    Vec2 bp{pos.x, pos.y + (s.y - b) / 2}, bs{b, b};
    Color fill = press_tint(rd.color_bg, rd.pressed, rd.hover, CHOICE_TINT_PRESSED, CHOICE_TINT_HOVER);
    draw_rect(r, bp, bs, fill, b / 2);
    if (rd.focused) draw_focus_ring(r, bp, bs, b / 2, rd.color_focus, fill);
    // The dot is inset by a quarter on each side: a 16 pixel circle gets an 8 pixel dot at offset
    // 4, and radius 4 makes it round.
    if (rd.selected) draw_rect(r, {bp.x + b / 4, bp.y + b / 4}, {b / 2, b / 2}, rd.color_dot, b / 4);
    draw_label_centred(r, rd.label, pos.x + b + rd.gap, pos.y, s.y, rd.font_size, rd.color_fg);
}

static void render_toggle(Renderer* r, const View_Toggle& tg, Vec2 pos, Vec2 s) {
    record(r, tg.id, pos, s);
    Vec2 tp{pos.x, pos.y + (s.y - tg.track_h) / 2}, ts{tg.track_w, tg.track_h};
    Color fill = press_tint(tg.on ? tg.color_on : tg.color_off, tg.pressed, tg.hover,
                            CHOICE_TINT_PRESSED, CHOICE_TINT_HOVER);
    draw_rect(r, tp, ts, fill, tg.track_h / 2);
    if (tg.focused) draw_focus_ring(r, tp, ts, tg.track_h / 2, tg.color_focus, fill);
    // The knob fills the track height less the padding. A 36 by 20 track with padding 2 gives d =
    // 16, at offset 2 when off and 36 - 2 - 16 = 18 when on. The floor of 1 keeps a knob when the
    // padding uses up the height.
    float d = std::fmax(1.0f, tg.track_h - 2 * tg.knob_pad);
    float kx = tg.on ? pos.x + tg.track_w - tg.knob_pad - d : pos.x + tg.knob_pad;
    draw_rect(r, {kx, tp.y + tg.knob_pad}, {d, d}, tg.color_knob, d / 2);
    draw_label_centred(r, tg.label, pos.x + tg.track_w + tg.gap, pos.y, s.y, tg.font_size, tg.color_fg);
}

// ---- [ranges] ---------------------------------------------------------------

static void draw_disc(Renderer* r, Vec2 c, float radius, Color color) {
    draw_rect(r, {c.x - radius, c.y - radius}, {2 * radius, 2 * radius}, color, radius);
}

static void render_slider(Renderer* r, const View_Slider& sl, Vec2 pos, Vec2 s) {
    record(r, sl.id, pos, s);
    float rad = sl.thumb_r;
    // The track is inset by the thumb radius so that the thumb stays inside the view at both ends.
    // At width 200 and radius 8, w is 184, and a value of 25 in 0 to 100 puts the thumb's centre
    // at 8 + 46 = 54.
    Vec2 tp{pos.x + rad, pos.y + (s.y - sl.track_h) / 2};
    float w = std::fmax(1.0f, s.x - 2 * rad);
    draw_rect(r, tp, {w, sl.track_h}, sl.color_track, sl.track_h / 2);
    float t = 0;
    // An empty or reversed range keeps t at 0 and avoids a division by zero; a value outside the
    // range stops at the nearer end.
    if (sl.max_value > sl.min_value) t = clamp01((sl.value - sl.min_value) / (sl.max_value - sl.min_value));
    if (w * t > 0) draw_rect(r, tp, {w * t, sl.track_h}, sl.color_fill, sl.track_h / 2);
    Vec2 c{tp.x + w * t, tp.y + sl.track_h / 2};
    // Painted from back to front: the focus disc is larger than the thumb, so only its outer ring
    // remains, and the inner disc leaves a rim of the fill colour.
    if (sl.focused) draw_disc(r, c, rad + SLIDER_FOCUS_GROW, sl.color_focus);
    draw_disc(r, c, rad, sl.color_fill);
    draw_disc(r, c, std::fmax(1.0f, rad - 2), sl.color_thumb);
}

static void render_progress(Renderer* r, const View_Progress& p, Vec2 pos, Vec2 s) {
    float w = p.width != 0 ? p.width : s.x;
    draw_rect(r, pos, {w, p.height}, p.color_bg, p.radius);
    float lo = 0, hi = 0;
    // A positive chip draws a piece of the bar instead of a fill from the left. It is cut at both
    // ends: chip 0.3 at chip_pos -0.1 covers 0 to 0.2, and one wholly outside leaves hi at or
    // below lo and draws nothing.
    if (p.chip > 0) {
        lo = std::fmax(0.0f, p.chip_pos);
        hi = std::fmin(1.0f, p.chip_pos + p.chip);
    } else {
        hi = clamp01(p.value);
    }
    if (hi > lo) draw_rect(r, {pos.x + lo * w, pos.y}, {(hi - lo) * w, p.height}, p.color_fill, p.radius);
}

// ---- [fields] ---------------------------------------------------------------

static void render_select(Renderer* r, const View_Select& se, Vec2 pos, Vec2 s) {
    record(r, se.id, pos, s);
    Color bg = se.hover ? color_tint(se.color_bg, SELECT_TINT_HOVER) : se.color_bg;
    draw_rect(r, pos, s, bg, se.radius);
    if (se.open || se.focused)
        draw_focus_ring(r, pos, s, se.radius, se.color_focus, bg);
    else
        draw_border(r, pos, s, se.color_border);

    bool has_value = !se.value.empty();
    base::Str text = has_value ? se.value : se.placeholder;
    Vec2 ip{pos.x + se.padding.x, pos.y + se.padding.y};
    // The chevron's room comes off the width: 120 wide with padding 8 leaves 120 - 16 - 14 = 90
    // for the text. The floors at 0 keep a narrow select from pushing a negative clip size.
    Vec2 is{std::fmax(0.0f, s.x - 2 * se.padding.x - SELECT_CHEVRON_ROOM),
            std::fmax(0.0f, s.y - 2 * se.padding.y)};
    if (!text.empty()) {
        push_clip(r, ip, is);
        draw_label_centred(r, text, ip.x, ip.y, is.y, se.font_size,
                           has_value ? se.color_fg : se.color_placeholder);
        pop_clip(r);
    }
    draw_chevron(r, pos.x + s.x - se.padding.x - CHEVRON_W, pos.y + (s.y - CHEVRON_H) / 2, se.color_caret);
}

static void render_link(Renderer* r, const View_Link& ln, Vec2 pos, Vec2 s) {
    record(r, ln.id, pos, s);
    Text_Env env(r);
    Color c = ln.hover || ln.focused ? ln.color_hover : ln.color;
    float a = text_ascent(env, 0, ln.font_size);
    Vec2 m = measure_text(env, ln.label, ln.font_size, 0);
    float baseline = pos.y + a;
    draw_text(r, ln.label, {pos.x, baseline}, ln.font_size, c, 0);
    // The frame surrounds the measured label, not the box s, and lies outside it. The side bars
    // span just the label's height, so they meet the top and bottom bars without overlap.
    if (ln.focused) {
        float f = LINK_FRAME;
        draw_rect(r, {pos.x - f, pos.y - f}, {m.x + 2 * f, f}, ln.color_focus, 0);
        draw_rect(r, {pos.x - f, pos.y + m.y}, {m.x + 2 * f, f}, ln.color_focus, 0);
        draw_rect(r, {pos.x - f, pos.y}, {f, m.y}, ln.color_focus, 0);
        draw_rect(r, {pos.x + m.x, pos.y}, {f, m.y}, ln.color_focus, 0);
    }
    if (ln.underline) {
        // The line normally covers baseline + 2 to baseline + 3. If that passes the bottom of the
        // text it moves to the last row: with ascent 13 and height 15, 16 > 15 puts it at 14.
        float u = baseline + 3 > pos.y + m.y ? pos.y + m.y - 1 : baseline + 2;
        draw_rect(r, {pos.x, u}, {m.x, 1}, c, 0);
    }
}

// ---- [text input] -----------------------------------------------------------

// The zig-zag under a misspelling: a polyline every SQUIGGLE_STEP pixels
// from x0 to x1, stroked as one strip whose joins lie on the bisector of
// the two segments so that the stroke keeps its width round the corners.
static void draw_squiggle(Renderer* r, float x0, float x1, float mid, Color color) {
    // Far wider than any window (or NaN): nothing sensible to stroke.
    if (!(x1 - x0 > 1) || !(x1 - x0 < SQUIGGLE_MAX_WIDTH)) return;
    // A width of 10 gives ceil(2.5) + 1 = 4 points, at 0, 4, 8 and 10. The guard above demands
    // more than 1 pixel, so n is at least 2 and there is a segment to take the end normals from.
    size_t n = (size_t)std::ceil((x1 - x0) / SQUIGGLE_STEP) + 1;  // points, the last at x1
    base::Span<Vec2> pt = base::arena_array<Vec2>(base::g_scratch, n);
    base::Span<Vertex> vx = base::arena_array<Vertex>(base::g_scratch, 2 * n);
    base::Span<uint32_t> ix = base::arena_array<uint32_t>(base::g_scratch, 6 * (n - 1));
    // If the scratch arena comes up short the squiggle is left out; the loops below index the
    // three arrays without checks.
    if (pt.size() != n || vx.size() != 2 * n || ix.size() != 6 * (n - 1)) return;
    for (size_t i = 0; i < n; i++) {
        float x = i + 1 == n ? x1 : std::fmin(x1, x0 + (float)i * SQUIGGLE_STEP);
        pt[i] = {x, mid + (i % 2 == 0 ? -SQUIGGLE_AMPLITUDE : SQUIGGLE_AMPLITUDE)};
    }
    auto unit_normal = [&](size_t a, size_t b) {
        float dx = pt[b].x - pt[a].x, dy = pt[b].y - pt[a].y;
        float l = std::sqrt(dx * dx + dy * dy);
        return l > 0 ? Vec2{-dy / l, dx / l} : Vec2{0, 1};
    };
    float half = SQUIGGLE_WIDTH / 2;
    Color c = color;
    c.a *= r->cur->alpha_multiplier;
    for (size_t i = 0; i < n; i++) {
        Vec2 nrm;
        float len = half;
        if (i == 0) {
            nrm = unit_normal(0, 1);
        } else if (i + 1 == n) {
            nrm = unit_normal(i - 1, i);
        } else {
            Vec2 a = unit_normal(i - 1, i), b = unit_normal(i, i + 1);
            Vec2 m{a.x + b.x, a.y + b.y};
            float ml = std::sqrt(m.x * m.x + m.y * m.y);
            // Two nearly opposite normals add up to almost nothing, which cannot be scaled to unit
            // length, so the first segment's normal is used.
            nrm = ml > 1e-4f ? Vec2{m.x / ml, m.y / ml} : a;
            // The miter grows as the corner sharpens; a hairpin is capped.
            float cosine = nrm.x * a.x + nrm.y * a.y;
            // Between full steps the slopes are 3 over 4, the bisector is vertical, the cosine is
            // 0.8 and len is 0.6 / 0.8 = 0.75. The floor of 0.25 limits len to four times half.
            len = half / std::fmax(cosine, 0.25f);
        }
        Vertex v{};
        v.color = c;
        v.kind = KIND_FLAT;
        v.pos = {pt[i].x + nrm.x * len, pt[i].y + nrm.y * len};
        vx[2 * i] = v;
        v.pos = {pt[i].x - nrm.x * len, pt[i].y - nrm.y * len};
        vx[2 * i + 1] = v;
    }
    for (size_t i = 0; i + 1 < n; i++) {
        uint32_t k = (uint32_t)(2 * i);
        // A segment is a quad between the vertex pairs of points i and i + 1, split along the edge
        // from k + 1 to k + 2. Segment 0 gives 0 1 2 and 1 3 2, both wound the same way.
        const uint32_t tri[6] = {k, k + 1, k + 2, k + 1, k + 3, k + 2};
        for (size_t j = 0; j < 6; j++) ix[6 * i + j] = tri[j];
    }
    batch_push_triangles(r, vx, ix);
}

// Draws the parts of the marks that fall in bytes s to e of text, a single line with its top left
// at (x, y), height h and ascent a. Offsets count from the start of the whole text, so a
// multi-line field calls this once per line with the same marks.
void draw_input_marks(Renderer* r, base::Span<const Text_Mark> marks, base::Str text, int64_t s,
                      int64_t e, float x, float y, float h, float a, float size, Font font) {
    if (!r || !r->cur) return;
    int64_t len = (int64_t)text.size();
    s = std::clamp<int64_t>(s, 0, len);
    e = std::clamp<int64_t>(e, s, len);
    Text_Env env(r);
    for (const Text_Mark& m : marks) {
        int64_t ms = std::clamp<int64_t>(m.start, s, e), me = std::clamp<int64_t>(m.end, s, e);
        if (ms >= me) continue;
        float x0 = ms == s ? 0 : measure_text(env, bytes(text, s, ms), size, font).x;
        float x1 = measure_text(env, bytes(text, s, me), size, font).x;
        switch (m.style) {
        case Mark_Style::Underline:
            draw_rect(r, {x + x0, y + a + MARK_BAR}, {x1 - x0, MARK_BAR}, m.color, 0);
            break;
        case Mark_Style::Highlight: draw_rect(r, {x + x0, y}, {x1 - x0, h}, m.color, 0); break;
        case Mark_Style::Squiggle: draw_squiggle(r, x + x0, x + x1, y + a + SQUIGGLE_DROP, m.color); break;
        }
    }
}

// Draws a byte range as runs of one style. Each pass finds the style at i and the next place where
// a style starts or ends, draws up to there and moves the pen. With one style on 2 to 5, the range
// 0 to 8 is drawn as 0 to 2, 2 to 5 and 5 to 8.
void draw_input_text(Renderer* r, base::Str text, int64_t from, int64_t to,
                     base::Span<const Text_Style> styles, Vec2 pen, Color base, float size,
                     Font font) {
    if (!r || !r->cur) return;
    int64_t len = (int64_t)text.size();
    from = std::clamp<int64_t>(from, 0, len);
    to = std::clamp<int64_t>(to, from, len);
    Text_Env env(r);
    for (int64_t i = from; i < to;) {
        Font f = font == 0 ? env.default_font : font;
        float sz = size;
        Color c = base;
        for (const Text_Style& st : styles) {
            // Style ranges are half-open, and where they overlap the first in the list wins. A
            // size of 0 keeps the field's size, but the style's colour is taken as it is.
            if (i < st.start || i >= st.end) continue;
            f = pick_face(env, st.font, st.weight, st.italic, f);
            if (st.size > 0) sz = st.size;
            c = st.color;
            break;
        }
        int64_t next = to;
        for (const Text_Style& st : styles) {
            // Only boundaries beyond i count, so next stays greater than i and the loop cannot
            // stall on an empty style.
            if (st.start > i && st.start < next) next = st.start;
            if (st.end > i && st.end < next) next = st.end;
        }
        base::Str seg = bytes(text, i, next);
        draw_text(r, seg, pen, sz, c, f);
        // The caret and selection are placed with styled_width, so they line up with the glyphs
        // only while both split and measure runs alike.
        pen.x += measure_text(env, seg, sz, f).x;
        i = next;
    }
}

namespace {

// What both input painters need, worked out once by render_text_input. It points at the view and
// lives only for that call.
struct Input_Ctx {
    const View_Text_Input* v;
    Text_Env env;
    Vec2 o;             // origin of the inner box
    Vec2 inner;         // inner box size
    float h, a;         // line height and ascent of the field's size and font
    bool shown;         // the text itself is shown (not the placeholder)
    int64_t lo, hi;     // selection, ordered and clamped; lo == hi: none
};

float input_width(const Input_Ctx& c, int64_t from, int64_t to) {
    const View_Text_Input& v = *c.v;
    return styled_width(c.env, v.text, from, to, v.font, v.font_size, v.styles);
}

void input_line_text(Renderer* r, const Input_Ctx& c, int64_t from, int64_t to, Vec2 pen) {
    const View_Text_Input& v = *c.v;
    if (!v.styles.empty())
        draw_input_text(r, v.text, from, to, v.styles, pen, v.color_fg, v.font_size, v.font);
    else
        draw_text(r, bytes(v.text, from, to), pen, v.font_size, v.color_fg, v.font);
}

void caret(Renderer* r, const View_Text_Input& v, float x, float y, float h) {
    draw_rect(r, {x, y}, {CARET_W, h}, v.color_caret, 0);
}

void input_single_line(Renderer* r, const Input_Ctx& c) {
    const View_Text_Input& v = *c.v;
    float top = c.o.y + (c.inner.y - c.h) / 2;
    // Selection, marks, text and caret are painted in this order, so that highlights stay behind
    // the glyphs and the caret lies on top.
    if (c.lo < c.hi) {
        float x0 = input_width(c, 0, c.lo), x1 = input_width(c, 0, c.hi);
        draw_rect(r, {c.o.x + x0, top}, {x1 - x0, c.h}, v.color_selection, 0);
    }
    draw_input_marks(r, v.marks, v.text, 0, (int64_t)v.text.size(), c.o.x, top, c.h, c.a,
                     v.font_size, v.font);
    Vec2 pen{c.o.x, top + c.a};
    // A focused empty field counts as shown, so its placeholder disappears on focus.
    if (c.shown)
        input_line_text(r, c, 0, (int64_t)v.text.size(), pen);
    else
        draw_text(r, v.placeholder, pen, v.font_size, v.color_placeholder, v.font);
    if (v.focused) {
        // A cursor at 0 or outside the text puts the caret at the start, without measuring.
        bool inside = v.cursor_pos > 0 && v.cursor_pos <= (int64_t)v.text.size();
        float x = c.o.x + (inside ? input_width(c, 0, v.cursor_pos) : 0);
        caret(r, v, x, top, c.h);
    }
}

void input_multi_line(Renderer* r, const Input_Ctx& c) {
    const View_Text_Input& v = *c.v;
    int64_t len = (int64_t)v.text.size();
    // Empty text is handled without visual lines, so the caret shows even when the list is empty.
    // Unlike in the single-line field, the placeholder stays during focus; a zero alpha turns it
    // off.
    if (len == 0) {
        if (v.color_placeholder.a != 0)
            draw_text(r, v.placeholder, {c.o.x, c.o.y + c.a}, v.font_size, v.color_placeholder, v.font);
        if (v.focused) caret(r, v, c.o.x, c.o.y, c.h);
        return;
    }
    base::Span<const Visual_Line> lines = v.visual_lines;
    for (size_t j = 0; j < lines.size(); j++) {
        int64_t start = std::clamp<int64_t>(lines[j].start, 0, len);
        int64_t end = std::clamp<int64_t>(lines[j].end, start, len);
        float lt = j < v.line_tops.size() ? v.line_tops[j] : (float)j * (c.h + v.line_spacing);
        float top = c.o.y - v.scroll_y + lt;
        // The height is the distance to the next top less the spacing: tops 0 and 30 with spacing
        // 4 give 26. The last line has no next top and takes the field's own line height.
        float lh = j + 1 < v.line_tops.size() ? v.line_tops[j + 1] - v.line_tops[j] - v.line_spacing : c.h;
        float la = j < v.line_ascents.size() ? v.line_ascents[j] : c.a;

        // Both comparisons include the ends, so a line whose only selected part is its newline
        // still gets here. For "ab\ncd" with 2 to 4 selected, the first line has x0 == x1 and gets
        // just the stub added below; the second marks its first byte.
        if (c.lo < c.hi && c.lo <= end && c.hi >= start) {
            float x0 = input_width(c, start, std::max(c.lo, start));
            float x1 = input_width(c, start, std::min(c.hi, end));
            // Only a real newline adds the stub; a soft wrap has no character to show as selected.
            if (c.hi > end && end < len && v.text[(size_t)end] == '\n')
                x1 += LINE_BREAK_SELECTION * v.font_size;
            if (x1 > x0) draw_rect(r, {c.o.x + x0, top}, {x1 - x0, lh}, v.color_selection, 0);
        }
        draw_input_marks(r, v.marks, v.text, start, end, c.o.x, top, lh, la, v.font_size, v.font);
        input_line_text(r, c, start, end, {c.o.x, top + la});

        if (v.focused && start <= v.cursor_pos && v.cursor_pos <= end) {
            // At a soft wrap the offset ends this line and starts the next;
            // the caret belongs to the start of the next one.
            bool wraps_on = v.cursor_pos == end && j + 1 < lines.size() &&
                            std::clamp<int64_t>(lines[j + 1].start, 0, len) == end;
            // At a hard break the next line starts after the newline, so the offset at this line's
            // end belongs to this line alone and the caret is drawn here.
            if (!wraps_on) caret(r, v, c.o.x + input_width(c, start, v.cursor_pos), top, lh);
        }
    }
}

void input_scrollbar(Renderer* r, const View_Text_Input& v, Vec2 pos, Vec2 s, float inner_h) {
    // Written as a negated comparison so that a NaN height also leaves without drawing.
    if (!(v.content_h > inner_h)) return;
    float track = inner_h - 2;
    if (!(track > 0)) return;
    // The thumb takes the visible share of the track: inner_h 102 and content_h 408 give 0.25 *
    // 100 = 25. Long content stops at INPUT_THUMB_MIN, and a track shorter than that caps the
    // thumb.
    float len = std::fmin(track, std::fmax(INPUT_THUMB_MIN, inner_h / v.content_h * track));
    // The offset is the host's; outside its range the thumb would leave the
    // field, so it is cut to the scrollable span.
    float f = clamp01(v.scroll_y / (v.content_h - inner_h));
    // The thumb travels over what it leaves free of the track: with track 100, length 25 and f 0.5
    // it starts 37.5 below the track's top.
    float top = pos.y + v.padding.y + 1 + (track - len) * f;
    Color tc = v.sb_dragging ? color_tint(v.color_thumb, INPUT_THUMB_TINT_DRAG)
               : v.sb_hover  ? color_tint(v.color_thumb, INPUT_THUMB_TINT_HOVER)
                             : v.color_thumb;
    draw_rect(r, {pos.x + s.x - INPUT_THUMB_RIGHT, top}, {INPUT_THUMB_W, len}, tc, 2);
}

}  // namespace

static void render_text_input(Renderer* r, const View_Text_Input& v, Vec2 pos, Vec2 s) {
    record(r, v.id, pos, s);
    draw_rect(r, pos, s, v.color_bg, v.radius);
    Color border = v.color_border;
    // The idle colour applies only to a field that is neither focused nor invalid, and only if its
    // alpha is not 0.
    if (!v.focused && !v.invalid && v.color_border_idle.a != 0) border = v.color_border_idle;
    draw_border(r, pos, s, border);

    Input_Ctx c{&v, Text_Env(r), {pos.x + v.padding.x, pos.y + v.padding.y},
                {s.x - 2 * v.padding.x, s.y - 2 * v.padding.y}, 0, 0, false, 0, 0};
    // Padding that uses up the box leaves just the background and border. The negated form catches
    // NaN as well.
    if (!(c.inner.x > 0) || !(c.inner.y > 0)) return;
    // Width of the strip set aside for each of the clear mark and the chevron: font size 14 and
    // padding 8 give 18, so both together take 36 from the text.
    float reserve = std::fmax(0.0f, v.font_size + v.padding.x / 2);
    float area_w = c.inner.x;
    if (v.show_clear) area_w -= reserve;
    if (v.chevron) area_w -= reserve;
    area_w = std::fmax(0.0f, area_w);

    c.shown = !v.text.empty() || v.focused;
    // The empty string is measured for its height, so the line height does not depend on what is
    // typed.
    c.h = measure_text(c.env, base::Str(), v.font_size, v.font).y;
    c.a = text_ascent(c.env, v.font, v.font_size);
    // A selection needs focus. The cursor may lie on either side of the anchor; min and max put
    // the two in order, and clamping keeps stale offsets within the text.
    if (v.focused && v.cursor_pos != v.selection_anchor && !v.text.empty()) {
        int64_t len = (int64_t)v.text.size();
        c.lo = std::clamp<int64_t>(std::min(v.cursor_pos, v.selection_anchor), 0, len);
        c.hi = std::clamp<int64_t>(std::max(v.cursor_pos, v.selection_anchor), 0, len);
    }

    push_clip(r, c.o, {area_w, c.inner.y});
    if (v.multiline)
        input_multi_line(r, c);
    else
        input_single_line(r, c);
    // Popped before the clear mark is drawn, since that mark sits beyond area_w and the text clip
    // would cut it away.
    pop_clip(r);

    if (v.multiline) {
        input_scrollbar(r, v, pos, s, c.inner.y);
        return;
    }
    if (v.show_clear) {
        Vec2 m = measure_text(c.env, CLEAR_MARK, v.font_size, v.font);
        // Centred in the strip right after the text area. When there is a chevron too, its strip
        // is the next one to the right.
        float x = c.o.x + area_w + (reserve - m.x) / 2;
        float top = c.o.y + (c.inner.y - m.y) / 2;
        draw_text(r, CLEAR_MARK, {x, top + c.a}, v.font_size,
                  v.clear_hovered ? v.color_fg : v.color_placeholder, v.font);
    }
    if (v.chevron)
        draw_chevron(r, pos.x + s.x - v.padding.x - CHEVRON_W, pos.y + (s.y - CHEVRON_H) / 2,
                     v.color_placeholder);
}

// ---- [rich text] ------------------------------------------------------------

static void render_rich_text(Renderer* r, const View_Rich_Text& rt, Vec2 pos, Vec2 s) {
    if (rt.selectable) record(r, rt.id, pos, s);
    Text_Env env(r);
    Widget_Store* store = rt.id != 0 ? r->cur->widgets : nullptr;
    float dsize = rt.size > 0 ? rt.size : RICH_DEFAULT_SIZE;
    // The selection may run in either direction. Its offsets count bytes over the spans laid end
    // to end, not within one span.
    int64_t sel_lo = std::min(rt.sel_start, rt.sel_end), sel_hi = std::max(rt.sel_start, rt.sel_end);

    // Where each span's bytes begin when the spans are laid end to end.
    size_t ns = rt.spans.size();
    base::Span<int64_t> span_at = base::arena_array<int64_t>(base::g_scratch, ns);
    if (span_at.size() != ns) return;
    int64_t total = 0;
    for (size_t i = 0; i < ns; i++) {
        span_at[i] = total;
        total += (int64_t)rt.spans[i].str.size();
    }
    // A segment yields at most one link rectangle, so the segment count is enough room, whether or
    // not the segments carry links.
    size_t nlinks = 0;
    for (const Rich_Line& line : rt.lines) nlinks += line.segments.size();
    base::Span<Link_Rect> links = store ? base::arena_array<Link_Rect>(base::g_scratch, nlinks)
                                        : base::Span<Link_Rect>();
    size_t used = 0;

    float top = pos.y;
    for (const Rich_Line& line : rt.lines) {
        float baseline = top + line.ascent;
        for (const Rich_Segment& seg : line.segments) {
            // A segment with a bad span index is skipped; its neighbours do not shift, because
            // each has its own x_offset.
            if (seg.span_idx < 0 || (size_t)seg.span_idx >= ns) continue;
            const Text_Span& sp = rt.spans[(size_t)seg.span_idx];
            int64_t slen = (int64_t)sp.str.size();
            int64_t b0 = std::clamp<int64_t>(seg.byte_start, 0, slen);
            int64_t b1 = std::clamp<int64_t>(seg.byte_end, b0, slen);
            Font f = pick_face(env, sp.font, sp.weight, sp.italic, rt.font);
            float sz = sp.size > 0 ? sp.size : dsize;
            Color col = sp.color.a != 0 ? sp.color : rt.base;
            float x = pos.x + seg.x_offset;

            // The background goes first, with 3 pixels more on each side and 1 above and below, so
            // the selection and the text lie over it.
            if (sp.bg.a > 0)
                draw_rect(r, {x - 3, top - 1}, {seg.width + 6, line.height + 2}, sp.bg, 3);
            int64_t g0 = span_at[(size_t)seg.span_idx];
            // Moves the selection into this span's own offsets and cuts it to the segment. With
            // spans of 5 and 7 bytes and 3 to 8 selected, the first span gets 3 to 5 and the
            // second, where g0 is 5, gets 0 to 3.
            int64_t from = std::max(b0, sel_lo - g0), to = std::min(b1, sel_hi - g0);
            if (sel_lo < sel_hi && from < to) {
                float x0 = measure_text(env, bytes(sp.str, b0, from), sz, f).x;
                float x1 = measure_text(env, bytes(sp.str, b0, to), sz, f).x;
                if (from == b0) x0 = 0;
                draw_rect(r, {x + x0, top}, {x1 - x0, line.height}, rt.color_selection, 0);
            }
            draw_text(r, bytes(sp.str, b0, b1), {x, baseline}, sz, col, f);
            if (sp.underline) draw_rect(r, {x, baseline + 2}, {seg.width, 1}, col, 0);
            if (sp.strike)
                draw_rect(r, {x, baseline - RICH_STRIKE_RISE * line.ascent}, {seg.width, 1}, col, 0);
            // A link broken over several lines gets one rectangle per segment. The bound also
            // covers the empty span left by a missing store or a failed allocation.
            if (!sp.link.empty() && used < links.size())
                links[used++] = Link_Rect{Rect{x, top, seg.width, line.height}, sp.link};
        }
        top += line.height;
    }
    // Called even when used is 0, so the store also hears of a text without links.
    if (store) link_rects_stamp(store, rt.id, links.slice(0, used));
}

// ---- [dispatch] -------------------------------------------------------------

void render_control(Renderer* r, const View& v, Vec2 pos, Vec2 size) {
    // The static renderers use r->cur without a check of their own and depend on this one.
    if (!r || !r->cur) return;
    switch (v.tag) {
    case View_Tag::Button: render_button(r, v.button, pos, size); break;
    case View_Tag::Text_Input: render_text_input(r, v.text_input, pos, size); break;
    case View_Tag::Checkbox: render_checkbox(r, v.checkbox, pos, size); break;
    case View_Tag::Radio: render_radio(r, v.radio, pos, size); break;
    case View_Tag::Toggle: render_toggle(r, v.toggle, pos, size); break;
    case View_Tag::Slider: render_slider(r, v.slider, pos, size); break;
    case View_Tag::Progress: render_progress(r, v.progress, pos, size); break;
    case View_Tag::Select: render_select(r, v.select, pos, size); break;
    case View_Tag::Link: render_link(r, v.link, pos, size); break;
    case View_Tag::Rich_Text: render_rich_text(r, v.rich_text, pos, size); break;
    // Other tags draw nothing here.
    default: break;
    }
}

}  // namespace vitral
