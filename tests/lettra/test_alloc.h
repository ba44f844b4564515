// Allocators for tests: one that fails on purpose after a number of
// allocations (or at one of them only), and counts what is still
// outstanding so leaks show.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "base/alloc.h"

namespace test_alloc {

struct Failing {
    long allow = -1;      // allocations that may still succeed; -1: all
    long live = 0;        // allocations not yet freed
    long total = 0;       // allocations attempted
    long fail_only = -1;  // when >= 0: the one allocation (counting from 0) that fails
};

inline void* failing_alloc(void* self, size_t n, size_t align) {
    Failing* f = static_cast<Failing*>(self);
    if (f->total++ == f->fail_only) return nullptr;
    if (f->allow == 0) return nullptr;
    if (f->allow > 0) f->allow--;
    void* p = std::aligned_alloc(align < alignof(max_align_t) ? alignof(max_align_t) : align,
                                 (n + alignof(max_align_t) - 1) / alignof(max_align_t) * alignof(max_align_t));
    if (p) f->live++;
    return p;
}

inline void failing_free(void* self, void* p, size_t) {
    if (!p) return;
    static_cast<Failing*>(self)->live--;
    std::free(p);
}

inline base::Allocator failing_allocator(Failing* f) { return base::Allocator{failing_alloc, failing_free, f}; }

}  // namespace test_alloc
