// Icon theme lookup: an icon name or an image path to an image file that
// the toolkit's image cache can load. Themes are searched on every call;
// only the user's theme name and the rasterised SVGs persist.
//
// Icon names come from .desktop files that anyone can put on the Desktop,
// so a name is one path component: a name with "/" (other than an absolute
// image path), ".", ".." or a NUL byte finds nothing.
#pragma once

#include <string>
#include <vector>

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

// The themes in search order: the user's theme, then the fixed ones that
// differ from it. Reads the settings file when it has not been read yet.
std::vector<std::string> icon_themes();

}  // namespace appdb
