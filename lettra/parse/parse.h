// Font parsing: the result code, tags and number forms shared by every
// table reader of this package.
//
// Contract for the whole package: readers work over font bytes that the
// caller owns and lend them back as borrowed slices; they perform no input
// or output and keep no module state; every array they make comes from the
// allocator the caller passes. No font byte may reach an aborting check:
// every access is length-tested first and bad data becomes an Error.
//
// Failure reporting: a reader returns an Error, or a Result<T> carrying one,
// and both types are nodiscard, so a dropped failure does not build. The
// few steps that return bool say in their comment what false means (a field
// outside the table with the value zeroed, a budget that ran out); those are
// nodiscard too, and a caller that takes the fallback on purpose discards
// the flag with (void) and a reason.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"

namespace parse {

using base::Allocator;
using base::Bytes;

// Stable numbers: the text engine returns them to its callers too.
enum class [[nodiscard]] Error : uint8_t {
    None = 0,           // success
    Out_Of_Memory = 1,  // an allocation failed
    Malformed = 2,      // truncated data, an offset or count outside the table, a value out of range
    Unsupported = 3,    // a version or format this reader does not handle
    Not_Found = 4,      // a table missing from the directory
    Bad_Glyph = 5,      // a glyph id beyond the loca offsets, or a decreasing loca range
};

// A value with the error that produced it; on failure the value is zeroed.
template <typename T>
struct [[nodiscard]] Result {
    T value{};
    Error err = Error::None;
    bool ok() const { return err == Error::None; }
};

// A four-character OpenType tag read big-endian: 'head' is 0x68656164.
using Tag = uint32_t;

constexpr Tag make_tag(const char (&s)[5]) {
    return (Tag(uint8_t(s[0])) << 24) | (Tag(uint8_t(s[1])) << 16) | (Tag(uint8_t(s[2])) << 8) |
           Tag(uint8_t(s[3]));
}

inline float f2dot14_to_float(int16_t v) { return float(v) * (1.0f / 16384.0f); }
inline float fixed_to_float(int32_t v) { return float(v) * (1.0f / 65536.0f); }

}  // namespace parse
