// Big-endian byte writing for tests that hand-make tables, and an sfnt
// assembler that puts tables behind a directory. Used where an edge case is
// a matter of a few bytes that no font tool would write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lettra/parse/parse.h"

namespace bench {

struct Be {
    std::vector<uint8_t> b;

    Be& u8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
    Be& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Be& i16(int32_t v) { return u16(uint32_t(v) & 0xFFFF); }
    Be& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Be& tag(const char (&t)[5]) { return u32(parse::make_tag(t)); }
    Be& bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    Be& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
    // Overwrites a u16 or u32 already written at offset off.
    void put16(size_t off, uint32_t v) { b.at(off) = uint8_t(v >> 8); b.at(off + 1) = uint8_t(v); }
    void put32(size_t off, uint32_t v) { put16(off, v >> 16); put16(off + 2, v & 0xFFFF); }
    size_t size() const { return b.size(); }
    parse::Bytes span() const { return parse::Bytes(b.data(), b.size()); }
};

inline parse::Bytes span_of(const std::vector<uint8_t>& v) { return parse::Bytes(v.data(), v.size()); }

struct Table_Bytes {
    std::string tag;  // four characters
    std::vector<uint8_t> data;
};

// An sfnt: header, directory in the given order, then each table padded to 4
// bytes. Checksums are left 0; nothing here reads them.
inline std::vector<uint8_t> build_sfnt(uint32_t version, const std::vector<Table_Bytes>& tables) {
    Be out;
    out.u32(version).u16(uint32_t(tables.size())).u16(0).u16(0).u16(0);
    size_t offset = 12 + 16 * tables.size();
    for (const Table_Bytes& t : tables) {
        for (int i = 0; i < 4; i++) out.u8(uint8_t(i < int(t.tag.size()) ? t.tag[i] : ' '));
        out.u32(0).u32(uint32_t(offset)).u32(uint32_t(t.data.size()));
        offset += (t.data.size() + 3) & ~size_t(3);
    }
    for (const Table_Bytes& t : tables) {
        out.bytes(t.data);
        out.zeros(((t.data.size() + 3) & ~size_t(3)) - t.data.size());
    }
    return out.b;
}

}  // namespace bench
