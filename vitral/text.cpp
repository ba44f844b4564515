// Text drawing, measuring, splitting and wrapping over the text engine or
// the glyph-atlas layer.
//
// Section index
//   scratch lists and the wrap memo
//   environment
//   the text engine's path
//   measuring and drawing
//   splitting and wrapping

#include "vitral/text.h"

#include <cstring>

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "lettra/layout.h"
#include "vitral/draw.h"
#include "vitral/fontstash.h"
#include "vitral/image.h"
#include "vitral/renderer.h"
#include "vitral/text_lettra.h"

namespace vitral {

// ---- scratch lists and the wrap memo ----------------------------------------

namespace {

// A growable array in the scratch arena; growth copies into a block twice
// the size (the old one dies with the frame). A failed growth drops values
// and marks the list failed.
template <typename T>
struct Scratch_List {
    // Points at the current block only. Growth moves the values, so a view taken earlier keeps
    // showing the old block and misses later pushes.
    base::Span<T> buf;
    size_t len = 0;
    bool failed = false;

    // Capacity runs 8, 16, 32 and so on, so the copying stays linear in the number of values.
    // After a failed growth the values already held remain readable.
    void push(const T& v) {
        if (len == buf.size()) {
            size_t cap = buf.size() ? buf.size() * 2 : 8;
            base::Span<T> nb = base::arena_array<T>(base::g_scratch, cap);
            if (nb.size() != cap) {
                failed = true;
                return;
            }
            for (size_t i = 0; i < len; i++) nb[i] = buf[i];
            buf = nb;
        }
        buf[len++] = v;
    }
    base::Span<const T> view() const { return base::Span<const T>(buf.data(), len); }
};

// used tells a filled slot from a free one. New slot arrays are never cleared by hand, so the memo
// relies on arena_array giving zeroed memory.
struct Wrap_Entry {
    Wrap_Key key;
    base::Span<const base::Str> lines;
    bool used;
};

constexpr size_t WRAP_CACHE_START = 64;  // slots of a new memo (a power of two)

}  // namespace

// Open addressing over a power-of-two slot array in scratch memory.
struct Wrap_Cache {
    // The size stays a power of two because lookups mask the hash with size - 1. At least half the
    // slots stay free, which is what ends every probe loop.
    base::Span<Wrap_Entry> slots;
    size_t count = 0;
};

namespace {

// The floats are hashed by their bits. Multiplying carries differences only upwards while the slot
// index is taken from the low bits, so the shift folds high bits back down.
uint64_t wrap_hash(const Wrap_Key& k) {
    uint32_t w, s;
    std::memcpy(&w, &k.max_width, 4);
    std::memcpy(&s, &k.size, 4);
    uint64_t h = 1469598103934665603ull;
    for (uint64_t v : {uint64_t(reinterpret_cast<uintptr_t>(k.text_ptr)), uint64_t(k.text_len),
                       uint64_t(w), uint64_t(s), uint64_t(k.font)}) {
        h ^= v;
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

// The text is compared by address and length, not by content, which keeps a lookup cheap. It
// follows that the bytes behind a pointer must not change while the memo is in use.
bool wrap_key_eq(const Wrap_Key& a, const Wrap_Key& b) {
    return a.text_ptr == b.text_ptr && a.text_len == b.text_len && a.max_width == b.max_width &&
           a.size == b.size && a.font == b.font;
}

// Probes from the home slot onwards and wraps at the end. Entries are never removed, so the first
// free slot proves that the key is absent. The pointer returned is good until the memo grows.
Wrap_Entry* wrap_find(Wrap_Cache* c, const Wrap_Key& k) {
    if (!c || c->slots.empty()) return nullptr;
    size_t mask = c->slots.size() - 1;
    for (size_t i = wrap_hash(k) & mask;; i = (i + 1) & mask) {
        Wrap_Entry& e = c->slots[i];
        if (!e.used) return nullptr;
        if (wrap_key_eq(e.key, k)) return &e;
    }
}

// Does not look for an equal key: wrap_text stores only after a failed lookup, and rehashing moves
// keys that are already distinct. The array must have a free slot, or the loop would not end.
void wrap_insert_slot(base::Span<Wrap_Entry> slots, const Wrap_Entry& e) {
    size_t mask = slots.size() - 1;
    for (size_t i = wrap_hash(e.key) & mask;; i = (i + 1) & mask) {
        if (!slots[i].used) {
            slots[i] = e;
            return;
        }
    }
}

// Stores lines under k, creating or growing the memo; without scratch
// memory nothing is stored.
void wrap_store(Wrap_Cache** slot, const Wrap_Key& k, base::Span<const base::Str> lines) {
    Wrap_Cache* c = *slot;
    if (!c) {
        base::Span<Wrap_Cache> box = base::arena_array<Wrap_Cache>(base::g_scratch, 1);
        if (box.empty()) return;
        c = &box[0];
        *slot = c;
    }
    // Keeps the memo at most half full: with 64 slots the 33rd entry gives 33 * 2 = 66 > 64 and
    // doubles it to 128.
    if ((c->count + 1) * 2 > c->slots.size()) {
        size_t cap = c->slots.empty() ? WRAP_CACHE_START : c->slots.size() * 2;
        base::Span<Wrap_Entry> ns = base::arena_array<Wrap_Entry>(base::g_scratch, cap);
        // The old slots stay in place when growth fails, so earlier entries can still be found;
        // only the new one is not stored.
        if (ns.size() != cap) return;
        for (const Wrap_Entry& e : c->slots)
            if (e.used) wrap_insert_slot(ns, e);
        // Swapped in only after every used entry has been placed again, since the new mask changes
        // their home slots.
        c->slots = ns;
    }
    wrap_insert_slot(c->slots, Wrap_Entry{k, lines, true});
    c->count++;
}

// ---- environment ------------------------------------------------------------

float env_scale(const Text_Env& env) { return env.scale > 0 ? env.scale : 1.0f; }

base::Str str_slice(base::Str s, size_t a, size_t b) { return s.substr(a, b - a); }

}  // namespace

// Copies what text calls need from the renderer, so measuring works from the environment alone.
// With a null renderer the fields keep their defaults.
Text_Env::Text_Env(Renderer* r) {
    if (!r) return;
    lettra = r->text.lettra_state;
    fs = r->text.fs;
    default_font = r->text.default_font;
    bold_font = r->text.bold_font;
    italic_font = r->text.italic_font;
    bold_italic_font = r->text.bold_italic_font;
    if (r->cur) {
        scale = r->cur->scale > 0 ? r->cur->scale : 1.0f;
        // The memo lives in scratch memory, which lasts for a frame, so it is offered only while
        // the current target has a valid frame. Outside one, wrap_text works without it.
        if (r->cur->frame_valid) wrap_cache = &r->wrap_cache;
    }
}

// Turns a caller's font into a checked index, or -1. Font 0 stands for the default. The other text
// functions index the font tables without another check, so they must go through here first.
Font text_resolve_font(const Text_Env& env, Font font) {
    Font f = font == 0 ? env.default_font : font;
    if (f < 0) return -1;
    if (env.lettra) return f < Font(env.lettra->fonts.len) ? f : -1;
    if (!env.fs || f >= Font(fons::font_count(env.fs))) return -1;
    return f;
}

// ---- the text engine's path -------------------------------------------------

namespace {

// The size convention over the face's hhea metrics, at p device pixels.
struct Engine_Metrics {
    float em;      // em size handed to layout
    float line_h;  // line height
};

// The nominal size covers ascent to descent, not the em. With 1000 units per em, ascent 900,
// descent -300 and line gap 60, d is 1200: at p = 24 the em is 24 * 1000 / 1200 = 20 and the line
// height 24 * 1260 / 1200 = 25.2. Unusable metrics fall back to p for both.
Engine_Metrics engine_metrics(const lettra::Font& f, float p) {
    float d = f.ascent - f.descent;
    if (d <= 0 || f.units_per_em == 0) return {p, p};
    return {p * float(f.units_per_em) / d, p * (d + f.line_gap) / d};
}

// The face's paragraph at em size em: one laid-out line per hard break of
// the text, in scratch memory; empty on a layout error.
base::Span<lettra::Layout_Line> engine_layout(const Text_Env& env, Font face, base::Str text,
                                              float em) {
    // The result lies in scratch memory, so callers must finish with it before their Arena_Scope
    // ends.
    lettra::Layout_Params params;
    params.fonts = text_lettra_stack(env.lettra, face);
    params.size = em;
    params.direction = lettra::Paragraph_Direction::Auto;
    params.max_width = 0;
    lettra::Layout_Result res = lettra::layout_paragraph(
        text, &params, &env.lettra->cache, base::arena_allocator(&base::g_scratch));
    if (res.err != parse::Error::None) return {};
    return res.lines;
}

// Measuring, advances and drawing all take their widths from here. Scaling colour glyphs in just
// one of them would shift the text that follows away from its measured place.
float glyph_advance(const lettra::Layout_Glyph& g) {
    return text_lettra_is_color_glyph(g.font, g.glyph_id) ? g.x_advance * COLOR_GLYPH_ADVANCE
                                                          : g.x_advance;
}

// Each engine procedure gives back the scratch memory its layout took: a
// frame measures and draws thousands of labels.
Vec2 engine_measure(const Text_Env& env, base::Str text, float size, Font face) {
    // Lays out at device size and divides by the scale at the end, so the result is in logical
    // units yet matches what engine_draw places. The width is that of the widest line, the height
    // that of a single line.
    float k = env_scale(env);
    Engine_Metrics m = engine_metrics(*env.lettra->fonts[size_t(face)], size * k);
    // The empty text lays out as one line without glyphs.
    if (text.empty()) return {0, m.line_h / k};
    base::Arena_Scope scope(base::g_scratch);
    base::Span<lettra::Layout_Line> lines = engine_layout(env, face, expand_tabs(text), m.em);
    if (lines.empty()) return {0, 0};
    float w = 0;
    for (const lettra::Layout_Line& line : lines) {
        float lw = 0;
        for (const lettra::Layout_Glyph& g : line.glyphs) lw += glyph_advance(g);
        w = std::max(w, lw);
    }
    return {w / k, m.line_h / k};
}

// Advances of a text without tabs: every glyph's advance is added at its
// cluster, the sums run in byte order, and bytes inside a cluster share its
// start.
void engine_advances(const Text_Env& env, base::Str text, Font face, float size,
                     base::Span<float> adv) {
    float k = env_scale(env);
    Engine_Metrics m = engine_metrics(*env.lettra->fonts[size_t(face)], size * k);
    // adv must have been allocated before this scope opens: it may lie in the same scratch arena,
    // and whatever is taken after this point is given back on return.
    base::Arena_Scope scope(base::g_scratch);
    base::Span<lettra::Layout_Line> lines = engine_layout(env, face, text, m.em);
    base::Span<uint8_t> starts = base::arena_array<uint8_t>(base::g_scratch, text.size() + 1);
    if (starts.size() != text.size() + 1) return;
    for (const lettra::Layout_Line& line : lines) {
        for (const lettra::Layout_Glyph& g : line.glyphs) {
            if (g.cluster >= text.size()) continue;
            // Adds rather than assigns, because several glyphs may share one cluster, such as a
            // letter and its mark. The array must therefore come in zeroed.
            adv[g.cluster] += glyph_advance(g);
            starts[g.cluster] = 1;
        }
    }
    // Turns advances per cluster into positions. If "abc" has a ligature of width 10 for "ab" and
    // a "c" of width 6, adv goes from [10, 0, 6, 0] to [0, 0, 10, 16] at scale 1: byte 1 shares
    // the ligature's start, and the last entry is the full width.
    float sum = 0, start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        float here = adv[i];
        if (i == 0 || i == text.size() || starts[i]) start = sum;
        adv[i] = start / k;
        sum += here;
    }
}

constexpr size_t PENDING_GLYPHS = 64;  // page-0 quads gathered before they go into the batch

// std::floor, bit for bit, with a short path for the positive positions
// below 2^23 that pens mostly hold: there truncation is the floor.
inline float pen_floor(float x) {
    // NaN, zero and negative values fail the first test and take std::floor, where truncation
    // would round negatives the wrong way.
    return x > 0.0f && x < 8388608.0f ? float(int32_t(x)) : std::floor(x);
}

void engine_draw(Renderer* r, const Text_Env& env, base::Str text, Vec2 pos, float size,
                 Color color, Font face) {
    Text_Lettra* s = env.lettra;
    float k = env_scale(env);
    Engine_Metrics m = engine_metrics(*s->fonts[size_t(face)], size * k);
    base::Arena_Scope scope(base::g_scratch);
    base::Span<lettra::Layout_Line> lines = engine_layout(env, face, expand_tabs(text), m.em);
    float pen_x = pos.x * k, pen_y = pos.y * k;
    const float inv_k = 1 / k;
    // The upper bound keeps m.em * 4 below 2^32, so the conversion to uint32_t that follows is
    // defined; the comparison also rejects NaN.
    if (lines.empty() || !(m.em > 0 && m.em < 1e9f)) return;
    // Sizes are cached in quarter pixels: an em of 20.3 gives 81, as does 20.4, so both share a
    // cached glyph.
    const uint32_t size_q = uint32_t(m.em * 4);
    // Quads on page 0 share the default range: they are gathered and go in
    // together, ahead of any quad that opens a range of its own.
    Glyph_Quad pending_buf[PENDING_GLYPHS];
    const base::Span<Glyph_Quad> pending(pending_buf);
    size_t n_pending = 0;
    auto flush = [&] {
        batch_push_glyphs(r, pending.first(n_pending), color);
        n_pending = 0;
    };
    for (const lettra::Layout_Line& line : lines) {
        for (const lettra::Layout_Glyph& g : line.glyphs) {
            // Offsets and y advances are y up, as in the font; the pen is y down.
            float gx = pen_x + g.x_offset, gy = pen_y - g.y_offset;
            // The pen moves before any of the skips below, so a glyph that is not drawn, such as a
            // space, still takes up its width.
            pen_x += glyph_advance(g);
            pen_y -= g.y_advance;
            // Converting a non-finite value to int is undefined, so such a glyph is dropped before
            // the subpixel step.
            if (!std::isfinite(gx) || !std::isfinite(gy)) continue;
            // Horizontal position is kept to a quarter pixel: gx = 10.6 gives int(0.6 * 4) = 2.
            // The vertical fraction is not part of the key, as the quad's y is floored to a whole
            // pixel.
            int subpx = int((gx - pen_floor(gx)) * 4);
            // For a tiny negative gx the difference from its floor can round to exactly 1, which
            // would give 4, one past the last step.
            if (subpx >= 4 || subpx < 0) subpx = 0;
            Glyph_Key key{g.font, g.glyph_id, size_q, uint8_t(subpx)};
            if (g_lettra_glyph_trace_hook) g_lettra_glyph_trace_hook(g.font, g.glyph_id, gx, gy, key);
            const raster::Atlas_Slot* slot = text_lettra_slot(s, key, m.em);
            if (!slot || slot->px_size[0] == 0 || slot->px_size[1] == 0) continue;
            // Device pixels to logical ones.
            float x0 = pen_floor(gx + slot->bearing[0]) * inv_k;
            float y0 = pen_floor(gy + slot->bearing[1]) * inv_k;
            float x1 = x0 + float(slot->px_size[0]) * inv_k, y1 = y0 + float(slot->px_size[1]) * inv_k;
            const float* uv = slot->uv_rect;
            if (!slot->is_color && slot->page_index == 0) {
                if (n_pending == PENDING_GLYPHS) flush();
                pending[n_pending++] = Glyph_Quad{x0, y0, x1, y1, uv[0], uv[1], uv[2], uv[3]};
                continue;
            }
            // Gathered quads go out first, so glyphs reach the batch in text order even when the
            // pages alternate.
            flush();
            if (slot->is_color) {
                Image_Entry* e = text_lettra_ensure_color_atlas(s, r, slot->page_index);
                if (!e) continue;
                // White is passed in place of the text colour, as the glyph brings its own
                // colours.
                batch_push_image(r, e->dset, {x0, y0}, {x1 - x0, y1 - y0}, {uv[0], uv[1]},
                                 {uv[2], uv[3]}, Color{1, 1, 1, 1}, 0);
            } else if (Lettra_Alpha_Page* a = text_lettra_ensure_alpha_page(s, r, slot->page_index)) {
                batch_push_glyph_paged(r, a->dset, x0, y0, x1, y1, uv[0], uv[1], uv[2], uv[3], color);
            }
        }
    }
    // Sends the quads still gathered after the last glyph; without it the end of a text would be
    // missing.
    flush();
}

}  // namespace

// ---- measuring and drawing --------------------------------------------------

Vec2 measure_text(const Text_Env& env, base::Str text, float size, Font font) {
    // A font that cannot be resolved measures as zero in both directions, the same case in which
    // draw_text draws nothing.
    Font f = text_resolve_font(env, font);
    if (f < 0) return {0, 0};
    if (env.lettra) return engine_measure(env, text, size, f);
    float k = env_scale(env);
    // The font and size are state inside env.fs, which all callers share, so they are set anew
    // before each use.
    fons::reset_state(env.fs, int(f), size * k);
    float w = fons::text_bounds(env.fs, 0, 0, expand_tabs(text), nullptr);
    float lineh = 0;
    fons::vert_metrics(env.fs, nullptr, nullptr, &lineh);
    return {w / k, lineh / k};
}

// Uses the same size convention as engine_metrics: with ascent 900 and descent -300, size 24 gives
// 24 * 900 / 1200 = 18. The ratio is free of the scale, so only the glyph-atlas path converts to
// device pixels and back.
float text_ascent(const Text_Env& env, Font font, float size) {
    Font f = text_resolve_font(env, font);
    if (f < 0) return 0;
    if (env.lettra) {
        const lettra::Font& lf = *env.lettra->fonts[size_t(f)];
        float d = lf.ascent - lf.descent;
        if (d <= 0 || lf.units_per_em == 0) return 0;
        return size * lf.ascent / d;
    }
    float k = env_scale(env);
    fons::reset_state(env.fs, int(f), size * k);
    float asc = 0;
    fons::vert_metrics(env.fs, &asc, nullptr, nullptr);
    return asc / k;
}

namespace {

// Advances of a text without tabs.
base::Span<float> plain_advances(const Text_Env& env, base::Str text, Font f, float size,
                                 base::Arena& a) {
    // One entry more than there are bytes, the last being the full width. The array is allocated
    // before engine_advances opens its scratch scope, so it survives when a is the scratch arena.
    base::Span<float> adv = base::arena_array<float>(a, text.size() + 1);
    if (adv.size() != text.size() + 1 || f < 0) return adv;
    if (env.lettra) {
        engine_advances(env, text, f, size, adv);
        return adv;
    }
    float k = env_scale(env);
    fons::reset_state(env.fs, int(f), size * k);
    fons::Text_Iter it;
    fons::Quad q;
    // Positions need no pixels, so bitmaps are optional here, whereas draw_text requires them.
    if (!fons::text_iter_init(env.fs, &it, 0, 0, text, fons::Bitmap::Optional)) return adv;
    while (fons::text_iter_next(env.fs, &it, &q)) adv[it.start] = it.x / k;
    adv[text.size()] = it.next_x / k;
    // The iterator reports only the first byte of each character. The rest take the position
    // before them: [0, 7, 0, 14] becomes [0, 7, 7, 14] when bytes 1 and 2 form one character.
    for (size_t i = 1; i < text.size(); i++)
        if (adv[i] == 0) adv[i] = adv[i - 1];
    return adv;
}

}  // namespace

base::Span<float> text_line_advances(const Text_Env& env, base::Str text, Font font, float size,
                                     base::Arena& a) {
    // Returns text.size() + 1 positions, indexed by the bytes of the text as given, tabs included.
    // Callers check the length, since it is shorter when memory runs out.
    Font f = text_resolve_font(env, font);
    if (text.find('\t') == base::Str::npos) return plain_advances(env, text, f, size, a);
    base::Str ex = expand_tabs(text);
    base::Span<float> ea = plain_advances(env, ex, f, size, base::g_scratch);
    base::Span<float> adv = base::arena_array<float>(a, text.size() + 1);
    if (adv.size() != text.size() + 1 || ea.size() != ex.size() + 1) return adv;
    // e walks the expanded text while i walks the original. For "a\tb", expanded to six bytes,
    // bytes 0, 1 and 2 read ea[0], ea[1] and ea[5], and the end reads ea[6].
    size_t e = 0;
    for (size_t i = 0; i < text.size(); i++) {
        adv[i] = ea[e];
        e += text[i] == '\t' ? 4 : 1;
    }
    adv[text.size()] = ea[ex.size()];
    return adv;
}

// Cuts [from, to) into runs of constant style and adds up their widths. The range is clamped to
// the text first, and an empty or reversed one is 0 wide.
float styled_width(const Text_Env& env, base::Str text, int64_t from, int64_t to, Font font,
                   float size, base::Span<const Text_Style> styles) {
    int64_t len = int64_t(text.size());
    from = std::max<int64_t>(0, std::min(from, len));
    to = std::max<int64_t>(0, std::min(to, len));
    if (from >= to) return 0;
    if (styles.empty()) return measure_text(env, str_slice(text, size_t(from), size_t(to)), size, font).x;
    float total = 0;
    for (int64_t i = from; i < to;) {
        Font f = font == 0 ? env.default_font : font;
        float sz = size;
        for (const Text_Style& s : styles) {
            // The first style that covers byte i wins and later ones are ignored. Within it an
            // explicit font outranks weight and italic.
            if (i < s.start || i >= s.end) continue;
            if (s.font != 0) f = s.font;
            else if (s.weight == Text_Weight::Bold) f = s.italic ? env.bold_italic_font : env.bold_font;
            else if (s.italic) f = env.italic_font;
            if (s.size > 0) sz = s.size;
            break;
        }
        // The run ends at the nearest style edge after i. Over [0, 10) a style on [3, 6) gives the
        // runs 0-3, 3-6 and 6-10. Only edges beyond i count, so the loop moves forward each time.
        int64_t next = to;
        for (const Text_Style& s : styles) {
            if (s.start > i && s.start < next) next = s.start;
            if (s.end > i && s.end < next) next = s.end;
        }
        total += measure_text(env, str_slice(text, size_t(i), size_t(next)), sz, f).x;
        i = next;
    }
    return total;
}

void draw_text(Renderer* r, base::Str text, Vec2 pos, float size, Color color, Font font) {
    // The pen position goes in as device pixels and the quads come back divided by the scale, so
    // the batch gets logical units on both paths.
    Text_Env env(r);
    Font f = text_resolve_font(env, font);
    if (f < 0) return;
    if (env.lettra) {
        engine_draw(r, env, text, pos, size, color, f);
        return;
    }
    float k = env_scale(env);
    fons::reset_state(env.fs, int(f), size * k);
    fons::Text_Iter it;
    fons::Quad q;
    if (fons::text_iter_init(env.fs, &it, pos.x * k, pos.y * k, expand_tabs(text),
                             fons::Bitmap::Required)) {
        while (fons::text_iter_next(env.fs, &it, &q)) {
            if (!it.visible) continue;
            batch_push_glyph(r, q.x0 / k, q.y0 / k, q.x1 / k, q.y1 / k, q.s0, q.t0, q.s1, q.t1,
                             color);
        }
    }
    fons::flush(env.fs);
}

// ---- splitting and wrapping -------------------------------------------------

base::Span<const base::Str> split_lines(base::Str text) {
    // Accepts \n, \r and \r\n as breaks. "a\r\nb\n" gives "a" and "b": a final break opens no
    // further line, while the empty text still gives one empty line. The lines are slices of the
    // text, not copies.
    Scratch_List<base::Str> lines;
    size_t start = 0, n = text.size();
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '\r') {
            lines.push(str_slice(text, start, i));
            if (i + 1 < n && text[i + 1] == '\n') i++;
            start = i + 1;
        } else if (text[i] == '\n') {
            lines.push(str_slice(text, start, i));
            start = i + 1;
        }
    }
    if (start < n || n == 0) lines.push(str_slice(text, start, n));
    return lines.view();
}

base::Str expand_tabs(base::Str text) {
    // A text without tabs comes back as it is, with no copy, so the result may point into the
    // caller's memory or into scratch memory.
    if (text.empty() || !std::memchr(text.data(), '\t', text.size())) return text;
    size_t tabs = 0;
    for (char c : text) tabs += c == '\t';
    if (tabs == 0) return text;
    // Each tab becomes four spaces whatever its column, three bytes more than it had: "a\tb" grows
    // from 3 bytes to 6. text_line_advances steps by the same 4.
    base::Span<char> out = base::arena_array<char>(base::g_scratch, text.size() + 3 * tabs);
    if (out.empty()) return text;
    size_t o = 0;
    for (char c : text) {
        if (c == '\t') {
            for (int i = 0; i < 4; i++) out[o++] = ' ';
        } else {
            out[o++] = c;
        }
    }
    return base::Str(out.data(), out.size());
}

namespace {

// The largest end among the character starts after i in [i, j) and j itself
// that keeps [i, end) within max_width, by bisection; at least one character.
size_t cut_word(base::Str line, base::Span<const float> adv, size_t i, size_t j, float max_width) {
    // Only character ends are candidates, so a cut never splits a UTF-8 sequence. The bisection
    // relies on adv not decreasing.
    Scratch_List<size_t> ends;
    for (size_t p = i; p < j;) {
        size_t next = p;
        base::utf8_next(line, &next);
        p = std::min(next, j);
        ends.push(p);
    }
    base::Span<const size_t> e = ends.view();
    if (e.empty()) return j;
    // With characters 10 wide, a limit of 35 and six of them, mid runs 2, 4, 3 and best stays at
    // 2, which cuts after three characters. Starting best at 0 gives one character even when none
    // fits, so wrapping always moves on.
    size_t lo = 0, hi = e.size() - 1, best = 0;
    while (lo <= hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (adv[e[mid]] - adv[i] <= max_width) {
            best = mid;
            lo = mid + 1;
        } else {
            // hi is unsigned, so going below 0 would wrap round to a huge index.
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return e[best];
}

// Greedy wrapping of one tab-expanded hard line.
void wrap_line(const Text_Env& env, base::Str line, float max_width, float size, Font font,
               Scratch_List<base::Str>* out) {
    size_t n = line.size();
    if (n == 0) {
        out->push(line);
        return;
    }
    // The whole line is laid out once, and each width below is then a subtraction instead of a new
    // measurement.
    base::Span<float> adv = text_line_advances(env, line, font, size, base::g_scratch);
    // Without positions nothing can be compared with the limit, so the line goes out whole rather
    // than being lost.
    if (adv.size() != n + 1) {
        out->push(line);
        return;
    }
    auto width = [&](size_t a, size_t b) { return adv[b] - adv[a]; };
    bool produced = false;
    size_t pos = 0;
    for (;;) {
        size_t i = pos;
        while (i < n && line[i] == ' ') i++;
        // Only spaces are left. They are dropped after earlier output, but a line of nothing but
        // spaces still yields one empty line, so its row is kept.
        if (i == n) {
            if (!produced) out->push(base::Str());
            return;
        }
        size_t end = i, k = i;
        // SIZE_MAX means that no word was cut; the next line then starts from end.
        pos = SIZE_MAX;
        for (bool first = true;; first = false) {
            size_t w = k;
            while (w < n && line[w] == ' ') w++;
            if (w == n) break;
            size_t j = w;
            while (j < n && line[j] != ' ') j++;
            // The width runs from the line's start, so the spaces between words count. With
            // characters 10 wide and a limit of 60, "aaa bb cccc" gives "aaa bb", exactly 60, and
            // then "cccc".
            if (width(i, j) > max_width) {
                // Only a word that starts the line is cut. A later one that does not fit moves to
                // the next line whole and is cut there if it is still too wide.
                if (first) pos = end = cut_word(line, adv, i, j, max_width);
                break;
            }
            end = j;
            if (j == n) break;
            k = j + 1;
        }
        out->push(str_slice(line, i, end));
        produced = true;
        if (pos == SIZE_MAX) pos = end;
    }
}

}  // namespace

base::Span<const base::Str> wrap_text(const Text_Env& env, base::Str text, float max_width,
                                      float size, Font font) {
    // Written as a negation so that NaN, too, means no wrapping, as zero and negative widths do.
    if (!(max_width > 0)) return split_lines(text);
    // Holds the resolved font, so passing 0 and naming the default font outright share one entry.
    Wrap_Key key{text.data(), int64_t(text.size()), max_width, size, text_resolve_font(env, font)};
    if (env.wrap_cache)
        if (Wrap_Entry* e = wrap_find(*env.wrap_cache, key)) return e->lines;
    Scratch_List<base::Str> out;
    for (base::Str hard : split_lines(text))
        wrap_line(env, expand_tabs(hard), max_width, size, font, &out);
    if (out.len == 0) out.push(base::Str());
    // Taken after the last push, since growing the list moves it. The lines point into the text or
    // scratch memory, so they must not be kept beyond the frame.
    base::Span<const base::Str> lines = out.view();
    if (env.wrap_cache) wrap_store(env.wrap_cache, key, lines);
    return lines;
}

}  // namespace vitral
