#include "lettra/parse/sfnt.h"

#include "lettra/parse/reader.h"

namespace parse {

static bool sfnt_version_accepted(uint32_t v) {
    return v == SFNT_TRUETYPE || v == SFNT_TRUE || v == SFNT_TYP1 || v == SFNT_OTTO;
}

Result<Table_Index> parse_table_index(Bytes data, Allocator a) {
    // searchRange, entrySelector and rangeShift are not needed: the
    // directory is searched linearly.
    if (data.len < 12) return {{}, Error::Malformed};
    uint32_t version = be32(data.ptr);
    if (!sfnt_version_accepted(version)) return {{}, Error::Unsupported};
    uint16_t num_tables = be16(data.ptr + 4);

    Table_Index index;
    index.sfnt_version = version;
    if (num_tables == 0) return {index, Error::None};
    if (!fits(data, 12, uint64_t(num_tables) * 16)) return {{}, Error::Malformed};

    index.records = base::mem_array<Table_Record>(a, num_tables);
    if (index.records.empty()) return {{}, Error::Out_Of_Memory};
    for (size_t i = 0; i < num_tables; i++) {
        const uint8_t* rec = data.ptr + 12 + i * 16;
        Table_Record& r = index.records[i];
        r.tag = be32(rec);
        r.offset = be32(rec + 8);  // the checksum at +4 is not checked
        r.length = be32(rec + 12);
        if (uint64_t(r.offset) + r.length > data.len) {
            table_index_destroy(index, a);
            return {{}, Error::Malformed};
        }
    }
    return {index, Error::None};
}

void table_index_destroy(Table_Index& index, Allocator a) {
    base::mem_free_array(a, index.records);
    index = Table_Index{};
}

Result<Bytes> find_table(const Table_Index& index, Bytes data, Tag tag) {
    for (const Table_Record& r : index.records) {
        if (r.tag != tag) continue;
        Bytes out;
        // Records were checked against the data when the directory was read;
        // a different data slice gets the same test again.
        if (!sub_bytes(data, r.offset, r.length, &out)) return {{}, Error::Malformed};
        return {out, Error::None};
    }
    return {{}, Error::Not_Found};
}

bool has_table(const Table_Index& index, Tag tag) {
    for (const Table_Record& r : index.records)
        if (r.tag == tag) return true;
    return false;
}

}  // namespace parse
