// [SECTION] index: the decoded paragraph; direction and levels; shaping the
// runs (and mirrored characters); line metrics; break marks; the line
// emitter (L2); layout_paragraph.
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

// The level a removed character's glyph (BN, an embedding, an override or
// PDF) carries until its line is emitted; no resolved level comes near it.
constexpr uint8_t REMOVED_LEVEL = UINT8_MAX;

// [SECTION] the decoded paragraph

// The paragraph's code points and where each starts, decoded once; every
// step after reads these. A malformed byte is one U+FFFD.
struct Decoded {
    itemize::Decoded_Text text;  // code points, their byte offsets, the text's size
    bool ascii = true;       // nothing above U+007F
    bool hard_break = false; // a character that can force a break: below U+000E, NEL, LS or PS
};

Decoded decode(base::Str text, Allocator scratch) {
    Decoded d;
    const size_t cap = text.size();
    if (cap == 0 || cap > UINT32_MAX) return d;
    // Every entry that is kept is written below: no need to zero them.
    auto* room = static_cast<uint32_t*>(base::mem_alloc(scratch, cap * 8, 4));
    if (!room) return d;
    const Span<uint32_t> c(room, cap), o(room + cap, cap);
    // Labels are mostly ASCII: then the code points are the bytes and the
    // offsets count up, one pass the compiler turns into vector code (and
    // that the decoder below overwrites when a byte is not ASCII).
    uint8_t any = 0, lowest = 0xFF;
    uint32_t* cp_out = c.begin();
    uint32_t* offset_out = o.begin();
    uint32_t at = 0;
    for (char ch : text) {
        const uint8_t b = uint8_t(ch);
        any |= b;
        lowest = std::min(lowest, b);
        *cp_out++ = b;
        *offset_out++ = at++;
    }
    size_t n = 0;
    if (any < 0x80) {
        n = cap;
        d.hard_break = lowest < 0x0E;
    } else {
        d.ascii = false;
        // Written through iterators: a code point takes at least one byte,
        // so neither array can overflow, and this loop is the decode.
        cp_out = c.begin();
        offset_out = o.begin();
        bool hard = lowest < 0x0E;
        for (size_t i = 0; i < cap;) {
            *offset_out++ = uint32_t(i);
            const uint8_t b = uint8_t(text[i]);
            if (b < 0x80) {
                *cp_out++ = b;
                i++;
                continue;
            }
            size_t next = i;  // kept apart, so that i stays in a register
            const uint32_t cp = base::utf8_next_fast(text, &next);
            i = next;
            *cp_out++ = cp;
            hard |= cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        }
        n = size_t(cp_out - c.begin());
        d.hard_break = hard;
    }
    d.text.cps = c.first(n);
    d.text.offsets = o.first(n);
    d.text.size = uint32_t(cap);
    return d;
}

// The index of the first code point whose byte offset is at or after off;
// the count when there is none.
size_t first_at_or_after(Span<const uint32_t> offsets, uint32_t off) {
    return size_t(std::lower_bound(offsets.begin(), offsets.end(), off) - offsets.begin());
}

// [SECTION] direction and levels

struct Paragraph {
    bool rtl = false;          // paragraph level 1
    Span<uint8_t> levels;      // per code point; empty when bidi does not matter: every glyph at the paragraph level
};

bool has_rtl_letter(const Decoded& d) {
    if (d.ascii) return false;  // ASCII holds no R or AL
    for (uint32_t cp : d.text.cps)
        if (cp >= 0x80 && bidi::is_strong_rtl(int32_t(cp))) return true;
    return false;
}

// A left-to-right paragraph without R or AL letters skips the bidi
// algorithm: every glyph stays at level 0, whatever embeddings or overrides
// the text holds (so an RLO cannot turn a Latin file name around).
Paragraph resolve_paragraph(const Decoded& d, Paragraph_Direction dir, Allocator scratch) {
    Paragraph p;
    if (dir == Paragraph_Direction::RTL) p.rtl = true;
    else if (dir == Paragraph_Direction::Auto && !d.ascii) p.rtl = bidi::auto_direction_rtl(d.text.cps);
    if (d.text.cps.empty() || !(p.rtl || has_rtl_letter(d))) return p;
    auto* room = static_cast<uint8_t*>(base::mem_alloc(scratch, d.text.cps.len, 1));
    if (room && bidi::resolve_code_points(d.text.cps, p.rtl, Span<uint8_t>(room, d.text.cps.len), scratch))
        p.levels = Span<uint8_t>(room, d.text.cps.len);
    return p;
}

// Whether the bidi algorithm removes the character (rule X9): such a
// character has no level of its own that reordering could use.
bool is_removed(uint32_t cp) {
    const bidi::Bidi_Class c = bidi::bidi_class(int32_t(cp));
    return c == bidi::Bidi_Class::BN || (c >= bidi::Bidi_Class::LRE && c <= bidi::Bidi_Class::PDF);
}

// The level of code point k; REMOVED_LEVEL for a removed one, so that the
// line emitter gives it its neighbour's.
uint8_t level_of(const Decoded& d, const Paragraph& p, size_t k) {
    if (k >= p.levels.len) return p.rtl ? 1 : 0;
    return is_removed(d.text.cps[k]) ? REMOVED_LEVEL : p.levels[k];
}

// [SECTION] shaping the runs

uint8_t run_level(const Decoded& d, const Paragraph& p, const itemize::Text_Run& run) {
    if (p.levels.empty()) return p.rtl ? 1 : 0;
    for (size_t k = first_at_or_after(d.text.offsets, run.start); k < d.text.offsets.len; k++) {
        if (d.text.offsets[k] >= run.end) break;
        if (!is_removed(d.text.cps[k])) return p.levels[k];
    }
    return p.rtl ? 1 : 0;
}

// A character drawn right to left shows its mirroring glyph where it has
// one and the run's font maps it: "(2)" in a Hebrew name would otherwise
// read ")2(", and the quotes of "«שלום»" face away from the word. The run is
// shaped with each such character replaced by its mirror, before any
// substitution sees it, just as the font would get the mirrored text. A
// character and its mirror have the same UTF-8 length, so clusters stay
// where they were. Returns the run's own bytes when nothing is mirrored.
base::Str mirrored_run(base::Str text, const Decoded& d, const itemize::Text_Run& run, const Paragraph& para,
                       Allocator scratch) {
    const base::Str bytes = text.substr(run.start, run.end - run.start);
    if (para.levels.empty()) return bytes;
    char* copy = nullptr;
    for (size_t k = first_at_or_after(d.text.offsets, run.start); k < d.text.offsets.len; k++) {
        const uint32_t off = d.text.offsets[k];
        if (off >= run.end) break;
        // No character below "(" has a mirror.
        if (!(para.levels[k] & 1) || d.text.cps[k] < 0x28) continue;
        const uint32_t mirror = bidi::mirroring_glyph(int32_t(d.text.cps[k]));
        if (mirror == 0 || font_char_glyph(*run.font, mirror) == 0) continue;
        char enc[4];
        const int len = base::utf8_encode(mirror, enc);
        const uint32_t next = k + 1 < d.text.offsets.len ? d.text.offsets[k + 1] : d.text.size;
        if (uint32_t(len) != next - off) continue;  // a malformed byte's U+FFFD has no mirror anyway
        if (!copy) {
            copy = static_cast<char*>(base::mem_alloc(scratch, bytes.size(), 1));
            if (!copy) return bytes;
            memcpy(copy, bytes.data(), bytes.size());
        }
        memcpy(copy + (off - run.start), enc, size_t(len));
    }
    return copy ? base::Str(copy, bytes.size()) : bytes;
}

// Every run shaped through the cache, its glyphs copied at once (a later
// miss may evict the entry) into one array of the whole paragraph.
// Sets short_of_memory when an allocation failure left glyphs out.
Buf<Layout_Glyph> shape_runs(base::Str text, const Decoded& d, const Layout_Params& params,
                             const Paragraph& para, Cache* cache, Allocator alloc, Allocator scratch,
                             bool& short_of_memory) {
    Buf<Layout_Glyph> all;
    if (!base::buf_reserve(all, alloc, INITIAL_GLYPHS)) {
        short_of_memory = true;
        return all;
    }
    Buf<itemize::Text_Run> runs = itemize::itemize_decoded(d.text, params.fonts, scratch);
    if (d.text.size > 0 && (runs.len == 0 || runs[runs.len - 1].end != d.text.size)) short_of_memory = true;
    // Without resolved levels every glyph sits at the paragraph level.
    const bool flat = para.levels.empty();
    const uint8_t para_level = para.rtl ? 1 : 0;
    for (const itemize::Text_Run& run : runs.span()) {
        // Marks attach by the run's own direction: that of its first
        // character that has a level.
        const bool run_rtl = run_level(d, para, run) & 1;
        Span<const Shaped_Glyph> shaped =
            shape_text_cached(run.font, mirrored_run(text, d, run, para, scratch), cache,
                              itemize::shaping_tag(run.script), params.size, run_rtl);
        if (!base::buf_reserve(all, alloc, all.len + shaped.len)) {
            short_of_memory = true;
            break;
        }
        size_t k = flat ? 0 : first_at_or_after(d.text.offsets, run.start);  // code point of the cluster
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
            if (flat) {
                g.level = para_level;
                continue;
            }
            // Clusters mostly rise within a run: walk on, search when one falls.
            if (k > 0 && k <= d.text.offsets.len && d.text.offsets[k - 1] >= g.cluster)
                k = first_at_or_after(d.text.offsets, g.cluster);
            while (k < d.text.offsets.len && d.text.offsets[k] < g.cluster) k++;
            g.level = level_of(d, para, k);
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
    Span<uint8_t> allowed;     // a line may break before code point k
    Span<uint8_t> mandatory;   // a line must break before code point k
};

// Without wrapping only mandatory breaks matter, and those follow from the
// previous character alone (BK, LF, NL; CR unless LF follows), which is what
// the line breaker gives for them: an LF is never absorbed, and a mark after
// one turns into a letter that breaks all the same.
void mandatory_only(Span<const uint32_t> cps, Breaks& b) {
    using linebreak::Break_Class;
    const size_t n = cps.len;
    for (size_t k = 1; k < n; k++) {
        const uint32_t prev = cps[k - 1];
        if (prev > 0x2029 || (prev > 0x0D && prev != 0x85 && prev < 0x2028)) continue;
        const Break_Class c = linebreak::line_break_class(int32_t(prev));
        const bool must = c == Break_Class::BK || c == Break_Class::LF || c == Break_Class::NL ||
                          (c == Break_Class::CR && cps[k] != 0x0A);
        if (must) b.mandatory[k] = b.allowed[k] = 1;
    }
}

Breaks find_breaks(const Decoded& d, bool wrapping, Allocator scratch) {
    Breaks b;
    const size_t n = d.text.cps.len;
    b.allowed = base::mem_array<uint8_t>(scratch, n);
    b.mandatory = base::mem_array<uint8_t>(scratch, n);
    if (b.allowed.len != n || b.mandatory.len != n) return Breaks{};
    // The three arrays have one length, the only thing the line breaker
    // refuses.
    if (wrapping) (void)linebreak::next_break(d.text.cps, b.allowed, b.mandatory);
    else mandatory_only(d.text.cps, b);
    return b;
}

// [SECTION] the line emitter (L2)

// Appends the line of glyphs [first, end) in visual order: from the highest
// level down to the lowest odd one, every maximal sequence at that level or
// above is reversed.
//
// First a removed character's glyph takes the level of the glyph before it
// in the line (at the line's start, of the one after it; in a line of
// nothing else, the paragraph level), so that it never splits a run: a
// zero-width non-joiner inside a right-to-left word would otherwise part
// the word and swap its halves.
//
// A flat paragraph (no resolved levels) has every glyph at the paragraph
// level: its line is turned whole or not at all.
//
// False when the line could not be allocated (it is then left out).
[[nodiscard]] bool emit_line(Buf<Layout_Line>& lines, Span<const Layout_Glyph> all, size_t first,
                             size_t end, const Metrics& m, uint8_t para_level, bool flat, Allocator alloc) {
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
    if (flat) {
        float width = 0;
        for (const Layout_Glyph& x : g) width += x.x_advance;
        if (para_level & 1) std::reverse(g.begin(), g.end());
        line.width = width;
        lines.ptr[lines.len++] = line;
        return true;
    }
    uint8_t highest = 0, lowest_odd = UINT8_MAX, prev = REMOVED_LEVEL;
    size_t lead = 0;  // removed glyphs that start the line
    // Summed in logical order, which is the visual one unless a run turns.
    float width = 0;
    for (Layout_Glyph& x : g) {
        width += x.x_advance;
        if (x.level == REMOVED_LEVEL) {
            if (prev == REMOVED_LEVEL) {
                lead++;
                continue;
            }
            x.level = prev;
        }
        prev = x.level;
        highest = std::max(highest, x.level);
        if (x.level & 1) lowest_odd = std::min(lowest_odd, x.level);
    }
    if (lead > 0) {
        const uint8_t fill = lead < n ? g[lead].level : para_level;
        for (size_t i = 0; i < lead; i++) g[i].level = fill;
        highest = std::max(highest, fill);
        if (fill & 1) lowest_odd = std::min(lowest_odd, fill);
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

    // Sticky: any allocation failure that leaves something out is reported
    // once, with what could be laid out.
    bool short_of_memory = false;
    const Decoded d = decode(text, scratch);
    if (!text.empty() && d.text.cps.empty()) short_of_memory = true;
    const Paragraph para = resolve_paragraph(d, p.direction, scratch);
    const uint64_t cache_failed = cache->failed;
    Buf<Layout_Glyph> all = shape_runs(text, d, p, para, cache, alloc, scratch, short_of_memory);
    if (cache->failed != cache_failed) short_of_memory = true;  // a run came back without glyphs
    const Metrics m = stack_metrics(p);
    const bool wrapping = p.max_width > 0;
    const uint8_t para_level = para.rtl ? 1 : 0;
    const bool flat = para.levels.empty();

    Buf<Layout_Line> lines;
    const Span<const Layout_Glyph> g = all.span();
    // Without wrapping, and without a character that can force a break, the
    // paragraph is one line and needs no break marks at all.
    if (g.empty() || (!wrapping && !d.hard_break)) {
        short_of_memory |= !emit_line(lines, g, 0, g.len, m, para_level, flat, alloc);
    } else {
        const Breaks b = find_breaks(d, wrapping, scratch);
        if (b.allowed.empty()) short_of_memory = true;  // the text is not empty here
        const size_t ncp = b.allowed.len;
        const Span<const uint32_t> offsets = d.text.offsets.first(ncp);
        size_t line_start = 0, last_break = NO_BREAK;
        float width = 0;
        size_t k = 0;  // code point of the previous glyph: clusters mostly rise
        for (size_t i = 0; i < g.len; i++) {
            const float a = g[i].x_advance;
            const uint32_t cl = g[i].cluster;
            if (k > 0 && k <= ncp && offsets[k - 1] >= cl) k = first_at_or_after(offsets, cl);
            while (k < ncp && offsets[k] < cl) k++;
            // A second glyph of the same character after a hard break would
            // otherwise emit an empty line.
            if (k > 0 && k < ncp && b.mandatory[k] && i > line_start) {
                short_of_memory |= !emit_line(lines, g, line_start, i, m, para_level, flat, alloc);
                line_start = i;
                last_break = NO_BREAK;
                width = 0;
            }
            if (wrapping && width + a > p.max_width && i > line_start) {
                const size_t brk =
                    last_break != NO_BREAK && last_break >= line_start ? last_break + 1 : i;
                short_of_memory |= !emit_line(lines, g, line_start, brk, m, para_level, flat, alloc);
                line_start = brk;
                width = 0;
                for (size_t j = brk; j < i; j++) width += g[j].x_advance;
                last_break = NO_BREAK;
            }
            if (k + 1 < ncp && b.allowed[k + 1]) last_break = i;
            width += a;
        }
        short_of_memory |= !emit_line(lines, g, line_start, g.len, m, para_level, flat, alloc);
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
