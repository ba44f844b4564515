// Files that other clients drop onto the desktop: the dropped URI list
// becomes the pending drops (a local path and a target cell each) that the
// drop menu then moves, copies or links into the Desktop folder.
#pragma once

#include <cstdint>
#include <string>

#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/records.h"
#include "base/span.h"

namespace desktop {

// Percent-decoding: "%" and two hexadecimal digits become that byte; any
// other byte, a "%" without two hex digits after it included, stays as it
// is. "+" is not special.
std::string url_decode(base::Str s);

// What one line of a dropped list names.
enum class Uri_Kind : uint8_t {
    Local = 0,    // a local file: *path holds its decoded path
    Skipped = 1,  // a comment, not a "file:" URI, another host, or no usable path
};

// One line (without its LF) of a dropped list: white space trimmed, then
// "file:///path" or "file://localhost/path". The decoded path loses trailing
// slashes and "/." ends, so that a folder written as ".../Photos/" is named
// "Photos"; a path whose last part is then still empty or ".." is skipped,
// and so is one holding a NUL byte.
Uri_Kind uri_local_path(base::Str line, std::string* path);

// The part of a path after its last "/" (all of it without one).
base::Str last_part(base::Str path);

// Whether a path lies inside the folder (in it or below it, not the folder
// itself), compared after resolving: the path's folder with links followed
// (lexically cleaned when it does not exist), then its last part.
bool path_inside(base::Str path, base::Str folder);

// The grid cell a drop at (x, y) starts from: the cell whose tile lies at or
// up and to the left of the point, clamped to column 0 and rows 0..rows-1.
Cell drop_cell(float x, float y, const Geometry& g, int64_t rows);

// Empties g_drop_pending and releases its strings.
void clear_drop_pending();

// The drop handler: the pending drops of a dropped list, the drop menu at
// the drop point when at least one file remains.
void handle_drop(std::string_view text, float x, float y);

}  // namespace desktop
