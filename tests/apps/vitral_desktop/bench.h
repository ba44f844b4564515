// What the desktop's benchmarks share: the starting state and one timed
// scan of a benchmark loop.
#pragma once

#include <benchmark/benchmark.h>

#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/desk_state.h"

namespace desk_test {

// One scan, timed; the scratch arena is emptied outside the timing, as the
// program empties it after each frame.
inline void timed_scan(benchmark::State& state) {
    desktop::scan_desktop();
    benchmark::DoNotOptimize(desktop::g_items.data());
    state.PauseTiming();
    base::arena_reset(base::g_scratch);
    state.ResumeTiming();
}

}  // namespace desk_test
