// The file-manager service: org.freedesktop.FileManager1 at
// /org/freedesktop/FileManager1, which answers other applications' requests
// to show folders or point at files by starting `kelta-files`.
#pragma once

#include "base/span.h"

extern "C" {
// 0 this process owns the name; 1 another process does and this one waits in
// the queue behind it; -1 no session bus; -2 error while requesting the name.
// The object is served in the cases 0 and 1.
int kl_dbus_fm1_init();
}

namespace session {

// The local path of a "file://" URI, percent-decoded into `out` (which needs
// room for the URI's length plus the NUL); its length, or -1 when the URI
// names no local path: another scheme, no "/" after the host, or a "%00"
// that would cut the path short.
int fm1_uri_path(base::Str uri, base::Span<char> out);

}  // namespace session
