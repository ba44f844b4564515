// The per-frame scratch arena.
//
// Memory comes from blocks of at least 4 MiB; single frees do nothing; a reset
// keeps the oldest block and returns the others to the heap, so a steady frame
// allocates nothing. The main loop resets g_scratch once per iteration, and
// anything allocated from it dies then.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/span.h"

namespace base {

inline constexpr size_t ARENA_MIN_BLOCK = 4u << 20;  // 4 MiB

struct Arena_Block {
    Arena_Block* prev;  // older block, null for the oldest
    size_t cap;         // usable bytes after the header
    size_t used;        // bytes handed out
};

struct Arena {
    Arena_Block* top = nullptr;  // newest block
    size_t total = 0;            // bytes handed out since the last reset
};

// Memory for n bytes aligned to align (a power of two); null only when the
// heap is exhausted.
void* arena_alloc(Arena& a, size_t n, size_t align = alignof(max_align_t));
void arena_reset(Arena& a);

// A point in an arena's life: what was handed out up to it.
struct Arena_Mark {
    Arena_Block* top = nullptr;  // the newest block then
    size_t used = 0;             // its bytes handed out then
    size_t total = 0;            // the arena's total then
};
Arena_Mark arena_mark(const Arena& a);
// Releases everything handed out since the mark (blocks made since are
// returned to the heap), for work that loops within one frame: each round
// gives back its memory. Memory from before the mark stays valid.
void arena_rewind(Arena& a, Arena_Mark m);

// Rewinds the arena to where it was when the scope began, at the scope's
// end: for each round of a loop that runs thousands of times in one frame.
struct Arena_Scope {
    Arena& arena;
    Arena_Mark mark;
    explicit Arena_Scope(Arena& a) : arena(a), mark(arena_mark(a)) {}
    Arena_Scope(const Arena_Scope&) = delete;
    Arena_Scope& operator=(const Arena_Scope&) = delete;
    ~Arena_Scope() { arena_rewind(arena, mark); }
};
void arena_free_all(Arena& a);
size_t arena_block_count(const Arena& a);

template <typename T>
Span<T> arena_array(Arena& a, size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return {};
    T* p = static_cast<T*>(arena_alloc(a, n * sizeof(T), alignof(T)));
    if (!p) return {};
    for (size_t i = 0; i < n; i++) new (p + i) T();
    return Span<T>(p, n);
}

// NUL-terminated copy of s (for calls into C libraries).
char* arena_cstr(Arena& a, Str s);
// printf into the arena; the result is NUL-terminated, the view excludes it.
Str arena_printf(Arena& a, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
Str arena_vprintf(Arena& a, const char* fmt, va_list ap);

// The process's per-frame scratch memory.
extern Arena g_scratch;

}  // namespace base
