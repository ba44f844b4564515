// Benchmarks of the whole program on headless sway (run by hand):
//   BM_StartToFirstFrame: from starting kelta-desktop with 200 entries on
//     the desktop to its first presented frame (the first buffer attached to
//     its surface, seen in the WAYLAND_DEBUG trace).
//   BM_IdleCpu/<n>: CPU time and context switches of an idle desktop with n
//     entries over 60 s (the frames are drawn by whatever Vulkan driver is
//     present; on lavapipe that is the CPU).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/rig/rig.h"

namespace {

struct Fixture {
    rig::Sway sway;
    std::string home;
    bool ok = false;
    Fixture() {
        std::string err;
        if (!rig::sway_start(sway, &err)) {
            fprintf(stderr, "sway: %s\n", err.c_str());
            return;
        }
        char t[] = "/tmp/kelta-bench-home-XXXXXX";
        if (!mkdtemp(t)) return;
        home = t;
        std::string desk = home + "/Desktop";
        mkdir(desk.c_str(), 0755);
        for (int i = 0; i < 200; i++) {
            FILE* f = fopen((desk + "/file " + std::to_string(i) + ".txt").c_str(), "w");
            if (f) fclose(f);
        }
        ok = true;
    }
    // Leaves exactly n entries on the desktop.
    void entries(int n) const {
        std::string desk = home + "/Desktop";
        for (int i = 0; i < 200; i++) {
            std::string p = desk + "/file " + std::to_string(i) + ".txt";
            if (i < n) {
                FILE* f = fopen(p.c_str(), "a");
                if (f) fclose(f);
            } else {
                unlink(p.c_str());
            }
        }
    }
    ~Fixture() {
        if (!home.empty()) system(("rm -rf '" + home + "'").c_str());
        rig::sway_stop(sway);
    }
    std::vector<std::string> env(bool debug) const {
        std::vector<std::string> e = rig::sway_env(sway);
        e.push_back("HOME=" + home);
        e.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-1");
        if (debug) e.push_back("WAYLAND_DEBUG=1");
        return e;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// utime + stime of a process in clock ticks, and its context switches.
bool proc_usage(pid_t pid, long* ticks, long* switches) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    *ticks = utime + stime;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long v = 0, nv = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) v = std::stol(line.substr(24));
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) nv = std::stol(line.substr(27));
    }
    *switches = v + nv;
    return true;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    f.entries(200);
    for (auto _ : state) {
        std::string err;
        int64_t t0 = rig::now_ms();
        rig::Child c = rig::child_start({rig::build_path("apps/kelta-desktop")}, f.env(true), {}, &err);
        bool shown = rig::child_wait_for_output(c, ".attach(", 20000, rig::Stream::Err);
        int64_t t1 = rig::now_ms();
        rig::child_kill(c);
        if (!shown) {
            state.SkipWithError("no frame presented");
            return;
        }
        state.SetIterationTime((double)(t1 - t0) / 1000.0);
    }
}

void BM_IdleCpu(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no sway");
        return;
    }
    f.entries((int)state.range(0));
    double cpu_pct = 0, wakeups = 0;
    for (auto _ : state) {
        std::string err;
        rig::Child c = rig::child_start({rig::build_path("apps/kelta-desktop")}, f.env(false), {}, &err);
        if (!rig::child_wait_for_output(c, "vitral: gpu", 20000)) {
            rig::child_kill(c);
            state.SkipWithError("did not start");
            return;
        }
        rig::sleep_ms(3000);  // past the first frame and the first change check
        long t0, s0, t1, s1;
        proc_usage(c.pid, &t0, &s0);
        rig::sleep_ms(60000);
        proc_usage(c.pid, &t1, &s1);
        rig::child_kill(c);
        cpu_pct = 100.0 * (double)(t1 - t0) / (double)sysconf(_SC_CLK_TCK) / 60.0;
        wakeups = (double)(s1 - s0) / 60.0;
        state.SetIterationTime(60.0);
    }
    state.counters["cpu_percent"] = cpu_pct;
    state.counters["ctx_switches_per_s"] = wakeups;
}

}  // namespace

BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(200)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
