// Thumbnails of image files on the desktop: PNG files in a cache folder,
// named after the image's path and modification time, made once and then
// trusted. A thumbnail only ever appears whole (written aside, then renamed
// into place), so a file at a thumbnail's name is always a complete PNG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apps/vitral_desktop/limits.h"
#include "base/span.h"

namespace desktop {

inline constexpr int THUMB_MAX_SIDE = 160;                      // thumbnail width and height at most

// "kelta/desktop-thumbs" under XDG_CACHE_HOME when set and not empty, else
// ".cache/kelta/desktop-thumbs" under HOME (scratch memory).
base::Str thumb_dir();
// 64-bit FNV-1a over bytes, continuing from state h.
uint64_t fnv1a64(base::Str bytes, uint64_t h = 0xcbf29ce484222325u);
// "<thumb_dir>/%016x.png" with the FNV-1a hash of the path's bytes and the
// modification time's eight bytes, least significant first (scratch memory).
base::Str thumb_path(base::Str path, int64_t mtime_ns);
// The thumbnail of the image at path (modified at mtime_ns), made when
// missing; empty when there is none (scratch memory).
base::Str make_thumb(base::Str path, int64_t mtime_ns);

}  // namespace desktop
