// The sfnt table directory: which tables a font has and where they lie.
//
// The directory stays in file order and is searched linearly, so a tag
// listed twice resolves to its first record. Collections ('ttcf') are not
// read.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

inline constexpr uint32_t SFNT_TRUETYPE = 0x00010000;
inline constexpr uint32_t SFNT_TRUE = make_tag("true");
inline constexpr uint32_t SFNT_TYP1 = make_tag("typ1");
inline constexpr uint32_t SFNT_OTTO = make_tag("OTTO");

struct Table_Record {
    Tag tag;
    uint32_t offset;  // from the start of the font data
    uint32_t length;
};

struct Table_Index {
    uint32_t sfnt_version = 0;
    base::Span<Table_Record> records;  // directory order; owned, freed by table_index_destroy
};

// Reads the header and the directory. Every record must lie inside data
// (offset + length in 64 bits), used or not. On failure the index is empty.
Result<Table_Index> parse_table_index(Bytes data, Allocator a);
void table_index_destroy(Table_Index& index, Allocator a);

// The bytes of the first record tagged `tag`, or an empty slice and Not_Found.
Result<Bytes> find_table(const Table_Index& index, Bytes data, Tag tag);
bool has_table(const Table_Index& index, Tag tag);

}  // namespace parse
