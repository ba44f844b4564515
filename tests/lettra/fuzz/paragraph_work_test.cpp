// Hostile text costs in proportion to its length: each pattern repeated
// 10, 100, ..., 100,000 times (up to 100,000 code points) goes through
// layout_paragraph (over Inter and the colour emoji font, with a cold
// shaping cache, unwrapped and wrapped), and the work it leaves countable
// grows linearly: glyphs made, lines, bytes and blocks taken from the
// allocator (lines and cached runs), bytes taken from the scratch arena
// (every working array), glyphs moved within a run by substitution. Counts, not clocks: the result does not depend on
// the machine or its load.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/layout.h"
#include "lettra/parse/gsub.h"
#include "tests/lettra/fuzz/text_stack.h"

namespace {

// An allocator over the heap that counts blocks and bytes.
struct Counting {
    uint64_t blocks = 0, bytes = 0;
    long live = 0;
};
void* counting_alloc(void* self, size_t n, size_t align) {
    Counting* c = static_cast<Counting*>(self);
    c->blocks++;
    c->bytes += n;
    void* p = base::heap_allocator().alloc(base::heap_allocator().self, n, align);
    if (p) c->live++;
    return p;
}
void counting_free(void* self, void* p, size_t n) {
    if (!p) return;
    static_cast<Counting*>(self)->live--;
    base::heap_allocator().free(base::heap_allocator().self, p, n);
}

struct Work {
    uint64_t glyphs = 0, lines = 0, blocks = 0, bytes = 0, scratch = 0, moves = 0;
};

// One cold layout of text, what it cost, and that it laid everything out.
Work measure(base::Str text, float max_width) {
    const lettra_fuzz::Text_Stack& fonts = lettra_fuzz::text_stack();
    Counting count;
    base::Allocator a{counting_alloc, counting_free, &count};
    lettra::Cache cache = lettra::cache_make(a, 4096);
    EXPECT_TRUE(lettra::cache_ok(cache));
    lettra::Layout_Params p;
    p.fonts = fonts.stack();
    p.size = 11;
    p.max_width = max_width;
    base::arena_reset(base::g_scratch);
    const uint64_t moves_before = parse::gsub_glyph_moves();
    lettra::Layout_Result r = lettra::layout_paragraph(text, &p, &cache, a);
    Work w;
    w.moves = parse::gsub_glyph_moves() - moves_before;
    w.scratch = base::g_scratch.total;
    EXPECT_EQ(r.err, parse::Error::None);
    w.lines = r.lines.size();
    for (const lettra::Layout_Line& line : r.lines) w.glyphs += line.glyphs.size();
    lettra::layout_free(r.lines, a);
    lettra::cache_destroy(&cache);
    base::arena_reset(base::g_scratch);
    w.blocks = count.blocks;
    w.bytes = count.bytes;
    EXPECT_EQ(count.live, 0);
    return w;
}

struct Pattern {
    const char* name;
    std::string unit;  // repeated n times
    size_t code_points;  // in unit, as UTF-8 decodes it (a stray byte counts one)
};

// The longest paragraph measured, in code points.
constexpr size_t MAX_CODE_POINTS = 100000;

// Each is what a file name may hold over and over: continuations with no
// base, joiners, selectors, indicators, bytes that do not decode, joiners
// inside right-to-left words, stacked marks, emoji sequences, embeddings
// and isolates that never close.
const std::vector<Pattern> PATTERNS = {
    {"combining acute", "\xCC\x81", 1},
    {"ZWJ", "\xE2\x80\x8D", 1},
    {"VS16", "\xEF\xB8\x8F", 1},
    {"regional indicator", "\xF0\x9F\x87\xAB", 1},
    {"stray continuation byte", "\x80", 1},
    {"truncated 4-byte sequence", "\xF0\x9F\x98", 3},
    {"Persian word with ZWNJ", "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85 ", 9},
    {"decomposed Vietnamese", "Nguye\xCC\x82\xCC\x83n ", 9},
    {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 3},
    {"family ZWJ sequence",
     "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6", 7},
    {"RLE LRE nesting", "\xE2\x80\xAB\xE2\x80\xAA" "a", 3},
    {"unbalanced isolates", "\xE2\x81\xA7\xD7\x90\xE2\x81\xA6" "b", 4},
};

std::string repeat(const std::string& unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; i++) s += unit;
    return s;
}

// Each measure's growth from n to 10n: a linear cost grows tenfold, with
// room for arrays that double (a final block up to twice the need) and for
// the fixed costs that small n still show; a quadratic one would grow a
// hundredfold. From 1,000 repetitions on, the fixed costs are gone.
constexpr double GROWTH_MAX = 20;

TEST(Paragraph_Work, HostilePatternsCostLinearly) {
    for (const Pattern& pat : PATTERNS) {
        for (float max_width : {0.0f, 200.0f}) {
            SCOPED_TRACE(std::string(pat.name) + (max_width > 0 ? ", wrapped" : ", unwrapped"));
            std::vector<Work> work;
            std::vector<size_t> ns;
            for (size_t n = 10; n <= 100000 && n * pat.code_points <= MAX_CODE_POINTS; n *= 10) {
                ns.push_back(n);
                std::string text = repeat(pat.unit, n);
                work.push_back(measure(text, max_width));
            }
            const Work& top = work.back();
            printf("%-26s %s n=%6zu: %8llu glyphs %6llu lines %5llu blocks %9llu bytes %10llu scratch\n", pat.name,
                   max_width > 0 ? "wrapped  " : "unwrapped", ns.back(), (unsigned long long)top.glyphs,
                   (unsigned long long)top.lines, (unsigned long long)top.blocks, (unsigned long long)top.bytes,
                   (unsigned long long)top.scratch);
            for (size_t i = 2; i + 1 < work.size(); i++) {
                const Work &a = work[i], &b = work[i + 1];
                auto linear = [&](uint64_t x, uint64_t y, const char* what) {
                    EXPECT_LE(double(y), GROWTH_MAX * double(x) + 64) << what << " from n=" << ns[i] << " to ten times that";
                };
                linear(a.glyphs, b.glyphs, "glyphs");
                linear(a.lines, b.lines, "lines");
                linear(a.blocks, b.blocks, "allocations");
                linear(a.bytes, b.bytes, "allocated bytes");
                linear(a.scratch, b.scratch, "scratch bytes");
                linear(a.moves, b.moves, "glyphs moved");
            }
            // Per repetition, at most a few glyphs and lines.
            EXPECT_LE(top.glyphs, 8 * ns.back() * pat.code_points);
            EXPECT_LE(top.lines, ns.back() * pat.code_points + 1);
        }
    }
}

// Runs of ligatures: every keycap and every family sequence is one
// ligature of the emoji font, so a run of them removes components all
// along. Taken to 1,000, 10,000 and 100,000 code points, the glyphs moved
// to close up after them grow with the run, not with its square.
TEST(Paragraph_Work, LigatureRunsMoveGlyphsLinearly) {
    const Pattern* keycap = nullptr;
    const Pattern* family = nullptr;
    for (const Pattern& p : PATTERNS) {
        if (std::string(p.name) == "keycap") keycap = &p;
        if (std::string(p.name) == "family ZWJ sequence") family = &p;
    }
    ASSERT_TRUE(keycap && family);
    for (const Pattern* pat : {keycap, family}) {
        SCOPED_TRACE(pat->name);
        std::vector<Work> work;
        for (size_t code_points = 1000; code_points <= MAX_CODE_POINTS; code_points *= 10) {
            const size_t n = (code_points + pat->code_points - 1) / pat->code_points;
            work.push_back(measure(repeat(pat->unit, n), 0));
        }
        printf("%-26s moves at 1,000 / 10,000 / 100,000 code points: %llu %llu %llu\n", pat->name,
               (unsigned long long)work[0].moves, (unsigned long long)work[1].moves,
               (unsigned long long)work[2].moves);
        // The pattern does make ligatures: the run shrinks.
        EXPECT_LT(work.back().glyphs, MAX_CODE_POINTS / 2);
        for (size_t i = 0; i + 1 < work.size(); i++)
            EXPECT_LE(double(work[i + 1].moves), GROWTH_MAX * double(work[i].moves) + 64)
                << "from step " << i << " to the next";
    }
}

}  // namespace
