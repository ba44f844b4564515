// Any bytes as a paragraph through the whole text path the toolkit takes:
// itemisation into font and script runs over Inter and the colour emoji
// font, shaping through the shaping cache, bidi levels and reordering, line
// breaking with and without a maximum width, and the cuts a label takes:
// grapheme clusters, the cluster start at or before an offset (where
// elide_to_width cuts) and the tile label's cut.
//
// The first three bytes choose the options, each from a small set, so that
// the corpus reaches them all and no input can ask for unbounded work:
//   byte 0: the paragraph direction (Auto, LTR, RTL; the value modulo 3)
//   byte 1: the em size, (1 + byte) / 2 pixels (0.5 to 128)
//   byte 2: the maximum width in pixels (0: only the unwrapped layout)
// The rest is the paragraph, as it stands: invalid UTF-8 included.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/utf8.h"
#include "apps/vitral_desktop/label.h"
#include "lettra/grapheme/grapheme.h"
#include "lettra/layout.h"
#include "tests/lettra/fuzz/fuzz_targets.h"
#include "tests/lettra/fuzz/fuzz_twice.h"
#include "tests/lettra/fuzz/text_stack.h"

namespace lettra_fuzz {

namespace {

// Shaped runs the cache keeps: few, so that a long paragraph also evicts.
constexpr int64_t CACHE_CAPACITY = 8;

// What one layout gave, for comparing a cold and a warm cache.
struct Layout_Sum {
    size_t lines = 0, glyphs = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
};

// Checks what every layout must give whatever the text, and sums it up.
// Glyphs per byte are bounded: a character decomposes into a few glyphs at
// most, and nothing repeats a run.
Layout_Sum check_layout(const lettra::Layout_Result& r, base::Str text, const Text_Stack& fonts, bool complete) {
    Layout_Sum sum;
    if (complete && (r.err != parse::Error::None || r.lines.size() == 0)) abort();
    if (r.err != parse::Error::None && r.err != parse::Error::Out_Of_Memory) abort();
    sum.lines = r.lines.size();
    if (sum.lines > text.size() + 1) abort();
    for (const lettra::Layout_Line& line : r.lines) {
        float width = 0;
        for (const lettra::Layout_Glyph& g : line.glyphs) {
            if (g.font != &fonts.inter && g.font != &fonts.emoji) abort();
            if (!text.empty() && g.cluster >= text.size()) abort();
            if (g.level > 126) abort();
            if (!std::isfinite(g.x_advance) || !std::isfinite(g.x_offset) || !std::isfinite(g.y_offset)) abort();
            width += g.x_advance;
            uint32_t bits;
            std::memcpy(&bits, &g.x_advance, 4);
            for (uint64_t v : {uint64_t(g.glyph_id), uint64_t(g.cluster), uint64_t(g.level), uint64_t(bits),
                               uint64_t(g.font == &fonts.emoji)})
                sum.hash = (sum.hash ^ v) * 0x100000001b3ull;
        }
        if (!std::isfinite(line.width) || std::fabs(line.width - width) > 0.01f * (1 + std::fabs(width))) abort();
        sum.glyphs += line.glyphs.size();
        sum.hash = (sum.hash ^ 0xffff) * 0x100000001b3ull;
    }
    if (sum.glyphs > 8 * text.size() + 8) abort();
    return sum;
}

// The grapheme cluster starts of text as the forward scan gives them, one
// flag per byte; the cuts (the largest start at or before an offset, the
// tile label's) must land on them.
void check_cuts(base::Str text) {
    base::Span<uint8_t> starts = base::arena_array<uint8_t>(base::g_scratch, text.size() + 1);
    if (starts.size() != text.size() + 1) return;
    grapheme::Cluster_State s;
    for (size_t i = 0; i < text.size();) {
        size_t at = i;
        uint32_t cp = base::utf8_next(text, &i);
        if (i <= at || i > text.size()) abort();
        if (grapheme::cluster_starts(s, cp)) starts[at] = 1;
    }
    starts[text.size()] = 1;
    if (!text.empty() && !starts[0]) abort();
    // A fixed number of cuts, each one scan: linear in the text. The last
    // offsets lie past the end, which counts as the end.
    for (size_t k = 0, step = text.size() / 16 + 1; k <= text.size() + step; k += step) {
        size_t f = grapheme::cluster_floor(text, k);
        if (f > k || f > text.size() || !starts[f]) abort();
    }
    base::Str label = desktop::tile_label(text);
    if (label.data() != text.data()) {
        static constexpr base::Str ELLIPSIS = "\xE2\x80\xA6";
        if (label.size() < ELLIPSIS.size() || label.substr(label.size() - ELLIPSIS.size()) != ELLIPSIS) abort();
        size_t cut = label.size() - ELLIPSIS.size();
        if (cut >= text.size() || !starts[cut] || std::memcmp(label.data(), text.data(), cut) != 0) abort();
    }
}

}  // namespace

int fuzz_paragraph(const uint8_t* data, size_t size) {
    const Text_Stack& fonts = text_stack();
    auto option = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    lettra::Layout_Params p;
    p.fonts = fonts.stack();
    p.direction = lettra::Paragraph_Direction(option(0) % 3);
    p.size = (1.0f + float(option(1))) / 2.0f;
    const float width = float(option(2));
    const size_t head = size < 3 ? size : 3;
    const base::Str text(reinterpret_cast<const char*>(data) + head, size - head);

    check_cuts(text);
    base::arena_reset(base::g_scratch);

    return twice(data, size, [&](base::Allocator a) {
        // The first run plans no failure: it must lay out everything.
        const bool complete = a.self && static_cast<test_alloc::Failing*>(a.self)->allow < 0;
        lettra::Cache cache = lettra::cache_make(a, CACHE_CAPACITY);
        for (float max_width : {0.0f, width}) {
            p.max_width = max_width;
            // Cold, then warm: the cached runs must lay out the same.
            Layout_Sum sums[2];
            for (Layout_Sum& sum : sums) {
                lettra::Layout_Result r = lettra::layout_paragraph(text, &p, &cache, a);
                sum = check_layout(r, text, fonts, complete && cache_ok(cache));
                lettra::layout_free(r.lines, a);
                base::arena_reset(base::g_scratch);
            }
            if (complete && cache_ok(cache) &&
                (sums[0].lines != sums[1].lines || sums[0].glyphs != sums[1].glyphs || sums[0].hash != sums[1].hash))
                abort();
            if (width == 0) break;
        }
        lettra::cache_destroy(&cache);
    });
}

}  // namespace lettra_fuzz
