#include "lettra/parse/ot_common.h"

#include "lettra/parse/reader.h"

namespace parse {

Result<Layout_Header> read_layout_header(Bytes data) {
    if (data.len < 10) return {{}, Error::Malformed};
    uint32_t version = be32(data.ptr);
    if (version != 0x00010000 && version != 0x00010001) return {{}, Error::Unsupported};
    Layout_Header h;
    h.data = data;
    h.script_list_off = be16(data.ptr + 4);
    h.feature_list_off = be16(data.ptr + 6);
    h.lookup_list_off = be16(data.ptr + 8);
    return {h, Error::None};
}

}  // namespace parse
