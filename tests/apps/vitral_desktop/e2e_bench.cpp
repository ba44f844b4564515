// Benchmarks of the whole program on headless sway (run by hand), beside
// its peers on the same output in the same run: swaybg (a layer surface
// that draws once) and vkcube (a Vulkan client that draws every frame).
// The desktop runs twice where it matters: as built (retained frames) and
// with VITRAL_FULL_REDRAW=1 (every frame rasterised in full, as before).
// Every CPU figure counts all threads of the process (/proc/PID/task/*:
// the Vulkan driver's threads do the rasterising on lavapipe), in
// nanoseconds of run time; wake-ups are context switches of all threads.
// The scenes are 0, 200 and 2,000 entries on the 1280 x 720 output, where
// the grid leaves tiles off the surface: they pile up at its edges,
// overlapping.
//   BM_StartToFirstFrame/<n>: exec to the first buffer attached to the
//     surface (the WAYLAND_DEBUG trace), n entries; and the peers'.
//   BM_Idle/<n>: CPU percent and wake-ups per second over 20 s, idle.
//   BM_HoverFrame/<n>: CPU per frame while the pointer moves from tile to
//     tile (one frame per move, the idle share taken off).
//   BM_StillMoves/<n>: the pointer moves 20 times inside one tile, which
//     changes nothing on screen: CPU per move (the idle share taken off)
//     and the surface commits the moves caused (counter "commits").
//   BM_RescanStall: with 2,000 entries and the pointer moving, the longest
//     gap between two presented frames around a rescan (a new file).
//   BM_VkcubeFrame: vkcube's CPU per frame while it runs (its commits in
//     the WAYLAND_DEBUG trace count the frames).
// Figures are medians of the repetitions (--benchmark_repetitions); the
// machine may be shared, so the load average is printed with them.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rig/rig.h"

namespace {

constexpr int MAX_ENTRIES = 2000;

struct Fixture {
    rig::Sway sway;
    rig::Child vp;  // the virtual pointer
    std::string home;
    int entries_now = -1;
    bool ok = false;
    Fixture() {
        std::string err;
        if (!rig::sway_start(sway, &err)) {
            fprintf(stderr, "sway: %s\n", err.c_str());
            return;
        }
        if (!rig::vpointer_start(sway, vp, &err)) {
            fprintf(stderr, "vpointer: %s\n", err.c_str());
            return;
        }
        rig::pointer_set(sway, 1270, 710);
        char t[] = "/tmp/kelta-bench-home-XXXXXX";
        if (!mkdtemp(t)) return;
        home = t;
        mkdir((home + "/Desktop").c_str(), 0755);
        ok = true;
    }
    std::string entry(int i) const { return home + "/Desktop/file " + std::to_string(i) + ".txt"; }
    // Leaves exactly n entries on the desktop, and no layout file (so that
    // the grid places them afresh, column by column).
    void entries(int n) {
        for (int i = 0; i < MAX_ENTRIES + 10; i++) {
            if (i < n) {
                FILE* f = fopen(entry(i).c_str(), "a");
                if (f) fclose(f);
            } else {
                unlink(entry(i).c_str());
            }
        }
        system(("rm -rf '" + home + "/.config'").c_str());
        entries_now = n;
    }
    std::vector<std::string> env(bool debug, bool full_redraw) const {
        std::vector<std::string> e = rig::sway_env(sway);
        e.push_back("HOME=" + home);
        e.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-1");
        if (debug) e.push_back("WAYLAND_DEBUG=1");
        if (full_redraw) e.push_back("VITRAL_FULL_REDRAW=1");
        return e;
    }
    ~Fixture() {
        rig::child_kill(vp);
        if (!home.empty()) system(("rm -rf '" + home + "'").c_str());
        rig::sway_stop(sway);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Run time (ns) and context switches summed over every thread of pid.
struct Usage {
    uint64_t cpu_ns = 0;
    uint64_t switches = 0;
};

Usage task_usage(pid_t pid) {
    Usage u;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return u;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string t = dir + "/" + e->d_name;
        std::ifstream ss(t + "/schedstat");
        uint64_t run = 0;
        if (ss >> run) u.cpu_ns += run;
        std::ifstream status(t + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.switches += std::stoull(line.substr(24));
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) u.switches += std::stoull(line.substr(27));
        }
    }
    closedir(d);
    return u;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a;
    f >> a;
    return "load " + a;
}

const std::string& desktop() {
    static std::string p = rig::build_path("apps/kelta-desktop");
    return p;
}

// The program named by the benchmark's argument: 0 ours as built, 1 ours
// with the full redraw, 2 swaybg, 3 vkcube.
enum Who : int { OURS = 0, OURS_FULL = 1, SWAYBG = 2, VKCUBE = 3 };
const char* who_name(int w) {
    static const char* const NAMES[] = {"kelta-desktop", "kelta-desktop full redraw", "swaybg", "vkcube"};
    return NAMES[w];
}

rig::Child start(Fixture& f, int who, bool debug, std::string* err) {
    switch (who) {
    case SWAYBG: {
        std::vector<std::string> e = rig::sway_env(f.sway);
        if (debug) e.push_back("WAYLAND_DEBUG=1");
        return rig::child_start({"swaybg", "-o", "HEADLESS-1", "-c", "#336699"}, e, {}, err);
    }
    case VKCUBE: {
        std::vector<std::string> e = rig::sway_env(f.sway);
        if (debug) e.push_back("WAYLAND_DEBUG=1");
        return rig::child_start({"vkcube-wayland", "--width", "500", "--height", "500"}, e, {}, err);
    }
    default:
        return rig::child_start({desktop()}, f.env(debug, who == OURS_FULL), {}, err);
    }
}

void BM_StartToFirstFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    int who = (int)state.range(0), n = (int)state.range(1);
    if (who <= OURS_FULL) f.entries(n);
    for (auto _ : state) {
        std::string err;
        int64_t t0 = rig::now_ms();
        rig::Child c = start(f, who, true, &err);
        bool shown = rig::child_wait_for_output(c, ".attach(", 30000, rig::Stream::Err);
        int64_t t1 = rig::now_ms();
        rig::child_kill(c);
        if (!shown) {
            state.SkipWithError("no frame presented");
            return;
        }
        state.SetIterationTime((double)(t1 - t0) / 1000.0);
    }
    state.SetLabel(std::string(who_name(who)) + (who <= OURS_FULL ? ", " + std::to_string(n) + " entries" : "") +
                   ", " + load_average());
}

void BM_Idle(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    int who = (int)state.range(0), n = (int)state.range(1);
    if (who <= OURS_FULL) f.entries(n);
    double cpu_pct = 0, wakeups = 0;
    for (auto _ : state) {
        std::string err;
        rig::Child c = start(f, who, false, &err);
        rig::sleep_ms(5000);  // past start-up, the first frames and the first change check
        if (!rig::child_running(c)) {
            state.SkipWithError("did not start");
            return;
        }
        Usage u0 = task_usage(c.pid);
        int64_t t0 = rig::now_ms();
        rig::sleep_ms(20000);
        Usage u1 = task_usage(c.pid);
        double secs = (double)(rig::now_ms() - t0) / 1000.0;
        rig::child_kill(c);
        cpu_pct = 100.0 * (double)(u1.cpu_ns - u0.cpu_ns) / 1e9 / secs;
        wakeups = (double)(u1.switches - u0.switches) / secs;
        state.SetIterationTime(secs);
    }
    state.counters["cpu_percent"] = cpu_pct;
    state.counters["wakeups_per_s"] = wakeups;
    state.SetLabel(std::string(who_name(who)) + (who <= OURS_FULL ? ", " + std::to_string(n) + " entries" : "") +
                   ", " + load_average());
}

// The centre of the tile in grid cell (col, row) at the Medium size, in
// layout coordinates of HEADLESS-1 (at 0, 0).
void tile_centre(int col, int row, int* x, int* y) {
    *x = 14 + col * 114 + 48;
    *y = 14 + row * 120 + 52;
}

void BM_HoverFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    int who = (int)state.range(0), n = (int)state.range(1);
    f.entries(n);
    constexpr int MOVES = 40;
    double per_frame_ms = 0;
    for (auto _ : state) {
        std::string err;
        rig::pointer_set(f.sway, 1270, 710);
        rig::Child c = start(f, who, false, &err);
        rig::sleep_ms(5000);
        if (!rig::child_running(c)) {
            state.SkipWithError("did not start");
            return;
        }
        // The idle share over the same time, to take off.
        Usage i0 = task_usage(c.pid);
        int64_t it0 = rig::now_ms();
        rig::sleep_ms(4000);
        Usage i1 = task_usage(c.pid);
        double idle_ns_per_ms = (double)(i1.cpu_ns - i0.cpu_ns) / (double)(rig::now_ms() - it0);
        Usage u0 = task_usage(c.pid);
        int64_t t0 = rig::now_ms();
        for (int k = 0; k < MOVES; k++) {
            int x, y;
            tile_centre(k % 4, (k / 4) % 4, &x, &y);
            rig::pointer_set(f.sway, x, y);
            rig::sleep_ms(100);
        }
        Usage u1 = task_usage(c.pid);
        double ms = (double)(rig::now_ms() - t0);
        rig::child_kill(c);
        double busy = (double)(u1.cpu_ns - u0.cpu_ns) - idle_ns_per_ms * ms;
        per_frame_ms = busy / MOVES / 1e6;
        state.SetIterationTime(per_frame_ms / 1000.0);
    }
    state.counters["cpu_ms_per_frame"] = per_frame_ms;
    state.SetLabel(std::string(who_name(who)) + ", " + std::to_string(n) + " entries, " + load_average());
}

size_t count_commits(const std::string& trace);

void BM_StillMoves(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    int who = (int)state.range(0), n = (int)state.range(1);
    f.entries(n);
    constexpr int MOVES = 20;
    double per_move_ms = 0;
    size_t commits = 0;
    for (auto _ : state) {
        std::string err;
        int x, y;
        tile_centre(0, 0, &x, &y);
        rig::pointer_set(f.sway, x, y);
        rig::Child c = start(f, who, true, &err);
        rig::sleep_ms(5000);
        if (!rig::child_running(c)) {
            state.SkipWithError("did not start");
            return;
        }
        Usage i0 = task_usage(c.pid);
        int64_t it0 = rig::now_ms();
        rig::sleep_ms(4000);
        Usage i1 = task_usage(c.pid);
        double idle_ns_per_ms = (double)(i1.cpu_ns - i0.cpu_ns) / (double)(rig::now_ms() - it0);
        rig::child_poll(c, 0);
        size_t c0 = count_commits(c.err);
        Usage u0 = task_usage(c.pid);
        int64_t t0 = rig::now_ms();
        for (int k = 0; k < MOVES; k++) {
            rig::pointer_set(f.sway, x - 20 + 2 * k, y - 10 + k);
            rig::sleep_ms(100);
        }
        Usage u1 = task_usage(c.pid);
        double ms = (double)(rig::now_ms() - t0);
        rig::child_poll(c, 0);
        commits = count_commits(c.err) - c0;
        rig::child_kill(c);
        double busy = (double)(u1.cpu_ns - u0.cpu_ns) - idle_ns_per_ms * ms;
        per_move_ms = busy / MOVES / 1e6;
        state.SetIterationTime(per_move_ms / 1000.0);
    }
    state.counters["cpu_ms_per_move"] = per_move_ms;
    state.counters["commits"] = (double)commits;
    state.SetLabel(std::string(who_name(who)) + ", " + std::to_string(n) + " entries, " + load_average());
}

// "[1234567.890]  -> wl_surface@7.commit()": the time in ms, or -1.
double trace_time(const std::string& line) {
    size_t a = line.find('['), b = line.find(']');
    if (a == std::string::npos || b == std::string::npos || b < a) return -1;
    return atof(line.substr(a + 1, b - a - 1).c_str());
}

void BM_RescanStall(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    int who = (int)state.range(0);
    f.entries(MAX_ENTRIES);
    double worst = 0;
    for (auto _ : state) {
        std::string err;
        rig::pointer_set(f.sway, 1270, 710);
        rig::Child c = start(f, who, true, &err);
        rig::sleep_ms(8000);  // start-up, and the first change check's rescan
        if (!rig::child_running(c)) {
            state.SkipWithError("did not start");
            return;
        }
        rig::child_poll(c, 0);
        size_t from = c.err.size();
        // The pointer moves on for 4 s; one second in, a new file appears
        // and the next change check rescans.
        int64_t t0 = rig::now_ms();
        bool added = false;
        for (int k = 0; rig::now_ms() - t0 < 4000; k++) {
            int x, y;
            tile_centre(k % 3, k % 2, &x, &y);
            rig::pointer_set(f.sway, x + (k % 5), y);
            if (!added && rig::now_ms() - t0 > 1000) {
                FILE* nf = fopen(f.entry(MAX_ENTRIES + 1).c_str(), "w");
                if (nf) fclose(nf);
                added = true;
            }
            rig::child_poll(c, 0);
        }
        rig::child_poll(c, 200);
        rig::child_kill(c);
        unlink(f.entry(MAX_ENTRIES + 1).c_str());
        // The gaps between the surface's frames (its attaches).
        std::istringstream lines(c.err.substr(from));
        double last = -1;
        worst = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("wl_surface@") == std::string::npos || line.find(".attach(") == std::string::npos)
                continue;
            double t = trace_time(line);
            if (t < 0) continue;
            if (last >= 0) worst = std::max(worst, t - last);
            last = t;
        }
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["longest_gap_ms"] = worst;
    state.SetLabel(std::string(who_name(who)) + ", 2000 entries, " + load_average());
}

// Commits of wl_surface requests in a WAYLAND_DEBUG trace.
size_t count_commits(const std::string& trace) {
    size_t n = 0;
    for (size_t at = trace.find(".commit()"); at != std::string::npos; at = trace.find(".commit()", at + 1)) n++;
    return n;
}

void BM_VkcubeFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    double per_frame_ms = 0, fps = 0;
    for (auto _ : state) {
        std::string err;
        rig::Child c = start(f, VKCUBE, true, &err);
        rig::child_poll(c, 3000);
        rig::sleep_ms(3000);
        rig::child_poll(c, 0);
        // While it runs: its threads' CPU over the frames it committed.
        Usage u0 = task_usage(c.pid);
        size_t n0 = count_commits(c.err);
        int64_t t0 = rig::now_ms();
        while (rig::now_ms() - t0 < 5000) rig::child_poll(c, 50);
        Usage u1 = task_usage(c.pid);
        size_t n1 = count_commits(c.err);
        double secs = (double)(rig::now_ms() - t0) / 1000.0;
        rig::child_kill(c);
        size_t frames = n1 > n0 ? n1 - n0 : 1;
        per_frame_ms = (double)(u1.cpu_ns - u0.cpu_ns) / (double)frames / 1e6;
        fps = (double)frames / secs;
        state.SetIterationTime(per_frame_ms / 1000.0);
    }
    state.counters["cpu_ms_per_frame"] = per_frame_ms;
    state.counters["frames_per_s"] = fps;
    state.SetLabel("vkcube 500x500, " + load_average());
}

}  // namespace

BENCHMARK(BM_StartToFirstFrame)
    ->Args({OURS, 0})->Args({OURS, 200})->Args({OURS, 2000})
    ->Args({OURS_FULL, 0})->Args({OURS_FULL, 200})->Args({OURS_FULL, 2000})
    ->Args({SWAYBG, 0})->Args({VKCUBE, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Idle)
    ->Args({OURS, 200})->Args({OURS_FULL, 200})->Args({OURS, 2000})->Args({OURS_FULL, 2000})
    ->Args({SWAYBG, 0})->Args({VKCUBE, 0})
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_HoverFrame)
    ->Args({OURS, 200})->Args({OURS_FULL, 200})->Args({OURS, 2000})->Args({OURS_FULL, 2000})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StillMoves)
    ->Args({OURS, 200})->Args({OURS_FULL, 200})->Args({OURS, 2000})->Args({OURS_FULL, 2000})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RescanStall)->Arg(OURS)->Arg(OURS_FULL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VkcubeFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
