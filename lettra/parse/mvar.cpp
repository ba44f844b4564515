/*
 * Reads the fixed MVAR header and notes where the value records start, without looking at the
 * records themselves.
 */
#include "lettra/parse/mvar.h"

#include "lettra/parse/reader.h"

namespace parse {

// Value records follow the header directly.
static constexpr uint32_t MVAR_VALUE_RECORDS_OFF = 12;

Result<Mvar> parse_mvar(Bytes data) {
    uint32_t version;
    if (!load_u32(data, 0, &version)) return {{}, Error::Malformed};
    if (version != 0x00010000) return {{}, Error::Unsupported};
    Mvar m;
    // Bytes 4 and 5 are skipped. The last load ends at byte 11, so success means the whole 12-byte
    // header is there.
    if (!load_u16(data, 6, &m.value_record_size) || !load_u16(data, 8, &m.value_record_count) ||
        !load_u16(data, 10, &m.ivs_off))
        return {{}, Error::Malformed};
    m.data = data;
    m.value_records_off = MVAR_VALUE_RECORDS_OFF;
    return {m, Error::None};
}

}  // namespace parse
