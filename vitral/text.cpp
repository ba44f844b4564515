// Text drawing, measuring, splitting and wrapping over the glyph-atlas layer.
//
// Section index
//   scratch lists and the wrap memo
//   environment
//   measuring and drawing
//   splitting and wrapping

#include "vitral/text.h"

#include <cstring>

#include "base/utf8.h"
#include "vitral/draw.h"
#include "vitral/fontstash.h"
#include "vitral/renderer.h"

namespace vitral {

// ---- scratch lists and the wrap memo ----------------------------------------

namespace {

// A growable array in the scratch arena; growth copies into a block twice
// the size (the old one dies with the frame). A failed growth drops values
// and marks the list failed.
template <typename T>
struct Scratch_List {
    base::Span<T> buf;
    size_t len = 0;
    bool failed = false;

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

struct Wrap_Entry {
    Wrap_Key key;
    base::Span<const base::Str> lines;
    bool used;
};

constexpr size_t WRAP_CACHE_START = 64;  // slots of a new memo (a power of two)

}  // namespace

// Open addressing over a power-of-two slot array in scratch memory.
struct Wrap_Cache {
    base::Span<Wrap_Entry> slots;
    size_t count = 0;
};

namespace {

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

bool wrap_key_eq(const Wrap_Key& a, const Wrap_Key& b) {
    return a.text_ptr == b.text_ptr && a.text_len == b.text_len && a.max_width == b.max_width &&
           a.size == b.size && a.font == b.font;
}

Wrap_Entry* wrap_find(Wrap_Cache* c, const Wrap_Key& k) {
    if (!c || c->slots.empty()) return nullptr;
    size_t mask = c->slots.size() - 1;
    for (size_t i = wrap_hash(k) & mask;; i = (i + 1) & mask) {
        Wrap_Entry& e = c->slots[i];
        if (!e.used) return nullptr;
        if (wrap_key_eq(e.key, k)) return &e;
    }
}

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
    if ((c->count + 1) * 2 > c->slots.size()) {
        size_t cap = c->slots.empty() ? WRAP_CACHE_START : c->slots.size() * 2;
        base::Span<Wrap_Entry> ns = base::arena_array<Wrap_Entry>(base::g_scratch, cap);
        if (ns.size() != cap) return;
        for (const Wrap_Entry& e : c->slots)
            if (e.used) wrap_insert_slot(ns, e);
        c->slots = ns;
    }
    wrap_insert_slot(c->slots, Wrap_Entry{k, lines, true});
    c->count++;
}

// ---- environment ------------------------------------------------------------

float env_scale(const Text_Env& env) { return env.scale > 0 ? env.scale : 1.0f; }

base::Str str_slice(base::Str s, size_t a, size_t b) { return s.substr(a, b - a); }

}  // namespace

Text_Env::Text_Env(Renderer* r) {
    if (!r) return;
    fs = r->text.fs;
    default_font = r->text.default_font;
    bold_font = r->text.bold_font;
    italic_font = r->text.italic_font;
    bold_italic_font = r->text.bold_italic_font;
    if (r->cur) {
        scale = r->cur->scale > 0 ? r->cur->scale : 1.0f;
        if (r->cur->frame_valid) wrap_cache = &r->wrap_cache;
    }
}

int text_resolve_font(const Text_Env& env, Font font) {
    Font f = font == 0 ? env.default_font : font;
    if (!env.fs || f >= Font(fons::font_count(env.fs))) return -1;
    return int(f);
}

// ---- measuring and drawing --------------------------------------------------

Vec2 measure_text(const Text_Env& env, base::Str text, float size, Font font) {
    int f = text_resolve_font(env, font);
    if (f < 0) return {0, 0};
    float k = env_scale(env);
    fons::reset_state(env.fs, f, size * k);
    float w = fons::text_bounds(env.fs, 0, 0, expand_tabs(text), nullptr);
    float lineh = 0;
    fons::vert_metrics(env.fs, nullptr, nullptr, &lineh);
    return {w / k, lineh / k};
}

float text_ascent(const Text_Env& env, Font font, float size) {
    int f = text_resolve_font(env, font);
    if (f < 0) return 0;
    float k = env_scale(env);
    fons::reset_state(env.fs, f, size * k);
    float asc = 0;
    fons::vert_metrics(env.fs, &asc, nullptr, nullptr);
    return asc / k;
}

namespace {

// Advances of a text without tabs.
base::Span<float> plain_advances(const Text_Env& env, base::Str text, int f, float size,
                                 base::Arena& a) {
    base::Span<float> adv = base::arena_array<float>(a, text.size() + 1);
    if (adv.size() != text.size() + 1 || f < 0) return adv;
    float k = env_scale(env);
    fons::reset_state(env.fs, f, size * k);
    fons::Text_Iter it;
    fons::Quad q;
    if (!fons::text_iter_init(env.fs, &it, 0, 0, text, fons::Bitmap::Optional)) return adv;
    while (fons::text_iter_next(env.fs, &it, &q)) adv[it.start] = it.x / k;
    adv[text.size()] = it.next_x / k;
    for (size_t i = 1; i < text.size(); i++)
        if (adv[i] == 0) adv[i] = adv[i - 1];
    return adv;
}

}  // namespace

base::Span<float> text_line_advances(const Text_Env& env, base::Str text, Font font, float size,
                                     base::Arena& a) {
    int f = text_resolve_font(env, font);
    if (text.find('\t') == base::Str::npos) return plain_advances(env, text, f, size, a);
    base::Str ex = expand_tabs(text);
    base::Span<float> ea = plain_advances(env, ex, f, size, base::g_scratch);
    base::Span<float> adv = base::arena_array<float>(a, text.size() + 1);
    if (adv.size() != text.size() + 1 || ea.size() != ex.size() + 1) return adv;
    size_t e = 0;
    for (size_t i = 0; i < text.size(); i++) {
        adv[i] = ea[e];
        e += text[i] == '\t' ? 4 : 1;
    }
    adv[text.size()] = ea[ex.size()];
    return adv;
}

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
            if (i < s.start || i >= s.end) continue;
            if (s.font != 0) f = s.font;
            else if (s.weight == Text_Weight::Bold) f = s.italic ? env.bold_italic_font : env.bold_font;
            else if (s.italic) f = env.italic_font;
            if (s.size > 0) sz = s.size;
            break;
        }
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
    Text_Env env(r);
    int f = text_resolve_font(env, font);
    if (f < 0) return;
    float k = env_scale(env);
    fons::reset_state(env.fs, f, size * k);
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
    size_t tabs = 0;
    for (char c : text) tabs += c == '\t';
    if (tabs == 0) return text;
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
    Scratch_List<size_t> ends;
    for (size_t p = i; p < j;) {
        size_t next = p;
        base::utf8_next(line, &next);
        p = std::min(next, j);
        ends.push(p);
    }
    base::Span<const size_t> e = ends.view();
    if (e.empty()) return j;
    size_t lo = 0, hi = e.size() - 1, best = 0;
    while (lo <= hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (adv[e[mid]] - adv[i] <= max_width) {
            best = mid;
            lo = mid + 1;
        } else {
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
    base::Span<float> adv = text_line_advances(env, line, font, size, base::g_scratch);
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
        if (i == n) {
            if (!produced) out->push(base::Str());
            return;
        }
        size_t end = i, k = i;
        pos = SIZE_MAX;
        for (bool first = true;; first = false) {
            size_t w = k;
            while (w < n && line[w] == ' ') w++;
            if (w == n) break;
            size_t j = w;
            while (j < n && line[j] != ' ') j++;
            if (width(i, j) > max_width) {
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
    if (!(max_width > 0)) return split_lines(text);
    int f = text_resolve_font(env, font);
    Wrap_Key key{text.data(), int64_t(text.size()), max_width, size, Font(f < 0 ? ~Font(0) : Font(f))};
    if (env.wrap_cache)
        if (Wrap_Entry* e = wrap_find(*env.wrap_cache, key)) return e->lines;
    Scratch_List<base::Str> out;
    for (base::Str hard : split_lines(text))
        wrap_line(env, expand_tabs(hard), max_width, size, font, &out);
    if (out.len == 0) out.push(base::Str());
    base::Span<const base::Str> lines = out.view();
    if (env.wrap_cache) wrap_store(env.wrap_cache, key, lines);
    return lines;
}

}  // namespace vitral
