/*
 * Scales a font's zone heights to pixels at one em size and rounds them, giving the pairs that
 * hint_apply interpolates between. Flat heights are rounded on their own, while round tops and
 * bottoms are placed relative to their flat neighbour. The map is marked valid only once it is
 * filled.
 */
#include "lettra/raster/hint.h"

#include <cmath>

namespace raster {

namespace {

// Nearest integer, halves away from zero.
float round_half_away(float v) { return std::round(v); }

}  // namespace

Hint_Map hint_map_make(const float (&zones)[HINT_ZONES], bool zones_valid,
                       uint16_t units_per_em, float size) {
    Hint_Map m;
    // The map returned here still has valid false, so hint_apply passes heights through unchanged.
    if (!zones_valid || units_per_em == 0) return m;
    float scale = size / float(units_per_em);
    for (int i = 0; i < HINT_ZONES; i++) m.from[i] = zones[i] * scale;

    const float base = m.from[int(Hint_Zone::Baseline)];
    const float xh = m.from[int(Hint_Zone::X_Height)];
    const float cap = m.from[int(Hint_Zone::Cap_Height)];
    // An overshoot is kept, rounded, once it reaches half a pixel; a smaller
    // one lands on the snapped flat height it belongs to.
    auto above = [](float flat, float round_top) {
        // With an x height of 500 and a round top of 512 in 1000 units, size 16 gives 8 and 8.192,
        // both snapped to 8; size 48 gives 24 and 24.576, snapped to 24 and 25.
        float over = round_top - flat;
        return over >= 0.5f ? round_half_away(flat) + round_half_away(over) : round_half_away(flat);
    };
    m.to[int(Hint_Zone::Descender)] = round_half_away(m.from[int(Hint_Zone::Descender)]);
    // The same rule downwards: with the baseline at 0, a bottom at -0.576 becomes -1 and one at
    // -0.192 becomes 0.
    float under = base - m.from[int(Hint_Zone::Round_Bottom)];
    m.to[int(Hint_Zone::Round_Bottom)] =
        under >= 0.5f ? round_half_away(base) - round_half_away(under) : round_half_away(base);
    m.to[int(Hint_Zone::Baseline)] = round_half_away(base);
    m.to[int(Hint_Zone::X_Height)] = round_half_away(xh);
    m.to[int(Hint_Zone::Round_X_Height)] = above(xh, m.from[int(Hint_Zone::Round_X_Height)]);
    m.to[int(Hint_Zone::Cap_Height)] = round_half_away(cap);
    m.to[int(Hint_Zone::Round_Cap_Height)] = above(cap, m.from[int(Hint_Zone::Round_Cap_Height)]);
    m.to[int(Hint_Zone::Ascender)] = round_half_away(m.from[int(Hint_Zone::Ascender)]);
    m.valid = true;
    return m;
}

}  // namespace raster
