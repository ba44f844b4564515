// [SECTION] index: direction and levels; shaping the runs (and mirrored
// brackets); line metrics;
// break marks; the line emitter (L2); layout_paragraph.
#include "lettra/layout.h"

#include <algorithm>
#include <cstring>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/bidi/property.h"
#include "lettra/bidi/resolve.h"
#include "lettra/itemize/runs.h"
#include "lettra/linebreak/engine.h"
#include "lettra/linebreak/property.h"

namespace lettra {

using base::Allocator;
using base::Buf;
using base::Span;

namespace {

constexpr size_t INITIAL_GLYPHS = 32;
constexpr size_t NO_BREAK = SIZE_MAX;

// [SECTION] direction and levels

struct Paragraph {
    bool rtl = false;        // paragraph level 1
    bidi::Levels levels;     // empty when bidi does not matter: every glyph at the paragraph level
};

bool has_rtl_letter(base::Str text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = uint8_t(text[i]);
        if (b < 0x80) {  // ASCII holds no R or AL
            i++;
            continue;
        }
        if (bidi::is_strong_rtl(int32_t(base::utf8_next(text, &i)))) return true;
    }
    return false;
}

// A left-to-right paragraph without R or AL letters skips the bidi
// algorithm: every glyph stays at level 0, whatever embeddings or overrides
// the text holds (so an RLO cannot turn a Latin file name around).
Paragraph resolve_paragraph(base::Str text, Paragraph_Direction dir, Allocator scratch) {
    Paragraph p;
    if (dir == Paragraph_Direction::RTL) p.rtl = true;
    else if (dir == Paragraph_Direction::Auto) p.rtl = bidi::auto_direction_rtl(text);
    if (p.rtl || has_rtl_letter(text)) p.levels = bidi::resolve_levels(text, p.rtl, scratch);
    return p;
}

// The index of the first code point whose byte offset is at or after off;
// the count when there is none.
size_t first_at_or_after(Span<const int64_t> offsets, int64_t off) {
    return size_t(std::lower_bound(offsets.begin(), offsets.end(), off) - offsets.begin());
}

uint8_t level_at(const Paragraph& p, int64_t off) {
    const uint8_t para = p.rtl ? 1 : 0;
    if (p.levels.levels.empty() || p.levels.offsets.len != p.levels.levels.len) return para;
    const size_t k = first_at_or_after(p.levels.offsets, off);
    return k < p.levels.levels.len ? p.levels.levels[k] : para;
}

// [SECTION] shaping the runs

// A paired bracket drawn right to left shows its partner's shape, or "(2)"
// in a Hebrew name would read ")2(". The run is shaped with each such
// bracket replaced by its partner (the pairs are the ones built in), before
// any substitution sees it, just as the font would get the mirrored text.
// Every pair has the same UTF-8 length, so clusters stay where they were.
// Returns the run's own bytes when nothing is mirrored.
base::Str mirrored_run(base::Str text, const itemize::Text_Run& run, const Paragraph& para,
                       Allocator scratch) {
    const base::Str bytes = text.substr(run.start, run.end - run.start);
    const bidi::Levels& lv = para.levels;
    if (lv.levels.empty() || lv.offsets.len != lv.levels.len) return bytes;
    char* copy = nullptr;
    for (size_t k = first_at_or_after(lv.offsets, run.start); k < lv.offsets.len; k++) {
        const int64_t off = lv.offsets[k];
        if (off >= int64_t(run.end)) break;
        if (!(lv.levels[k] & 1) || uint8_t(text[size_t(off)]) < 0x28) continue;
        size_t i = size_t(off);
        const uint32_t cp = base::utf8_next(text, &i);
        const bidi::Bracket b = bidi::bracket_info(int32_t(cp));
        if (b.kind == bidi::Bracket_Kind::None) continue;
        char enc[4];
        const int len = base::utf8_encode(b.pair, enc);
        if (size_t(len) != i - size_t(off)) continue;
        if (!copy) {
            copy = static_cast<char*>(base::mem_alloc(scratch, bytes.size(), 1));
            if (!copy) return bytes;
            memcpy(copy, bytes.data(), bytes.size());
        }
        memcpy(copy + (size_t(off) - run.start), enc, size_t(len));
    }
    return copy ? base::Str(copy, bytes.size()) : bytes;
}

// Every run shaped through the cache, its glyphs copied at once (a later
// miss may evict the entry) into one array of the whole paragraph.
// Sets short_of_memory when an allocation failure left glyphs out.
Buf<Layout_Glyph> shape_runs(base::Str text, const Layout_Params& params, const Paragraph& para,
                             Cache* cache, Allocator alloc, Allocator scratch, bool& short_of_memory) {
    Buf<Layout_Glyph> all;
    if (!base::buf_reserve(all, alloc, INITIAL_GLYPHS)) {
        short_of_memory = true;
        return all;
    }
    Buf<itemize::Text_Run> runs = itemize::itemize_runs(text, params.fonts, scratch);
    if (!text.empty() && (runs.len == 0 || runs[runs.len - 1].end != text.size())) short_of_memory = true;
    for (const itemize::Text_Run& run : runs.span()) {
        // Marks attach by the run's own direction: that of its first character.
        const bool run_rtl = level_at(para, run.start) & 1;
        Span<const Shaped_Glyph> shaped =
            shape_text_cached(run.font, mirrored_run(text, run, para, scratch), cache,
                              itemize::shaping_tag(run.script), params.size, run_rtl);
        if (!base::buf_reserve(all, alloc, all.len + shaped.len)) {
            short_of_memory = true;
            break;
        }
        // Without resolved levels every glyph sits at the paragraph level.
        const bool flat = para.levels.levels.empty();
        const uint8_t para_level = para.rtl ? 1 : 0;
        // Written in place, field by field: a glyph built on the stack and
        // copied whole stalls on the store forwarding of its narrow fields.
        for (const Shaped_Glyph& s : shaped) {
            Layout_Glyph& g = all.ptr[all.len++];
            g.font = run.font;
            g.glyph_id = s.glyph_id;
            g.cluster = run.start + s.cluster;
            g.x_advance = s.x_advance;
            g.y_advance = s.y_advance;
            g.x_offset = s.x_offset;
            g.y_offset = s.y_offset;
            g.level = flat ? para_level : level_at(para, g.cluster);
        }
    }
    return all;
}

// [SECTION] line metrics

struct Metrics {
    float height = 0;
    float ascent = 0;
};

// From the whole stack, used or not, so that a line's height does not
// depend on which fallback its text happened to need.
Metrics stack_metrics(const Layout_Params& params) {
    Metrics m;
    for (const Font* f : params.fonts) {
        if (f->units_per_em == 0) continue;
        const float s = params.size / float(f->units_per_em);
        m.height = std::max(m.height, (f->ascent - f->descent + f->line_gap) * s);
        m.ascent = std::max(m.ascent, f->ascent * s);
    }
    return m;
}

// [SECTION] break marks

struct Breaks {
    Span<uint32_t> cps;
    Span<int64_t> offsets;     // byte offset of each code point
    Span<uint8_t> allowed;     // a line may break before code point k
    Span<uint8_t> mandatory;   // a line must break before code point k
};

// Without wrapping only mandatory breaks matter, and those follow from the
// previous character alone (BK, LF, NL; CR unless LF follows), which is what
// the line breaker gives for them: an LF is never absorbed, and a mark after
// one turns into a letter that breaks all the same.
void mandatory_only(Breaks& b) {
    using linebreak::Break_Class;
    const size_t n = b.cps.len;
    for (size_t k = 1; k < n; k++) {
        const uint32_t prev = b.cps[k - 1];
        if (prev > 0x2029 || (prev > 0x0D && prev != 0x85 && prev < 0x2028)) continue;
        const Break_Class c = linebreak::line_break_class(int32_t(prev));
        const bool must = c == Break_Class::BK || c == Break_Class::LF || c == Break_Class::NL ||
                          (c == Break_Class::CR && b.cps[k] != 0x0A);
        if (must) b.mandatory[k] = b.allowed[k] = 1;
    }
}

// Whether text holds a character that can force a break: one below U+000E,
// NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR. The decoder refuses overlong
// forms, so their encodings alone tell; without any, and without wrapping,
// the paragraph is one line and needs no break marks at all.
bool may_break_hard(base::Str text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = uint8_t(text[i]);
        if (b < 0x0E) return true;
        if ((b | 0x20) != 0xE2) continue;  // neither 0xC2 nor 0xE2
        if (b == 0xC2 && i + 1 < n && uint8_t(text[i + 1]) == 0x85) return true;
        if (b == 0xE2 && i + 2 < n && uint8_t(text[i + 1]) == 0x80 && (uint8_t(text[i + 2]) | 1) == 0xA9)
            return true;
    }
    return false;
}

Breaks find_breaks(base::Str text, bool wrapping, Allocator scratch) {
    Breaks b;
    const size_t cap = text.size();
    // Every entry of these two is written below: no need to zero them.
    b.cps = Span<uint32_t>(static_cast<uint32_t*>(base::mem_alloc(scratch, cap * 4, 4)), cap);
    b.offsets = Span<int64_t>(static_cast<int64_t*>(base::mem_alloc(scratch, cap * 8, 8)), cap);
    if (!b.cps.ptr || !b.offsets.ptr) return Breaks{};
    b.allowed = base::mem_array<uint8_t>(scratch, cap);
    b.mandatory = base::mem_array<uint8_t>(scratch, cap);
    if (b.cps.empty() || b.offsets.empty() || b.allowed.empty() || b.mandatory.empty()) return Breaks{};
    size_t n = 0;
    for (size_t i = 0; i < text.size(); n++) {
        b.offsets[n] = int64_t(i);
        const uint8_t byte = uint8_t(text[i]);
        b.cps[n] = byte < 0x80 ? (i++, byte) : base::utf8_next(text, &i);
    }
    b.cps = b.cps.first(n);
    b.offsets = b.offsets.first(n);
    b.allowed = b.allowed.first(n);
    b.mandatory = b.mandatory.first(n);
    // The three arrays were cut to one length just above, the only thing
    // the line breaker refuses.
    if (wrapping) (void)linebreak::next_break(b.cps, b.allowed, b.mandatory);
    else mandatory_only(b);
    return b;
}

// [SECTION] the line emitter (L2)

// Appends the line of glyphs [first, end) in visual order: from the highest
// level down to the lowest odd one, every maximal sequence at that level or
// above is reversed. False when the line could not be allocated (it is
// then left out).
[[nodiscard]] bool emit_line(Buf<Layout_Line>& lines, Span<const Layout_Glyph> all, size_t first,
                             size_t end, const Metrics& m, Allocator alloc) {
    Layout_Line line;
    line.height = m.height;
    line.ascent = m.ascent;
    if (!base::buf_reserve(lines, alloc, lines.len + 1)) return false;
    const size_t n = end - first;
    if (n > 0) {
        void* p = base::mem_alloc(alloc, n * sizeof(Layout_Glyph), alignof(Layout_Glyph));
        if (!p) return false;
        memcpy(p, all.ptr + first, n * sizeof(Layout_Glyph));
        line.glyphs = Span<Layout_Glyph>(static_cast<Layout_Glyph*>(p), n);
    }
    Span<Layout_Glyph> g = line.glyphs;
    uint8_t highest = 0, lowest_odd = UINT8_MAX;
    // Summed in logical order, which is the visual one unless a run turns.
    float width = 0;
    for (const Layout_Glyph& x : g) {
        highest = std::max(highest, x.level);
        if (x.level & 1) lowest_odd = std::min(lowest_odd, x.level);
        width += x.x_advance;
    }
    if (lowest_odd != UINT8_MAX) {
        for (int level = highest; level >= lowest_odd; level--) {
            for (size_t i = 0; i < n;) {
                if (g[i].level < level) {
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < n && g[j].level >= level) j++;
                std::reverse(g.begin() + i, g.begin() + j);
                i = j;
            }
        }
    }
    if (lowest_odd != UINT8_MAX) {
        width = 0;
        for (const Layout_Glyph& x : g) width += x.x_advance;
    }
    line.width = width;
    lines.ptr[lines.len++] = line;
    return true;
}

}  // namespace

// [SECTION] layout_paragraph

Layout_Result layout_paragraph(base::Str text, const Layout_Params* params, Cache* cache,
                               Allocator alloc) {
    Layout_Result result;
    if (!params || params->fonts.empty() || !(params->size > 0) || !cache) {
        result.err = Error::Malformed;
        return result;
    }
    for (const Font* f : params->fonts)
        if (!f) {
            result.err = Error::Malformed;
            return result;
        }
    const Allocator scratch = base::arena_allocator(&base::g_scratch);
    const Layout_Params& p = *params;

    const Paragraph para = resolve_paragraph(text, p.direction, scratch);
    // Sticky: any allocation failure that leaves something out is reported
    // once, with what could be laid out.
    bool short_of_memory = false;
    const uint64_t cache_failed = cache->failed;
    Buf<Layout_Glyph> all = shape_runs(text, p, para, cache, alloc, scratch, short_of_memory);
    if (cache->failed != cache_failed) short_of_memory = true;  // a run came back without glyphs
    const Metrics m = stack_metrics(p);
    const bool wrapping = p.max_width > 0;

    Buf<Layout_Line> lines;
    const Span<const Layout_Glyph> g = all.span();
    if (g.empty() || (!wrapping && !may_break_hard(text))) {
        short_of_memory |= !emit_line(lines, g, 0, g.len, m, alloc);
    } else {
        const Breaks b = find_breaks(text, wrapping, scratch);
        if (b.cps.empty()) short_of_memory = true;  // the text is not empty here
        const size_t ncp = b.cps.len;
        size_t line_start = 0, last_break = NO_BREAK;
        float width = 0;
        size_t k = 0;  // code point of the previous glyph: clusters mostly rise
        for (size_t i = 0; i < g.len; i++) {
            const float a = g[i].x_advance;
            const int64_t cl = g[i].cluster;
            if (k > 0 && k <= ncp && b.offsets[k - 1] >= cl) k = first_at_or_after(b.offsets, cl);
            while (k < ncp && b.offsets[k] < cl) k++;
            // A second glyph of the same character after a hard break would
            // otherwise emit an empty line.
            if (k > 0 && k < ncp && b.mandatory[k] && i > line_start) {
                short_of_memory |= !emit_line(lines, g, line_start, i, m, alloc);
                line_start = i;
                last_break = NO_BREAK;
                width = 0;
            }
            if (wrapping && width + a > p.max_width && i > line_start) {
                const size_t brk =
                    last_break != NO_BREAK && last_break >= line_start ? last_break + 1 : i;
                short_of_memory |= !emit_line(lines, g, line_start, brk, m, alloc);
                line_start = brk;
                width = 0;
                for (size_t j = brk; j < i; j++) width += g[j].x_advance;
                last_break = NO_BREAK;
            }
            if (k + 1 < ncp && b.allowed[k + 1]) last_break = i;
            width += a;
        }
        short_of_memory |= !emit_line(lines, g, line_start, g.len, m, alloc);
    }
    base::buf_free(all, alloc);
    // Handed out at its exact size, so that the caller can free it.
    result.lines = base::mem_array<Layout_Line>(alloc, lines.len);
    if (!result.lines.empty()) std::copy(lines.ptr, lines.ptr + lines.len, result.lines.begin());
    else
        for (Layout_Line& l : lines.span()) base::mem_free_array(alloc, l.glyphs);
    if (result.lines.len != lines.len) short_of_memory = true;
    base::buf_free(lines, alloc);
    if (short_of_memory) result.err = Error::Out_Of_Memory;
    return result;
}

void layout_free(Span<Layout_Line>& lines, Allocator alloc) {
    for (Layout_Line& l : lines) base::mem_free_array(alloc, l.glyphs);
    base::mem_free_array(alloc, lines);
}

}  // namespace lettra
