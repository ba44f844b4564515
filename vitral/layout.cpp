// Natural sizes, heights for a width, the wrap-row line rule, the stack
// placement with flexible children, and single-line elision.
#include "vitral/layout.h"

#include <algorithm>

#include "base/arena.h"
#include "lettra/grapheme/grapheme.h"

namespace vitral {

namespace {

// Stands in when a Select gives 0 as its width, since its options are not measured.
constexpr float SELECT_DEFAULT_WIDTH = 160;

// These three let the stack code work in main and cross terms for both directions; from_axes
// undoes main_of and cross_of. In a Row {30, 10} has main 30 and cross 10, in a Column main 10 and
// cross 30.
float main_of(Stack_Direction d, Vec2 v) { return d == Stack_Direction::Row ? v.x : v.y; }
float cross_of(Stack_Direction d, Vec2 v) { return d == Stack_Direction::Row ? v.y : v.x; }
Vec2 from_axes(Stack_Direction d, float main, float cross) {
    return d == Stack_Direction::Row ? Vec2{main, cross} : Vec2{cross, main};
}

Vec2 label_size(const Text_Env& env, base::Str label, float font_size) {
    return measure_text(env, label, font_size, 0);
}

// Takes one of three routes: wrapped to max_width, split at the text's own line breaks, or
// measured as a single line. A wrapped text reports max_width even when its lines are shorter.
Vec2 text_view_size(const Text_Env& env, const View_Text& t) {
    float lh = measure_text(env, base::Str(), t.size, t.font).y;
    if (t.max_width > 0) {
        base::Span<const base::Str> lines = wrap_text(env, t.str, t.max_width, t.size, t.font);
        return {t.max_width, float(lines.size()) * lh};
    }
    if (t.str.find_first_of("\r\n") != base::Str::npos) {
        base::Span<const base::Str> lines = split_lines(t.str);
        float w = 0;
        for (base::Str line : lines) w = std::max(w, measure_text(env, line, t.size, t.font).x);
        return {w, float(lines.size()) * lh};
    }
    return measure_text(env, t.str, t.size, t.font);
}

// With both sizes fixed no child is measured; with one fixed, the children still decide the other.
// In a Row, children of 30 x 10 and 50 x 20 with spacing 8 and padding 4 give 30 + 50 + 8 + 8 = 96
// wide and 20 + 8 = 28 high.
Vec2 stack_size(const Text_Env& env, const View_Stack& s) {
    if (s.width > 0 && s.height > 0) return {s.width, s.height};
    float main = 0, cross = 0;
    size_t n = s.children.size();
    for (size_t i = 0; i < n; i++) {
        const View& c = s.children[i];
        Vec2 cs = view_size(env, c);
        main += main_of(s.direction, cs);
        // view_size reports a Spacer as a square, so it must be left out here: a spacer of 40 in a
        // Row would otherwise make the row at least 40 high.
        if (c.tag != View_Tag::Spacer) cross = std::max(cross, cross_of(s.direction, cs));
    }
    if (n > 1) main += s.spacing * float(n - 1);
    Vec2 out = from_axes(s.direction, main + 2 * s.padding, cross + 2 * s.padding);
    if (s.width > 0) out.x = s.width;
    if (s.height > 0) out.y = s.height;
    return out;
}

// The wrap-row line rule over the children's natural sizes; fills place
// (when given) with positions relative to the row's top left.
float wrap_lines(const Text_Env& env, const View_Wrap_Row& wr, float width,
                 base::Span<Child_Place> place) {
    float inner = std::max(0.0f, width - 2 * wr.padding);
    size_t n = wr.children.size();
    if (n == 0) return 2 * wr.padding;
    float x = 0, line_h = 0, top = 0, total = 0;
    size_t lines = 1;
    for (size_t i = 0; i < n; i++) {
        Vec2 cs = view_size(env, wr.children[i]);
        // The first child never opens a new line. With inner 100, spacing 10 and children 40 wide,
        // the second ends at 90 and stays, while the third would end at 140 and moves down.
        if (i > 0 && x + wr.spacing + cs.x > inner) {
            // total leaves out the gaps between lines, which the return adds, while top includes
            // them because it is the y of the next line.
            total += line_h;
            top += line_h + wr.line_spacing;
            lines++;
            x = 0;
            line_h = 0;
        } else if (i > 0) {
            x += wr.spacing;
        }
        // An empty span means measuring only; otherwise it must hold one element per child.
        // Children sit at the top of their line and are not stretched to its height.
        if (!place.empty()) place[i] = Child_Place{{wr.padding + x, wr.padding + top}, cs};
        x += cs.x;
        line_h = std::max(line_h, std::max(0.0f, cs.y));
    }
    total += line_h;
    return total + wr.line_spacing * float(lines - 1) + 2 * wr.padding;
}

}  // namespace

Vec2 view_size(const Text_Env& env, const View& v) {
    switch (v.tag) {
    case View_Tag::Rect: return v.rect.size;
    case View_Tag::Gradient_Rect: return v.gradient_rect.size;
    case View_Tag::Clip: return v.clip.size;
    case View_Tag::Text: return text_view_size(env, v.text);
    case View_Tag::Stack: return stack_size(env, v.stack);
    case View_Tag::Wrap_Row: {
        const View_Wrap_Row& wr = v.wrap_row;
        // A fixed width lets the children wrap; without one the natural size is that of a single
        // unbroken line.
        if (wr.width > 0) return {wr.width, wrap_row_measure_height(env, wr, wr.width)};
        float w = 0, h = 0;
        size_t n = wr.children.size();
        for (const View& c : wr.children) {
            Vec2 cs = view_size(env, c);
            w += cs.x;
            h = std::max(h, cs.y);
        }
        if (n > 1) w += wr.spacing * float(n - 1);
        return {w + 2 * wr.padding, h + 2 * wr.padding};
    }
    case View_Tag::Spacer: return {v.spacer.size, v.spacer.size};
    case View_Tag::Flex: return v.flex.child ? view_size(env, *v.flex.child) : Vec2{};
    case View_Tag::Zone: return v.zone.child ? view_size(env, *v.zone.child) : Vec2{};
    case View_Tag::Opacity: return v.opacity.child ? view_size(env, *v.opacity.child) : Vec2{};
    case View_Tag::Tooltip: return v.tooltip.child ? view_size(env, *v.tooltip.child) : Vec2{};
    case View_Tag::Button: {
        const View_Button& b = v.button;
        Vec2 l = label_size(env, b.label, b.font_size);
        // A set width replaces the label's width and the padding together; the height still
        // follows the label.
        return {b.width != 0 ? b.width : l.x + 2 * b.padding.x, l.y + 2 * b.padding.y};
    }
    case View_Tag::Text_Input: return {v.text_input.width, v.text_input.height};
    case View_Tag::Checkbox: {
        const View_Checkbox& c = v.checkbox;
        // Without a label the gap goes too. With a box of 16, a gap of 8 and a label of 50 x 18
        // the size is 74 x 18.
        if (c.label.empty()) return {c.box_size, c.box_size};
        Vec2 l = label_size(env, c.label, c.font_size);
        return {c.box_size + c.gap + l.x, std::max(c.box_size, l.y)};
    }
    case View_Tag::Radio: {
        const View_Radio& c = v.radio;
        if (c.label.empty()) return {c.box_size, c.box_size};
        Vec2 l = label_size(env, c.label, c.font_size);
        return {c.box_size + c.gap + l.x, std::max(c.box_size, l.y)};
    }
    case View_Tag::Toggle: {
        const View_Toggle& t = v.toggle;
        if (t.label.empty()) return {t.track_w, t.track_h};
        Vec2 l = label_size(env, t.label, t.font_size);
        return {t.track_w + t.gap + l.x, std::max(t.track_h, l.y)};
    }
    case View_Tag::Slider: return {v.slider.width, v.slider.height};
    case View_Tag::Progress: return {v.progress.width, v.progress.height};
    case View_Tag::Scroll: return v.scroll.size;
    case View_Tag::Select: {
        const View_Select& s = v.select;
        // The height uses font_size itself, not a measured line: 14 with a vertical padding of 6
        // gives 26.
        return {s.width != 0 ? s.width : SELECT_DEFAULT_WIDTH, 2 * s.padding.y + s.font_size};
    }
    case View_Tag::Image: return v.image.size;
    case View_Tag::Link: return label_size(env, v.link.label, v.link.font_size);
    case View_Tag::Deferred: return v.deferred.min;
    case View_Tag::Canvas: {
        const View_Canvas& c = v.canvas;
        // The axes fall back to min separately, so a canvas can fix one and leave the other at its
        // minimum.
        return {c.size.x != 0 ? c.size.x : c.min.x, c.size.y != 0 ? c.size.y : c.min.y};
    }
    case View_Tag::Spinner: return {v.spinner.size, v.spinner.size};
    case View_Tag::Rich_Text: {
        const View_Rich_Text& t = v.rich_text;
        float w = 0, h = 0;
        for (const Rich_Line& l : t.lines) {
            w = std::max(w, l.width);
            h += l.height;
        }
        if (t.max_width > 0) w = std::max(w, t.max_width);
        return {w, h};
    }
    case View_Tag::None:
    case View_Tag::Overlay:
    case View_Tag::Dialog:
    case View_Tag::Split:
    case View_Tag::Toast:
        return {0, 0};
    }
    return {0, 0};  // a tag outside the union
}

// Finds the height v needs at a given width, recursing through columns and single-child wrappers
// down to wrap rows, which reflow. The default branch keeps the natural height, so a text still
// breaks at its own max_width and not at width.
float view_height_for_width(const Text_Env& env, const View& v, float width) {
    switch (v.tag) {
    case View_Tag::Stack: {
        const View_Stack& s = v.stack;
        if (s.height > 0) return s.height;
        if (s.direction == Stack_Direction::Row) return view_size(env, v).y;
        float inner = std::max(0.0f, width - 2 * s.padding);
        float h = 0;
        size_t n = s.children.size();
        for (const View& c : s.children) {
            // A stretched child is measured at the inner width, the others at their natural width,
            // matching the widths stack_layout gives them in a column.
            float cw = s.cross_align == Cross_Align::Stretch ? inner : view_size(env, c).x;
            h += view_height_for_width(env, c, cw);
        }
        if (n > 1) h += s.spacing * float(n - 1);
        return h + 2 * s.padding;
    }
    case View_Tag::Wrap_Row:
        return wrap_row_measure_height(env, v.wrap_row, v.wrap_row.width > 0 ? v.wrap_row.width : width);
    case View_Tag::Clip: return v.clip.size.y;
    case View_Tag::Flex:
        return v.flex.child ? view_height_for_width(env, *v.flex.child, width) : 0;
    case View_Tag::Zone:
        return v.zone.child ? view_height_for_width(env, *v.zone.child, width) : 0;
    case View_Tag::Opacity:
        return v.opacity.child ? view_height_for_width(env, *v.opacity.child, width) : 0;
    case View_Tag::Tooltip:
        return v.tooltip.child ? view_height_for_width(env, *v.tooltip.child, width) : 0;
    default:
        return view_size(env, v).y;
    }
}

// Runs the same line rule as wrap_row_layout without storing positions, so height and placement
// agree for equal widths.
float wrap_row_measure_height(const Text_Env& env, const View_Wrap_Row& wr, float width) {
    return wrap_lines(env, wr, width, {});
}

base::Span<const Child_Place> wrap_row_layout(const Text_Env& env, const View_Wrap_Row& wr,
                                              Vec2 pos, Vec2 size) {
    size_t n = wr.children.size();
    base::Span<Child_Place> place = base::arena_array<Child_Place>(base::g_scratch, n);
    if (n == 0 || place.size() != n) return {};
    wrap_lines(env, wr, size.x, place);
    // wrap_lines places children relative to the row's corner; this moves them to pos. Lines that
    // run past size.y are placed all the same.
    for (Child_Place& p : place) {
        p.pos.x += pos.x;
        p.pos.y += pos.y;
    }
    return place;
}

// Works in stages: natural sizes, then the leftover main space shared among weighted Flex children
// or by main_align, then positions. The result lies in the scratch arena in child order; it is
// empty when there are no children or an allocation comes back short.
base::Span<const Child_Place> stack_layout(const Text_Env& env, const View_Stack& s, Vec2 pos,
                                           Vec2 size) {
    size_t n = s.children.size();
    if (n == 0) return {};
    base::Span<Child_Place> place = base::arena_array<Child_Place>(base::g_scratch, n);
    // weight is written only for Flex children and frozen only when it turns true, so the loops
    // below count on both arrays starting zeroed.
    base::Span<float> weight = base::arena_array<float>(base::g_scratch, n);
    base::Span<bool> frozen = base::arena_array<bool>(base::g_scratch, n);
    if (place.size() != n || weight.size() != n || frozen.size() != n) return {};
    Stack_Direction d = s.direction;
    Vec2 inner{size.x - 2 * s.padding, size.y - 2 * s.padding};
    float main_avail = main_of(d, inner), cross_avail = cross_of(d, inner);

    // Natural sizes; flexible children keep their main extent out of the sum.
    float total_weight = 0, fixed = 0;
    for (size_t i = 0; i < n; i++) {
        const View& c = s.children[i];
        if (c.tag == View_Tag::Flex) {
            // A negative weight counts as none: it would give a negative size.
            weight[i] = std::max(0.0f, c.flex.weight);
            total_weight += weight[i];
            place[i].size = c.flex.child ? view_size(env, *c.flex.child) : Vec2{};
            continue;
        }
        Vec2 cs = view_size(env, c);
        // A stretched child can grow taller at the column's width: a wrap row 20 high on one line
        // may need 60 on three. The sum of fixed extents has to include that, or later children
        // would overlap it.
        if (d == Stack_Direction::Column && s.cross_align == Cross_Align::Stretch && cross_avail > 0)
            cs.y = std::max(cs.y, view_height_for_width(env, c, cross_avail));
        place[i].size = cs;
        fixed += main_of(d, cs);
    }
    float gaps = n > 1 ? s.spacing * float(n - 1) : 0;
    // Clamped at 0, so children that do not fit keep their natural sizes and run past the end
    // instead of shrinking.
    float remaining = std::max(0.0f, main_avail - fixed - gaps);

    auto set_main = [&](size_t i, float m) {
        if (d == Stack_Direction::Row) place[i].size.x = m;
        else place[i].size.y = m;
    };
    if (total_weight > 0) {
        // Shares the space by weight, freezing children whose minimum exceeds their share and
        // sharing again without them. With 100 left, two weights of 1 and a minimum of 70 on the
        // first, pass one offers 50 each and freezes the first at 70; pass two gives the second
        // 30. Every repeat follows a new freeze, so the loop ends.
        for (;;) {
            float free = remaining, free_weight = 0;
            for (size_t i = 0; i < n; i++) {
                if (frozen[i]) free -= main_of(d, place[i].size);
                else if (weight[i] > 0) free_weight += weight[i];
            }
            // Every weighted child is frozen; stopping here also avoids dividing by zero below.
            if (free_weight == 0) break;
            // Frozen minimums can add up to more than remaining; the other children then get 0,
            // not a negative size.
            float avail = std::max(0.0f, free);
            bool froze = false;
            for (size_t i = 0; i < n; i++) {
                if (frozen[i] || weight[i] <= 0) continue;
                float share = weight[i] / free_weight * avail;
                float min_main = s.children[i].flex.min_main;
                if (min_main > 0 && min_main > share) {
                    frozen[i] = true;
                    froze = true;
                    set_main(i, min_main);
                } else {
                    set_main(i, share);
                }
            }
            if (!froze) break;
        }
    }

    float lead = 0, extra = 0;
    // Alignment matters only without weights, since weighted children take up the leftover space.
    if (total_weight == 0 && remaining > 0) {
        switch (s.main_align) {
        case Main_Align::Start: break;
        case Main_Align::Center: lead = remaining / 2; break;
        case Main_Align::End: lead = remaining; break;
        case Main_Align::Space_Between:
            // A lone child has no gap to widen, so it is centred, which also avoids dividing by
            // zero.
            if (n > 1) extra = remaining / float(n - 1);
            else lead = remaining / 2;
            break;
        case Main_Align::Space_Around:
            // Half a share goes before the first child and a full one between neighbours: 60 left
            // over for 3 children gives lead 10 and extra 20.
            lead = remaining / float(2 * n);
            extra = remaining / float(n);
            break;
        }
    }

    float main_pos = main_of(d, pos) + s.padding + lead;
    float cross_start = cross_of(d, pos) + s.padding;
    for (size_t i = 0; i < n; i++) {
        float m = main_of(d, place[i].size), c = cross_of(d, place[i].size);
        float off = 0;
        // Stretch overwrites the cross size, while the others keep it and shift the child. A child
        // larger than the space gets a negative offset: 60 centred in 40 starts at -10 and sticks
        // out equally on both sides.
        switch (s.cross_align) {
        case Cross_Align::Stretch: c = cross_avail; break;
        case Cross_Align::Center: off = (cross_avail - c) / 2; break;
        case Cross_Align::End: off = cross_avail - c; break;
        case Cross_Align::Start: break;
        }
        place[i].size = from_axes(d, m, c);
        place[i].pos = from_axes(d, main_pos, cross_start + off);
        main_pos += m;
        if (i + 1 < n) main_pos += s.spacing + extra;
    }
    return place;
}

base::Str elide_to_width(const Text_Env& env, base::Str text, float max_w, float size, Font font) {
    static constexpr base::Str ELLIPSIS = "\xE2\x80\xA6";  // U+2026
    // A width of 0 or less means no limit here, so the text comes back whole.
    if (max_w <= 0 || text.empty()) return text;
    base::Span<float> adv = text_line_advances(env, text, font, size, base::g_scratch);
    // The advances are indexed by byte offset, with one more entry than the text has bytes; on any
    // other count the text is returned uncut.
    if (adv.size() != text.size() + 1) return text;
    if (max_w >= adv[text.size()]) return text;
    float e = measure_text(env, ELLIPSIS, size, font).x;
    // No room is left for text beside the ellipsis, so it stands alone, even where it is wider
    // than max_w.
    if (max_w <= e) return ELLIPSIS;
    float avail = max_w - e;
    // Finds the largest byte offset whose advance fits beside the ellipsis: with max_w 100 and an
    // ellipsis of 12, the last one at 88 or less.
    size_t k = 0;
    for (size_t i = 0; i <= text.size(); i++)
        if (adv[i] <= avail) k = i;
    // The cut keeps whole the character as the user sees it (a letter with
    // its marks, a flag, an emoji sequence), not only the code point.
    if (k > 0 && k < text.size()) k = grapheme::cluster_floor(text, k);
    // Only a shortened text is built in the scratch arena and lasts as long as that memory; the
    // other returns give the caller's own view or the static ellipsis.
    base::Span<char> out = base::arena_array<char>(base::g_scratch, k + ELLIPSIS.size());
    if (out.size() != k + ELLIPSIS.size()) return ELLIPSIS;
    std::copy(text.begin(), text.begin() + ptrdiff_t(k), out.begin());
    std::copy(ELLIPSIS.begin(), ELLIPSIS.end(), out.begin() + ptrdiff_t(k));
    return base::Str(out.data(), out.size());
}

}  // namespace vitral
