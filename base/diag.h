// Diagnostics: single lines on standard error, printf-style, each with its
// subsystem's prefix. No levels, no log file. Standard output is reserved for
// the toolkit's one "vitral: gpu ..." line.
#pragma once

namespace base {

// "kelta-desktop: <message>\n" on stderr.
void app_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "vitral: <message>\n" on stderr.
void vitral_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// With KELTA_STARTUP_TRACE set and not empty: "kelta-desktop: startup
// <monotonic ms> <ms since the previous mark> <what>\n" on stderr, so that
// a caller who noted the clock at exec can place every step of start-up.
// Nothing otherwise, and nothing after startup_trace_end (the steps shared
// with later frames mark only the first one).
void startup_mark(const char* what);
void startup_trace_end();

}  // namespace base
