// Limits of the desktop: every bound on sizes, counts and depths that the
// files on the desktop or a drop could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace desktop {

// ---- file operations --------------------------------------------------------
inline constexpr int COPY_DEPTH_MAX = 64;          // folder levels below the copied entry
inline constexpr int FREE_NAME_TRIES = 10000;      // "name 2" up to "name 10000"
inline constexpr size_t COPY_BUFFER = 128 * 1024;  // bytes per read while copying
inline constexpr size_t LINK_TARGET_MAX = 65536;   // longer link texts are not copied
inline constexpr int NEW_FOLDER_MAX = 99;  // "New Folder", then "New Folder 2" up to this

// ---- thumbnails -------------------------------------------------------------
inline constexpr size_t THUMB_SOURCE_MAX_BYTES = 256u << 20;    // larger image files are not read
inline constexpr uint64_t THUMB_SOURCE_MAX_PIXELS = 128u << 20; // larger images are not decoded

// ---- pointer and drops ------------------------------------------------------
// A drag delta beyond this many cells is no drag a person made; it also
// keeps the float-to-integer conversion defined.
inline constexpr float DRAG_CELLS_MAX = 1e6f;
inline constexpr float CELL_INDEX_MAX = 1e9f;  // beyond any surface; keeps the conversion defined

}  // namespace desktop
