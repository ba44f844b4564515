/*
 * Expands loca, in either width, into an owned array of 32-bit offsets, to be released through
 * loca_destroy with the same allocator.
 */
#include "lettra/parse/loca.h"

#include "lettra/parse/reader.h"

namespace parse {

Result<Loca> parse_loca(Bytes data, Index_To_Loc_Format format, uint16_t num_glyphs, Allocator a) {
    size_t n = size_t(num_glyphs) + 1;
    Loca loca;
    loca.offsets = base::mem_array<uint32_t>(a, n);
    if (loca.offsets.empty()) return {{}, Error::Out_Of_Memory};
    bool is_long = format == Index_To_Loc_Format::Long;
    // 3 glyphs need 4 offsets: 8 bytes short, 16 long. The array already exists, so failing here
    // must release it.
    if (data.len < n * (is_long ? 4 : 2)) {
        loca_destroy(loca, a);
        return {{}, Error::Malformed};
    }
    // Short offsets are stored halved.
    for (size_t i = 0; i < n; i++)
        loca.offsets[i] = is_long ? be32(data.ptr + 4 * i) : uint32_t(be16(data.ptr + 2 * i)) * 2;
    return {loca, Error::None};
}

void loca_destroy(Loca& loca, Allocator a) {
    base::mem_free_array(a, loca.offsets);
    loca = Loca{};
}

}  // namespace parse
