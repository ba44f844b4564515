/*
 * Formats the message into a fixed buffer, cutting what exceeds 511 bytes, and flushes the line
 * before abort ends the process.
 */
#include "base/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace base {

void check_fail(const std::source_location& loc, const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s:%u:%u: %s\n", loc.file_name(), (unsigned)loc.line(),
            (unsigned)loc.column(), msg);
    fflush(stderr);
    abort();
}

}  // namespace base
