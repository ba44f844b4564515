// Span<T>: the one checked view over contiguous memory that the whole tree
// uses. Every index and every sub-range is tested against the length; a
// violation aborts through check_fail with the caller's source location.
//
// Span borrows: it never owns or frees what it points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "base/check.h"

namespace base {

// An index that remembers where it was written, so operator[] (which cannot
// take a defaulted location argument) still reports the caller's line.
struct Index {
    size_t i;
    std::source_location loc;
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
    Index(I v, std::source_location l = std::source_location::current())
        : i((size_t)v), loc(l) {}
};

template <typename T>
struct Span {
    T* ptr = nullptr;     // first element; null only when len is 0
    size_t len = 0;       // number of elements

    constexpr Span() = default;
    constexpr Span(T* p, size_t n) : ptr(p), len(n) {}
    template <size_t N>
    constexpr Span(T (&a)[N]) : ptr(a), len(N) {}
    // A Span<const T> from a Span<T>.
    template <typename U, typename = std::enable_if_t<std::is_same_v<const U, T>>>
    constexpr Span(Span<U> s) : ptr(s.ptr), len(s.len) {}

    size_t size() const { return len; }
    bool empty() const { return len == 0; }
    T* data() const { return ptr; }
    T* begin() const { return ptr; }
    T* end() const { return ptr + len; }

    T& operator[](Index ix) const { return at(ix.i, ix.loc); }

    T& at(size_t i, std::source_location loc = std::source_location::current()) const {
        if (i >= len) check_fail(loc, "index %zu out of range for length %zu", i, len);
        return ptr[i];
    }

    // Elements [lo, hi).
    Span slice(size_t lo, size_t hi,
               std::source_location loc = std::source_location::current()) const {
        if (lo > hi || hi > len)
            check_fail(loc, "slice [%zu:%zu] out of range for length %zu", lo, hi, len);
        return Span(ptr + lo, hi - lo);
    }

    Span from(size_t lo, std::source_location loc = std::source_location::current()) const {
        return slice(lo, len, loc);
    }
    Span first(size_t n, std::source_location loc = std::source_location::current()) const {
        return slice(0, n, loc);
    }

    T& back(std::source_location loc = std::source_location::current()) const {
        if (len == 0) check_fail(loc, "back() of an empty span");
        return ptr[len - 1];
    }
};

using Bytes = Span<const uint8_t>;

// The program's strings: bytes with a length, no terminating NUL.
using Str = std::string_view;

inline Span<const char> chars(Str s) { return Span<const char>(s.data(), s.size()); }

}  // namespace base
