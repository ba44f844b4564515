// Vertical grid fitting without font instructions.
//
// The key heights of a font's Latin design (descender, round bottom,
// baseline, x height and its round top, cap height and its round top,
// ascender), measured once per font, are snapped to whole pixels for one em
// size; every outline y is then moved by a piecewise-linear map between the
// exact and the snapped heights. Horizontal positions are never changed.
// Overshoots of round letters survive, rounded, only from half a pixel on.
#pragma once

#include <cstdint>

namespace raster {

// Zone order of a map: the order the pairs are built and searched in.
enum class Hint_Zone : uint8_t {
    Descender = 0,
    Round_Bottom = 1,
    Baseline = 2,
    X_Height = 3,
    Round_X_Height = 4,
    Cap_Height = 5,
    Round_Cap_Height = 6,
    Ascender = 7,
};
inline constexpr int HINT_ZONES = 8;

// One size's map, pixels, y up.
struct Hint_Map {
    float from[HINT_ZONES] = {};  // the zone's exact height at this size
    float to[HINT_ZONES] = {};    // its grid-fitted height
    bool valid = false;           // false: the map is the identity
};

// Builds the map from zone heights in font units (in Hint_Zone order). The
// map is valid only when the heights are (zones_valid) and units_per_em is
// not 0.
Hint_Map hint_map_make(const float (&zones)[HINT_ZONES], bool zones_valid,
                       uint16_t units_per_em, float size);

// H(v): a height in pixels (y up) through the map; the identity without a
// valid map. Zones are searched in pair order, so heights that do not
// increase are served by the first pair not below v. Inline: the rasteriser
// maps every outline point through it.
inline float hint_apply(const Hint_Map* map, float v) {
    if (!map || !map->valid) return v;
    const float* from = map->from;
    const float* to = map->to;
    if (v <= from[0]) return to[0] + (v - from[0]);
    for (int i = 1; i < HINT_ZONES; i++) {
        if (v <= from[i]) {
            if (from[i] == from[i - 1]) return to[i - 1];
            return to[i - 1] + (to[i] - to[i - 1]) * (v - from[i - 1]) / (from[i] - from[i - 1]);
        }
    }
    return to[HINT_ZONES - 1] + (v - from[HINT_ZONES - 1]);
}

}  // namespace raster
