#include "lettra/itemize/runs.h"

#include "base/utf8.h"
#include "lettra/itemize/script.h"
#include "lettra/lettra.h"

namespace itemize {

namespace {

using parse::make_tag;

constexpr Tag COMMON = make_tag("Comn");
constexpr Tag INHERITED = make_tag("Zinh");
constexpr Tag UNKNOWN = make_tag("Zzzz");
constexpr size_t INITIAL_RUNS = 4;

const lettra::Font* font_for(base::Span<const lettra::Font* const> fonts, uint32_t cp) {
    for (const lettra::Font* f : fonts)
        if (f && lettra::font_char_glyph(*f, cp) != 0) return f;
    return fonts[0];
}

// The scripts of ASCII, read from the Script table once: labels are mostly
// ASCII, and a table lookup beats a search of the ranges.
struct Ascii_Scripts {
    Tag s[128];
    Ascii_Scripts() {
        for (int32_t cp = 0; cp < 128; cp++) s[cp] = script_of(cp);
    }
};

Tag script_fast(uint32_t cp) {
    static const Ascii_Scripts table;  // built under the compiler's once-guard
    return cp < 128 ? base::Span<const Tag>(table.s)[cp] : script_of(int32_t(cp));
}

}  // namespace

base::Buf<Text_Run> itemize_decoded(const Decoded_Text& text, base::Span<const lettra::Font* const> fonts,
                                    base::Allocator alloc) {
    const base::Span<const uint32_t> cps = text.cps, offsets = text.offsets;
    base::Buf<Text_Run> runs;
    if (cps.empty() || offsets.size() != cps.size() || fonts.empty() ||
        !base::buf_reserve(runs, alloc, INITIAL_RUNS))
        return runs;
    Text_Run cur;
    cur.script = COMMON;
    for (size_t k = 0; k < cps.size(); k++) {
        const uint32_t at = offsets[k];
        const uint32_t cp = cps[k];
        const lettra::Font* font = font_for(fonts, cp);
        Tag script = script_fast(cp);
        if (k == 0) {
            cur.font = font;
            cur.script = script == INHERITED ? COMMON : script;
            continue;
        }
        if (script == COMMON || script == INHERITED) script = cur.script;
        if (font != cur.font || script != cur.script) {
            cur.end = at;
            if (!base::buf_push(runs, alloc, cur)) return runs;
            cur.start = at;
            cur.font = font;
            cur.script = script;
        }
    }
    cur.end = text.size;
    base::buf_push(runs, alloc, cur);
    return runs;
}

base::Buf<Text_Run> itemize_runs(base::Str text, base::Span<const lettra::Font* const> fonts,
                                 base::Allocator alloc) {
    base::Buf<Text_Run> runs;
    if (text.empty() || fonts.empty()) return runs;
    // One code point per byte at most; the arrays live as long as the call.
    base::Span<uint32_t> cps = base::mem_array<uint32_t>(alloc, text.size());
    base::Span<uint32_t> offsets = base::mem_array<uint32_t>(alloc, text.size());
    if (!cps.empty() && !offsets.empty()) {
        size_t n = 0;
        for (size_t i = 0; i < text.size(); n++) {
            offsets[n] = uint32_t(i);
            cps[n] = base::utf8_next_fast(text, &i);
        }
        runs = itemize_decoded(Decoded_Text{cps.first(n), offsets.first(n), uint32_t(text.size())}, fonts, alloc);
    }
    base::mem_free_array(alloc, offsets);
    base::mem_free_array(alloc, cps);
    return runs;
}

Tag shaping_tag(Tag script) {
    if (script == COMMON || script == INHERITED || script == UNKNOWN) return make_tag("latn");
    Tag out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t c = (script >> shift) & 0xFF;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        out |= c << shift;
    }
    return out;
}

}  // namespace itemize
