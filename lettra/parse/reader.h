// The bounds-checked big-endian reader that every table reader rests on.
//
// A Reader is a cursor over a borrowed byte slice. Each read tests the bytes
// left before touching them: when fewer remain than the value's width the
// value is 0, the position stays where it was and the result is Malformed.
// The offset forms (load_*) read a field at a fixed offset of a table with
// the same test, for readers that address fields rather than stream them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Reader {
    Bytes data;        // borrowed
    int64_t pos = 0;   // next byte to read; may be set past the end by a caller
};

inline Reader reader_at(Bytes data, int64_t pos = 0) { return Reader{data, pos}; }

// True when n bytes are readable at pos.
inline bool reader_has(const Reader& r, uint64_t n) {
    return r.pos >= 0 && uint64_t(r.pos) <= r.data.len && n <= r.data.len - uint64_t(r.pos);
}

inline uint64_t reader_left(const Reader& r) {
    return r.pos >= 0 && uint64_t(r.pos) <= r.data.len ? r.data.len - uint64_t(r.pos) : 0;
}

// Big-endian decoding of bytes already known to be inside the slice.
inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline Result<uint8_t> read_u8(Reader& r) {
    if (!reader_has(r, 1)) return {0, Error::Malformed};
    return {r.data.ptr[r.pos++], Error::None};
}
inline Result<int8_t> read_i8(Reader& r) {
    auto v = read_u8(r);
    return {int8_t(v.value), v.err};
}
inline Result<uint16_t> read_u16(Reader& r) {
    if (!reader_has(r, 2)) return {0, Error::Malformed};
    uint16_t v = be16(r.data.ptr + r.pos);
    r.pos += 2;
    return {v, Error::None};
}
inline Result<int16_t> read_i16(Reader& r) {
    auto v = read_u16(r);
    return {int16_t(v.value), v.err};
}
inline Result<uint32_t> read_u24(Reader& r) {
    if (!reader_has(r, 3)) return {0, Error::Malformed};
    uint32_t v = be24(r.data.ptr + r.pos);
    r.pos += 3;
    return {v, Error::None};
}
inline Result<uint32_t> read_u32(Reader& r) {
    if (!reader_has(r, 4)) return {0, Error::Malformed};
    uint32_t v = be32(r.data.ptr + r.pos);
    r.pos += 4;
    return {v, Error::None};
}
inline Result<int32_t> read_i32(Reader& r) {
    auto v = read_u32(r);
    return {int32_t(v.value), v.err};
}

// Moves past n bytes; Malformed (position unchanged) when they are not there.
inline Error reader_skip(Reader& r, uint64_t n) {
    if (!reader_has(r, n)) return Error::Malformed;
    r.pos += int64_t(n);
    return Error::None;
}

// The next n bytes as a borrowed slice.
inline Result<Bytes> read_bytes(Reader& r, uint64_t n) {
    if (!reader_has(r, n)) return {{}, Error::Malformed};
    Bytes b(r.data.ptr + r.pos, size_t(n));
    r.pos += int64_t(n);
    return {b, Error::None};
}

// Fields at a fixed offset; false (and *out 0) when the field is not inside.
inline bool fits(Bytes d, uint64_t off, uint64_t n) { return off <= d.len && n <= d.len - off; }

[[nodiscard]] inline bool load_u8(Bytes d, uint64_t off, uint8_t* out) {
    if (!fits(d, off, 1)) return *out = 0, false;
    *out = d.ptr[off];
    return true;
}
[[nodiscard]] inline bool load_u16(Bytes d, uint64_t off, uint16_t* out) {
    if (!fits(d, off, 2)) return *out = 0, false;
    *out = be16(d.ptr + off);
    return true;
}
[[nodiscard]] inline bool load_i16(Bytes d, uint64_t off, int16_t* out) {
    uint16_t v;
    bool ok = load_u16(d, off, &v);
    *out = int16_t(v);
    return ok;
}
[[nodiscard]] inline bool load_u24(Bytes d, uint64_t off, uint32_t* out) {
    if (!fits(d, off, 3)) return *out = 0, false;
    *out = be24(d.ptr + off);
    return true;
}
[[nodiscard]] inline bool load_u32(Bytes d, uint64_t off, uint32_t* out) {
    if (!fits(d, off, 4)) return *out = 0, false;
    *out = be32(d.ptr + off);
    return true;
}

// Bytes [off, off + n) of d, or an empty slice and false when they are not inside.
[[nodiscard]] inline bool sub_bytes(Bytes d, uint64_t off, uint64_t n, Bytes* out) {
    if (!fits(d, off, n)) return *out = {}, false;
    *out = Bytes(d.ptr + off, size_t(n));
    return true;
}

}  // namespace parse
