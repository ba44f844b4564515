// List<T>: a growable array of plain values for the renderer's per-frame
// data. Clearing keeps the capacity, so a frame that needs no more room
// than an earlier one allocates nothing; growth doubles. A failed growth
// leaves the list unchanged and reports false.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/span.h"

namespace vitral {

template <typename T>
struct List {
    static_assert(std::is_trivially_copyable_v<T>, "List holds plain values");
    T* ptr = nullptr;  // heap storage, null until the first push
    uint32_t len = 0;  // elements in use
    uint32_t cap = 0;  // elements allocated

    base::Span<T> span() const { return base::Span<T>(ptr, len); }
    T& operator[](size_t i) const { return span()[i]; }
    bool empty() const { return len == 0; }
};

template <typename T>
[[nodiscard]] bool list_reserve(List<T>& l, uint32_t want) {
    if (want <= l.cap) return true;
    uint64_t cap = l.cap ? l.cap : 16;
    while (cap < want) cap *= 2;
    if (cap > UINT32_MAX) cap = UINT32_MAX;
    if (cap < want || cap > SIZE_MAX / sizeof(T)) return false;
    T* p = static_cast<T*>(realloc(l.ptr, (size_t)cap * sizeof(T)));
    if (!p) return false;
    l.ptr = p;
    l.cap = (uint32_t)cap;
    return true;
}

template <typename T>
[[nodiscard]] bool list_push(List<T>& l, const T& v) {
    if (l.len == UINT32_MAX) return false;
    if (l.len == l.cap && !list_reserve(l, l.len + 1)) return false;
    l.ptr[l.len++] = v;
    return true;
}

// Drops the last element; an empty list stays empty.
template <typename T>
void list_pop(List<T>& l) {
    if (l.len > 0) l.len--;
}

template <typename T>
void list_clear(List<T>& l) {
    l.len = 0;
}

template <typename T>
void list_free(List<T>& l) {
    free(l.ptr);
    l = List<T>{};
}

}  // namespace vitral
