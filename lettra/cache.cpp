#include "lettra/cache.h"

#include <cstring>

namespace lettra {

using base::Allocator;
using base::Span;

namespace {

constexpr uint64_t FNV_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;
constexpr size_t INITIAL_ENTRIES = 64;
constexpr size_t INITIAL_SLOTS = 128;  // room for 64 keys at half load

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// The hash agrees with key_equal: -0 and +0 are equal sizes, so they hash alike.
uint64_t key_hash(const Shape_Key& k) {
    float size = k.size == 0 ? 0.0f : k.size;
    uint32_t size_bits;
    memcpy(&size_bits, &size, 4);
    uint64_t h = mix(FNV_BASIS, uint64_t(reinterpret_cast<uintptr_t>(k.font_ptr)));
    h = mix(h, (uint64_t(size_bits) << 32) | k.script);
    h = mix(h, k.right_to_left);
    h = mix(h, k.axis_hash);
    h = mix(h, k.text.size());
    const char* p = k.text.data();
    size_t n = k.text.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        memcpy(&v, p + i, 8);
        h = mix(h, v);
    }
    if (i < n) {
        // The tail's bytes in little-endian order, without a library call
        // for a few bytes.
        uint64_t v = 0;
        for (size_t j = 0; i + j < n; j++) v |= uint64_t(uint8_t(p[i + j])) << (8 * j);
        h = mix(h, v);
    }
    // The low bits pick the slot, and one mix leaves them blind to the top
    // bytes of its word: names that differ only there ("File 001.txt",
    // "File 002.txt") would share a slot. A finaliser spreads every bit.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

bool key_equal(const Shape_Key& a, const Shape_Key& b) {
    return a.font_ptr == b.font_ptr && a.size == b.size && a.axis_hash == b.axis_hash &&
           a.script == b.script && a.right_to_left == b.right_to_left &&
           a.text.size() == b.text.size() &&
           (a.text.empty() || memcmp(a.text.data(), b.text.data(), a.text.size()) == 0);
}

size_t slot_of(const Cache& c, uint64_t hash) { return size_t(hash) & (c.index.len - 1); }

// The slot holding key, or the empty slot where it would go.
size_t probe(const Cache& c, const Shape_Key& key, uint64_t hash) {
    for (size_t s = slot_of(c, hash);; s = (s + 1) & (c.index.len - 1)) {
        uint32_t e = c.index[s];
        if (e == 0) return s;
        const Cache_Entry& entry = c.entries[e];
        if (entry.hash == hash && key_equal(entry.key, key)) return s;
    }
}

// Doubles the slot array when a new key would pass half load.
[[nodiscard]] bool index_room(Cache* c) {
    if ((c->keys + 1) * 2 <= c->index.len) return true;
    base::Buf<uint32_t> old = c->index;
    c->index = {};
    if (base::buf_grow(c->index, c->allocator, old.len ? old.len * 2 : INITIAL_SLOTS).empty()) {
        c->index = old;
        return false;
    }
    for (uint32_t e : old.span()) {
        if (e == 0) continue;
        size_t s = slot_of(*c, c->entries[e].hash);
        while (c->index[s] != 0) s = (s + 1) & (c->index.len - 1);
        c->index[s] = e;
    }
    base::buf_free(old, c->allocator);
    return true;
}

// Removes slot s by shifting the rest of its probe chain back (no tombstones).
void index_remove(Cache* c, size_t s) {
    const size_t mask = c->index.len - 1;
    c->index[s] = 0;
    for (size_t j = (s + 1) & mask; c->index[j] != 0; j = (j + 1) & mask) {
        size_t home = slot_of(*c, c->entries[c->index[j]].hash);
        // Entry j may move to s when s lies cyclically in [home, j).
        bool movable = s <= j ? (home <= s || home > j) : (home <= s && home > j);
        if (movable) {
            c->index[s] = c->index[j];
            c->index[j] = 0;
            s = j;
        }
    }
    c->keys--;
}

// The slot of entry ix (found by identity: a NaN size never equals itself).
size_t slot_of_entry(const Cache& c, uint32_t ix) {
    size_t s = slot_of(c, c.entries[ix].hash);
    while (c.index[s] != ix) s = (s + 1) & (c.index.len - 1);
    return s;
}

void push_front(Cache* c, uint32_t ix) {
    Cache_Entry& e = c->entries[ix];
    e.prev = 0;
    e.next = c->lru_head;
    if (c->lru_head) c->entries[c->lru_head].prev = ix;
    else c->lru_tail = ix;
    c->lru_head = ix;
}

void free_text(Cache* c, Cache_Entry& e) {
    base::mem_free(c->allocator, const_cast<char*>(e.key.text.data()), e.key.text.size());
    e.key.text = {};
}

void evict_tail(Cache* c) {
    const uint32_t ix = c->lru_tail;
    Cache_Entry& e = c->entries[ix];
    index_remove(c, slot_of_entry(*c, ix));
    base::buf_free(e.glyphs, c->allocator);
    free_text(c, e);
    lru_unlink(c, ix);
    e = Cache_Entry{};
    e.next = c->free_head;
    c->free_head = ix;
}

// A slot for a new entry: a freed one first. 0 when the array cannot grow.
uint32_t take_slot(Cache* c) {
    if (c->free_head) {
        uint32_t ix = c->free_head;
        c->free_head = c->entries[ix].next;
        c->entries[ix] = Cache_Entry{};
        return ix;
    }
    if (c->entries.len >= UINT32_MAX || base::buf_grow(c->entries, c->allocator, 1).empty())
        return 0;
    return uint32_t(c->entries.len - 1);
}

void give_back(Cache* c, uint32_t ix) {
    c->entries[ix] = Cache_Entry{};
    c->entries[ix].next = c->free_head;
    c->free_head = ix;
}

base::Buf<Shaped_Glyph> run_shaper(void*, const Shape_Key& key, Allocator a) {
    return shape::shape_run(key.font_ptr, key.text, key.script, key.size, key.right_to_left, a);
}

}  // namespace

uint64_t axis_hash(Span<const float> axis_values) {
    uint64_t h = FNV_BASIS;
    for (float v : axis_values) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; b++) {
            h ^= (bits >> (8 * b)) & 0xFF;
            h *= FNV_PRIME;
        }
    }
    return h;
}

Cache cache_make(Allocator allocator, int64_t capacity) {
    Cache c;
    c.allocator = allocator;
    c.capacity = capacity;
    // The reservation is a head start; the sentinel and the slots are what
    // cache_ok checks.
    (void)base::buf_reserve(c.entries, allocator, INITIAL_ENTRIES);
    base::buf_grow(c.entries, allocator, 1);  // the sentinel
    base::buf_grow(c.index, allocator, INITIAL_SLOTS);
    return c;
}

bool cache_ok(const Cache& c) { return c.entries.len != 0 && c.index.len != 0; }

void cache_destroy(Cache* c) {
    for (size_t i = 1; i < c->entries.len; i++) {
        Cache_Entry& e = c->entries[i];
        if (!e.in_use) continue;
        base::buf_free(e.glyphs, c->allocator);
        free_text(c, e);
    }
    base::buf_free(c->entries, c->allocator);
    base::buf_free(c->index, c->allocator);
    *c = Cache{};
}

void lru_unlink(Cache* c, uint32_t ix) {
    const Cache_Entry& e = c->entries[ix];
    if (e.prev) c->entries[e.prev].next = e.next;
    else c->lru_head = e.next;
    if (e.next) c->entries[e.next].prev = e.prev;
    else c->lru_tail = e.prev;
}

uint32_t cache_find(const Cache& c, const Shape_Key& key) {
    if (c.index.len == 0) return 0;
    return c.index[probe(c, key, key_hash(key))];
}

Span<const Shaped_Glyph> cache_shape(Cache* c, const Shape_Key& key, Shape_Fn fn, void* ctx) {
    if (!cache_ok(*c)) {  // cache_make could not allocate
        c->failed++;
        return {};
    }
    const uint64_t hash = key_hash(key);
    if (uint32_t hit = c->index[probe(*c, key, hash)]) {
        if (hit != c->lru_head) {
            lru_unlink(c, hit);
            push_front(c, hit);
        }
        return c->entries[hit].glyphs.span();
    }

    if (c->capacity > 0 && int64_t(c->keys) >= c->capacity && c->lru_tail) evict_tail(c);
    const uint32_t ix = take_slot(c);
    if (ix == 0) {
        c->failed++;
        return {};
    }
    // An allocation that fails caches nothing: an entry under a shortened
    // key would answer for another text.
    char* clone = nullptr;
    if (!key.text.empty()) {
        clone = static_cast<char*>(base::mem_alloc(c->allocator, key.text.size(), 1));
        if (!clone) {
            give_back(c, ix);
            c->failed++;
            return {};
        }
        memcpy(clone, key.text.data(), key.text.size());
    }
    if (!index_room(c)) {
        base::mem_free(c->allocator, clone, key.text.size());
        give_back(c, ix);
        c->failed++;
        return {};
    }
    Cache_Entry& e = c->entries[ix];
    e.key = key;
    e.key.text = base::Str(clone, key.text.size());
    e.hash = hash;
    e.glyphs = fn(ctx, e.key, c->allocator);
    e.width = 0;
    for (const Shaped_Glyph& g : e.glyphs.span()) e.width += g.x_advance;
    e.in_use = true;
    c->index[probe(*c, e.key, hash)] = ix;
    c->keys++;
    push_front(c, ix);
    return e.glyphs.span();
}

Span<const Shaped_Glyph> shape_text_cached(const Font* font, base::Str text, Cache* cache, Tag script,
                                           float size, bool right_to_left) {
    Shape_Key key;
    key.font_ptr = font;
    key.size = size;
    key.axis_hash = axis_hash(shape::shape_axis_values(font));
    key.script = script;
    key.right_to_left = right_to_left;
    key.text = text;
    return cache_shape(cache, key, run_shaper, nullptr);
}

}  // namespace lettra
