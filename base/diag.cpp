#include "base/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

// The start-up trace: -1 not looked up yet, 0 off, 1 on; the time of the
// last mark.
static int g_trace_on = -1;
static double g_trace_last_ms = 0;

void startup_trace_end() { g_trace_on = 0; }

void startup_mark(const char* what) {
    if (g_trace_on < 0) {
        const char* v = getenv("KELTA_STARTUP_TRACE");
        g_trace_on = v && *v ? 1 : 0;
    }
    if (!g_trace_on) return;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double ms = (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
    app_log("startup %.3f %.3f %s", ms, g_trace_last_ms > 0 ? ms - g_trace_last_ms : 0.0, what);
    g_trace_last_ms = ms;
}

}  // namespace base
