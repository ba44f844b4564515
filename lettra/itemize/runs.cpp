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

// What the character `base` (its bits `base_bits`; the code point after it
// is text.cps[from]) starts: an emoji presentation sequence (selector 16,
// keycap, modifier, ZWJ sequence, flag, tag sequence), a text presentation
// sequence (selector 15), or neither. `end` is the byte offset after the
// sequence's last component: everything before it takes the font of the
// base. Reads only the code points that can belong to the sequence.
struct Sequence {
    Presentation kind = Presentation::Plain;
    uint32_t end = 0;
};

// Kept out of line: the loop of itemize_decoded stays small for the common
// case.
[[gnu::noinline]] Sequence scan_sequence(const Decoded_Text& text, size_t from, uint32_t base,
                                         uint8_t base_bits) {
    Sequence seq;
    const size_t n = text.cps.size();
    // The byte offset where code point k starts (the text's end for n).
    auto start_of = [&](size_t k) { return k < n ? text.offsets[k] : text.size; };
    size_t j = from;
    size_t selector_end = from;  // after the base, or after its selector 16
    bool in_tags = false, joined = false;
    while (j < n) {
        const size_t k = j + 1;
        const uint32_t c = text.cps[j];
        const uint8_t bits = emoji_bits(c);
        bool part = false;  // c is a component of the sequence
        if (j == from && is_regional_indicator(base) && is_regional_indicator(c)) {
            seq.kind = Presentation::Emoji;
            seq.end = start_of(k);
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
        } else if (c == ZWJ && (base_bits & EXTENDED_PICTOGRAPHIC) && k < n) {
            // A joiner joins the next pictograph into the sequence.
            if (emoji_bits(text.cps[k]) & EXTENDED_PICTOGRAPHIC) {
                seq.kind = Presentation::Emoji;
                seq.end = start_of(k + 1);
                joined = true;
                j = k + 1;
                continue;
            }
        } else if (c == VS16 && joined) {
            part = true;
        }
        if (!(bits & CONTINUATION)) break;
        if (part && seq.kind != Presentation::Plain) seq.end = start_of(k);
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

base::Buf<Text_Run> itemize_decoded(const Decoded_Text& text, base::Span<const lettra::Font* const> fonts,
                                    base::Allocator alloc) {
    const base::Span<const uint32_t> cps = text.cps, offsets = text.offsets;
    base::Buf<Text_Run> runs;
    if (cps.empty() || offsets.size() != cps.size() || fonts.empty() ||
        !base::buf_reserve(runs, alloc, INITIAL_RUNS))
        return runs;
    const size_t n = cps.size();
    Text_Run cur;
    cur.script = COMMON;
    // The font of the emoji or text presentation sequence under way, up to
    // the byte offset where it ends.
    const lettra::Font* seq_font = nullptr;
    uint32_t seq_end = 0;
    // Walked by iterators: this loop is the whole of the work for most
    // characters of a label, and an indexed read costs its check each time.
    const uint32_t* next_at = offsets.begin();
    size_t next_k = 0;
    for (const uint32_t cp : cps) {
        const size_t k = next_k++;
        const uint32_t at = *next_at++;
        const lettra::Font* font;
        if (at < seq_end) {
            font = seq_font;
        } else if (cp < 0x80 && !is_keycap_base(cp)) {
            font = font_for(fonts, cp);  // ASCII letters and signs start no sequence
        } else {
            const uint8_t bits = emoji_bits(cp);
            if (k != 0 && (bits & CONTINUATION)) {
                font = continuation_font(fonts, cur.font, cp, bits);
            } else if (k + 1 == n || cps[k + 1] < 0x80) {
                font = font_for(fonts, cp);  // what continues a sequence is never ASCII
            } else if (!(emoji_bits(cps[k + 1]) & CONTINUATION) &&
                       !(is_regional_indicator(cp) && is_regional_indicator(cps[k + 1]))) {
                // Only a continuation, or a second regional indicator, can
                // follow a base inside a sequence.
                font = font_for(fonts, cp);
            } else {
                const Sequence seq = scan_sequence(text, k + 1, cp, bits);
                font = seq.kind == Presentation::Plain ? font_for(fonts, cp)
                                                       : font_by_color(fonts, cp, seq.kind == Presentation::Emoji);
                if (seq.kind != Presentation::Plain) seq_font = font, seq_end = seq.end;
            }
        }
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
    // Failing, this too ends the list early: the runs then stop short of the
    // text's end, which is how a caller tells.
    (void)base::buf_push(runs, alloc, cur);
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
    // Byte by byte from the top: 'Arab' 0x41726162 becomes 0x61726162, as only 0x41 is a capital.
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t c = (script >> shift) & 0xFF;
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        out |= c << shift;
    }
    return out;
}

}  // namespace itemize
