// The desktop's main loop. Its contact with the world goes through Loop_Io so
// a test can run it against a fake clock and a fake event source.
#pragma once

#include <cstdint>
#include <string_view>

namespace desktop {

inline constexpr int IDLE_WAIT_MS = 1000;      // pump time-out with no press held
inline constexpr int PRESS_WAIT_MS = 16;       // while a left press is held
inline constexpr int64_t CHECK_EVERY_MS = 1501;  // more than 1.5 s between change checks
inline constexpr int64_t REDRAW_EVERY_MS = 2000; // longest time without a frame
inline constexpr float DRAG_ARM_PX = 8;        // a drag arms beyond this distance
inline constexpr float BAND_ARM_PX = 6;        // a rubber band arms beyond this

struct Loop_Io {
    int (*pump)(int timeout_ms);                          // one event-pump step
    int64_t (*now_ms)();                                  // monotonic milliseconds
    bool (*mtime_ns)(std::string_view path, int64_t* ns); // stat following links
    void (*rescan)();                                     // scan the Desktop folder
    void (*draw)();                                       // draw one frame
    void (*end_iteration)();                              // flush, reset scratch
    bool (*closed)();                                     // the surface was closed
};

struct Loop_Timers {
    int64_t last_frame_ms;   // time of the last frame
    int64_t last_check_ms;   // time of the last change check
};

// One iteration; false when the loop must end (pump error or closed).
[[nodiscard]] bool loop_iteration(const Loop_Io& io, Loop_Timers& t);
// Runs iterations until one returns false.
void run_loop(const Loop_Io& io, Loop_Timers& t);

// Step 4 of an iteration: drag and band arming, band selection.
void arm_drag_and_band();

}  // namespace desktop
