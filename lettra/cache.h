// The shaping cache: the shaped glyphs of the most recently used runs, keyed
// by (font, size, variation instance, script, direction, text), up to a fixed
// number of entries; a miss when full evicts the least recently used entry.
// shape_text_cached is the only way the engine shapes.
//
// Entry 0 of `entries` is a zero sentinel: an index 0 means "none" in every
// link. Live entries are in `index` and on the LRU list (head = most recent);
// evicted ones are on the free list (linked through `next`) and are reused
// before the array grows, so it never holds more than capacity + 1 entries.
//
// Not thread-safe: one thread owns a cache.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/parse.h"
#include "lettra/shape/shape.h"

namespace lettra {

struct Font;
using parse::Tag;
using shape::Shaped_Glyph;

// What shaping depends on. The script and direction are part of it: the
// shaper picks features, joining and syllable handling by script, and mark
// positioning by direction.
struct Shape_Key {
    const Font* font_ptr = nullptr;  // identity only: two loads of one file are two fonts
    float size = 0;                  // em size in pixels; compared with ==, so NaN never hits
    uint64_t axis_hash = 0;          // axis_hash of the font's variation coordinates
    Tag script = 0;                  // the run's shaping tag ('latn', 'arab', ...)
    bool right_to_left = false;      // the run's direction
    base::Str text;                  // the run's UTF-8 bytes; the cache holds its own copy
};

struct Cache_Entry {
    Shape_Key key;                    // with the cache's clone of the text
    base::Buf<Shaped_Glyph> glyphs;   // owned by the entry
    float width;                      // sum of the glyphs' x advances, pixels
    uint64_t hash;                    // hash of key, kept for probing and regrowing
    uint32_t prev;                    // toward lru_head (0: none)
    uint32_t next;                    // toward lru_tail; in a free entry, the next free one
    bool in_use;                      // holds a live result
};

struct Cache {
    base::Allocator allocator;         // of everything the cache owns
    base::Buf<Cache_Entry> entries;    // entry 0 is the sentinel
    base::Buf<uint32_t> index;         // open-addressed hash slots: entry index, 0 empty
    size_t keys = 0;                   // live keys in index
    uint32_t free_head = 0;            // first free entry, 0: none
    uint32_t lru_head = 0;             // most recently used live entry
    uint32_t lru_tail = 0;             // least recently used live entry
    int64_t capacity = 0;              // maximum live keys; 0 or less: unbounded
    uint64_t failed = 0;               // lookups answered with no glyphs for want of memory
};

// FNV-1a 64 over the four little-endian bytes of every coordinate; the
// offset basis 0xcbf29ce484222325 for none.
uint64_t axis_hash(base::Span<const float> axis_values);

// A cache that could not allocate its tables shapes nothing; cache_ok tells
// (cache_destroy takes it either way).
Cache cache_make(base::Allocator allocator, int64_t capacity);
[[nodiscard]] bool cache_ok(const Cache& cache);
void cache_destroy(Cache* cache);

// The glyphs of text in font: the cached ones on a hit, else shaped now and
// kept. The slice is the entry's own array: it stays valid until that entry
// is evicted (a later miss while the cache is full and it is the least
// recently used) or the cache is destroyed.
base::Span<const Shaped_Glyph> shape_text_cached(const Font* font, base::Str text, Cache* cache,
                                                 Tag script, float size, bool right_to_left);

// The same with the shaper given: fn(ctx, key, allocator) makes the glyphs
// of a miss. shape_text_cached passes shape::shape_run.
using Shape_Fn = base::Buf<Shaped_Glyph> (*)(void* ctx, const Shape_Key& key,
                                            base::Allocator allocator);
base::Span<const Shaped_Glyph> cache_shape(Cache* cache, const Shape_Key& key, Shape_Fn fn,
                                           void* ctx);

// The live entry of key without touching the LRU order; 0 when absent.
uint32_t cache_find(const Cache& cache, const Shape_Key& key);

// Takes entry ix out of the LRU list; its own links are left as they were.
void lru_unlink(Cache* cache, uint32_t ix);

}  // namespace lettra
