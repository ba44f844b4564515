// The end-to-end test rig: a real headless sway per test, child processes
// with captured output, screenshots, a virtual pointer and a fake compositor
// for the failures sway cannot be made to produce.
//
// How a test uses it:
//
//   const std::string desktop_path = rig::build_path("apps/kelta-desktop");
//
//   TEST(Desktop, Shows_On_Second_Output) {
//       rig::Sway_Scope s;                       // tears sway down on any exit
//       std::string err;
//       ASSERT_TRUE(rig::sway_start(s.sway, &err)) << err;
//       std::vector<std::string> env = rig::sway_env(s.sway);
//       env.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-2");
//       rig::Child_Scope d{rig::child_start({desktop_path}, env, {}, &err)};
//       ASSERT_TRUE(rig::child_running(d.child)) << err;
//       ASSERT_TRUE(rig::child_wait_for_output(d.child, "vitral: gpu", 20000));
//       rig::Image shot;
//       ASSERT_TRUE(rig::grim_shot(s.sway, "HEADLESS-2", shot, &err)) << err;
//       rig::Pixel p = rig::image_pixel(shot, 10, 10);
//       ...
//       rig::Child_Scope vp;
//       ASSERT_TRUE(rig::vpointer_start(s.sway, vp.child, &err)) << err;
//       rig::pointer_set(s.sway, 1280 + 40, 40);  // layout coordinates
//       rig::pointer_press(s.sway);
//       rig::pointer_release(s.sway);
//       rig::child_signal(d.child, SIGTERM);
//       rig::Child_Result r = rig::child_wait(d.child, 10000);
//       EXPECT_EQ(r.status, 0) << r.err;
//   }
//
// A test of a start-up failure runs the program against the fake
// compositor and reads its request log:
//
//   rig::Fake_Scope f;
//   ASSERT_TRUE(rig::fake_start(f.fake, {"--no-configure"}, &err)) << err;
//   rig::Child_Result r = rig::run_child({desktop_path}, rig::fake_env(f.fake), {}, 20000);
//   EXPECT_EQ(r.status, 1);
//   EXPECT_NE(rig::fake_log(f.fake).find("set_anchor 15"), std::string::npos);
//
// tests/rig/rig_gtest.h offers rig::Sway_Test, a fixture with a started sway.
//
// Every process the rig starts dies with the test process (parent-death
// signal), so a crashed or timed-out test leaves no compositor behind; the
// scope guards stop them on an early return from a failed ASSERT.
// Environment lists are "NAME=value" strings (sets) and "NAME" strings
// (unsets); a child sees the test's environment plus the sets minus the
// unsets. Nothing here throws; failures are false or a status, with the
// reason in *err when err is not null.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rig {

// ---- Child processes --------------------------------------------------------
// Each child runs in its own process group with stdin on
// /dev/null; signals and kills go to the whole group.

struct Child_Result {
    int status = -1;        // exit code; 128 + signal when a signal ended it; -1: did not run
    bool timed_out = false; // the deadline passed and the process group was killed
    std::string out;        // everything written on stdout
    std::string err;        // everything written on stderr (or why it could not start)
};

enum class Output_Mode : uint8_t {
    Capture = 0,  // stdout and stderr go to pipes that the rig reads
    Inherit = 1,  // the child writes to the test's own stdout and stderr
};

enum class Stream : uint8_t { Out = 0, Err = 1, Either = 2 };

struct Child {
    pid_t pid = -1;      // the child, until it is reaped; -1 when not started
    int out_fd = -1;     // read end of its stdout pipe, -1 once closed
    int err_fd = -1;     // read end of its stderr pipe, -1 once closed
    std::string out;     // stdout collected so far
    std::string err;     // stderr collected so far
    bool reaped = false; // it has exited and was waited for
    int status = -1;     // as Child_Result::status, once reaped
};

// Runs argv[0] (looked up in PATH) to completion or to the deadline.
Child_Result run_child(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env_set = {},
                       const std::vector<std::string>& env_unset = {},
                       int timeout_ms = 30000);

// Starts a child and returns at once. On failure the result has pid -1 and
// *err says why.
Child child_start(const std::vector<std::string>& argv,
                  const std::vector<std::string>& env_set = {},
                  const std::vector<std::string>& env_unset = {},
                  std::string* err = nullptr, Output_Mode mode = Output_Mode::Capture);
// Reads whatever output is available, waiting up to timeout_ms for some, and
// reaps the child when it has exited.
void child_poll(Child& c, int timeout_ms);
// True while the child has not exited (polls once, without waiting).
bool child_running(Child& c);
// Waits until the collected output contains needle. False at the deadline or
// when the child exited without printing it.
bool child_wait_for_output(Child& c, std::string_view needle, int timeout_ms,
                           Stream stream = Stream::Either);
// Polls the child, collecting its output, until pred holds; false at the
// deadline.
bool wait_until(Child& c, const std::function<bool()>& pred, int timeout_ms);
// How many descriptors the process has open (from /proc); -1 when unknown.
int fd_count(pid_t pid);
// Waits for the child to exit; at the deadline kills its process group. The
// result holds all output collected since the start.
Child_Result child_wait(Child& c, int timeout_ms);
// Sends sig to the child's process group. False when it is not running.
bool child_signal(Child& c, int sig);
// SIGKILL to the group, reap, close the pipes. Harmless when not running.
void child_kill(Child& c);

// Kills its child when it goes out of scope.
struct Child_Scope {
    Child child;
    ~Child_Scope() { child_kill(child); }
};

// The test's environment with the sets applied and the unsets removed.
std::vector<std::string> env_build(const std::vector<std::string>& env_set,
                                   const std::vector<std::string>& env_unset);

// ---- Headless sway ----------------------------------------------------------
// Headless sway, run as uid/gid 65534 with its own runtime directory and two
// outputs: HEADLESS-1 1280x720 at 0,0 and HEADLESS-2 1024x768 at 1280,0.

struct Sway {
    pid_t pid = -1;              // sway itself; -1 when not running
    std::string runtime_dir;     // its XDG_RUNTIME_DIR, removed by sway_stop
    std::string wayland_display; // socket name inside runtime_dir ("wayland-1")
    std::string swaysock;        // full path of its IPC socket
    std::string config_path;     // the generated config
    std::string log_path;        // sway's stdout and stderr
};

// Starts sway and waits (about 10 s at most) until it answers on IPC with
// both outputs. extra_config is appended to the config (lines).
bool sway_start(Sway& s, std::string* err, std::string_view extra_config = {});
// SIGTERM, wait, SIGKILL after a deadline, remove the runtime directory.
// Harmless on a stopped or never started Sway.
void sway_stop(Sway& s);
// sway is still running (it has not exited or crashed).
bool sway_alive(const Sway& s);
// WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR for a client of this sway.
std::vector<std::string> sway_env(const Sway& s);
// Runs "swaymsg -s SWAYSOCK args..."; returns its exit status, stdout in *out.
int swaymsg(const Sway& s, const std::vector<std::string>& args, std::string* out = nullptr);
// sway's log so far (for failure messages).
std::string sway_log(const Sway& s);

struct Sway_Scope {
    Sway sway;
    ~Sway_Scope() { sway_stop(sway); }
};

struct Output_Info {
    std::string name;    // "HEADLESS-1"
    bool active = false; // enabled and shown
    int x = 0, y = 0;    // position in the layout
    int w = 0, h = 0;    // size in layout pixels
};

// The outputs from "swaymsg -t get_outputs".
bool sway_outputs(const Sway& s, std::vector<Output_Info>* outs, std::string* err = nullptr);
// "swaymsg create_output"; *name receives the new output's name.
bool sway_create_output(const Sway& s, std::string* name, std::string* err = nullptr);

// ---- Pointer input ----------------------------------------------------------
// kelta-vpointer keeps one virtual pointer device alive so
// that the seat has a pointer; sway's "seat - cursor" commands then deliver
// real motion and button events to whatever surface lies under the cursor.

// Starts kelta-vpointer into c and waits until sway lists a pointer device.
bool vpointer_start(const Sway& s, Child& c, std::string* err = nullptr);
// Moves the cursor to layout coordinates x, y.
bool pointer_set(const Sway& s, int x, int y);
// button: a sway button name, "button1" (left), "button2" (middle), "button3" (right).
bool pointer_press(const Sway& s, const char* button = "button1");
bool pointer_release(const Sway& s, const char* button = "button1");
// pointer_set, press, release.
bool pointer_click(const Sway& s, int x, int y, const char* button = "button1");

// ---- Screenshots ------------------------------------------------------------

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba; // w * h * 4 bytes, rows top to bottom
};

// The pixel at x, y; aborts with the caller's location when outside.
Pixel image_pixel(const Image& img, int x, int y);
// Decodes PNG bytes into 8-bit RGBA.
bool png_decode(std::string_view png, Image& img, std::string* err = nullptr);
bool png_load(const std::string& path, Image& img, std::string* err = nullptr);
// "grim -o OUTPUT", decoded.
bool grim_shot(const Sway& s, const char* output, Image& img, std::string* err = nullptr);
// "grim -o OUTPUT PATH": keeps the PNG (for a failing test's evidence).
bool grim_shot_file(const Sway& s, const char* output, const std::string& path,
                    std::string* err = nullptr);

// ---- The fake compositor ----------------------------------------------------
// The fake compositor (kelta-fake-compositor): a minimal libwayland-server
// compositor with layer shell whose behaviour its options select; its stdout
// is a log of binds and layer-surface requests, one line each. Options: see
// the comment atop tests/rig/fake_compositor.cpp.

struct Fake {
    Child child;             // the running compositor; child.out is its log
    std::string runtime_dir; // its XDG_RUNTIME_DIR, removed by fake_stop
    std::string socket;      // its WAYLAND_DISPLAY
};

// Starts the fake in a fresh runtime directory and waits for its socket.
bool fake_start(Fake& f, const std::vector<std::string>& options, std::string* err = nullptr);
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client of the fake.
std::vector<std::string> fake_env(const Fake& f);
// The log so far (reads what is pending first).
const std::string& fake_log(Fake& f);
// Waits until the log contains needle.
bool fake_wait_for(Fake& f, std::string_view needle, int timeout_ms);
// Stops the fake (it may have ended by itself after its last client left),
// removes the runtime directory and returns its result; out holds the log.
Child_Result fake_stop(Fake& f);

struct Fake_Scope {
    Fake fake;
    ~Fake_Scope() { fake_stop(fake); }
};

// ---- A small JSON reader for swaymsg replies --------------------------------

struct Json {
    enum class Kind : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
    Kind kind = Kind::Null;
    bool b = false;                // Bool
    double num = 0;                // Number
    std::string str;               // String
    std::vector<Json> items;       // Array elements, or Object values
    std::vector<std::string> keys; // Object keys, parallel to items
};

bool json_parse(std::string_view text, Json* out);
// The member named key of an object; null when absent or not an object.
const Json* json_get(const Json& j, std::string_view key);

// ---- Small helpers ----------------------------------------------------------

// A path in the build tree: $KELTA_BUILD_DIR (which CTest sets) or else the
// build directory the rig was compiled in, then "/" and rel; e.g.
// build_path("apps/kelta-desktop").
std::string build_path(std::string_view rel);

// The lines of a child's output, without their newlines.
std::vector<std::string> split_lines(const std::string& s);
// The decimal digits right after needle in line (an object id in a
// protocol log), or "" when needle is absent.
std::string id_after(const std::string& line, const std::string& needle);

// Milliseconds on the monotonic clock.
int64_t now_ms();
void sleep_ms(int ms);

}  // namespace rig
