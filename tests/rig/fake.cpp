// Starting and stopping kelta-fake-compositor for a test.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/rig/rig.h"
#include "tests/rig/rig_internal.h"

namespace rig {

namespace {

constexpr int START_DEADLINE_MS = 5000;
// Time child_wait is given after SIGTERM, before child_kill is called.
constexpr int STOP_DEADLINE_MS = 5000;
const char* const SOCKET_NAME = "wayland-fake";

}  // namespace

bool fake_start(Fake& f, const std::vector<std::string>& options, std::string* err) {
    // The reset below would drop the pid and directory that fake_stop needs, so a running Fake is
    // refused.
    if (f.child.pid > 0) return fail(err, "fake_start: this Fake is already running");
    f = Fake{};
    // mkdtemp writes the final name into this array. The prefix must match the one fake_stop
    // tests, or the directory is left behind.
    char tmpl[] = "/tmp/kelta-fake-XXXXXX";
    if (!mkdtemp(tmpl)) return fail(err, std::string("mkdtemp: ") + strerror(errno));
    f.runtime_dir = tmpl;
    f.socket = SOCKET_NAME;
    std::vector<std::string> argv = {tool_path("kelta-fake-compositor"), "--socket", f.socket};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string e;
    f.child = child_start(argv, {"XDG_RUNTIME_DIR=" + f.runtime_dir},
                          {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"}, &e);
    if (f.child.pid <= 0) {
        // With no pid, this skips the signals and just removes the directory and resets f.
        fake_stop(f);
        return fail(err, e);
    }
    // The line comes after the socket listens, so a client can connect.
    if (!child_wait_for_output(f.child, "listening ", START_DEADLINE_MS, Stream::Out)) {
        // fake_stop clears f, so the status and error text must come from its result.
        Child_Result r = fake_stop(f);
        return fail(err, "kelta-fake-compositor did not come up (status " +
                             std::to_string(r.status) + "): " + r.err);
    }
    return true;
}

std::vector<std::string> fake_env(const Fake& f) {
    return {"WAYLAND_DISPLAY=" + f.socket, "XDG_RUNTIME_DIR=" + f.runtime_dir};
}

// The reference points into f, so fake_stop or a new fake_start changes what it shows.
const std::string& fake_log(Fake& f) {
    child_poll(f.child, 0);
    return f.child.out;
}

bool fake_wait_for(Fake& f, std::string_view needle, int timeout_ms) {
    return child_wait_for_output(f.child, needle, timeout_ms, Stream::Out);
}

// On a Fake without a child this returns a default Child_Result.
Child_Result fake_stop(Fake& f) {
    Child_Result r;
    if (f.child.pid > 0) {
        child_signal(f.child, SIGTERM);
        r = child_wait(f.child, STOP_DEADLINE_MS);
        child_kill(f.child);
    }
    if (!f.runtime_dir.empty() && f.runtime_dir.starts_with("/tmp/kelta-fake-")) {
        // With an error_code, a failed removal is ignored instead of throwing.
        std::error_code ec;
        std::filesystem::remove_all(f.runtime_dir, ec);
    }
    f = Fake{};
    return r;
}

}  // namespace rig
