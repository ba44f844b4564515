// Reading a configuration file whole.
//
// Failure reporting in conf: readers and makers return false, with nothing
// read or made; write_atomic returns a Write_Result naming the failed step
// and its errno. Both are nodiscard. Nothing here prints.
//
// Any program the user runs can put anything where a configuration file is
// expected, and the reader runs on the only thread: only regular files are
// read (a FIFO would block the start-up for ever, a link to a device such
// as /dev/zero would never end), opened without waiting, and only up to
// CONF_FILE_MAX bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/span.h"

namespace conf {

// The one bounded reader of outside files: the whole content of the regular
// file at path (symbolic links followed). False, with *out empty, when it is
// missing, not a regular file, larger than max_bytes or unreadable.
[[nodiscard]] bool read_regular_file(base::Str path, size_t max_bytes, std::string* out);
[[nodiscard]] bool read_regular_file(base::Str path, size_t max_bytes, std::vector<uint8_t>* out);

// The whole content of the regular file at path (symbolic links followed).
// False, with *out empty, when it is missing, not a regular file, larger
// than CONF_FILE_MAX or unreadable: the caller treats all of these as a
// missing file.
[[nodiscard]] bool read_file(base::Str path, std::string* out);

// Creates the folder at path and every missing parent with mode 0700, the
// mode of a configuration folder. True when path is a folder afterwards;
// false with errno set otherwise.
[[nodiscard]] bool make_private_dirs(base::Str path);

}  // namespace conf
