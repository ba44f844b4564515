// Headless sway for the end-to-end tests, and the virtual pointer that
// gives its seat a pointer.
//
// sway refuses to run as root, so it runs as nobody (65534) through setpriv,
// in a runtime directory of its own that nobody owns; the tests connect to
// it as root, which the socket permissions allow. Readiness is the first IPC
// answer that lists both outputs: sway serves IPC only from its event loop,
// which starts after the config has been applied to the outputs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/rig/fixture.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_internal.h"

namespace rig {

namespace {

constexpr uid_t NOBODY = 65534;
constexpr int START_DEADLINE_MS = 10000;
constexpr int STOP_DEADLINE_MS = 5000;
constexpr int SWAYMSG_DEADLINE_MS = 10000;
constexpr int POINTER_DEADLINE_MS = 5000;

const char* const BASE_CONFIG =
    "# Written by the test rig for one headless run.\n"
    "xwayland disable\n"
    "output HEADLESS-1 resolution 1280x720 position 0 0\n"
    "output HEADLESS-2 resolution 1024x768 position 1280 0\n";

// Keeps the last n bytes, because the end of a log or reply is what explains a failure. The cut
// may fall in the middle of a line.
std::string tail(const std::string& s, size_t n) {
    return s.size() <= n ? s : s.substr(s.size() - n);
}

// Finds the wayland socket and the IPC socket in the runtime directory.
void find_sockets(Sway& s) {
    DIR* d = opendir(s.runtime_dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        // The lock file beside the socket shares its prefix and must be skipped. A name already
        // found is kept, so the search can be repeated while sway is still creating its sockets.
        if (n.starts_with("wayland-") && !n.ends_with(".lock") && s.wayland_display.empty())
            s.wayland_display = std::string(n);
        // This one is stored as a full path for swaymsg -s, while the display stays a bare name
        // that libwayland looks up under XDG_RUNTIME_DIR.
        if (n.starts_with("sway-ipc.") && n.ends_with(".sock") && s.swaysock.empty())
            s.swaysock = s.runtime_dir + "/" + std::string(n);
    }
    closedir(d);
}

// sway has exited (without reaping it).
bool has_exited(pid_t pid) {
    siginfo_t si{};
    // WNOWAIT leaves the zombie in place, so the pid stays reserved until sway_stop reaps it.
    // While sway runs, WNOHANG makes the call succeed with si_pid still 0, which is why si is
    // zeroed and compared below. ECHILD means there is no such child any more and counts as
    // exited.
    if (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) < 0)
        return errno == ECHILD;
    return si.si_pid == pid;
}

// A failed query just means "not yet", since sway_start calls this in a loop. Both outputs from
// BASE_CONFIG must be active; outputs with other names are not counted.
bool outputs_ready(const Sway& s) {
    std::vector<Output_Info> outs;
    if (!sway_outputs(s, &outs)) return false;
    int ready = 0;
    for (const Output_Info& o : outs)
        if (o.active && (o.name == "HEADLESS-1" || o.name == "HEADLESS-2")) ready++;
    return ready == 2;
}

// A missing field arrives as a null pointer and, like a value of another type, gives 0.
int json_int(const Json* j) {
    return j && j->kind == Json::Kind::Number ? static_cast<int>(j->num) : 0;
}

}  // namespace

// Once the runtime directory exists, each failure path calls sway_stop, which ends a started
// process, deletes the directory and resets s. On success the caller owns the running sway and has
// to call sway_stop itself.
bool sway_start(Sway& s, std::string* err, std::string_view extra_config) {
    if (s.pid > 0) return fail(err, "sway_start: this Sway is already running");
    s = Sway{};
    char tmpl[] = "/tmp/kelta-sway-XXXXXX";
    if (!mkdtemp(tmpl)) return fail(err, std::string("mkdtemp: ") + strerror(errno));
    s.runtime_dir = tmpl;
    if (chown(tmpl, NOBODY, NOBODY) < 0 || chmod(tmpl, 0700) < 0) {
        // Built before sway_stop, whose system calls can overwrite errno.
        std::string e = std::string("chown runtime dir: ") + strerror(errno);
        sway_stop(s);
        return fail(err, e);
    }
    s.config_path = s.runtime_dir + "/config";
    s.log_path = s.runtime_dir + "/sway.log";
    std::string config = BASE_CONFIG;
    // The test's own lines follow the base ones, so an output command here can change what
    // BASE_CONFIG set for the same output.
    config.append(extra_config);
    if (!config.ends_with('\n')) config += '\n';
    if (!write_file(s.config_path, config)) {
        sway_stop(s);
        return fail(err, "cannot write " + s.config_path);
    }
    // A writable cache for fontconfig; without it sway only complains.
    std::string cache = s.runtime_dir + "/cache";
    // If the directory cannot be handed over it is removed again: with mode 0700 and another
    // owner, sway could not use it.
    if (mkdir(cache.c_str(), 0700) == 0 && chown(cache.c_str(), NOBODY, NOBODY) < 0)
        rmdir(cache.c_str());

    int log_fd = open(s.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) {
        std::string e = "cannot open " + s.log_path + ": " + strerror(errno);
        sway_stop(s);
        return fail(err, e);
    }
    // A fixed environment: nothing of the test's display or session leaks in.
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=" + s.runtime_dir,
        "XDG_RUNTIME_DIR=" + s.runtime_dir,
        "XDG_CACHE_HOME=" + cache,
        "LANG=C.UTF-8",
        "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_HEADLESS_OUTPUTS=2",
    };
    // setpriv sets the parent-death signal again after switching the user,
    // which would otherwise clear it.
    std::vector<std::string> argv = {
        "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig", "KILL",
        "--", "sway", "-c", s.config_path,
    };
    std::string spawn_err;
    s.pid = spawn(argv, env, -1, log_fd, log_fd, &spawn_err);
    // The parent's copy is no longer needed; sway_log reads the file by its path.
    close(log_fd);
    if (s.pid < 0) {
        sway_stop(s);
        return fail(err, spawn_err);
    }

    int64_t deadline = now_ms() + START_DEADLINE_MS;
    for (;;) {
        // Tested first in each round, so a sway that dies on a bad config is reported at once with
        // its log instead of after the whole deadline.
        if (has_exited(s.pid)) {
            // The log has to be read before sway_stop, which deletes it along with the runtime
            // directory.
            std::string log = tail(sway_log(s), 2000);
            sway_stop(s);
            return fail(err, "sway exited during start-up; log:\n" + log);
        }
        if (s.wayland_display.empty() || s.swaysock.empty()) find_sockets(s);
        // The outputs are queried only once both sockets are known, because swaymsg needs the IPC
        // path. Until then a round costs one directory scan and a 10 ms sleep.
        if (!s.wayland_display.empty() && !s.swaysock.empty() && outputs_ready(s)) return true;
        if (now_ms() > deadline) {
            std::string log = tail(sway_log(s), 2000);
            sway_stop(s);
            return fail(err, "sway not ready within 10 s; log:\n" + log);
        }
        sleep_ms(10);
    }
}

// Handles a Sway at any stage of start-up: without a pid the process part is skipped, without a
// directory the removal is. The reset at the end makes a second call do nothing.
void sway_stop(Sway& s) {
    if (s.pid > 0) {
        // sway gets up to 5 s to leave in its own way. The wait uses has_exited, which does not
        // reap, so the pid is still valid for the kills below.
        kill(s.pid, SIGTERM);
        int64_t deadline = now_ms() + STOP_DEADLINE_MS;
        while (!has_exited(s.pid) && now_ms() < deadline) sleep_ms(5);
        // Whatever is left in its group goes too, before the group id can be
        // reused: sway is still a zombie here.
        kill(-s.pid, SIGKILL);
        // Reaches sway itself even if no process group carries its pid. On a zombie the signal has
        // no effect.
        kill(s.pid, SIGKILL);
        int ws;
        // This reaps the zombie and frees the pid. Only an interrupted wait is repeated; another
        // error, such as ECHILD, ends the loop.
        while (waitpid(s.pid, &ws, 0) < 0 && errno == EINTR) {
        }
    }
    // The prefix check limits the recursive delete to directories named by the template in
    // sway_start. Errors go to ec and are ignored, so stopping does not fail over a leftover file.
    if (!s.runtime_dir.empty() && s.runtime_dir.starts_with("/tmp/kelta-sway-")) {
        std::error_code ec;
        std::filesystem::remove_all(s.runtime_dir, ec);
    }
    s = Sway{};
}

// An exited but unreaped sway counts as not alive, although its pid still exists.
bool sway_alive(const Sway& s) { return s.pid > 0 && !has_exited(s.pid); }

std::vector<std::string> sway_env(const Sway& s) {
    return {
        "WAYLAND_DISPLAY=" + s.wayland_display,
        "SWAYSOCK=" + s.swaysock,
        "XDG_RUNTIME_DIR=" + s.runtime_dir,
    };
}

// Returns the exit status of swaymsg, 0 for success. On failure its stderr is appended to the
// output, so callers can use the one string as their error text.
int swaymsg(const Sway& s, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"swaymsg", "-s", s.swaysock};
    argv.insert(argv.end(), args.begin(), args.end());
    Child_Result r = run_child(argv, sway_env(s), {"WAYLAND_SOCKET"}, SWAYMSG_DEADLINE_MS);
    if (out) {
        *out = r.out;
        if (r.status != 0) *out += r.err;
    }
    return r.status;
}

std::string sway_log(const Sway& s) {
    return s.log_path.empty() ? std::string() : read_file(s.log_path);
}

// The list is cleared first, so it is empty after a failure. Inactive outputs are listed too, and
// callers have to look at the active flag.
bool sway_outputs(const Sway& s, std::vector<Output_Info>* outs, std::string* err) {
    outs->clear();
    std::string reply;
    if (swaymsg(s, {"-r", "-t", "get_outputs"}, &reply) != 0)
        return fail(err, "swaymsg get_outputs: " + reply);
    Json j;
    if (!json_parse(reply, &j) || j.kind != Json::Kind::Array)
        return fail(err, "get_outputs: not a JSON array: " + tail(reply, 500));
    for (const Json& o : j.items) {
        Output_Info info;
        const Json* name = json_get(o, "name");
        if (name && name->kind == Json::Kind::String) info.name = name->str;
        const Json* active = json_get(o, "active");
        // Only a JSON true counts; a missing field or another type reads as inactive.
        info.active = active && active->kind == Json::Kind::Bool && active->b;
        if (const Json* rect = json_get(o, "rect")) {
            info.x = json_int(json_get(*rect, "x"));
            info.y = json_int(json_get(*rect, "y"));
            info.w = json_int(json_get(*rect, "width"));
            info.h = json_int(json_get(*rect, "height"));
        }
        outs->push_back(std::move(info));
    }
    return true;
}

// Finds the new output by comparing the names listed before and after the command. With HEADLESS-1
// and HEADLESS-2 before and HEADLESS-3 added after, it returns HEADLESS-3. The second list is read
// only once, so the output must be in it by then.
bool sway_create_output(const Sway& s, std::string* name, std::string* err) {
    std::vector<Output_Info> before, after;
    if (!sway_outputs(s, &before, err)) return false;
    std::string reply;
    if (swaymsg(s, {"create_output"}, &reply) != 0) return fail(err, "create_output: " + reply);
    if (!sway_outputs(s, &after, err)) return false;
    for (const Output_Info& a : after) {
        bool seen = false;
        for (const Output_Info& b : before) seen |= a.name == b.name;
        if (!seen) {
            if (name) *name = a.name;
            return true;
        }
    }
    return fail(err, "create_output: no new output listed");
}

// Waits in two stages: first for the helper's ready line, then until sway lists a pointer. On
// success the child must be kept running for as long as the pointer is needed, because the device
// goes away with its connection.
bool vpointer_start(const Sway& s, Child& c, std::string* err) {
    std::string e;
    c = child_start({tool_path("kelta-vpointer")}, sway_env(s), {"WAYLAND_SOCKET"}, &e);
    if (c.pid <= 0) return fail(err, e);
    if (!child_wait_for_output(c, "kelta-vpointer: ready", POINTER_DEADLINE_MS, Stream::Out)) {
        child_kill(c);
        return fail(err, "kelta-vpointer did not come up: " + c.err);
    }
    // The second stage gets a fresh 5 s, whatever the first one used.
    int64_t deadline = now_ms() + POINTER_DEADLINE_MS;
    while (now_ms() < deadline) {
        std::string reply;
        Json j;
        if (swaymsg(s, {"-r", "-t", "get_inputs"}, &reply) == 0 && json_parse(reply, &j)) {
            for (const Json& in : j.items) {
                const Json* type = json_get(in, "type");
                // Matched by type alone, so any pointer device satisfies the wait.
                if (type && type->kind == Json::Kind::String && type->str == "pointer") return true;
            }
        }
        sleep_ms(10);
    }
    // The helper is running at this point, so it is ended before the failure is returned.
    child_kill(c);
    return fail(err, "sway lists no pointer device after kelta-vpointer started");
}

// The coordinates belong to the whole layout, not to one output. HEADLESS-2 starts at x = 1280 in
// BASE_CONFIG, so (1290, 20) is its point (10, 20). The seat "-" stands for the current seat.
bool pointer_set(const Sway& s, int x, int y) {
    return swaymsg(s, {"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)}) == 0;
}

bool pointer_press(const Sway& s, const char* button) {
    return swaymsg(s, {"seat", "-", "cursor", "press", button}) == 0;
}

bool pointer_release(const Sway& s, const char* button) {
    return swaymsg(s, {"seat", "-", "cursor", "release", button}) == 0;
}

// Each step is a swaymsg run of its own, and a failed one skips the rest, so nothing is pressed
// when the move failed.
bool pointer_click(const Sway& s, int x, int y, const char* button) {
    return pointer_set(s, x, y) && pointer_press(s, button) && pointer_release(s, button);
}

}  // namespace rig
