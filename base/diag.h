// Diagnostics: single lines on standard error, printf-style, each with its
// subsystem's prefix. No levels, no log file. Standard output is reserved for
// the toolkit's one "vitral: gpu ..." line.
#pragma once

namespace base {

// "kelta-desktop: <message>\n" on stderr.
void app_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "vitral: <message>\n" on stderr.
void vitral_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
