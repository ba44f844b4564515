// The texts a tile shows: the label (elided when long) and the letter of
// the placeholder icon.
#pragma once

#include <cstdint>
#include <string_view>

namespace desktop {

inline constexpr int64_t LABEL_KEEP_CHARS = 14;  // a longer label shows 14 characters and "…"
// The label as a tile shows it: whole up to 14 characters, else the first
// 14 and "…" (scratch memory, or label itself); when the 14th character
// does not end a grapheme cluster, the cut moves back to that cluster's
// start.
std::string_view tile_label(std::string_view label);
// The first character of the label, upper-cased; empty for an empty label.
std::string_view placeholder_letter(std::string_view label);

}  // namespace desktop
