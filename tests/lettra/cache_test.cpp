// The shaping cache with a counting stand-in shaper (one glyph per byte):
// hits, misses, LRU eviction, key fields, slice lifetime, allocation failure,
// and the list invariants after many random operations; then once with the
// real shaper on Inter.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/cache.h"
#include "lettra/lettra.h"
#include "tests/lettra/bench/fonts.h"

using namespace lettra;
using parse::make_tag;

namespace {

struct Shaper {
    int calls = 0;
};

// Glyph k of a text is its byte k: id = byte, cluster = k, advance 1.
base::Buf<Shaped_Glyph> byte_glyphs(void* ctx, const Shape_Key& key, base::Allocator a) {
    static_cast<Shaper*>(ctx)->calls++;
    base::Buf<Shaped_Glyph> out;
    for (size_t k = 0; k < key.text.size(); k++) {
        Shaped_Glyph g{};
        g.glyph_id = uint8_t(key.text[k]);
        g.cluster = uint32_t(k);
        g.x_advance = 1;
        if (!base::buf_push(out, a, g)) break;
    }
    return out;
}

const Font* font_a() { return reinterpret_cast<const Font*>(uintptr_t(0x1000)); }
const Font* font_b() { return reinterpret_cast<const Font*>(uintptr_t(0x2000)); }

Shape_Key key_of(base::Str text, const Font* font = font_a(), float size = 12,
                 Tag script = make_tag("latn"), bool rtl = false) {
    Shape_Key k;
    k.font_ptr = font;
    k.size = size;
    k.axis_hash = axis_hash({});
    k.script = script;
    k.right_to_left = rtl;
    k.text = text;
    return k;
}

bool glyphs_spell(base::Span<const Shaped_Glyph> g, const std::string& text) {
    if (g.size() != text.size()) return false;
    for (size_t k = 0; k < g.size(); k++)
        if (g[k].glyph_id != uint8_t(text[k]) || g[k].cluster != k) return false;
    return true;
}

// The LRU list, the free list, the index and the entry flags agree.
void check_invariants(const Cache& c) {
    std::set<uint32_t> live, free_set;
    uint32_t prev = 0;
    for (uint32_t e = c.lru_head; e; e = c.entries[e].next) {
        ASSERT_TRUE(live.insert(e).second) << "LRU cycle at " << e;
        ASSERT_EQ(c.entries[e].prev, prev);
        ASSERT_TRUE(c.entries[e].in_use);
        prev = e;
    }
    ASSERT_EQ(c.lru_tail, prev);
    for (uint32_t e = c.free_head; e; e = c.entries[e].next) {
        ASSERT_TRUE(free_set.insert(e).second) << "free list cycle at " << e;
        ASSERT_FALSE(c.entries[e].in_use);
        ASSERT_EQ(live.count(e), 0u);
    }
    ASSERT_EQ(live.size(), c.keys);
    ASSERT_EQ(live.size() + free_set.size() + 1, c.entries.len);  // every entry accounted for
    size_t indexed = 0;
    for (uint32_t e : c.index.span())
        if (e) {
            indexed++;
            ASSERT_EQ(live.count(e), 1u);
            const Shape_Key& k = c.entries[e].key;
            if (k.size == k.size) {  // a NaN size is never found
                ASSERT_EQ(cache_find(c, k), e);
            }
        }
    ASSERT_EQ(indexed, live.size());
    if (c.capacity > 0) {
        ASSERT_LE(int64_t(live.size()), c.capacity);
        ASSERT_LE(int64_t(c.entries.len), c.capacity + 1);
    }
}

}  // namespace

TEST(Cache, LeastRecentlyUsedIsEvicted) {
    Shaper sh;
    Cache c = cache_make(base::heap_allocator(), 2);
    auto shape = [&](const char* t) { return cache_shape(&c, key_of(t), byte_glyphs, &sh); };
    shape("A");
    shape("B");
    shape("A");
    EXPECT_EQ(sh.calls, 2);
    shape("C");  // evicts B: A was used more recently
    EXPECT_EQ(sh.calls, 3);
    EXPECT_NE(cache_find(c, key_of("A")), 0u);
    EXPECT_EQ(cache_find(c, key_of("B")), 0u);
    const size_t entries = c.entries.len;
    shape("B");  // a miss again, evicting A; the freed entry is reused
    EXPECT_EQ(sh.calls, 4);
    EXPECT_EQ(cache_find(c, key_of("A")), 0u);
    EXPECT_NE(cache_find(c, key_of("C")), 0u);
    EXPECT_EQ(c.entries.len, entries);
    EXPECT_EQ(c.entries.len, 3u);
    check_invariants(c);
    cache_destroy(&c);
}

TEST(Cache, EveryKeyFieldMakesItsOwnEntry) {
    Shaper sh;
    Cache c = cache_make(base::heap_allocator(), 0);
    const Shape_Key keys[] = {
        key_of(" 123"),
        key_of(" 123", font_a(), 12.5f),
        key_of(" 123", font_b()),
        // The same digits in an Arabic run shape with other features.
        key_of(" 123", font_a(), 12, make_tag("arab")),
        key_of(" 123", font_a(), 12, make_tag("arab"), true),
        key_of(" 124"),
        key_of(" 12"),
    };
    Shape_Key other_axes = keys[0];
    const float coords[1] = {0.5f};
    other_axes.axis_hash = axis_hash(coords);
    for (const Shape_Key& k : keys) cache_shape(&c, k, byte_glyphs, &sh);
    cache_shape(&c, other_axes, byte_glyphs, &sh);
    EXPECT_EQ(sh.calls, 8);
    for (const Shape_Key& k : keys) cache_shape(&c, k, byte_glyphs, &sh);
    EXPECT_EQ(sh.calls, 8);  // all hits
    // -0 and +0 are one size; NaN never hits.
    cache_shape(&c, key_of("z", font_a(), 0.0f), byte_glyphs, &sh);
    cache_shape(&c, key_of("z", font_a(), -0.0f), byte_glyphs, &sh);
    EXPECT_EQ(sh.calls, 9);
    cache_shape(&c, key_of("z", font_a(), NAN), byte_glyphs, &sh);
    cache_shape(&c, key_of("z", font_a(), NAN), byte_glyphs, &sh);
    EXPECT_EQ(sh.calls, 11);
    check_invariants(c);
    cache_destroy(&c);
}

TEST(Cache, AxisHashIsFnv1aOverTheCoordinates) {
    EXPECT_EQ(axis_hash({}), 0xcbf29ce484222325ull);
    // 1.0f is 0x3F800000: little-endian bytes 00 00 80 3F.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : {0x00, 0x00, 0x80, 0x3F}) h = (h ^ b) * 0x100000001b3ull;
    const float one[1] = {1.0f};
    EXPECT_EQ(axis_hash(one), h);
}

TEST(Cache, EmptyTextIsCachedAndCapacityZeroNeverEvicts) {
    Shaper sh;
    Cache c = cache_make(base::heap_allocator(), 0);
    EXPECT_TRUE(cache_shape(&c, key_of(""), byte_glyphs, &sh).empty());
    EXPECT_TRUE(cache_shape(&c, key_of(""), byte_glyphs, &sh).empty());
    EXPECT_EQ(sh.calls, 1);
    uint32_t e = cache_find(c, key_of(""));
    ASSERT_NE(e, 0u);
    EXPECT_TRUE(c.entries[e].key.text.empty());
    for (int k = 0; k < 500; k++) cache_shape(&c, key_of("t" + std::to_string(k)), byte_glyphs, &sh);
    EXPECT_EQ(c.keys, 501u);
    EXPECT_EQ(sh.calls, 501);
    EXPECT_EQ(c.entries[cache_find(c, key_of("t7"))].width, 2.0f);
    check_invariants(c);
    cache_destroy(&c);
}

// A returned slice stays valid (and unchanged) until its own entry is
// evicted, however much else happens; under ASan a freed one would be found.
TEST(Cache, SliceLivesUntilItsEntryIsEvicted) {
    Shaper sh;
    Cache c = cache_make(base::heap_allocator(), 3);
    base::Span<const Shaped_Glyph> keep = cache_shape(&c, key_of("keep me"), byte_glyphs, &sh);
    for (int k = 0; k < 200; k++) {
        cache_shape(&c, key_of("x" + std::to_string(k % 5)), byte_glyphs, &sh);
        cache_shape(&c, key_of("keep me"), byte_glyphs, &sh);  // stays recent
        ASSERT_TRUE(glyphs_spell(keep, "keep me")) << k;
    }
    EXPECT_EQ(cache_shape(&c, key_of("keep me"), byte_glyphs, &sh).data(), keep.data());
    cache_destroy(&c);
}

// 100,000 random hits and misses over 300 texts at capacity 64: every result
// spells its text, and the lists stay sound throughout.
TEST(Cache, RandomOperationsKeepTheInvariants) {
    Shaper sh;
    Cache c = cache_make(base::heap_allocator(), 64);
    std::mt19937 rng(19);
    std::map<std::string, base::Span<const Shaped_Glyph>> returned;
    for (int op = 0; op < 100000; op++) {
        std::string t = "label " + std::to_string(rng() % 300);
        base::Span<const Shaped_Glyph> g = cache_shape(&c, key_of(t), byte_glyphs, &sh);
        ASSERT_TRUE(glyphs_spell(g, t)) << op;
        returned[t] = g;
        if (op % 997 == 0) {
            check_invariants(c);
            // Every slice whose entry is still live is still the entry's array.
            for (const auto& [text, slice] : returned) {
                uint32_t e = cache_find(c, key_of(text));
                if (!e) continue;
                ASSERT_EQ(c.entries[e].glyphs.ptr, slice.data());
                ASSERT_TRUE(glyphs_spell(slice, text));
            }
        }
    }
    check_invariants(c);
    EXPECT_EQ(c.keys, 64u);
    EXPECT_EQ(c.entries.len, 65u);
    cache_destroy(&c);
}

namespace {
// Fails every allocation after the first `budget`.
struct Failing {
    int budget;
};
void* failing_alloc(void* self, size_t n, size_t align) {
    Failing* f = static_cast<Failing*>(self);
    if (f->budget-- <= 0) return nullptr;
    return base::mem_alloc(base::heap_allocator(), n, align);
}
void failing_free(void*, void* p, size_t n) { base::mem_free(base::heap_allocator(), p, n); }
}  // namespace

// Failed allocations return no glyphs and cache nothing under a wrong key;
// nothing leaks and the lists stay sound.
TEST(Cache, AllocationFailureCachesNothingWrong) {
    for (int budget = 0; budget < 40; budget++) {
        Failing f{budget};
        base::Allocator a{failing_alloc, failing_free, &f};
        Shaper sh;
        Cache c = cache_make(a, 4);
        for (int k = 0; k < 12; k++) {
            std::string t = "word" + std::to_string(k % 6);
            base::Span<const Shaped_Glyph> g = cache_shape(&c, key_of(t), byte_glyphs, &sh);
            // Either the real glyphs (maybe fewer when the glyph array ran out) or none.
            ASSERT_LE(g.size(), t.size());
            for (size_t i = 0; i < g.size(); i++) ASSERT_EQ(g[i].glyph_id, uint8_t(t[i]));
            if (!c.entries.len) continue;
            check_invariants(c);
            uint32_t e = cache_find(c, key_of(""));
            ASSERT_EQ(e, 0u) << "an entry under an empty key";
        }
        cache_destroy(&c);
    }
}

TEST(Cache, ShapeTextCachedUsesTheShaper) {
    std::vector<uint8_t> bytes = bench::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    ASSERT_FALSE(bytes.empty());
    auto loaded = font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator());
    ASSERT_TRUE(loaded.ok());
    Font inter = loaded.value;
    Cache c = cache_make(base::heap_allocator(), 8);
    base::Span<const Shaped_Glyph> first = shape_text_cached(&inter, "abc", &c, make_tag("latn"), 12, false);
    ASSERT_EQ(first.len, 3u);
    EXPECT_EQ(first[0].glyph_id, parse::cmap_lookup(inter._cmap, 'a'));
    EXPECT_EQ(c.keys, 1u);
    // The hit is the entry's own array.
    base::Span<const Shaped_Glyph> again = shape_text_cached(&inter, "abc", &c, make_tag("latn"), 12, false);
    EXPECT_EQ(again.ptr, first.ptr);
    EXPECT_EQ(c.keys, 1u);
    EXPECT_FLOAT_EQ(c.entries[c.lru_head].width, first[0].x_advance + first[1].x_advance + first[2].x_advance);
    cache_destroy(&c);
    font_destroy(inter);
    base::arena_reset(base::g_scratch);
}
