#include "lettra/shape/indic.h"

#include "lettra/shape/indic_category.h"

namespace shape {

namespace {

using parse::make_tag;
using parse::Tag;

struct Indic_Script {
    Tag tag;    // ISO tag
    Tag newer;  // the tag of the newer shaping model, or tag itself
    bool reph;  // RA + virama at a syllable start becomes a reph
};

constexpr Indic_Script SCRIPTS[] = {
    {make_tag("deva"), make_tag("dev2"), true},  {make_tag("beng"), make_tag("bng2"), true},
    {make_tag("guru"), make_tag("gur2"), false}, {make_tag("gujr"), make_tag("gjr2"), true},
    {make_tag("orya"), make_tag("ory2"), true},  {make_tag("taml"), make_tag("tml2"), false},
    {make_tag("telu"), make_tag("tel2"), false}, {make_tag("knda"), make_tag("knd2"), true},
    {make_tag("mlym"), make_tag("mlm2"), false}, {make_tag("mymr"), make_tag("mym2"), false},
    {make_tag("khmr"), make_tag("khmr"), false},
};

// The script's entry, found by its ISO or its newer tag; null when not Indic.
const Indic_Script* find_script(Tag script) {
    for (const Indic_Script& s : SCRIPTS)
        if (s.tag == script || s.newer == script) return &s;
    return nullptr;
}

constexpr Tag FEATURES[] = {
    make_tag("locl"), make_tag("nukt"), make_tag("akhn"), make_tag("rphf"), make_tag("rkrf"),
    make_tag("pref"), make_tag("blwf"), make_tag("abvf"), make_tag("half"), make_tag("pstf"),
    make_tag("vatu"), make_tag("cjct"), make_tag("init"), make_tag("pres"), make_tag("abvs"),
    make_tag("blws"), make_tag("psts"), make_tag("haln"),
};

// Characters whose RA + virama at a syllable start forms a reph.
constexpr uint32_t REPH_RA[] = {0x0930, 0x0931, 0x09B0, 0x09F0, 0x0A30, 0x0AB0,
                                0x0B30, 0x0BB0, 0x0C30, 0x0CB0, 0x0D30};

using SC = Syllabic_Category;

int cat_num(uint32_t cp) { return int(syllabic_category(int32_t(cp))); }

bool halant_like(int c) { return c >= int(SC::Virama) && c <= int(SC::Invisible_Stacker); }
bool vowel_like(int c) { return c >= int(SC::Vowel_Independent) && c <= int(SC::Vowel); }
bool consonant_like(int c) {
    return (c >= int(SC::Consonant_Placeholder) && c <= int(SC::Consonant_With_Stacker)) ||
           c == int(SC::Consonant_Preceding_Repha) || c == int(SC::Consonant_Succeeding_Repha) ||
           c == int(SC::Consonant_Head_Letter);
}
bool base_candidate(int c) {
    return (c >= int(SC::Consonant_Placeholder) && c <= int(SC::Consonant_With_Stacker)) ||
           c == int(SC::Consonant_Preceding_Repha) ||
           (c >= int(SC::Consonant_Succeeding_Repha) && c <= int(SC::Consonant_Head_Letter));
}

bool pre_base(uint32_t cp) {
    using PC = Positional_Category;
    switch (positional_category(int32_t(cp))) {
    case PC::Left:
    case PC::Visual_Order_Left:
    case PC::Left_And_Right:
    case PC::Top_And_Left:
    case PC::Top_And_Left_And_Right:
    case PC::Bottom_And_Left:
    case PC::Top_And_Bottom_And_Left: return true;
    default: return false;
    }
}

// The index one past the syllable that starts at start. A run of Other
// characters (spaces, punctuation, Latin) is a syllable of its own: the
// matra, reph and base searches stay within a syllable, so none of them
// reaches across a space into the word before or after it.
size_t syllable_end(base::Span<const uint32_t> cps, size_t start) {
    bool has_base = false, after_halant = false;
    bool only_other = false;  // every character so far is Other
    size_t m = start;
    for (; m < cps.len; m++) {
        int c = cat_num(cps[m]);
        if (c == int(SC::Other)) {
            if (m > start && !only_other) break;
            only_other = true;
        } else if (only_other) {
            break;
        } else if (halant_like(c)) {
            after_halant = true;
        } else if (vowel_like(c)) {
            if (has_base && c == int(SC::Vowel_Independent) && !after_halant) break;
            after_halant = false;
            has_base = true;
        } else if (consonant_like(c)) {
            if (has_base && !after_halant) break;
            has_base = true;
            after_halant = false;
        } else {
            after_halant = false;
        }
    }
    return m;
}

bool is_reph_ra(uint32_t cp) {
    for (uint32_t ra : REPH_RA)
        if (cp == ra) return true;
    return false;
}

// The base consonant of [start, end): the last candidate not followed by a
// virama (earlier ones are half forms), else the first candidate or
// independent vowel, else none.
int32_t find_base(base::Span<const uint32_t> cps, size_t start, size_t end, bool has_reph) {
    if (end <= start) return -1;
    size_t skip = has_reph ? start + 2 : start;
    for (size_t m = end; m-- > skip;) {
        if (!base_candidate(cat_num(cps[m]))) continue;
        if (m + 1 == end || cat_num(cps[m + 1]) != int(SC::Virama)) return int32_t(m);
    }
    for (size_t m = skip; m < end; m++) {
        int c = cat_num(cps[m]);
        if (base_candidate(c) || c == int(SC::Vowel_Independent)) return int32_t(m);
    }
    return has_reph ? -1 : int32_t(start);
}

// Moves the entry at from to to (to < from), shifting [to, from) one place up.
template <typename T>
void move_back(base::Span<T> a, size_t from, size_t to) {
    T v = a[from];
    for (size_t i = from; i > to; i--) a[i] = a[i - 1];
    a[to] = v;
}

// Moves the two entries at start to just after base, shifting the ones
// between two places down.
template <typename T>
void move_pair_after(base::Span<T> a, size_t start, size_t base) {
    T first = a[start], second = a[start + 1];
    for (size_t i = start; i + 2 <= base; i++) a[i] = a[i + 2];
    a[base - 1] = first;
    a[base] = second;
}

// After a substitution that changed the glyph count: each glyph takes the
// cluster and flag of the glyph it came from. Origins only grow with the
// index (substitutions never reorder), so the copy runs in place.
void follow_origins(base::Span<const uint32_t> origins, size_t count, base::Buf<uint32_t>& clusters,
                    base::Buf<bool>& ignorable) {
    for (size_t i = 0; i < count && i < origins.len; i++) {
        size_t o = origins[i];
        if (o < i) continue;
        if (i < clusters.len && o < clusters.len) clusters[i] = clusters[o];
        if (i < ignorable.len && o < ignorable.len) ignorable[i] = ignorable[o];
    }
    if (clusters.len > count) clusters.len = count;
    if (ignorable.len > count) ignorable.len = count;
}

}  // namespace

bool indic_script(Tag script) { return find_script(script) != nullptr; }

Tag indic_newer_tag(Tag script) {
    const Indic_Script* s = find_script(script);
    return s ? s->newer : script;
}

base::Buf<Indic_Syllable> indic_syllables(base::Span<const uint32_t> cps, Tag script,
                                          base::Allocator scratch) {
    base::Buf<Indic_Syllable> out;
    if (cps.empty() || !base::buf_reserve(out, scratch, 16)) return out;
    const Indic_Script* s = find_script(script);
    bool reph_script = s && s->reph;
    for (size_t start = 0; start < cps.len;) {
        size_t end = syllable_end(cps, start);
        Indic_Syllable syl;
        syl.start = uint32_t(start);
        syl.end = uint32_t(end);
        syl.has_reph = reph_script && end - start >= 2 && is_reph_ra(cps[start]) &&
                       cat_num(cps[start + 1]) == int(SC::Virama);
        syl.base = find_base(cps, start, end, syl.has_reph);
        if (!base::buf_push(out, scratch, syl)) break;
        start = end;
    }
    return out;
}

void indic_reorder(base::Span<Indic_Syllable> syllables, base::Span<const uint32_t> cps, Tag script,
                   base::Span<uint16_t> glyphs, base::Span<uint32_t> clusters,
                   base::Span<bool> ignorable) {
    const Indic_Script* s = find_script(script);
    bool reph_script = s && s->reph;
    size_t n = glyphs.len;
    if (clusters.len < n) n = clusters.len;
    if (ignorable.len < n) n = ignorable.len;
    if (cps.len < n) n = cps.len;
    for (Indic_Syllable& syl : syllables) {
        if (syl.end > n || syl.start >= syl.end) continue;
        size_t start = syl.start;
        if (reph_script && syl.has_reph && syl.base >= 0 && size_t(syl.base) > start + 1) {
            size_t b = size_t(syl.base);
            move_pair_after(glyphs, start, b);
            move_pair_after(clusters, start, b);
            move_pair_after(ignorable, start, b);
            syl.base -= 2;
        }
        if (syl.base < 0) continue;
        // Pre-base matras go to the front in their own order. Positions are
        // read from the code points, which the reph move left in place.
        size_t p = start;
        for (size_t m = start + 1; m < syl.end; m++) {
            if (!pre_base(cps[m])) continue;
            move_back(glyphs, m, p);
            move_back(clusters, m, p);
            move_back(ignorable, m, p);
            // The base keeps pointing at its own glyph, even when that glyph
            // is the one moved (a pre-base medial chosen as base).
            if (size_t(syl.base) == m)
                syl.base = int32_t(p);
            else if (size_t(syl.base) >= p && size_t(syl.base) < m)
                syl.base++;
            p++;
        }
    }
}

void indic_shape(const parse::Gsub& gsub, Tag script, base::Buf<uint16_t>& glyphs,
                 base::Buf<uint32_t>& clusters, base::Buf<bool>& ignorable,
                 base::Span<const uint32_t> codepoints, base::Allocator scratch) {
    const Indic_Script* s = find_script(script);
    if (!s || glyphs.len == 0) return;
    base::Buf<Indic_Syllable> syllables = indic_syllables(codepoints, script, scratch);
    indic_reorder(syllables.span(), codepoints, script, glyphs.span(), clusters.span(),
                  ignorable.span());
    base::buf_free(syllables, scratch);

    base::Buf<uint32_t> origins;
    for (Tag feature : FEATURES) {
        size_t before = glyphs.len;
        // A feature cut short (work budget, or no memory for the origins)
        // leaves the run consistent: what was applied stands.
        (void)parse::gsub_apply_feature(gsub, glyphs, s->newer, feature, scratch, &origins);
        if (glyphs.len != before) {
            follow_origins(origins.span(), glyphs.len, clusters, ignorable);
            continue;
        }
        // Fonts made for the older model list their lookups under the ISO tag.
        if (s->newer != script) {
            (void)parse::gsub_apply_feature(gsub, glyphs, script, feature, scratch, &origins);
            if (glyphs.len != before) follow_origins(origins.span(), glyphs.len, clusters, ignorable);
        }
    }
    base::buf_free(origins, scratch);
}

}  // namespace shape
