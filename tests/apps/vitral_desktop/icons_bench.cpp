// Benchmarks of the desktop scan with real pictures: a Desktop of 200
// entries of which 50 are images (PNG and JPEG photographs of 1600 x 1200,
// made by ImageMagick), 10 application entries (half with an SVG-only icon)
// and plain files and folders that take theme icons. Cold: no thumbnail and
// no rasterised SVG exists yet (both caches emptied before every scan);
// warm: every picture is cached. Run by hand:
//
//   desktop-icons-bench [--benchmark_filter=...]
//
// For system-call counts, one scan of a kept fixture:
//
//   desktop-icons-bench --make-home DIR     (fixture HOME, caches warm)
//   strace -c desktop-icons-bench --scan DIR [--cold]
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/appdb/icons.h"
#include "apps/appdb/state.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/bench.h"
#include "wl/wayland.h"

using namespace desktop;

namespace {

constexpr int ITEMS = 200, IMAGES = 50, ENTRIES = 10, FOLDERS = 10;

bool sh(const std::string& cmd) { return system(cmd.c_str()) == 0; }

void put(const std::string& path, const std::string& text) {
    if (FILE* f = fopen(path.c_str(), "we")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// The fixture HOME in dir (which exists).
bool make_home(const std::string& dir) {
    std::string desk = dir + "/Desktop";
    std::string svg = dir + "/.local/share/icons/hicolor/scalable/apps";
    if (!sh("mkdir -p '" + desk + "' '" + svg + "' '" + dir + "/.config/kelta'")) return false;
    if (!sh("/usr/bin/convert -size 1600x1200 plasma:fractal -seed 7 '" + dir + "/photo.jpg'") ||
        !sh("/usr/bin/convert -size 1600x1200 gradient:red-blue '" + dir + "/shot.png'"))
        return false;
    int n = 0;
    for (int i = 0; i < IMAGES; i++, n++) {
        bool jpg = i % 2 == 0;
        std::string to = desk + "/image " + std::to_string(i) + (jpg ? ".jpg" : ".png");
        if (!sh("cp '" + dir + (jpg ? "/photo.jpg' '" : "/shot.png' '") + to + "'")) return false;
    }
    for (int i = 0; i < ENTRIES; i++, n++) {
        std::string icon = i % 2 ? "bench-vec-" + std::to_string(i) : "gvim";
        if (i % 2)
            put(svg + "/" + icon + ".svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><circle cx=\"4\" cy=\"4\" r=\"3\"/></svg>\n");
        put(desk + "/app " + std::to_string(i) + ".desktop",
            "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) + "\nExec=app %U\nIcon=" + icon + "\n");
    }
    for (int i = 0; i < FOLDERS; i++, n++) mkdir((desk + "/folder " + std::to_string(i)).c_str(), 0755);
    static const char* const EXT[] = {".txt", ".pdf", ".mp3", "", ".tar.gz", ".sh", ".md", ".mkv"};
    for (int i = 0; n < ITEMS; i++, n++) put(desk + "/file " + std::to_string(i) + EXT[i % 8], "x");
    return true;
}

void use_home(const std::string& dir) {
    setenv("HOME", dir.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
    desk_test::reset_desktop_state();
    appdb::state_reset();
}

void empty_caches(const std::string& dir) { sh("rm -rf '" + dir + "/.cache'"); }

struct Home {
    std::string dir;
    bool ok = false;
    Home() {
        char t[] = "/tmp/kelta-icons-bench-XXXXXX";
        if (mkdtemp(t)) dir = t;
        ok = !dir.empty() && make_home(dir);
        use_home(dir);
    }
    ~Home() {
        if (!dir.empty()) sh("rm -rf '" + dir + "'");
    }
};

void count_pictures(benchmark::State& state) {
    int thumbs = 0, icons = 0, none = 0;
    for (const Item& it : g_items) {
        if (it.icon.find("/desktop-thumbs/") != std::string::npos) thumbs++;
        else if (it.icon.empty()) none++;
        else icons++;
    }
    state.counters["items"] = (double)g_items.size();
    state.counters["thumbs"] = thumbs;
    state.counters["icons"] = icons;
    state.counters["no_icon"] = none;
}

void BM_ScanImagesCold(benchmark::State& state) {
    Home h;
    if (!h.ok) {
        state.SkipWithError("fixture HOME could not be made (ImageMagick)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        empty_caches(h.dir);
        base::arena_reset(base::g_scratch);
        state.ResumeTiming();
        scan_desktop();
        benchmark::DoNotOptimize(g_items.data());
    }
    count_pictures(state);
}

void BM_ScanImagesWarm(benchmark::State& state) {
    Home h;
    if (!h.ok) {
        state.SkipWithError("fixture HOME could not be made (ImageMagick)");
        return;
    }
    scan_desktop();  // makes every thumbnail and SVG
    for (auto _ : state) {
        desk_test::timed_scan(state);
    }
    count_pictures(state);
}

}  // namespace

BENCHMARK(BM_ScanImagesCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanImagesWarm)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "--make-home") == 0) {
        mkdir(argv[2], 0755);
        if (!make_home(argv[2])) return 1;
        use_home(argv[2]);
        scan_desktop();
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--scan") == 0) {
        use_home(argv[2]);
        if (argc >= 4 && strcmp(argv[3], "--cold") == 0) empty_caches(argv[2]);
        scan_desktop();
        printf("%zu items\n", g_items.size());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
