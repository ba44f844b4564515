// Icon theme lookup: an icon name or an image path to an image file that
// the toolkit's image cache can load.
#pragma once

#include <string>

#include "base/span.h"

namespace appdb {

// The image file for an icon name (or an absolute image path); empty when
// nothing is found. The caller owns the copy.
std::string resolve_icon(base::Str name);
// The 64 x 64 PNG made from the SVG file at path, cached under name; empty
// on failure.
std::string rasterize_svg(base::Str name, base::Str path);
// An image of the Steam library cache for a game id, or empty.
std::string steam_librarycache_icon(base::Str app_id);

}  // namespace appdb
