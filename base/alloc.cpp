/*
 * Puts malloc and the arena behind the same Allocator function pointers; an arena's Allocator
 * carries a pointer to it in self, so the Arena must outlive it.
 */
#include "base/alloc.h"

#include <cstdlib>

namespace base {

static void* heap_alloc(void*, size_t n, size_t align) {
    // malloc(0) may return null, which a caller would take for a failed allocation.
    if (n == 0) n = 1;
    if (align <= alignof(max_align_t)) return malloc(n);
    void* p = nullptr;
    return posix_memalign(&p, align, n) == 0 ? p : nullptr;
}

static void heap_free(void*, void* p, size_t) { free(p); }

static void* scratch_alloc(void* self, size_t n, size_t align) {
    return arena_alloc(*static_cast<Arena*>(self), n, align);
}

// Single frees in an arena do nothing; its reset reclaims everything.
static void scratch_free(void*, void*, size_t) {}

Allocator heap_allocator() { return Allocator{heap_alloc, heap_free, nullptr}; }

Allocator arena_allocator(Arena* a) { return Allocator{scratch_alloc, scratch_free, a}; }

}  // namespace base
