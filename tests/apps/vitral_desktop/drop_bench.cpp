// Benchmarks of a long drop: a URI list as long as the platform delivers
// (KL_DROP_MAX bytes), through the real drop path: handle_drop, then
// drop_run with "Copy Here" into the Desktop folder of a fixture HOME on
// the file system of /tmp (see below). Two lists: copies of one file (every copy
// wants the same name, so each needs a free one) and distinct files.
// Counters: files (lines of the list), seconds per drop, and the peak
// resident memory of the drop above the figure before it (the kernel's
// high-water mark of this process, reset before each drop).
// Run by hand: desktop-drop-bench [--benchmark_filter=...]; the fixture
// HOMEs go under KELTA_BENCH_DIR when set (for instance /dev/shm, to leave
// the disk out), else under /tmp.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/vitral_desktop/state.h"
#include "apps/vitral_desktop/drop.h"
#include "apps/vitral_desktop/fileops.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/desk_state.h"
#include "wl/shim.h"

using namespace desktop;

namespace {

constexpr size_t FILE_BYTES = 4096;  // each source file
constexpr int ONE_FILE_LINES = 9709;  // copies of one file
constexpr int DISTINCT_LINES = 9362;  // distinct files

struct Home {
    std::string dir;
    Home() {
        const char* base = getenv("KELTA_BENCH_DIR");
        std::string t = std::string(base && base[0] ? base : "/tmp") + "/kXXXXXX";
        dir = mkdtemp(t.data()) ? t : "";
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        mkdir((dir + "/Desktop").c_str(), 0755);
    }
    ~Home() { system(("rm -rf '" + dir + "'").c_str()); }
    void make_file(const std::string& path) const {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) return;
        std::string body(FILE_BYTES, 'x');
        if (write(fd, body.data(), body.size()) < 0) perror(path.c_str());
        close(fd);
    }
    // A new, empty Desktop folder. The old one is only moved aside: ext4
    // passes over inodes freed in the last seconds when it allocates new
    // ones, so removing thousands of files right before a drop would slow
    // the drop down by more than the drop itself costs.
    void empty_desktop() {
        std::string desk = dir + "/Desktop";
        rename(desk.c_str(), (dir + "/old-" + std::to_string(rounds++)).c_str());
        mkdir(desk.c_str(), 0755);
    }
    int rounds = 0;
};

// "VmRSS" or "VmHWM" of this process, in bytes.
long status_bytes(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
    fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// Resets this process's high-water mark of resident memory to its current
// resident size.
bool reset_peak() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, "5", 1) == 1;
    close(fd);
    return ok;
}

// `want` lines of "file://<path>\n" (fewer when the platform's limit comes
// first); path(i) names the i-th file. The counts of the benchmarks below
// are those of lists that fill the limit with paths as short as these.
template <typename Path>
std::string full_list(Path path, int want, int* lines) {
    std::string list;
    *lines = 0;
    for (int i = 0; i < want; i++) {
        std::string line = "file://" + path(i) + "\n";
        if (list.size() + line.size() > (size_t)KL_DROP_MAX) break;
        list += line;
        ++*lines;
    }
    return list;
}

void run_drop(benchmark::State& state, Home& h, const std::string& list, int lines) {
    desk_test::reset_desktop_state();
    double peak_mb = 0, seconds = 0;
    bool peak_known = true;
    for (auto _ : state) {
        state.PauseTiming();
        h.empty_desktop();
        g_pending_place.clear();
        clear_drop_pending();
        base::arena_reset(base::g_scratch);
        peak_known = reset_peak() && peak_known;
        long idle = status_bytes("VmRSS");
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        handle_drop(list, 20, 20);
        drop_run(copy_into);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        long peak = status_bytes("VmHWM");
        if (idle > 0 && peak > 0) peak_mb = std::max(peak_mb, (double)(peak - idle) / 1e6);
        if (g_pending_place.size() != (size_t)lines)
            state.SkipWithError(("only " + std::to_string(g_pending_place.size()) + " files arrived").c_str());
        state.ResumeTiming();
    }
    state.counters["files"] = lines;
    state.counters["s_per_drop"] = seconds;
    state.counters["peak_MB_above_idle"] = peak_mb;
    if (!peak_known) state.SetLabel("peak unknown: /proc/self/clear_refs not writable");
}

void BM_DropCopiesOfOneFile(benchmark::State& state) {
    Home h;
    std::string src = h.dir + "/f";
    h.make_file(src);
    int lines = 0;
    std::string list = full_list([&](int) { return src; }, ONE_FILE_LINES, &lines);
    run_drop(state, h, list, lines);
}

void BM_DropDistinctFiles(benchmark::State& state) {
    Home h;
    auto path = [&](int i) { return h.dir + "/" + std::to_string(i); };
    int lines = 0;
    std::string list = full_list(path, DISTINCT_LINES, &lines);
    for (int i = 0; i < lines; i++) h.make_file(path(i));
    run_drop(state, h, list, lines);
}

// The peer on the same input: GNU cp copying the same distinct files into
// an empty folder of the same file system (no free names needed, nothing
// flushed to disk).
void BM_PeerCpDistinctFiles(benchmark::State& state) {
    Home h;
    auto path = [&](int i) { return h.dir + "/" + std::to_string(i); };
    int lines = 0;
    full_list(path, DISTINCT_LINES, &lines);
    for (int i = 0; i < lines; i++) h.make_file(path(i));
    std::string cmd = "cp '" + h.dir + "/'[0-9]* '" + h.dir + "/Desktop/'";
    for (auto _ : state) {
        state.PauseTiming();
        h.empty_desktop();
        state.ResumeTiming();
        if (system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.counters["files"] = lines;
}

}  // namespace

BENCHMARK(BM_DropCopiesOfOneFile)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DropDistinctFiles)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PeerCpDistinctFiles)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
