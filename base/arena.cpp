/*
 * Hands out memory by advancing a fill mark in the newest of a chain of heap blocks. A request
 * that does not fit there pushes a new block, and the space left in the older one stays idle until
 * a reset or rewind brings that block back to the top. A mark records the top block and its fill,
 * so nested marks must be rewound in reverse order.
 */
#include "base/arena.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base {

Arena g_scratch;

// Right only when a is a power of two: 13 aligned to 8 is (13 + 7) & ~7 = 16.
static size_t align_up(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

static Arena_Block* block_new(size_t need, Arena_Block* prev) {
    size_t cap = need > ARENA_MIN_BLOCK ? need : ARENA_MIN_BLOCK;
    if (cap > SIZE_MAX - sizeof(Arena_Block) - alignof(max_align_t)) return nullptr;
    void* mem = malloc(sizeof(Arena_Block) + cap + alignof(max_align_t));
    if (!mem) return nullptr;
    auto* b = static_cast<Arena_Block*>(mem);
    b->prev = prev;
    b->cap = cap + alignof(max_align_t);
    b->used = 0;
    return b;
}

static uint8_t* block_base(Arena_Block* b) { return reinterpret_cast<uint8_t*>(b + 1); }

void* arena_alloc(Arena& a, size_t n, size_t align) {
    if (n == 0) n = 1;
    if (a.top) {
        uintptr_t base_addr = reinterpret_cast<uintptr_t>(block_base(a.top));
        // The address is aligned, not the offset, since the block's base may be less aligned than
        // the request asks.
        size_t off = align_up(base_addr + a.top->used, align) - base_addr;
        // Testing off first keeps cap - off from wrapping, and comparing n with the remainder
        // avoids an overflowing off + n.
        if (off <= a.top->cap && n <= a.top->cap - off) {
            a.top->used = off + n;
            a.total += n;
            return block_base(a.top) + off;
        }
    }
    if (n > SIZE_MAX - align) return nullptr;
    // Padding takes at most align - 1 bytes, so the extra align bytes guarantee that the request
    // fits the new block.
    Arena_Block* b = block_new(n + align, a.top);
    if (!b) return nullptr;
    a.top = b;
    uintptr_t base_addr = reinterpret_cast<uintptr_t>(block_base(b));
    size_t off = align_up(base_addr, align) - base_addr;
    b->used = off + n;
    a.total += n;
    return block_base(b) + off;
}

void arena_reset(Arena& a) {
    // Keep the oldest block: it is the one every frame reuses.
    while (a.top && a.top->prev) {
        Arena_Block* prev = a.top->prev;
        free(a.top);
        a.top = prev;
    }
    if (a.top) a.top->used = 0;
    a.total = 0;
}

Arena_Mark arena_mark(const Arena& a) { return {a.top, a.top ? a.top->used : 0, a.total}; }

void arena_rewind(Arena& a, Arena_Mark m) {
    // A block made since the mark is newer than m.top; an empty arena at the
    // mark keeps its oldest block, as a reset does.
    while (a.top && a.top != m.top && a.top->prev) {
        Arena_Block* prev = a.top->prev;
        free(a.top);
        a.top = prev;
    }
    if (!a.top) return;
    // When the top is not m.top, the mark was taken on an empty arena, so the block kept starts
    // again from 0.
    a.top->used = a.top == m.top ? m.used : 0;
    a.total = m.total;
}

void arena_free_all(Arena& a) {
    while (a.top) {
        Arena_Block* prev = a.top->prev;
        free(a.top);
        a.top = prev;
    }
    a.total = 0;
}

size_t arena_block_count(const Arena& a) {
    size_t n = 0;
    for (Arena_Block* b = a.top; b; b = b->prev) n++;
    return n;
}

char* arena_cstr(Arena& a, Str s) {
    char* p = static_cast<char*>(arena_alloc(a, s.size() + 1, 1));
    if (!p) return nullptr;
    if (!s.empty()) memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

Str arena_vprintf(Arena& a, const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    // This pass only measures the text; it uses up the copy ap2, because ap must still be unread
    // for the second pass.
    int n = vsnprintf(nullptr, 0, fmt, ap2);
    va_end(ap2);
    if (n < 0) return {};
    char* p = static_cast<char*>(arena_alloc(a, (size_t)n + 1, 1));
    if (!p) return {};
    vsnprintf(p, (size_t)n + 1, fmt, ap);
    return Str(p, (size_t)n);
}

Str arena_printf(Arena& a, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    Str s = arena_vprintf(a, fmt, ap);
    va_end(ap);
    return s;
}

}  // namespace base
