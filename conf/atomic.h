// Replacing a configuration file as a whole.
//
// Contract: several processes may replace the same file at the same time
// and readers may read it at any moment. Each writer builds the new text in
// a temporary file of its own (a unique name in the file's folder), checks
// every write, flushes it to disk and only then renames it over the file,
// so a reader sees either the old text or one writer's complete new text,
// never a mix, and the last rename wins. On any failure the writer removes
// its own temporary file and nothing else; the old file stays as it was.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace conf {

// The step of write_atomic that failed.
enum class [[nodiscard]] Write_Step : uint8_t {
    None = 0,    // success
    Open = 1,    // the temporary file could not be created (e.g. missing folder)
    Write = 2,   // a write failed (full disk, file size limit, I/O error)
    Sync = 3,    // flushing to disk failed
    Close = 4,   // closing reported a delayed error
    Rename = 5,  // the rename over the file failed
};

struct [[nodiscard]] Write_Result {
    Write_Step failed = Write_Step::None;  // None on success
    int err = 0;                           // errno of the failure, 0 on success
    int64_t mtime_ns = 0;                  // on success: modification time of the file written
    bool ok() const { return failed == Write_Step::None; }
};

// Replaces the file at path by data. The folder is not created. The new
// file gets mode (0666 unless told otherwise) less the process umask. The
// modification time in the result is taken from the written file itself, so
// a later write by another process cannot be mistaken for this one.
Write_Result write_atomic(base::Str path, base::Str data, uint32_t mode = 0666);

}  // namespace conf
