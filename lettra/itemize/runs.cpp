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
        if (f && parse::cmap_lookup(f->_cmap, int32_t(cp)) != 0) return f;
    return fonts[0];
}

}  // namespace

base::Buf<Text_Run> itemize_runs(base::Str text, base::Span<const lettra::Font* const> fonts,
                                 base::Allocator alloc) {
    base::Buf<Text_Run> runs;
    if (text.empty() || fonts.empty() || !base::buf_reserve(runs, alloc, INITIAL_RUNS)) return runs;
    Text_Run cur;
    cur.script = COMMON;
    for (size_t i = 0; i < text.size();) {
        const uint32_t at = uint32_t(i);
        const uint32_t cp = base::utf8_next(text, &i);
        const lettra::Font* font = font_for(fonts, cp);
        Tag script = script_of(int32_t(cp));
        if (at == 0) {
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
    cur.end = uint32_t(text.size());
    base::buf_push(runs, alloc, cur);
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
