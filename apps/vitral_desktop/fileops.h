// File operations of the desktop: moving, copying and linking entries into a
// folder, the run of one of them over the files of a drop, and the quoting
// of every path that the desktop puts into a shell command.
//
// Contract: an operation never replaces, truncates or half-writes anything.
// An entry whose name is taken in the destination folder gets a free name
// ("name 2", "name 3", ... with a file's extension kept at the end); a copy
// is built under a hidden temporary name in the destination folder and
// renamed into place only when every write, fsync and close succeeded, so a
// failed copy leaves nothing behind; a move removes its source only after
// the copy is complete, and then only what was copied. Everything runs on
// the calling thread and blocks it until done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/vitral_desktop/limits.h"
#include "apps/vitral_desktop/records.h"
#include "base/shell.h"
#include "base/span.h"

namespace desktop {

// The outcome of one operation: on success, the file name the entry now has
// in the destination folder.
struct Op_Result {
    bool ok = false;     // the entry exists complete at its new name
    std::string name;    // that name (the one asked for, or a free one)
};

// (source path, destination path) -> outcome. The destination's last part
// is the wanted name; the part before it is the destination folder.
using File_Op = Op_Result (*)(base::Str src, base::Str dst);

// "Move Here", and a dragged item dropped onto a folder: a rename within one
// file system; across file systems a complete copy, then the source removed.
Op_Result move_into(base::Str src, base::Str dst);
// "Copy Here": a copy of the entry (a folder with all it holds).
Op_Result copy_into(base::Str src, base::Str dst);
// "Link Here": a symbolic link to the source path as given.
Op_Result link_into(base::Str src, base::Str dst);

// Copies src to exactly dst (no other name): regular files, folders and
// symbolic links; depth counts the folder levels above src (0 at the top).
// False when dst exists, on a special file, below COPY_DEPTH_MAX levels or
// on any error, and then nothing is left at dst.
[[nodiscard]] bool copy_tree(base::Str src, base::Str dst, int depth);

// Runs op for every pending drop, into the Desktop folder under its name;
// each success remembers its cell under the entry's final name for the next
// scan. Then a frame is requested. Moves and copies of one drop are made
// together: all copies under their temporary names, one flush of the file
// system, then each takes its name, one flush of the folder, and only then
// do moved sources go (the same guarantees as one operation at a time,
// without two disk flushes per file).
void drop_run(File_Op op);

// The text with every single quote written as '\'' so that it can stand
// between single quotes in a shell command; the text itself when it has no
// single quote, else a copy in scratch memory.
using base::sh_quote;

// A path for a diagnostic line (scratch memory): control bytes become '?',
// so that a hostile name cannot break the line or forge another.
const char* printable(base::Str s);

// a and b with one slash between them, cleaned (scratch memory).
base::Str path_join(base::Str a, base::Str b);
// Repeated slashes collapsed, "." parts dropped, ".." resolved against the
// part before it, trailing slash dropped; "" becomes "." (scratch memory).
base::Str path_clean(base::Str path);

}  // namespace desktop
