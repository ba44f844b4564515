// Reading outside files with bounds: the application entries, the GTK
// settings file, icon and font files and images come from places the user
// (or any program the user runs) can fill with anything, so every read here
// takes regular files only (a FIFO or device would block or never end) and
// refuses anything larger than the caller's cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/appdb/limits.h"
#include "base/span.h"

namespace appdb {

// The whole content of the regular file at path (symbolic links followed).
// False, with *out empty, when the file is missing, not a regular file,
// larger than max_bytes or unreadable.
[[nodiscard]] bool read_regular_file(base::Str path, size_t max_bytes, std::string* out);
[[nodiscard]] bool read_regular_file(base::Str path, size_t max_bytes, std::vector<uint8_t>* out);

// A regular file exists at path (symbolic links followed).
bool regular_file_exists(base::Str path);
// A directory exists at path (symbolic links followed).
bool directory_exists(base::Str path);

// Creates path and every missing parent (mode 0777 before the umask);
// failures are left for the caller's next step to find.
void make_dirs(base::Str path);

// A name that can stand as one component of a path: not empty, not "." or
// "..", without "/" and without NUL bytes.
bool is_plain_name(base::Str name);

}  // namespace appdb
