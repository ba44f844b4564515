// The texts a tile shows: the label (elided when long) and the letter of
// the placeholder icon.
#include "apps/vitral_desktop/label.h"

#include "base/arena.h"
#include "base/casemap.h"
#include "base/utf8.h"
#include "lettra/grapheme/grapheme.h"

namespace desktop {

base::Str tile_label(base::Str label) {
    // Characters as UTF-8 decodes them; a byte that does not decode counts
    // as one (the text drawing shows it as U+FFFD), so a cut never falls
    // inside a code point. A cut inside a grapheme cluster (an accent
    // written as a mark of its own, a flag) moves back to the start of that
    // cluster, so the label never shows a different letter or half a flag.
    size_t i = 0, cut = 0;
    int64_t n = 0;
    while (i < label.size()) {
        base::utf8_next(label, &i);
        n++;
        if (n == LABEL_KEEP_CHARS) cut = i;
        if (n > LABEL_KEEP_CHARS) {
            base::Str head = label.substr(0, grapheme::cluster_floor(label, cut));
            return base::arena_printf(base::g_scratch, "%.*s\xE2\x80\xA6", (int)head.size(), head.data());
        }
    }
    return label;
}

base::Str placeholder_letter(base::Str label) {
    if (label.empty()) return {};
    size_t i = 0;
    uint32_t cp = base::simple_upper(base::utf8_next(label, &i));
    char buf[4];
    int len = base::utf8_encode(cp, buf);
    return base::arena_printf(base::g_scratch, "%.*s", len, buf);
}

}  // namespace desktop
