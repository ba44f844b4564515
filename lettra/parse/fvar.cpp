/*
 * Decodes the axis records of an fvar table into an owned array, and returns that array to the
 * allocator it came from. A failure after the allocation goes through the destroy function, so a
 * caller has axes to free only after success.
 */
#include "lettra/parse/fvar.h"

#include "lettra/parse/reader.h"

namespace parse {

// The fixed header up to and including instanceSize.
static constexpr uint64_t FVAR_HEADER_SIZE = 16;
// An axis record holds the six fields read below; larger records (a later
// minor version's) keep their extra bytes unread.
static constexpr uint16_t FVAR_AXIS_MIN_SIZE = 20;

Result<Fvar> parse_fvar(Bytes data, Allocator a) {
    uint32_t version;
    if (!load_u32(data, 0, &version)) return {{}, Error::Malformed};
    if (version != 0x00010000) return {{}, Error::Unsupported};
    if (data.len < FVAR_HEADER_SIZE) return {{}, Error::Malformed};
    uint16_t axes_off = be16(data.ptr + 4);
    uint16_t axis_count = be16(data.ptr + 8);
    uint16_t axis_size = be16(data.ptr + 10);
    if (axis_size < FVAR_AXIS_MIN_SIZE) return {{}, Error::Malformed};

    Fvar fvar;
    if (axis_count == 0) return {fvar, Error::None};
    fvar.axes = base::mem_array<Variation_Axis>(a, axis_count);
    if (fvar.axes.empty()) return {{}, Error::Out_Of_Memory};
    for (uint32_t i = 0; i < axis_count; i++) {
        // Records are stepped by the table's own axis_size, of which only the first 20 bytes are
        // read: with axes_off 16 and axis_size 24, axis 2 starts at 64.
        uint64_t off = uint64_t(axes_off) + uint64_t(i) * axis_size;
        if (!fits(data, off, FVAR_AXIS_MIN_SIZE)) {
            fvar_destroy(fvar, a);
            return {{}, Error::Malformed};
        }
        const uint8_t* p = data.ptr + off;
        Variation_Axis& axis = fvar.axes[i];
        axis.tag = be32(p);
        // The cast to signed keeps negative limits: 0xFFF40000 becomes -12, not a value near
        // 65,524.
        axis.min_value = fixed_to_float(int32_t(be32(p + 4)));
        axis.default_value = fixed_to_float(int32_t(be32(p + 8)));
        axis.max_value = fixed_to_float(int32_t(be32(p + 12)));
        axis.flags = be16(p + 16);
        axis.name_id = be16(p + 18);
    }
    return {fvar, Error::None};
}

void fvar_destroy(Fvar& fvar, Allocator a) {
    base::mem_free_array(a, fvar.axes);
    fvar = Fvar{};
}

}  // namespace parse
