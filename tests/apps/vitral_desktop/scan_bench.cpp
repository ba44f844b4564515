// Benchmarks of the desktop scan: a Desktop folder of 1,000 and 10,000
// entries, cold (no entry in the layout file: every item takes a free cell,
// and the fixture's own files are evicted from the page cache first) and
// warm (every entry has a saved cell, the steady state after a save).
// Run by hand: desktop-scan-bench [--benchmark_filter=...].
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/bench.h"
#include "wl/wayland.h"

using namespace desktop;

namespace {

// A fixture HOME with n entries on its desktop: plain files with a few
// kinds of extension and one folder in twenty.
struct Home {
    std::string dir;
    explicit Home(int n) {
        char t[] = "/tmp/kelta-bench-XXXXXX";
        dir = mkdtemp(t) ? t : "";
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        std::string desk = dir + "/Desktop";
        mkdir(desk.c_str(), 0755);
        mkdir((dir + "/.config").c_str(), 0755);
        mkdir((dir + "/.config/kelta").c_str(), 0755);
        static const char* const EXT[] = {".txt", ".pdf", ".mp3", "", ".tar.gz", ".sh", ".md"};
        for (int i = 0; i < n; i++) {
            std::string name = desk + "/entry " + std::to_string(i);
            if (i % 20 == 0) {
                mkdir(name.c_str(), 0755);
                continue;
            }
            name += EXT[i % 7];
            int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) close(fd);
        }
    }
    ~Home() { system(("rm -rf '" + dir + "'").c_str()); }
};

// Evicts the fixture's own files from the page cache (written back first,
// since dirty pages stay): a cold read without emptying the cache of a
// machine that others share. Directories and inodes stay cached; only a
// fresh mount would drop those.
bool evict_own_files(const std::string& root) {
    std::string cmd = "find '" + root + "' -type f -print0";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    bool ok = true;
    std::string path;
    for (int c; (c = fgetc(p)) != EOF;) {
        if (c != 0) {
            path.push_back((char)c);
            continue;
        }
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            ok = fdatasync(fd) == 0 && ok;
            ok = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
            close(fd);
        }
        path.clear();
    }
    return pclose(p) == 0 && ok;
}

void BM_ScanCold(benchmark::State& state) {
    Home h((int)state.range(0));
    desk_test::reset_desktop_state();
    bool evicted = true;
    for (auto _ : state) {
        state.PauseTiming();
        unlink((h.dir + "/.config/kelta/desktop-layout.conf").c_str());
        evicted = evict_own_files(h.dir) && evicted;
        state.ResumeTiming();
        desk_test::timed_scan(state);
    }
    state.counters["items"] = (double)g_items.size();
    state.SetLabel(evicted ? "own files evicted" : "eviction failed");
}

void BM_ScanWarm(benchmark::State& state) {
    Home h((int)state.range(0));
    desk_test::reset_desktop_state();
    scan_desktop();
    layout_save();  // every entry now has its cell in the file
    for (auto _ : state) {
        desk_test::timed_scan(state);
    }
    state.counters["items"] = (double)g_items.size();
}

void BM_LayoutSave(benchmark::State& state) {
    Home h((int)state.range(0));
    desk_test::reset_desktop_state();
    scan_desktop();
    for (auto _ : state) {
        layout_save();
        base::arena_reset(base::g_scratch);
    }
}

}  // namespace

BENCHMARK(BM_ScanCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanWarm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
