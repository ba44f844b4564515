// Thumbnails of image files on the desktop: PNG files in a cache folder,
// named after the image's path and modification time.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace desktop {

// "kelta/desktop-thumbs" under XDG_CACHE_HOME when set and not empty, else
// ".cache/kelta/desktop-thumbs" under HOME (scratch memory).
base::Str thumb_dir();
// "<thumb_dir>/%016x.png" with the FNV-1a hash of the path's bytes and the
// modification time's eight bytes, least significant first (scratch memory).
base::Str thumb_path(base::Str path, int64_t mtime_ns);
// The thumbnail of the image at path (modified at mtime_ns), made when
// missing; empty when there is none (scratch memory).
base::Str make_thumb(base::Str path, int64_t mtime_ns);

}  // namespace desktop
