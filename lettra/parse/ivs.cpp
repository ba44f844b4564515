/*
 * Computes the variation delta of one item at a point of the design space. ivs_delta walks from
 * the store header to one ItemVariationData and one delta row, then weighs each column by
 * ivs_region_scalar, which multiplies one region_axis_factor per axis. The offsets in the store
 * header count from the start of the store. Nothing is allocated or kept between calls.
 */
#include "lettra/parse/ivs.h"

#include <cmath>

#include "lettra/parse/reader.h"

namespace parse {

bool coords_active(base::Span<const float> coords) {
    for (float c : coords)
        if (!(c == 0.0f)) return true;
    return false;
}

int32_t trunc_sat32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    // The bound is 2^31 because a float cannot hold INT32_MAX exactly; whatever passes all three
    // tests is in range, where the cast is defined.
    if (v >= 2147483648.0f) return INT32_MAX;
    return int32_t(v);
}

float region_axis_factor(float start, float peak, float end, float c) {
    // Has to come first: a region 0, 1, 1 at coordinate 1 gives 1 here, where the next test would
    // give 0.
    if (peak == 0.0f || peak == c) return 1.0f;
    if (c <= start || c >= end) return 0.0f;
    // c is above start by now, so the divisor is positive: start 0, peak 0.5 and c 0.25 give 0.5.
    if (c < peak) return (c - start) / (peak - start);
    if (c > peak) return (end - c) / (end - peak);
    return 0.0f;  // a NaN coordinate falls through every test
}

float ivs_region_scalar(Bytes data, uint64_t list_off, uint32_t region, base::Span<const float> coords) {
    uint16_t axis_count, region_count;
    if (!load_u16(data, list_off, &axis_count) || !load_u16(data, list_off + 2, &region_count)) return 0.0f;
    if (axis_count != coords.len || axis_count == 0 || region_count == 0 || region >= region_count)
        return 0.0f;
    uint64_t rec = list_off + 4 + uint64_t(region) * axis_count * 6;
    if (!fits(data, rec, uint64_t(axis_count) * 6)) return 0.0f;
    float scalar = 1.0f;
    for (uint32_t i = 0; i < axis_count; i++) {
        const uint8_t* p = data.ptr + rec + i * 6;
        float start = f2dot14_to_float(int16_t(be16(p)));
        float peak = f2dot14_to_float(int16_t(be16(p + 2)));
        float end = f2dot14_to_float(int16_t(be16(p + 4)));
        float f = region_axis_factor(start, peak, end, coords[i]);
        if (f == 0.0f) return 0.0f;
        scalar *= f;
    }
    return scalar;
}

int32_t ivs_delta(Bytes data, uint64_t store_off, uint32_t outer, uint32_t inner,
                  base::Span<const float> coords) {
    uint16_t format, data_count;
    uint32_t region_list_rel, ivd_rel;
    if (!load_u16(data, store_off, &format) || format != 1) return 0;
    if (!load_u32(data, store_off + 2, &region_list_rel) || !load_u16(data, store_off + 6, &data_count))
        return 0;
    if (outer >= data_count || !load_u32(data, store_off + 8 + uint64_t(outer) * 4, &ivd_rel)) return 0;
    uint64_t ivd = store_off + ivd_rel;
    uint16_t item_count, word_count, region_index_count;
    if (!load_u16(data, ivd, &item_count) || !load_u16(data, ivd + 2, &word_count) ||
        !load_u16(data, ivd + 4, &region_index_count))
        return 0;
    if (inner >= item_count) return 0;
    uint64_t region_list = store_off + region_list_rel;
    uint16_t list_axes;
    if (!load_u16(data, region_list, &list_axes) || list_axes != coords.len) return 0;

    // wordDeltaCount is taken as a plain count of 16-bit columns; the rest
    // of the row is bytes.
    uint64_t words = word_count < region_index_count ? word_count : region_index_count;
    // With 3 regions and 1 word column a row takes 2 + 2 = 4 bytes, so row 2 starts 8 bytes past
    // row 0. The clamp above keeps the subtraction from wrapping.
    uint64_t row_size = words * 2 + (region_index_count - words);
    uint64_t indices = ivd + 6;
    uint64_t row = indices + uint64_t(region_index_count) * 2 + uint64_t(inner) * row_size;
    if (!fits(data, indices, uint64_t(region_index_count) * 2) || !fits(data, row, row_size)) return 0;

    int64_t sum = 0;
    for (uint32_t j = 0; j < region_index_count; j++) {
        uint16_t region = be16(data.ptr + indices + j * 2);
        float scalar = ivs_region_scalar(data, region_list, region, coords);
        if (scalar == 0.0f) continue;
        int32_t delta = j < words ? int16_t(be16(data.ptr + row + j * 2))
                                  : int8_t(data.ptr[row + words * 2 + (j - words)]);
        // Each column is truncated before it is added: two columns worth 1.5 each sum to 2, not 3.
        sum += trunc_sat32(scalar * float(delta));
    }
    return saturate32(sum);
}

}  // namespace parse
