// The rig's own tests: the headless sway, its screenshots and pointer, the
// process helpers, and the fake compositor seen through a small client.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace {

// ---- A probe client ---------------------------------------------------------
// A probe client: binds what it is offered, can put a coloured layer
// surface on an output and records the events it receives.

struct Configure {
    // The serial is what ack_configure must send back; a w or h of 0 leaves that dimension to the
    // client.
    uint32_t serial, w, h;
};

// Allocated on the heap by reg_global because its address is the listener's user data, which must
// stay valid while Probe::outputs grows. probe_disconnect deletes it. The name stays empty until
// the compositor sends the name event.
struct Probe_Output {
    wl_output* proxy = nullptr;
    std::string name;
};

// The listeners hold the address of this object as their user data, so it must stay in place from
// probe_connect until probe_disconnect.
struct Probe {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    // Holds the version the compositor offered, not the one bound: an offer of 6 is stored as 6
    // although reg_global binds 4. A second global of the same interface overwrites the entry.
    std::map<std::string, uint32_t> announced;  // interface -> version
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    std::vector<Probe_Output*> outputs;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer_surface = nullptr;
    wl_buffer* buffer = nullptr;
    std::vector<Configure> configures;
    bool closed = false;
    // Pointer events as text, e.g. "enter 100 200", "button 272 1".
    std::vector<std::string> pointer_events;
};

// The unused events still need a function, because libwayland aborts the program when an event
// arrives for a null listener entry.
void out_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                  const char*, int32_t) {}
void out_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void out_done(void*, wl_output*) {}
void out_scale(void*, wl_output*, int32_t) {}
void out_name(void* data, wl_output*, const char* name) {
    static_cast<Probe_Output*>(data)->name = name;
}
void out_description(void*, wl_output*, const char*) {}
// The entries follow the event order of the protocol. Name and description exist since wl_output
// version 4, the highest version reg_global binds.
const wl_output_listener out_listener = {out_geometry, out_mode,  out_done,
                                         out_scale,    out_name, out_description};

// Drops the fraction, so that events compare as plain text: wl_fixed_t counts in 1/256, and 25600
// becomes "100", as does 25728 (100.5).
std::string fixed(wl_fixed_t v) { return std::to_string(wl_fixed_to_int(v)); }

void ptr_enter(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    static_cast<Probe*>(data)->pointer_events.push_back("enter " + fixed(x) + " " + fixed(y));
}
void ptr_leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    static_cast<Probe*>(data)->pointer_events.push_back("leave");
}
void ptr_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    static_cast<Probe*>(data)->pointer_events.push_back("motion " + fixed(x) + " " + fixed(y));
}
// The button is a Linux input event code, 272 for left and 273 for right; state is 1 for a press
// and 0 for a release.
void ptr_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    static_cast<Probe*>(data)->pointer_events.push_back("button " + std::to_string(button) + " " +
                                                        std::to_string(state));
}
void ptr_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// The null entries are for events that came after version 1. The pointer inherits its version from
// the seat, which reg_global binds at 1, so they cannot arrive; binding a higher seat version
// needs real functions here.
const wl_pointer_listener ptr_listener = {ptr_enter, ptr_leave, ptr_motion, ptr_button, ptr_axis,
                                          nullptr,   nullptr,   nullptr,    nullptr,    nullptr};

// Capabilities can be announced again when a device comes or goes. The check on p->pointer keeps a
// single wl_pointer, so that no event is recorded twice.
void seat_caps(void* data, wl_seat* seat, uint32_t caps) {
    auto* p = static_cast<Probe*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !p->pointer) {
        p->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p->pointer, &ptr_listener, p);
    }
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener = {seat_caps, seat_name};

// Records the event without acknowledging it. The tests send the ack themselves, which lets them
// check what the compositor does before and after it.
void ls_configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
    static_cast<Probe*>(data)->configures.push_back(Configure{serial, w, h});
}
void ls_closed(void* data, zwlr_layer_surface_v1*) { static_cast<Probe*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener ls_listener = {ls_configure, ls_closed};

// Runs once for each global, within the round trip of probe_connect for those that exist at
// connection. A missing global leaves its Probe pointer null, so a test may only use what its
// compositor offers.
void reg_global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    auto* p = static_cast<Probe*>(data);
    p->announced[iface] = version;
    std::string_view i = iface;
    if (i == "wl_compositor") {
        // Binding above the offered version is a protocol error, and 4 caps what this client uses:
        // an offer of 6 binds 4, an offer of 3 binds 3.
        p->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(reg, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (i == "wl_shm") {
        // No listener is needed for the format events, since XRGB8888, the format probe_fill uses,
        // is one that wl_shm requires of every compositor.
        p->shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    } else if (i == "wl_seat") {
        // Version 1 is what keeps the later pointer events, null in ptr_listener, from being sent.
        p->seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
        wl_seat_add_listener(p->seat, &seat_listener, p);
    } else if (i == "zwlr_layer_shell_v1") {
        p->layer_shell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(reg, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (i == "wl_output") {
        auto* o = new Probe_Output;
        o->proxy = static_cast<wl_output*>(
            wl_registry_bind(reg, name, &wl_output_interface, std::min(version, 4u)));
        // The user data is the output's own record, not the Probe, so that out_name can tell
        // several outputs apart.
        wl_output_add_listener(o->proxy, &out_listener, o);
        p->outputs.push_back(o);
    }
}
void reg_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener reg_listener = {reg_global, reg_global_remove};

// Connects with the given environment and makes one round trip.
bool probe_connect(Probe& p, const std::vector<std::string>& env) {
    // The two variables are taken from the list rather than from this process's environment, so
    // one test can hold connections to different compositors. Both prefixes are 16 characters
    // long.
    std::string dir, sock;
    for (const std::string& e : env) {
        if (e.starts_with("XDG_RUNTIME_DIR=")) dir = e.substr(16);
        if (e.starts_with("WAYLAND_DISPLAY=")) sock = e.substr(16);
    }
    // An absolute socket path makes libwayland ignore the XDG_RUNTIME_DIR of the test process.
    p.display = wl_display_connect((dir + "/" + sock).c_str());
    if (!p.display) return false;
    p.registry = wl_display_get_registry(p.display);
    wl_registry_add_listener(p.registry, &reg_listener, &p);
    // This round trip delivers the globals, and the binds are queued while it is dispatched.
    // Events of the bound objects, such as output names and seat capabilities, need a further one,
    // so callers wait for them with probe_until.
    return wl_display_roundtrip(p.display) >= 0;
}

// Frees the client's side only and sends no destructor request; the compositor drops its objects
// when the connection closes. Taking void* lets one function serve every proxy type, and null is
// skipped for globals that were never bound.
void destroy_proxy(void* proxy) {
    if (proxy) wl_proxy_destroy(static_cast<wl_proxy*>(proxy));
}

// Proxies go before the display they belong to, because disconnecting frees the connection they
// refer to.
void probe_disconnect(Probe& p) {
    for (Probe_Output* o : p.outputs) {
        destroy_proxy(o->proxy);
        delete o;
    }
    for (void* proxy : std::initializer_list<void*>{p.buffer, p.layer_surface, p.surface, p.pointer,
                                                    p.seat, p.layer_shell, p.shm, p.compositor,
                                                    p.registry})
        destroy_proxy(proxy);
    if (p.display) wl_display_disconnect(p.display);
    // Clearing the pointers makes a second call do nothing, as when a test disconnects early and
    // Probe_Scope then does so again.
    p = Probe{};
}

// Declared after the compositor's scope in the tests, so it is destroyed first and the client
// leaves before the compositor is stopped.
struct Probe_Scope {
    Probe p;
    ~Probe_Scope() { probe_disconnect(p); }
};

// Dispatches events until done() holds or the deadline passes.
bool probe_until(Probe& p, const std::function<bool()>& done, int timeout_ms) {
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a timeout of 0. False means the deadline passed or the connection failed.
    int64_t deadline = rig::now_ms() + timeout_ms;
    while (!done()) {
        int64_t left = deadline - rig::now_ms();
        if (left <= 0) return false;
        while (wl_display_prepare_read(p.display) != 0) wl_display_dispatch_pending(p.display);
        // Requests are only buffered until a flush. Without it the compositor might never see the
        // request whose answer is awaited here.
        wl_display_flush(p.display);
        pollfd pfd{wl_display_get_fd(p.display), POLLIN, 0};
        // One wait lasts at most 50 ms and never passes the deadline: with 120 ms left and no
        // events, the waits are about 50, 50 and 20 ms.
        if (poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 50))) > 0) {
            if (wl_display_read_events(p.display) < 0) return false;
        } else {
            // Each successful prepare_read must end in a read or a cancel; otherwise the read
            // stays announced and the next one can block waiting for it.
            wl_display_cancel_read(p.display);
        }
        // Reading only queues the events. The listeners run here, before done() looks at the Probe
        // again.
        if (wl_display_dispatch_pending(p.display) < 0) return false;
    }
    return true;
}

// Gives null until the name event has been dispatched, so the tests wait on it with probe_until
// before they use the result.
Probe_Output* output_named(Probe& p, const std::string& name) {
    for (Probe_Output* o : p.outputs)
        if (o->name == name) return o;
    return nullptr;
}

// A layer surface (anchored to all edges, compositor-chosen size) on output.
void probe_layer_surface(Probe& p, wl_output* output, uint32_t layer, const char* ns) {
    // A Probe holds one surface, so call this once per connection. A null output leaves the choice
    // to the compositor.
    p.surface = wl_compositor_create_surface(p.compositor);
    // The layer numbers rise from back to front: 0 background, 1 bottom, 2 top, 3 overlay.
    p.layer_surface = zwlr_layer_shell_v1_get_layer_surface(p.layer_shell, p.surface, output,
                                                            layer, ns);
    zwlr_layer_surface_v1_add_listener(p.layer_surface, &ls_listener, &p);
    // All four edges: top 1 + bottom 2 + left 4 + right 8 = 15. The size of 0 x 0 below is a
    // protocol error unless opposite edges are anchored.
    zwlr_layer_surface_v1_set_anchor(p.layer_surface, 15);
    zwlr_layer_surface_v1_set_size(p.layer_surface, 0, 0);
    // This first commit must carry no buffer: it asks for the initial configure, and a buffer may
    // be attached only after that has been acknowledged.
    wl_surface_commit(p.surface);
}

// Attaches a w x h buffer filled with one XRGB colour and commits.
bool probe_fill(Probe& p, int w, int h, uint32_t xrgb) {
    // Four bytes per pixel with no padding between rows, so 1024 x 768 takes 3145728 bytes. The
    // surface must have had its configure acknowledged before this call.
    size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    int fd = memfd_create("probe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) return false;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) return false;
    auto* px = static_cast<uint32_t*>(mem);
    std::fill(px, px + size / 4, xrgb);
    // The pixels stay in the memfd after unmapping, because the mapping was shared; the compositor
    // maps the same descriptor.
    munmap(mem, size);
    wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<int32_t>(size));
    // Releases the proxy of an earlier fill, so that repeated calls do not pile up buffers on the
    // client side.
    destroy_proxy(p.buffer);
    p.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive in the compositor, so the pool can go now. The
    // descriptor can be closed too, since libwayland duplicated it when the request was queued.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(p.surface, p.buffer, 0, 0);
    wl_surface_damage(p.surface, 0, 0, w, h);
    wl_surface_commit(p.surface);
    // After the round trip the compositor has handled the commit, so a screenshot may follow. A
    // protocol error caused by the requests above shows up as false.
    return wl_display_roundtrip(p.display) >= 0;
}

// Compares whole strings against everything received since connecting. An event that already
// occurred once matches again, so a test needs a distinct text for each step.
bool has_event(const Probe& p, const std::string& e) {
    return std::find(p.pointer_events.begin(), p.pointer_events.end(), e) != p.pointer_events.end();
}

// Processes whose command line mentions text.
std::vector<pid_t> processes_mentioning(const std::string& text) {
    // The arguments in cmdline are separated by NUL bytes, so text must lie within one argument. A
    // process that ends during the scan fails to open and is skipped.
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        // Entries that are not processes, such as "self" or "meminfo", give 0 and are passed over.
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string path = "/proc/" + std::string(e->d_name) + "/cmdline";
        FILE* f = fopen(path.c_str(), "re");
        if (!f) continue;
        std::string cmd;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) cmd.append(buf, n);
        fclose(f);
        if (cmd.find(text) != std::string::npos) found.push_back(pid);
    }
    closedir(d);
    return found;
}

// Alive and not a zombie.
bool process_alive(pid_t pid) {
    // A zombie counts as dead, because a killed process keeps its /proc entry until its parent
    // collects it.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    std::string stat(buf, n);
    // The state letter follows the command name, as in "42 (sh) S 1". The name may itself contain
    // a parenthesis, hence the search from the end: "42 (a) b) Z 1" still yields Z.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// ---- Child processes --------------------------------------------------------

TEST(Rig_Child, Captures_Both_Streams_Status_And_Environment) {
    // More than a pipe holds on each stream, to prove neither side blocks.
    rig::Child_Result r = rig::run_child(
        {"/bin/sh", "-c",
         "head -c 300000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2;"
         " echo \"[$RIG_SET][${HOME-unset}]\"; exit 3"},
        {"RIG_SET=yes"}, {"HOME"}, 10000);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.timed_out);
    // 300000 filler bytes plus the 13 of the last line. That line shows RIG_SET was set and HOME
    // removed.
    EXPECT_EQ(r.out.size(), 300000u + strlen("[yes][unset]\n"));
    EXPECT_TRUE(r.out.ends_with("[yes][unset]\n"));
    EXPECT_EQ(r.err.size(), 200000u);
}

TEST(Rig_Child, Deadline_Kills_The_Whole_Group) {
    int64_t t0 = rig::now_ms();
    rig::Child_Result r =
        rig::run_child({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, {}, {}, 300);
    EXPECT_TRUE(r.timed_out);
    // SIGKILL is 9, so the status is 137: the shell was still in its wait when the deadline of 300
    // ms came.
    EXPECT_EQ(r.status, 128 + SIGKILL);
    // Well before the grandchild's own 30 s end, however loaded the machine.
    EXPECT_LT(rig::now_ms() - t0, 15000);
    // The shell printed the process id of its background sleep, and output collected before the
    // kill is kept in the result.
    pid_t grandchild = atoi(r.out.c_str());
    ASSERT_GT(grandchild, 0);
    // The grandchild is not ours to wait for, and a kill takes effect a little after the call, so
    // its end is polled for up to 2 s.
    int64_t deadline = rig::now_ms() + 2000;
    while (process_alive(grandchild) && rig::now_ms() < deadline) rig::sleep_ms(10);
    EXPECT_FALSE(process_alive(grandchild));
}

TEST(Rig_Child, Waits_For_Output_And_Reports_Signals) {
    std::string err;
    // The final exec turns the shell into sleep, so the signal sent later ends the very process
    // whose status is read.
    rig::Child_Scope c{rig::child_start(
        {"/bin/sh", "-c", "echo starting >&2; sleep 0.2; echo ready; exec sleep 30"}, {}, {},
        &err)};
    ASSERT_GT(c.child.pid, 0) << err;
    EXPECT_TRUE(rig::child_wait_for_output(c.child, "ready", 20000, rig::Stream::Out));
    // The text went to stderr, so a search limited to stdout must miss it; the next line finds it
    // on the right stream.
    EXPECT_FALSE(rig::child_wait_for_output(c.child, "starting", 10, rig::Stream::Out));
    EXPECT_TRUE(rig::child_wait_for_output(c.child, "starting", 10, rig::Stream::Err));
    EXPECT_TRUE(rig::child_running(c.child));
    EXPECT_TRUE(rig::child_signal(c.child, SIGTERM));
    rig::Child_Result r = rig::child_wait(c.child, 20000);
    EXPECT_FALSE(r.timed_out);
    // SIGTERM is 15, so the status is 143.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    // The child is already reaped, so this returns at once instead of using up its 1000 ms.
    EXPECT_FALSE(rig::child_wait_for_output(c.child, "never", 1000));

    rig::Child_Result missing = rig::run_child({"kelta-no-such-program"});
    // A failed exec is reported by spawn through its pipe, so the result keeps its initial -1
    // rather than the 127 of the forked child, and err names the program.
    EXPECT_EQ(missing.status, -1);
    EXPECT_NE(missing.err.find("kelta-no-such-program"), std::string::npos) << missing.err;
}

TEST(Rig_Json, Reads_Nested_Values_And_Rejects_Bad_Text) {
    rig::Json j;
    ASSERT_TRUE(rig::json_parse(R"([{"name": "A\u00e9\ud83d\ude00", "rect": {"x": -12.5e1},
                                    "on": true, "nothing": null}])", &j));
    ASSERT_EQ(j.items.size(), 1u);
    const rig::Json* name = rig::json_get(j.items[0], "name");
    ASSERT_NE(name, nullptr);
    // The escape 00e9 becomes two UTF-8 bytes. The surrogate pair d83d de00 joins into the single
    // code point 1F600, which takes four bytes, not two separate characters.
    EXPECT_EQ(name->str, "A\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(rig::json_get(*rig::json_get(j.items[0], "rect"), "x")->num, -125.0);
    EXPECT_TRUE(rig::json_get(j.items[0], "on")->b);
    EXPECT_EQ(rig::json_get(j.items[0], "missing"), nullptr);
    // 200 arrays opened and never closed. The string must outlive the loop, which uses its
    // c_str().
    std::string deep(200, '[');
    // The malformed texts include a trailing comma, a missing colon, text after the value, a high
    // surrogate without its partner and a number with a leading zero.
    for (const char* bad : {"", "[1,]", "{\"a\" 1}", "[1] x", "\"\\ud800\"", "01x", deep.c_str()})
        EXPECT_FALSE(rig::json_parse(bad, &j)) << bad;
}

// ---- Headless sway ----------------------------------------------------------

class Rig_Sway : public rig::Sway_Test {};

TEST_F(Rig_Sway, Has_Two_Outputs_And_Screenshots_At_Their_Sizes) {
    std::vector<rig::Output_Info> outs;
    std::string err;
    ASSERT_TRUE(rig::sway_outputs(sway, &outs, &err)) << err;
    ASSERT_EQ(outs.size(), 2u);
    struct Want {
        const char* name;
        int x, w, h;
    };
    // HEADLESS-2 starts at x 1280, where the 1280 wide HEADLESS-1 ends. Outputs are looked up by
    // name, so the order sway lists them in does not matter.
    for (const Want& want : {Want{"HEADLESS-1", 0, 1280, 720}, Want{"HEADLESS-2", 1280, 1024, 768}}) {
        SCOPED_TRACE(want.name);
        auto it = std::find_if(outs.begin(), outs.end(),
                               [&](const rig::Output_Info& o) { return o.name == want.name; });
        ASSERT_NE(it, outs.end());
        EXPECT_TRUE(it->active);
        EXPECT_EQ(it->x, want.x);
        EXPECT_EQ(it->y, 0);
        EXPECT_EQ(it->w, want.w);
        EXPECT_EQ(it->h, want.h);
        rig::Image img;
        ASSERT_TRUE(rig::grim_shot(sway, want.name, img, &err)) << err;
        EXPECT_EQ(img.w, want.w);
        EXPECT_EQ(img.h, want.h);
        EXPECT_EQ(img.rgba.size(), static_cast<size_t>(want.w * want.h * 4));
    }
}

TEST_F(Rig_Sway, Client_Pixels_Show_In_The_Screenshot_And_The_Pointer_Reaches_It) {
    std::string err;
    // Ends with the test body, so the pointer client is gone before TearDown stops sway.
    rig::Child_Scope vp;
    ASSERT_TRUE(rig::vpointer_start(sway, vp.child, &err)) << err;
    std::string seats;
    ASSERT_EQ(rig::swaymsg(sway, {"-r", "-t", "get_seats"}, &seats), 0);
    rig::Json j;
    ASSERT_TRUE(rig::json_parse(seats, &j));
    ASSERT_FALSE(j.items.empty());
    const rig::Json* caps = rig::json_get(j.items[0], "capabilities");
    ASSERT_NE(caps, nullptr);
    // The capabilities arrive as a JSON number that is a bit mask, the same bits as in the wl_seat
    // event.
    EXPECT_TRUE(static_cast<int>(caps->num) & WL_SEAT_CAPABILITY_POINTER);

    Probe_Scope ps;
    Probe& p = ps.p;
    ASSERT_TRUE(probe_connect(p, rig::sway_env(sway)));
    // Neither the output name nor the pointer is there when probe_connect returns; both come from
    // events of objects bound during it.
    ASSERT_TRUE(probe_until(p, [&] { return output_named(p, "HEADLESS-2") && p.pointer; }, 20000));
    // The surface covers HEADLESS-2, which starts at x 1280 in the layout.
    probe_layer_surface(p, output_named(p, "HEADLESS-2")->proxy, 2, "rig-probe");
    ASSERT_TRUE(probe_until(p, [&] { return !p.configures.empty(); }, 20000));
    // A requested size of 0 x 0 with all edges anchored gives the surface the whole output.
    EXPECT_EQ(p.configures[0].w, 1024u);
    EXPECT_EQ(p.configures[0].h, 768u);
    zwlr_layer_surface_v1_ack_configure(p.layer_surface, p.configures[0].serial);
    ASSERT_TRUE(probe_fill(p, 1024, 768, 0x00336699));

    rig::Image img;
    ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-2", img, &err)) << err;
    // The fill 0x00336699 reads as red 33, green 66, blue 99; XRGB ignores the top byte, and the
    // screenshot is opaque.
    rig::Pixel px = rig::image_pixel(img, 500, 400);
    EXPECT_EQ(px.r, 0x33);
    EXPECT_EQ(px.g, 0x66);
    EXPECT_EQ(px.b, 0x99);
    EXPECT_EQ(px.a, 0xff);

    // Events carry surface coordinates: layout x 1380 minus the output's 1280 gives 100. The first
    // move onto the surface brings an enter, later moves within it a motion.
    ASSERT_TRUE(rig::pointer_set(sway, 1280 + 100, 200));
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "enter 100 200"); }, 20000));
    ASSERT_TRUE(rig::pointer_set(sway, 1280 + 300, 50));
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "motion 300 50"); }, 20000));
    ASSERT_TRUE(rig::pointer_press(sway));
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "button 272 1"); }, 20000));
    ASSERT_TRUE(rig::pointer_release(sway));
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "button 272 0"); }, 20000));
    ASSERT_TRUE(rig::pointer_click(sway, 1280 + 10, 10, "button3"));
    // Waiting for the release of the right button covers the whole click, because the press comes
    // before it.
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "button 273 0"); }, 20000));
    ASSERT_TRUE(rig::pointer_set(sway, 640, 360));  // onto HEADLESS-1
    EXPECT_TRUE(probe_until(p, [&] { return has_event(p, "leave"); }, 20000));
}

TEST_F(Rig_Sway, Create_Output_Adds_An_Active_Output) {
    std::string name, err;
    ASSERT_TRUE(rig::sway_create_output(sway, &name, &err)) << err;
    EXPECT_EQ(name, "HEADLESS-3");
    std::vector<rig::Output_Info> outs;
    ASSERT_TRUE(rig::sway_outputs(sway, &outs, &err)) << err;
    EXPECT_EQ(outs.size(), 3u);
    rig::Image img;
    EXPECT_TRUE(rig::grim_shot(sway, "HEADLESS-3", img, &err)) << err;
}

TEST(Rig_Sway_Life, Stop_Leaves_No_Process_And_No_Directory) {
    rig::Sway_Scope s;
    std::string err;
    ASSERT_TRUE(rig::sway_start(s.sway, &err, "# an extra line\n")) << err;
    // Copied before the stop, which resets the Sway, so that the checks afterwards still know what
    // to look for.
    std::string dir = s.sway.runtime_dir;
    pid_t pid = s.sway.pid;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(rig::sway_alive(s.sway));
    // Proves that the search finds sway while it runs; without this the empty result after the
    // stop would show nothing.
    EXPECT_FALSE(processes_mentioning(dir).empty());
    rig::sway_stop(s.sway);
    EXPECT_FALSE(process_alive(pid));
    EXPECT_TRUE(processes_mentioning(dir).empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ(s.sway.pid, -1);
    rig::sway_stop(s.sway);  // a second stop is harmless
}

TEST(Rig_Sway_Life, Sway_Dies_With_A_Killed_Test_Process) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // sway has to be started by a process that can be killed, since its parent-death signal is
    // tied to the process that started it.
    pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // Stands in for a test that CTest kills on its timeout.
        close(report[0]);
        rig::Sway s;
        std::string err;
        pid_t pid = rig::sway_start(s, &err) ? s.pid : -1;
        char line[512];
        int n = snprintf(line, sizeof line, "%d %s\n", pid, s.runtime_dir.c_str());
        if (write(report[1], line, static_cast<size_t>(n)) < 0) _exit(1);
        // Keeps this process, and with it sway, alive until the SIGKILL below. _exit keeps the
        // forked copy from running the rest of the test program.
        pause();
        _exit(0);
    }
    // With our copy of the write end closed, the read below returns 0 instead of hanging if the
    // forked process dies before it reports.
    close(report[1]);
    char line[512] = {};
    ssize_t n = read(report[0], line, sizeof line - 1);
    close(report[0]);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_GT(n, 0);
    pid_t sway_pid = atoi(line);
    // The line is "PID DIR" and a newline: the directory starts after the first space, and
    // pop_back removes the newline.
    std::string dir = std::string(line).substr(std::string(line).find(' ') + 1);
    dir.pop_back();
    ASSERT_GT(sway_pid, 0) << "sway did not start in the forked test";
    int64_t deadline = rig::now_ms() + 5000;
    while (process_alive(sway_pid) && rig::now_ms() < deadline) rig::sleep_ms(10);
    EXPECT_FALSE(process_alive(sway_pid));
    // Nobody was left to remove the directory.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// ---- Fake compositor --------------------------------------------------------

struct Globals_Case {
    // The announced map is compared as a whole, so an extra global fails the test just as a
    // missing one or a wrong version does.
    std::vector<std::string> options;
    std::map<std::string, uint32_t> announced;
};

TEST(Rig_Fake, Announces_The_Globals_And_Versions_Its_Options_Ask_For) {
    const Globals_Case cases[] = {
        {{},
         {{"wl_compositor", 4}, {"wl_shm", 1}, {"wl_seat", 1}, {"wl_output", 4},
          {"wl_data_device_manager", 3}, {"zwlr_layer_shell_v1", 4}}},
        {{"--compositor-version", "6", "--ddm-version", "2", "--output-version", "7",
          "--seat-version", "9", "--layer-shell-version", "1"},
         {{"wl_compositor", 6}, {"wl_shm", 1}, {"wl_seat", 9}, {"wl_output", 7},
          {"wl_data_device_manager", 2}, {"zwlr_layer_shell_v1", 1}}},
        {{"--no-layer-shell", "--no-ddm", "--no-seat", "--no-shm"},
         {{"wl_compositor", 4}, {"wl_output", 4}}},
    };
    for (const Globals_Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        rig::Fake_Scope f;
        std::string err;
        ASSERT_TRUE(rig::fake_start(f.fake, c.options, &err)) << err;
        Probe_Scope ps;
        ASSERT_TRUE(probe_connect(ps.p, rig::fake_env(f.fake)));
        ASSERT_TRUE(probe_until(ps.p, [&] { return ps.p.outputs.size() == 1 && !ps.p.outputs[0]->name.empty(); }, 20000));
        EXPECT_EQ(ps.p.announced, c.announced);
        EXPECT_EQ(ps.p.outputs[0]->name, "FAKE-1");
        // The bound version is 4 in every case, even where 6 or 7 is offered, because the probe
        // caps it. The newline in the needle keeps 4 from matching a longer number.
        EXPECT_TRUE(rig::fake_wait_for(f.fake, "bind wl_compositor 4\n", 20000)) << rig::fake_log(f.fake);
        EXPECT_TRUE(rig::fake_wait_for(f.fake, "bind wl_output 4\n", 20000)) << rig::fake_log(f.fake);
    }
}

TEST(Rig_Fake, Configures_In_Turn_And_Logs_The_Requests) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--configure", "800x600,1920x0", "--outputs", "2",
                                         "--output-name", "LEFT"}, &err))
        << err;
    Probe_Scope ps;
    Probe& p = ps.p;
    ASSERT_TRUE(probe_connect(p, rig::fake_env(f.fake)));
    ASSERT_TRUE(probe_until(p, [&] { return output_named(p, "FAKE-2") && output_named(p, "LEFT"); }, 20000));
    probe_layer_surface(p, output_named(p, "FAKE-2")->proxy, 1, "rig probe");
    // Sent after the commit in probe_layer_surface, which is why the expected log has these two
    // requests behind the first configure.
    zwlr_layer_surface_v1_set_exclusive_zone(p.layer_surface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(p.layer_surface, 1);
    ASSERT_TRUE(probe_until(p, [&] { return p.configures.size() == 1; }, 20000));
    EXPECT_EQ(p.configures[0].w, 800u);
    EXPECT_EQ(p.configures[0].h, 600u);
    // Gives the compositor a full exchange in which a premature second configure would have
    // arrived.
    wl_display_roundtrip(p.display);
    EXPECT_EQ(p.configures.size(), 1u) << "the next configure waits for the ack";
    zwlr_layer_surface_v1_ack_configure(p.layer_surface, p.configures[0].serial);
    ASSERT_TRUE(probe_until(p, [&] { return p.configures.size() == 2; }, 20000));
    EXPECT_EQ(p.configures[1].w, 1920u);
    EXPECT_EQ(p.configures[1].h, 0u);
    EXPECT_NE(p.configures[1].serial, p.configures[0].serial);
    zwlr_layer_surface_v1_ack_configure(p.layer_surface, p.configures[1].serial);
    wl_display_roundtrip(p.display);
    // The option listed two sizes, so the second ack brings no third configure.
    EXPECT_EQ(p.configures.size(), 2u);
    EXPECT_FALSE(p.closed);

    std::string want = "get_layer_surface output=FAKE-2 layer=1 namespace=rig probe\n"
                       "set_anchor 15\n"
                       "set_size 0 0\n"
                       "commit\n"
                       "configure " + std::to_string(p.configures[0].serial) + " 800 600\n"
                       "set_exclusive_zone -1\n"
                       "set_keyboard_interactivity 1\n";
    // The log travels through a pipe apart from the protocol, so wait for its last expected line
    // before comparing the earlier ones.
    ASSERT_TRUE(rig::fake_wait_for(f.fake, "ack_configure " + std::to_string(p.configures[1].serial), 20000));
    const std::string& log = rig::fake_log(f.fake);
    EXPECT_NE(log.find(want), std::string::npos) << log;
    // One string across both lines proves that the second configure directly follows the ack of
    // the first.
    EXPECT_NE(log.find("ack_configure " + std::to_string(p.configures[0].serial) + "\nconfigure " +
                       std::to_string(p.configures[1].serial) + " 1920 0\n"),
              std::string::npos)
        << log;
}

struct Close_Case {
    std::vector<std::string> options;
    bool configured;        // a configure arrives after the first commit
    bool closed_at_commit;  // closed arrives with it
    int closed_after_ack;   // ms after the ack; -1: never
};

TEST(Rig_Fake, Closes_Or_Withholds_Configures_As_Told) {
    const Close_Case cases[] = {
        {{}, true, false, -1},
        {{"--no-configure"}, false, false, -1},
        {{"--closed-on-commit"}, true, true, -1},
        {{"--closed-after", "300"}, true, false, 300},
    };
    for (const Close_Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        rig::Fake_Scope f;
        std::string err;
        ASSERT_TRUE(rig::fake_start(f.fake, c.options, &err)) << err;
        Probe_Scope ps;
        Probe& p = ps.p;
        ASSERT_TRUE(probe_connect(p, rig::fake_env(f.fake)));
        probe_layer_surface(p, nullptr, 1, "kelta-desktop");
        wl_display_roundtrip(p.display);
        // One round trip is enough: the compositor handles the commit before it answers the sync,
        // so a configure sent at once arrives first.
        ASSERT_EQ(p.configures.size(), c.configured ? 1u : 0u);
        EXPECT_EQ(p.closed, c.closed_at_commit);
        if (!c.configured) continue;
        EXPECT_EQ(p.configures[0].w, 1280u);
        EXPECT_EQ(p.configures[0].h, 720u);
        int64_t t0 = rig::now_ms();
        zwlr_layer_surface_v1_ack_configure(p.layer_surface, p.configures[0].serial);
        // Where no close is expected, 500 ms of silence is the evidence. With --closed-on-commit
        // the flag is already set and this returns immediately.
        bool closed = probe_until(p, [&] { return p.closed; }, c.closed_after_ack < 0 ? 500 : 20000);
        EXPECT_EQ(closed, c.closed_at_commit || c.closed_after_ack >= 0);
        if (c.closed_after_ack >= 0) {
            // 20 ms of tolerance absorbs timer and rounding differences: for 300 ms, at least 280
            // must have passed.
            EXPECT_GE(rig::now_ms() - t0, c.closed_after_ack - 20);
            EXPECT_LT(rig::now_ms() - t0, c.closed_after_ack + 20000);
        }
        EXPECT_NE(rig::fake_log(f.fake).find("get_layer_surface output=none layer=1 namespace=kelta-desktop"),
                  std::string::npos);
    }
}

TEST(Rig_Fake, Withholds_The_Output_Name_For_N_Round_Trips) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--output-name-after-syncs", "3", "--output-name", "LATE"}, &err)) << err;
    Probe_Scope ps;
    Probe& p = ps.p;
    ASSERT_TRUE(probe_connect(p, rig::fake_env(f.fake)));  // round trip 1 binds the output
    ASSERT_EQ(p.outputs.size(), 1u);
    wl_display_roundtrip(p.display);
    wl_display_roundtrip(p.display);
    // Connecting counted as the first round trip, so with the two above three have passed.
    EXPECT_EQ(p.outputs[0]->name, "") << "three round trips pass without the name";
    wl_display_roundtrip(p.display);
    EXPECT_EQ(p.outputs[0]->name, "LATE") << "the fourth delivers it";
    EXPECT_TRUE(rig::fake_wait_for(f.fake, "sync 4\noutput_name LATE sync=4\n", 20000))
        << rig::fake_log(f.fake);
}

TEST(Rig_Fake, Ends_When_Its_Last_Client_Leaves) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {}, &err)) << err;
    {
        Probe_Scope a, b;
        ASSERT_TRUE(probe_connect(a.p, rig::fake_env(f.fake)));
        ASSERT_TRUE(probe_connect(b.p, rig::fake_env(f.fake)));
        // Only the first client leaves here; the later end of its scope finds a cleared Probe and
        // does nothing.
        probe_disconnect(a.p);
        ASSERT_TRUE(rig::fake_wait_for(f.fake, "client 1 disconnected", 20000));
        // Leaves time for a wrong exit to happen, so that the check below would notice it.
        rig::sleep_ms(100);
        EXPECT_TRUE(rig::child_running(f.fake.child)) << "one client is still there";
    }
    // No signal is sent here: status 0 means the compositor ended by itself once the second client
    // had gone at the end of the block.
    rig::Child_Result r = rig::child_wait(f.fake.child, 20000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
