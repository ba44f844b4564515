#include "lettra/shape/arabic.h"

#include "lettra/parse/limits.h"
#include "lettra/shape/joining.h"

namespace shape {

namespace {

// Joins toward the following character.
bool joins_forward(Joining_Type t) {
    return t == Joining_Type::L || t == Joining_Type::D || t == Joining_Type::C;
}

// Joins toward the preceding character.
bool joins_backward(Joining_Type t) {
    return t == Joining_Type::R || t == Joining_Type::D || t == Joining_Type::C;
}

constexpr parse::Tag FORM_TAGS[4] = {parse::make_tag("isol"), parse::make_tag("init"),
                                     parse::make_tag("medi"), parse::make_tag("fina")};

}  // namespace

void arabic_joining_forms(base::Span<const uint32_t> codepoints, base::Span<Joining_Form> forms) {
    size_t n = codepoints.len < forms.len ? codepoints.len : forms.len;
    for (size_t m = 0; m < n; m++) forms[m] = Joining_Form::Isol;
    // prev: the last character that may still join to a following one.
    bool have_prev = false;
    size_t prev = 0;
    Joining_Type prev_type = Joining_Type::None;
    for (size_t m = 0; m < n; m++) {
        Joining_Type t = joining_type(int32_t(codepoints[m]));
        if (t == Joining_Type::T) continue;
        bool ends = t == Joining_Type::None || t == Joining_Type::U;
        if (have_prev && joins_forward(prev_type)) {
            if (joins_backward(t)) {
                forms[m] = Joining_Form::Fina;
                if (forms[prev] == Joining_Form::Isol)
                    forms[prev] = Joining_Form::Init;
                else if (forms[prev] == Joining_Form::Fina)
                    forms[prev] = Joining_Form::Medi;
            } else if (ends) {
                have_prev = false;
                continue;
            }
        } else if (ends) {
            have_prev = false;
            continue;
        }
        have_prev = true;
        prev = m;
        prev_type = t;
    }
}

void arabic_shape(const parse::Gsub& gsub, base::Span<uint16_t> glyphs,
                  base::Span<const uint32_t> codepoints, base::Allocator scratch) {
    // Forms come from every code point; only the glyphs present change.
    size_t n = glyphs.len < codepoints.len ? glyphs.len : codepoints.len;
    if (n == 0) return;
    base::Span<Joining_Form> forms = base::mem_array<Joining_Form>(scratch, codepoints.len);
    if (forms.empty()) return;
    arabic_joining_forms(codepoints, forms);

    // The four lookup lists are the same for every position: resolve each once.
    const parse::Layout_Header& h = gsub.h;
    base::Buf<uint16_t> lookups[4];
    for (int f = 0; f < 4; f++)
        lookups[f] = parse::resolve_feature_lookups(h.data, h.script_list_off, h.feature_list_off,
                                                    parse::make_tag("arab"), FORM_TAGS[f], scratch);

    // Each subtable tried costs one operation; a font with thousands of
    // lookups of thousands of subtables would otherwise cost that per glyph.
    int64_t ops_left = parse::LAYOUT_OPS_MIN + int64_t(n) * parse::LAYOUT_OPS_PER_GLYPH;
    for (size_t m = 0; m < n && ops_left > 0; m++) {
        const base::Buf<uint16_t>& list = lookups[size_t(forms[m]) & 3];
        bool done = false;
        for (size_t k = 0; k < list.len && !done && ops_left > 0; k++) {
            parse::Lookup_Ref l;
            if (!parse::find_lookup(h.data, h.lookup_list_off, list[k], &l) || l.type != 1) continue;
            for (uint16_t i = 0; i < l.subtable_count && !done; i++) {
                if (--ops_left < 0) break;
                done = parse::apply_single(h.data, parse::lookup_subtable(h.data, l, i), glyphs, m);
            }
        }
    }
    for (base::Buf<uint16_t>& l : lookups) base::buf_free(l, scratch);
    base::mem_free_array(scratch, forms);
}

}  // namespace shape
