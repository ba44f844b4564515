// The item variation store: delta rows and the regions of the design space
// where each delta column applies. HVAR (and, in the font format, MVAR and
// CFF2) index it by an (outer, inner) pair.
//
// Every reader here is total: data that falls short contributes nothing, so
// a damaged store gives a delta of 0 rather than an error.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

// True when any coordinate differs from 0 (a NaN counts as different). At the
// default instance no delta is ever computed.
bool coords_active(base::Span<const float> coords);

// One axis of a region: 1 for a peak of 0 or a coordinate on the peak; 0 at
// or beyond either end; linear in between. Regions whose start, peak and end
// are out of order or cross zero are not treated specially.
float region_axis_factor(float start, float peak, float end, float coord);

// The scalar of region `region` of the region list at `list_off` (absolute in
// data): the product of its axis factors; 0 when the list's axis count differs
// from the number of coordinates, when either count is 0, when the region is
// not below the region count or when its record is cut off.
float ivs_region_scalar(Bytes data, uint64_t list_off, uint32_t region, base::Span<const float> coords);

// The delta of row `inner` of ItemVariationData `outer` of the store at
// `store_off` (absolute in data): the sum, over the row's region columns, of
// trunc(scalar x delta). 0 wherever the data falls short; saturates at the
// 32-bit range.
int32_t ivs_delta(Bytes data, uint64_t store_off, uint32_t outer, uint32_t inner,
                  base::Span<const float> coords);

// Truncation toward zero that saturates at the 32-bit range; NaN gives 0.
int32_t trunc_sat32(float v);

inline int32_t saturate32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

}  // namespace parse
