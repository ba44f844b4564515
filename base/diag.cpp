/*
 * Builds prefix, message and newline in one fixed buffer, cutting long messages, and writes them
 * with a single call.
 */
#include "base/diag.h"

#include <cstdarg>
#include <cstdio>

namespace base {

static void vlog(const char* prefix, const char* fmt, va_list ap) {
    // One write per line, so lines of concurrent instances do not interleave.
    char line[1024];
    int n = snprintf(line, sizeof line, "%s", prefix);
    int m = vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, ap);
    size_t len = (size_t)n + (m < 0 ? 0 : (size_t)m);
    // vsnprintf returns the uncut length: a 2000-byte message after "vitral: " gives 2008, limited
    // to 1022 so the newline still fits.
    if (len > sizeof line - 2) len = sizeof line - 2;
    line[len++] = '\n';
    fwrite(line, 1, len, stderr);
    fflush(stderr);
}

void app_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog("kelta-desktop: ", fmt, ap);
    va_end(ap);
}

void vitral_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog("vitral: ", fmt, ap);
    va_end(ap);
}

}  // namespace base
