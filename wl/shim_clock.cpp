// The platform library's monotonic clock, on its own so that the seat's key
// repeat and the pump both depend on it and not on each other.
#include <time.h>

#include "wl/shim.h"

int64_t kl_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
