// Text as it comes (any bytes) through the paths that read it as sequences:
// grapheme clusters and cuts, and the shaper's canonical composition in
// Inter. Work must stay linear: the cuts are taken at a fixed number of
// offsets, each one scan.
#include <cstdlib>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/grapheme/grapheme.h"
#include "lettra/lettra.h"
#include "lettra/shape/shape.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/fuzz/fuzz_twice.h"

namespace lettra_fuzz {

namespace {

// Inter, loaded once for the process.
struct Inter {
    std::vector<uint8_t> bytes = bench::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    lettra::Font font{};
    bool ok = false;
    Inter() {
        auto r = lettra::font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator());
        ok = r.ok();
        if (ok) font = r.value;
    }
    ~Inter() {
        if (ok) lettra::font_destroy(font);
    }
};

}  // namespace

int fuzz_text(const uint8_t* data, size_t size) {
    static Inter inter;
    if (!inter.ok) abort();
    const base::Str text(reinterpret_cast<const char*>(data), size);

    grapheme::Cluster_State s;
    size_t clusters = 0, cps = 0;
    for (size_t i = 0; i < size; cps++) clusters += grapheme::cluster_starts(s, base::utf8_next(text, &i));
    if (clusters > cps || (size > 0 && clusters == 0)) abort();
    for (size_t k = 0, step = size / 16 + 1; k <= size; k += step)
        if (grapheme::cluster_floor(text, k) > k) abort();

    return twice(data, size, [&](base::Allocator a) {
        for (parse::Tag script : {parse::make_tag("latn"), parse::make_tag("grek")}) {
            base::Buf<shape::Shaped_Glyph> g = shape::shape_run(&inter.font, text, script, 16, false, a);
            for (const shape::Shaped_Glyph& x : g.span())
                if (x.cluster >= size) abort();
            base::buf_free(g, a);
            base::arena_reset(base::g_scratch);
        }
    });
}

}  // namespace lettra_fuzz
