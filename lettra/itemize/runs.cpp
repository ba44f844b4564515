#include "lettra/itemize/runs.h"

#include "base/utf8.h"
#include "lettra/itemize/emoji.h"
#include "lettra/itemize/script.h"
#include "lettra/lettra.h"

namespace itemize {

namespace {

using parse::make_tag;

constexpr Tag COMMON = make_tag("Comn");
constexpr Tag INHERITED = make_tag("Zinh");
constexpr Tag UNKNOWN = make_tag("Zzzz");
constexpr size_t INITIAL_RUNS = 4;

// Inlined: it is the whole of the work for most characters of a label.
[[gnu::always_inline]] inline const lettra::Font* font_for(base::Span<const lettra::Font* const> fonts,
                                                           uint32_t cp) {
    for (const lettra::Font* f : fonts)
        if (f && lettra::font_char_glyph(*f, cp) != 0) return f;
    return fonts[0];
}

// The first font whose having colour glyphs is `color` and that maps cp;
// else the plain rule.
const lettra::Font* font_by_color(base::Span<const lettra::Font* const> fonts, uint32_t cp, bool color) {
    for (const lettra::Font* f : fonts)
        if (f && f->_has_colr == color && lettra::font_char_glyph(*f, cp) != 0) return f;
    return font_for(fonts, cp);
}

// A mark, selector, joiner, modifier or tag after a character stays in the
// font of what precedes it when that font maps it, or when no font would
// show it anyway; only a font that draws it where the current one cannot
// takes it over.
const lettra::Font* continuation_font(base::Span<const lettra::Font* const> fonts, const lettra::Font* cur,
                                      uint32_t cp, uint8_t bits) {
    if (!cur || lettra::font_char_glyph(*cur, cp) != 0 || (bits & IGNORABLE)) return cur;
    for (const lettra::Font* f : fonts)
        if (f && lettra::font_char_glyph(*f, cp) != 0) return f;
    return cur;
}

enum class Presentation : uint8_t { Plain, Emoji, Text };

// What the character `base` (its bits `base_bits`, its bytes ending at
// `from`) starts: an emoji presentation sequence (selector 16, keycap,
// modifier, ZWJ sequence, flag, tag sequence), a text presentation
// sequence (selector 15), or neither. `end` is the byte offset after the
// sequence's last component: everything before it takes the font of the
// base. Reads only the code points that can belong to the sequence.
struct Sequence {
    Presentation kind = Presentation::Plain;
    uint32_t end = 0;
};

Sequence scan_sequence(base::Str text, size_t from, uint32_t base, uint8_t base_bits) {
    Sequence seq;
    size_t j = from;
    size_t selector_end = from;  // after the base, or after its selector 16
    bool in_tags = false, joined = false;
    while (j < text.size()) {
        size_t k = j;
        const uint32_t c = base::utf8_next(text, &k);
        const uint8_t bits = emoji_bits(c);
        bool part = false;  // c is a component of the sequence
        if (j == from && is_regional_indicator(base) && is_regional_indicator(c)) {
            seq.kind = Presentation::Emoji;
            seq.end = uint32_t(k);
            break;  // a flag is a pair; anything after it is plain continuation
        }
        if (c == VS16 && j == from && (base_bits & EMOJI)) {
            seq.kind = Presentation::Emoji, part = true;
            selector_end = k;
        } else if (c == VS15 && j == from && (base_bits & EMOJI)) {
            seq.kind = Presentation::Text, part = true;
        } else if (c == KEYCAP && is_keycap_base(base) && j == selector_end) {
            seq.kind = Presentation::Emoji, part = true;
        } else if ((bits & EMOJI_MODIFIER) && (joined || (j == from && (base_bits & EMOJI_MODIFIER_BASE)))) {
            seq.kind = Presentation::Emoji, part = true;
        } else if (c >= TAG_FIRST && c <= TAG_LAST && (base_bits & EMOJI) && (in_tags || j == from)) {
            in_tags = true;
        } else if (c == CANCEL_TAG && in_tags) {
            seq.kind = Presentation::Emoji, part = true;
            in_tags = false;
        } else if (c == ZWJ && (base_bits & EXTENDED_PICTOGRAPHIC) && k < text.size()) {
            // A joiner joins the next pictograph into the sequence.
            size_t m = k;
            const uint32_t next = base::utf8_next(text, &m);
            if (emoji_bits(next) & EXTENDED_PICTOGRAPHIC) {
                seq.kind = Presentation::Emoji;
                seq.end = uint32_t(m);
                joined = true;
                j = m;
                continue;
            }
        } else if (c == VS16 && joined) {
            part = true;
        }
        if (!(bits & CONTINUATION)) break;
        if (part && seq.kind != Presentation::Plain) seq.end = uint32_t(k);
        if (seq.kind == Presentation::Text && !part) break;
        j = k;
    }
    return seq;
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

base::Buf<Text_Run> itemize_runs(base::Str text, base::Span<const lettra::Font* const> fonts,
                                 base::Allocator alloc) {
    base::Buf<Text_Run> runs;
    if (text.empty() || fonts.empty() || !base::buf_reserve(runs, alloc, INITIAL_RUNS)) return runs;
    Text_Run cur;
    cur.script = COMMON;
    // The font of the emoji or text presentation sequence under way, up to
    // the byte offset where it ends.
    const lettra::Font* seq_font = nullptr;
    uint32_t seq_end = 0;
    // The code point after the last base, decoded while looking for a
    // sequence there: its offset, value, end and bits.
    uint32_t ahead_at = UINT32_MAX, ahead_cp = 0, ahead_end = 0;
    uint8_t ahead_bits = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t at = uint32_t(i);
        const uint8_t byte = uint8_t(text[i]);
        const bool known = at == ahead_at;
        uint32_t cp;
        if (byte < 0x80) cp = byte, i++;
        else if (known) cp = ahead_cp, i = ahead_end;
        else cp = base::utf8_next(text, &i);
        const lettra::Font* font;
        if (at < seq_end) {
            font = seq_font;
        } else if (cp < 0x80 && !is_keycap_base(cp)) {
            font = font_for(fonts, cp);  // ASCII letters and signs start no sequence
        } else {
            const uint8_t bits = known ? ahead_bits : emoji_bits(cp);
            if (at != 0 && (bits & CONTINUATION)) {
                font = continuation_font(fonts, cur.font, cp, bits);
            } else if (i == text.size() || uint8_t(text[i]) < 0x80) {
                font = font_for(fonts, cp);  // what continues a sequence is never ASCII
            } else {
                // Only a continuation, or a second regional indicator, can
                // follow a base inside a sequence.
                size_t next_end = i;
                ahead_at = uint32_t(i);
                ahead_cp = base::utf8_next(text, &next_end);
                ahead_end = uint32_t(next_end);
                ahead_bits = emoji_bits(ahead_cp);
                if (!(ahead_bits & CONTINUATION) && !(is_regional_indicator(cp) && is_regional_indicator(ahead_cp))) {
                    font = font_for(fonts, cp);
                } else {
                    const Sequence seq = scan_sequence(text, i, cp, bits);
                    font = seq.kind == Presentation::Plain
                               ? font_for(fonts, cp)
                               : font_by_color(fonts, cp, seq.kind == Presentation::Emoji);
                    if (seq.kind != Presentation::Plain) seq_font = font, seq_end = seq.end;
                }
            }
        }
        Tag script = script_fast(cp);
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
    // Failing, this too ends the list early: the runs then stop short of the
    // text's end, which is how a caller tells.
    (void)base::buf_push(runs, alloc, cur);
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
