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
// overlapping, and 200 entries whose names carry an emoji.
//   first_frame: exec to the first buffer attached to the surface (the
//     WAYLAND_DEBUG trace), and the resident memory then; and the peers'.
//   idle: CPU percent and wake-ups per second over 20 s, idle.
//   hover_frame: CPU per frame while the pointer moves from tile to tile
//     (one frame per move, the idle share taken off).
//   still_moves: the pointer moves 20 times inside one tile, which changes
//     nothing on screen: CPU per move (the idle share taken off) and the
//     surface commits the moves caused.
//   rescan_stall: with 2,000 entries and the pointer moving, the longest
//     gap between two presented frames around a rescan (a new file).
//   vkcube_frame: vkcube's CPU per frame while it runs (its commits in the
//     WAYLAND_DEBUG trace count the frames).
// Each repetition runs every selected scene once, in an order that turns by
// one scene per repetition, so ours and the peers' runs interleave. Every
// figure printed is the median of the repetitions with their min and max;
// the load average before and after is printed with them.
//
// Run: desktop-e2e-bench [--reps=N (at least 5)] [--only=SUBSTRING] [--compare=PATH]
// (--compare: another build of the desktop, whose first frames run beside
// these, as "kelta-desktop --compare").
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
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
    std::string entry(int i, bool emoji = false) const {
        // A different emoji for every tenth entry, so that the colour glyphs
        // are not all one.
        static const char* const EMOJI[] = {"\U0001F600", "\U0001F4C1", "\U0001F389", "\U0001F680",
                                            "\U0001F34E", "\U0001F3B5", "\U0001F4F7", "\U0001F431",
                                            "\U0001F30D", "\u2764\uFE0F"};
        if (emoji) return home + "/Desktop/file " + EMOJI[i % 10] + " " + std::to_string(i) + ".txt";
        return home + "/Desktop/file " + std::to_string(i) + ".txt";
    }
    // Leaves exactly n entries on the desktop (named with an emoji or not),
    // and no layout file (so that the grid places them afresh, column by
    // column).
    void entries(int n, bool emoji = false) {
        for (int i = 0; i < MAX_ENTRIES + 10; i++) {
            for (bool e : {false, true}) {
                if (i < n && e == emoji) {
                    FILE* f = fopen(entry(i, e).c_str(), "a");
                    if (f) fclose(f);
                } else {
                    unlink(entry(i, e).c_str());
                }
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

// Another build of the desktop to run beside this one (--compare=PATH).
std::string g_other;

// The program a scene runs: ours as built, ours with the full redraw,
// swaybg, vkcube, or the other build of ours.
enum Who : int { OURS = 0, OURS_FULL = 1, SWAYBG = 2, VKCUBE = 3, OTHER = 4 };
const char* who_name(int w) {
    static const char* const NAMES[] = {"kelta-desktop", "kelta-desktop full redraw", "swaybg", "vkcube",
                                        "kelta-desktop --compare"};
    return NAMES[w];
}
bool is_desktop(int who) { return who == OURS || who == OURS_FULL || who == OTHER; }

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
    case OTHER:
        return rig::child_start({g_other}, f.env(debug, false), {}, err);
    default:
        return rig::child_start({desktop()}, f.env(debug, who == OURS_FULL), {}, err);
    }
}

// The centre of the tile in grid cell (col, row) at the Medium size, in
// layout coordinates of HEADLESS-1 (at 0, 0).
void tile_centre(int col, int row, int* x, int* y) {
    *x = 14 + col * 114 + 48;
    *y = 14 + row * 120 + 52;
}

// "[1234567.890]  -> wl_surface@7.commit()": the time in ms, or -1.
double trace_time(const std::string& line) {
    size_t a = line.find('['), b = line.find(']');
    if (a == std::string::npos || b == std::string::npos || b < a) return -1;
    return atof(line.substr(a + 1, b - a - 1).c_str());
}

// Commits of wl_surface requests in a WAYLAND_DEBUG trace.
size_t count_commits(const std::string& trace) {
    size_t n = 0;
    for (size_t at = trace.find(".commit()"); at != std::string::npos; at = trace.find(".commit()", at + 1)) n++;
    return n;
}

// Resident memory of pid in MB (VmRSS), or -1.
double rss_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return atof(line.substr(6).c_str()) / 1024.0;
    return -1;
}

std::string scene_name(int who, int n, bool emoji) {
    std::string s = who_name(who);
    if (is_desktop(who)) s += ", " + std::to_string(n) + (emoji ? " emoji" : "") + " entries";
    return s;
}

// One run's figures by name; empty when the run failed.
using Figures = std::map<std::string, double>;

Figures first_frame(Fixture& f, int who, int n, bool emoji) {
    if (is_desktop(who)) f.entries(n, emoji);
    std::string err;
    int64_t t0 = rig::now_ms();
    rig::Child c = start(f, who, true, &err);
    bool shown = rig::child_wait_for_output(c, ".attach(", 30000, rig::Stream::Err);
    int64_t t1 = rig::now_ms();
    double rss = rss_mb(c.pid);
    rig::child_kill(c);
    if (!shown) return {};
    std::string name = "first_frame: " + scene_name(who, n, emoji);
    return {{name + " (ms)", double(t1 - t0)}, {name + " (MB resident)", rss}};
}

Figures idle(Fixture& f, int who, int n) {
    if (is_desktop(who)) f.entries(n);
    std::string err;
    rig::Child c = start(f, who, false, &err);
    rig::sleep_ms(5000);  // past start-up, the first frames and the first change check
    if (!rig::child_running(c)) return {};
    Usage u0 = task_usage(c.pid);
    int64_t t0 = rig::now_ms();
    rig::sleep_ms(20000);
    Usage u1 = task_usage(c.pid);
    double secs = (double)(rig::now_ms() - t0) / 1000.0;
    rig::child_kill(c);
    std::string name = "idle: " + scene_name(who, n, false);
    return {{name + " (CPU %)", 100.0 * (double)(u1.cpu_ns - u0.cpu_ns) / 1e9 / secs},
            {name + " (wake-ups/s)", (double)(u1.switches - u0.switches) / secs}};
}

Figures hover_frame(Fixture& f, int who, int n) {
    f.entries(n);
    constexpr int MOVES = 40;
    std::string err;
    rig::pointer_set(f.sway, 1270, 710);
    rig::Child c = start(f, who, false, &err);
    rig::sleep_ms(5000);
    if (!rig::child_running(c)) return {};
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
    return {{"hover_frame: " + scene_name(who, n, false) + " (CPU ms/frame)", busy / MOVES / 1e6}};
}

Figures still_moves(Fixture& f, int who, int n) {
    f.entries(n);
    constexpr int MOVES = 20;
    std::string err;
    int x, y;
    tile_centre(0, 0, &x, &y);
    rig::pointer_set(f.sway, x, y);
    rig::Child c = start(f, who, true, &err);
    rig::sleep_ms(5000);
    if (!rig::child_running(c)) return {};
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
    size_t commits = count_commits(c.err) - c0;
    rig::child_kill(c);
    double busy = (double)(u1.cpu_ns - u0.cpu_ns) - idle_ns_per_ms * ms;
    std::string name = "still_moves: " + scene_name(who, n, false);
    return {{name + " (CPU ms/move)", busy / MOVES / 1e6}, {name + " (commits)", (double)commits}};
}

Figures rescan_stall(Fixture& f, int who) {
    f.entries(MAX_ENTRIES);
    std::string err;
    rig::pointer_set(f.sway, 1270, 710);
    rig::Child c = start(f, who, true, &err);
    rig::sleep_ms(8000);  // start-up, and the first change check's rescan
    if (!rig::child_running(c)) return {};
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
    double last = -1, worst = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("wl_surface@") == std::string::npos || line.find(".attach(") == std::string::npos) continue;
        double t = trace_time(line);
        if (t < 0) continue;
        if (last >= 0) worst = std::max(worst, t - last);
        last = t;
    }
    return {{"rescan_stall: " + scene_name(who, MAX_ENTRIES, false) + " (longest gap, ms)", worst}};
}

Figures vkcube_frame(Fixture& f) {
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
    return {{"vkcube_frame: vkcube 500x500 (CPU ms/frame)", (double)(u1.cpu_ns - u0.cpu_ns) / (double)frames / 1e6},
            {"vkcube_frame: vkcube 500x500 (frames/s)", (double)frames / secs}};
}

struct Scene {
    std::string name;  // what --only matches
    std::function<Figures(Fixture&)> run;
};

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    auto add = [&](const std::string& name, std::function<Figures(Fixture&)> run) { out.push_back({name, run}); };
    for (int who : {OURS, OURS_FULL})
        for (int n : {0, 200, 2000})
            add("first_frame " + scene_name(who, n, false), [=](Fixture& f) { return first_frame(f, who, n, false); });
    add("first_frame " + scene_name(OURS, 200, true), [](Fixture& f) { return first_frame(f, OURS, 200, true); });
    if (!g_other.empty()) {
        for (int n : {0, 200, 2000})
            add("first_frame " + scene_name(OTHER, n, false), [=](Fixture& f) { return first_frame(f, OTHER, n, false); });
        add("first_frame " + scene_name(OTHER, 200, true), [](Fixture& f) { return first_frame(f, OTHER, 200, true); });
    }
    add("first_frame swaybg", [](Fixture& f) { return first_frame(f, SWAYBG, 0, false); });
    add("first_frame vkcube", [](Fixture& f) { return first_frame(f, VKCUBE, 0, false); });
    for (int who : {OURS, OURS_FULL})
        for (int n : {200, 2000})
            add("idle " + scene_name(who, n, false), [=](Fixture& f) { return idle(f, who, n); });
    add("idle swaybg", [](Fixture& f) { return idle(f, SWAYBG, 0); });
    add("idle vkcube", [](Fixture& f) { return idle(f, VKCUBE, 0); });
    for (int who : {OURS, OURS_FULL})
        for (int n : {200, 2000})
            add("hover_frame " + scene_name(who, n, false), [=](Fixture& f) { return hover_frame(f, who, n); });
    for (int who : {OURS, OURS_FULL})
        for (int n : {200, 2000})
            add("still_moves " + scene_name(who, n, false), [=](Fixture& f) { return still_moves(f, who, n); });
    for (int who : {OURS, OURS_FULL})
        add("rescan_stall " + std::string(who_name(who)), [=](Fixture& f) { return rescan_stall(f, who); });
    add("vkcube_frame", [](Fixture& f) { return vkcube_frame(f); });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    std::string only;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = atoi(a.c_str() + 7);
        else if (a.rfind("--only=", 0) == 0) only = a.substr(7);
        else if (a.rfind("--compare=", 0) == 0) g_other = a.substr(10);
        else {
            fprintf(stderr, "usage: desktop-e2e-bench [--reps=N] [--only=SUBSTRING] [--compare=PATH]\n");
            return 2;
        }
    }
    if (reps < 5) reps = 5;
    Fixture& f = fixture();
    if (!f.ok) {
        fprintf(stderr, "desktop-e2e-bench: no sway\n");
        return 1;
    }
    std::vector<Scene> chosen;
    for (Scene& s : scenes())
        if (only.empty() || s.name.find(only) != std::string::npos) chosen.push_back(s);
    std::string load_before = load_average();
    // Figures in the order they first came, with their samples.
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, int> failed;
    for (int rep = 0; rep < reps; rep++) {
        for (size_t k = 0; k < chosen.size(); k++) {
            Scene& s = chosen[(k + size_t(rep)) % chosen.size()];
            Figures got = s.run(f);
            if (got.empty()) failed[s.name]++;
            for (auto& [name, v] : got) {
                if (!samples.count(name)) order.push_back(name);
                samples[name].push_back(v);
            }
        }
    }
    std::sort(order.begin(), order.end());
    printf("kelta-desktop end to end on headless sway 1280x720, %d repetitions, interleaved; %s before, %s after\n",
           reps, load_before.c_str(), load_average().c_str());
    printf("%-72s %10s %10s %10s %3s\n", "figure", "median", "min", "max", "n");
    for (const std::string& name : order) {
        std::vector<double> v = samples[name];
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        printf("%-72s %10.2f %10.2f %10.2f %3zu\n", name.c_str(), med, v.front(), v.back(), n);
    }
    for (auto& [name, n] : failed) printf("%s: %d runs failed\n", name.c_str(), n);
    return 0;
}
