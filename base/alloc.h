// Explicit allocators and the growable buffer built on them.
//
// Font parsing and the text engine never allocate behind the caller's back:
// every array they make comes from an Allocator passed in, and is freed with
// the same one. Two are provided: the general heap, and a scratch arena
// (frees do nothing; the arena's reset reclaims everything).
//
// Buf<T> is a plain growable array of trivially copyable elements. It knows
// nothing of its allocator: the owner passes the same one to every call.
//
// Failure reporting in base: allocation is the only thing that fails here,
// and it fails as a value: a null pointer, an empty span, or false from a
// buffer operation, all nodiscard. buf_grow is the one exception: its span
// may be ignored, because the buffer's length tells whether it grew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/arena.h"
#include "base/span.h"

namespace base {

struct Allocator {
    // Returns n bytes aligned to align (a power of two), or null.
    void* (*alloc)(void* self, size_t n, size_t align) = nullptr;
    // Releases p, which came from alloc with size n; p may be null.
    void (*free)(void* self, void* p, size_t n) = nullptr;
    void* self = nullptr;
};

Allocator heap_allocator();
Allocator arena_allocator(Arena* a);

[[nodiscard]] inline void* mem_alloc(Allocator a, size_t n, size_t align = alignof(max_align_t)) {
    return a.alloc ? a.alloc(a.self, n, align) : nullptr;
}
inline void mem_free(Allocator a, void* p, size_t n) {
    if (p && a.free) a.free(a.self, p, n);
}

// n zeroed elements, or an empty span when n is 0 or the allocation fails
// (tell them apart by n).
template <typename T>
[[nodiscard]] Span<T> mem_array(Allocator a, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0 || n > SIZE_MAX / sizeof(T)) return {};
    T* p = static_cast<T*>(mem_alloc(a, n * sizeof(T), alignof(T)));
    if (!p) return {};
    memset(static_cast<void*>(p), 0, n * sizeof(T));
    return Span<T>(p, n);
}

template <typename T>
void mem_free_array(Allocator a, Span<T>& s) {
    mem_free(a, const_cast<std::remove_const_t<T>*>(s.ptr), s.len * sizeof(T));
    s = {};
}

template <typename T>
struct Buf {
    static_assert(std::is_trivially_copyable_v<T>);
    T* ptr = nullptr;  // first element; null while cap is 0
    size_t len = 0;    // elements in use
    size_t cap = 0;    // elements allocated

    Span<T> span() const { return Span<T>(ptr, len); }
    T& operator[](Index ix) const { return span()[ix]; }
    size_t size() const { return len; }
};

// Makes room for at least `need` elements in total; false when the
// allocation fails (the buffer is then unchanged).
template <typename T>
[[nodiscard]] bool buf_reserve(Buf<T>& b, Allocator a, size_t need) {
    if (need <= b.cap) return true;
    size_t cap = b.cap ? b.cap : 8;
    while (cap < need) {
        if (cap > SIZE_MAX / 2 / sizeof(T)) return false;
        cap *= 2;
    }
    T* p = static_cast<T*>(mem_alloc(a, cap * sizeof(T), alignof(T)));
    if (!p) return false;
    if (b.len) memcpy(static_cast<void*>(p), b.ptr, b.len * sizeof(T));
    mem_free(a, b.ptr, b.cap * sizeof(T));
    b.ptr = p;
    b.cap = cap;
    return true;
}

template <typename T>
[[nodiscard]] bool buf_push(Buf<T>& b, Allocator a, const T& v) {
    if (b.len == b.cap && !buf_reserve(b, a, b.len + 1)) return false;
    b.ptr[b.len++] = v;
    return true;
}

// Appends n zeroed elements and returns them; empty on allocation failure
// and for n == 0 (which touches nothing: an empty buffer has no memory yet).
template <typename T>
Span<T> buf_grow(Buf<T>& b, Allocator a, size_t n) {
    if (n == 0 || n > SIZE_MAX - b.len || !buf_reserve(b, a, b.len + n)) return {};
    T* first = b.ptr + b.len;
    memset(static_cast<void*>(first), 0, n * sizeof(T));
    b.len += n;
    return Span<T>(first, n);
}

template <typename T>
void buf_free(Buf<T>& b, Allocator a) {
    mem_free(a, b.ptr, b.cap * sizeof(T));
    b = {};
}

}  // namespace base
