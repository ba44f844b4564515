// The platform library's seat on headless sway: pointer events from sway's
// cursor commands, the cursor image from the real cursor theme, keys from
// wtype's virtual keyboard, client-side key repeat, and pointer and keyboard
// that go away and come back. The client is seat_probe, which prints every
// hook call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/rig/rig_gtest.h"

namespace {

using rig::split_lines;

std::string probe_path() { return std::string(getenv("KELTA_BUILD_DIR")) + "/tests/wl/seat_probe"; }

// Polls the child until pred holds for its output so far, or the deadline.
bool wait_until(rig::Child& c, const std::function<bool(const std::string&)>& pred, int timeout_ms) {
    return rig::wait_until(c, [&] { return pred(c.out); }, timeout_ms);
}

bool has_line(const std::string& out, const std::string& line) {
    for (const std::string& l : split_lines(out))
        if (l == line) return true;
    return false;
}

size_t count_prefix(const std::string& out, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : split_lines(out)) n += l.rfind(prefix, 0) == 0;
    return n;
}

// One "key MS SYM HEX PRESSED DUE RUN" line.
struct Key {
    long long ms = 0;
    unsigned sym = 0;
    std::string text;  // hex, "-" for none
    int pressed = 0;
    long long due = -1;  // the next repeat time as the hook ran, -1 for none
    int ran = 0;         // the probe was not preempted in that pump step
};

std::vector<Key> keys_of(const std::string& out) {
    std::vector<Key> keys;
    for (const std::string& l : split_lines(out)) {
        Key k;
        char sym[32], text[512];
        if (sscanf(l.c_str(), "key %lld %31s %511s %d %lld %d", &k.ms, sym, text, &k.pressed, &k.due, &k.ran) != 6)
            continue;
        k.sym = (unsigned)strtoul(sym, nullptr, 16);
        k.text = text;
        keys.push_back(k);
    }
    return keys;
}

// The keys without the repeats: a press of the key already held is one.
// Typed text is not meant to repeat, but it may: a compositor that is slow
// to pass on a release holds the key that long.
std::vector<Key> without_repeats(const std::vector<Key>& keys) {
    std::vector<Key> out;
    std::vector<unsigned> held;
    for (const Key& k : keys) {
        auto at = std::find(held.begin(), held.end(), k.sym);
        if (k.pressed && at != held.end()) continue;
        if (k.pressed) held.push_back(k.sym);
        else if (at != held.end()) held.erase(at);
        out.push_back(k);
    }
    return out;
}

// The output of the n-th wtype run (from 1): each run is a keyboard that
// comes and goes, and its going ends with one "kb_leave". Lines of a run are
// taken by that count, never by when they arrived, so a probe that is slow
// to print one run's end cannot lend it to the next.
std::string run_output(const std::string& out, size_t n) {
    std::string run;
    size_t leaves = 0;
    for (const std::string& l : split_lines(out)) {
        if (leaves + 1 == n) run += l + "\n";
        if (l == "kb_leave" && ++leaves == n) break;
    }
    return run;
}

// Waits until the n-th run has ended.
bool wait_run(rig::Child& c, size_t n) {
    return wait_until(c, [&](const std::string& o) { return count_prefix(o, "kb_leave") >= n; }, 20000);
}

// The repeats of key k of keys (a press of the key already held, until its
// release, or until another key's press takes the repeat over), and the
// schedule they must follow: none early, each at the time the library had
// set, the first at the press's deadline, and each next one interval
// later, or one interval after the previous repeat when the loop fell
// behind. Exact, whatever the load: the check compares the library's own
// times with when its hooks ran.
size_t check_repeats(const std::vector<Key>& keys, size_t k, const std::string& out) {
    const Key& press = keys[k];
    long long due = press.due;
    size_t n = 0;
    for (size_t i = k + 1; i < keys.size() && keys[i].sym == press.sym && keys[i].pressed; i++) {
        const Key& r = keys[i];
        EXPECT_EQ(r.text, press.text) << "repeat " << n << "\n" << out;
        EXPECT_GE(r.ms, r.due) << "repeat " << n << " early\n" << out;
        if (n == 0) {
            EXPECT_EQ(r.due, press.due) << out;
        } else {
            EXPECT_TRUE(r.due == due + 40 || (r.due > due + 40 && r.due <= keys[i - 1].ms + 40))
                << "repeat " << n << " due " << r.due << " after " << due << "\n" << out;
        }
        due = r.due;
        n++;
    }
    return n;
}

std::string hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    std::string h;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

struct Probe {
    rig::Child_Scope c;
    std::string err;
};

// Starts seat_probe on this sway and waits until its surface is mapped.
bool start_probe(const rig::Sway& s, Probe& p, std::vector<std::string> env = {},
                 std::vector<std::string> unset = {}, int run_ms = 30000) {
    std::vector<std::string> e = rig::sway_env(s);
    e.insert(e.end(), env.begin(), env.end());
    p.c.child = rig::child_start({probe_path(), std::to_string(run_ms)}, e, unset, &p.err);
    if (p.c.child.pid <= 0) return false;
    return rig::child_wait_for_output(p.c.child, "ready ", 10000, rig::Stream::Out);
}

// wtype, run to completion; it sleeps first so that the probe has created
// its keyboard for the new virtual keyboard before the first key.
bool wtype(const rig::Sway& s, std::vector<std::string> args) {
    std::vector<std::string> argv = {"wtype", "-s", "300"};
    argv.insert(argv.end(), args.begin(), args.end());
    rig::Child_Result r = rig::run_child(argv, rig::sway_env(s), {}, 20000);
    return r.status == 0;
}

// ---- a cursor file read by hand, the oracle for the cursor image ------------

struct Cursor_Image {
    uint32_t width = 0, height = 0, xhot = 0, yhot = 0;
};

uint32_t le32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
           (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

// The first image of the nominal size nearest to `size` (the first such
// size on a tie) in an Xcursor file.
bool xcursor_pick(const std::string& path, int size, Cursor_Image* out) {
    std::ifstream f(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const uint32_t IMAGE = 0xfffd0002;
    if (b.size() < 16 || b.compare(0, 4, "Xcur") != 0) return false;
    uint32_t ntoc = le32(b, 12);
    long best = -1;
    for (uint32_t i = 0; i < ntoc; i++) {
        size_t e = 16 + (size_t)i * 12;
        if (le32(b, e) != IMAGE) continue;
        long nominal = le32(b, e + 4);
        if (best < 0 || labs(nominal - size) < labs(best - size)) best = nominal;
    }
    for (uint32_t i = 0; i < ntoc; i++) {
        size_t e = 16 + (size_t)i * 12;
        if (le32(b, e) != IMAGE || (long)le32(b, e + 4) != best) continue;
        size_t at = le32(b, e + 8);
        out->width = le32(b, at + 16);
        out->height = le32(b, at + 20);
        out->xhot = le32(b, at + 24);
        out->yhot = le32(b, at + 28);
        return true;
    }
    return false;
}

class Seat : public rig::Sway_Test {};

}  // namespace

// Motion (also on enter, from 24.8 fixed point), the Linux button codes, the
// four scroll directions, leaving, and a pointer that goes away and comes
// back: the new pointer object delivers input again.
TEST_F(Seat, PointerEventsReachTheHooksAcrossARePlug) {
    rig::Child_Scope vp;
    std::string err;
    ASSERT_TRUE(rig::vpointer_start(sway, vp.child, &err)) << err;
    Probe p;
    ASSERT_TRUE(start_probe(sway, p)) << p.err << p.c.child.err;
    rig::Child& c = p.c.child;

    // Entering at (10, 5): fixed-point (2560, 1280).
    ASSERT_TRUE(rig::pointer_set(sway, 1300, 300));  // off our output first
    ASSERT_TRUE(rig::pointer_set(sway, 10, 5));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 10.0000 5.0000"); }, 20000))
        << c.out;
    ASSERT_TRUE(rig::pointer_set(sway, 640, 361));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 640.0000 361.0000"); }, 20000))
        << c.out;

    struct Button_Case {
        const char* sway_button;
        const char* want_press;
        const char* want_release;
    };
    const Button_Case buttons[] = {
        {"button1", "button 272 1", "button 272 0"},  // left
        {"button3", "button 273 1", "button 273 0"},  // right
        {"button2", "button 274 1", "button 274 0"},  // middle
        {"button8", "button 275 1", "button 275 0"},  // side: passed on as it is
    };
    for (const Button_Case& b : buttons) {
        ASSERT_TRUE(rig::pointer_press(sway, b.sway_button));
        ASSERT_TRUE(rig::pointer_release(sway, b.sway_button));
        std::string press = b.want_press, release = b.want_release;
        EXPECT_TRUE(wait_until(c, [&](const std::string& o) { return has_line(o, press) && has_line(o, release); },
                               5000))
            << b.sway_button << "\n" << c.out;
    }

    // sway turns buttons 4 to 7 into one wheel step of 15 each.
    struct Axis_Case {
        const char* sway_button;
        const char* want;
    };
    const Axis_Case axes[] = {
        {"button4", "axis 0.0000 -15.0000"},
        {"button5", "axis 0.0000 15.0000"},
        {"button6", "axis -15.0000 0.0000"},
        {"button7", "axis 15.0000 0.0000"},  // fixed value 3840
    };
    for (const Axis_Case& a : axes) {
        ASSERT_TRUE(rig::pointer_press(sway, a.sway_button));
        std::string want = a.want;
        EXPECT_TRUE(wait_until(c, [&](const std::string& o) { return has_line(o, want); }, 20000))
            << a.sway_button << "\n" << c.out;
    }

    // Onto the other output: leave; back: enter with its position.
    ASSERT_TRUE(rig::pointer_set(sway, 1500, 100));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return count_prefix(o, "leave") == 1; }, 20000)) << c.out;
    ASSERT_TRUE(rig::pointer_set(sway, 33, 44));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 33.0000 44.0000"); }, 20000))
        << c.out;

    // The device goes away: the pointer has left; it comes back: motion and
    // buttons arrive through the new pointer object.
    rig::child_kill(vp.child);
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return count_prefix(o, "leave") == 2; }, 20000)) << c.out;
    ASSERT_TRUE(rig::vpointer_start(sway, vp.child, &err)) << err;
    ASSERT_TRUE(rig::pointer_set(sway, 77, 88));
    // (A button still held when the device goes would keep sway's seat in
    // its pressed state, so it is released.)
    ASSERT_TRUE(rig::pointer_press(sway, "button1"));
    ASSERT_TRUE(rig::pointer_release(sway, "button1"));
    EXPECT_TRUE(wait_until(c,
                           [](const std::string& o) {
                               size_t at = o.rfind("leave\n");
                               std::string after = at == std::string::npos ? "" : o.substr(at);
                               return has_line(after, "motion 77.0000 88.0000") && has_line(after, "button 272 1") &&
                                      has_line(after, "button 272 0");
                           },
                           5000))
        << c.out;
    // And a second time.
    rig::child_kill(vp.child);
    ASSERT_TRUE(rig::vpointer_start(sway, vp.child, &err)) << err;
    ASSERT_TRUE(rig::pointer_set(sway, 99, 11));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 99.0000 11.0000"); }, 20000))
        << c.out;
}

// The cursor image: hotspot and size of the theme's first "left_ptr" image
// nearest to the size that XCURSOR_SIZE asks for, as the protocol shows it.
TEST_F(Seat, CursorComesFromTheThemeAtTheSizeAsked) {
    const std::string file = "/usr/share/icons/Adwaita/cursors/left_ptr";
    rig::Child_Scope vp;
    std::string err;
    ASSERT_TRUE(rig::vpointer_start(sway, vp.child, &err)) << err;
    struct Case {
        const char* xcursor_size;  // null: unset
        int size;                  // the size that must be asked for
    };
    const Case cases[] = {{nullptr, 24}, {"48", 48}, {"32px", 32}, {"-5", 24}, {"0", 24}, {"big", 24}};
    char home[] = "/tmp/kelta-cursor-home-XXXXXX";  // no ~/.icons of the test's user
    ASSERT_NE(mkdtemp(home), nullptr);
    int y = 10;
    for (const Case& k : cases) {
        Cursor_Image want;
        ASSERT_TRUE(xcursor_pick(file, k.size, &want)) << file;
        std::vector<std::string> env = {"WAYLAND_DEBUG=client", "XCURSOR_THEME=Adwaita",
                                        std::string("HOME=") + home};
        std::vector<std::string> unset = {"XCURSOR_PATH"};
        if (k.xcursor_size) env.push_back(std::string("XCURSOR_SIZE=") + k.xcursor_size);
        else unset.push_back("XCURSOR_SIZE");
        Probe p;
        ASSERT_TRUE(start_probe(sway, p, env, unset)) << p.err << p.c.child.err;
        ASSERT_TRUE(rig::pointer_set(sway, 1300, 300));
        ASSERT_TRUE(rig::pointer_set(sway, 20, y += 7));
        rig::Child& c = p.c.child;
        ASSERT_TRUE(rig::child_wait_for_output(c, "set_cursor(", 20000, rig::Stream::Err)) << c.err;
        rig::child_poll(c, 200);
        // "-> wl_pointer@N.set_cursor(SERIAL, wl_surface@S, HX, HY)" and the
        // cursor surface's damage right after it.
        std::string e = c.err;
        size_t at = e.find(".set_cursor(");
        ASSERT_NE(at, std::string::npos);
        unsigned serial, surf, hx, hy;
        ASSERT_EQ(sscanf(e.c_str() + at, ".set_cursor(%u, wl_surface@%u, %u, %u)", &serial, &surf, &hx, &hy), 4)
            << e.substr(at, 80);
        std::string dmg = "wl_surface@" + std::to_string(surf) + ".damage(";
        size_t d = e.find(dmg, at);
        ASSERT_NE(d, std::string::npos) << e.substr(at, 400);
        unsigned dx, dy, w, h;
        ASSERT_EQ(sscanf(e.c_str() + d + dmg.size(), "%u, %u, %u, %u)", &dx, &dy, &w, &h), 4);
        const char* label = k.xcursor_size ? k.xcursor_size : "(unset)";
        EXPECT_EQ(hx, want.xhot) << label;
        EXPECT_EQ(hy, want.yhot) << label;
        EXPECT_EQ(w, want.width) << label;
        EXPECT_EQ(h, want.height) << label;
        EXPECT_EQ(w, (unsigned)k.size) << label;  // Adwaita has 24, 32 and 48
    }
    std::system((std::string("rm -rf '") + home + "'").c_str());
}

// Keys through wtype's virtual keyboard. Every wtype run is a keyboard that
// comes and goes (the seat has no other), so one probe across several runs
// also proves that the keyboard object is made anew each time.
TEST_F(Seat, KeysTextModifiersAndRepeat) {
    Probe p;
    ASSERT_TRUE(start_probe(sway, p)) << p.err << p.c.child.err;
    rig::Child& c = p.c.child;

    // 1. A table of keys: keysym and text on press, no text on release.
    // wtype types each text argument (and puts a space between two), so
    // characters are given as "text" and named keys as their wtype options.
    struct Key_Case {
        std::vector<std::string> args;  // for wtype; {"text", X}: the characters X
        unsigned sym;
        std::string text;               // UTF-8 on press
    };
    const Key_Case table[] = {
        {{"text", "a"}, 0x61, "a"},
        {{"text", "Z"}, 0x5a, "Z"},
        {{"text", "7"}, 0x37, "7"},
        {{"text", "\xC3\xA9"}, 0xe9, "\xC3\xA9"},                    // é
        {{"text", "\xE2\x82\xAC"}, 0x20ac, "\xE2\x82\xAC"},          // €
        {{"text", "\xE6\x97\xA5"}, 0x10065e5, "\xE6\x97\xA5"},       // 日
        {{"text", "\xF0\x9F\x98\x80"}, 0x101f600, "\xF0\x9F\x98\x80"},  // 😀
        {{"-k", "Return"}, 0xff0d, "\r"},
        {{"-k", "Tab"}, 0xff09, "\t"},
        {{"-k", "Escape"}, 0xff1b, "\x1b"},
        {{"-k", "Left"}, 0xff51, ""},
        {{"-M", "ctrl", "-k", "a", "-m", "ctrl"}, 0x61, "\x01"},  // control transforms the text
    };
    std::vector<std::string> args;
    std::string typed;
    for (const Key_Case& k : table) {
        if (k.args.size() == 2 && k.args[0] == "text") {
            typed += k.args[1];
            continue;
        }
        if (!typed.empty()) args.push_back(typed);
        typed.clear();
        args.insert(args.end(), k.args.begin(), k.args.end());
    }
    if (!typed.empty()) args.push_back(typed);
    ASSERT_TRUE(wtype(sway, args));
    size_t n = sizeof table / sizeof table[0];
    ASSERT_TRUE(wait_run(c, 1)) << c.out;
    std::string out = run_output(c.out, 1);
    std::vector<Key> got = without_repeats(keys_of(out));
    ASSERT_EQ(got.size(), 2 * n) << out;
    for (size_t i = 0; i < n; i++) {
        const Key& press = got[2 * i];
        const Key& release = got[2 * i + 1];
        EXPECT_EQ(press.sym, table[i].sym) << i;
        EXPECT_EQ(press.text, hex(table[i].text)) << i;
        EXPECT_EQ(press.pressed, 1) << i;
        EXPECT_EQ(release.sym, table[i].sym) << i;
        EXPECT_EQ(release.text, "-") << i;
        EXPECT_EQ(release.pressed, 0) << i;
    }

    // 2. Modifier masks: Shift 1, Control 2, Mod1 4, Mod4 8.
    ASSERT_TRUE(wtype(sway, {"-M", "shift", "-m", "shift", "-M", "ctrl", "-m", "ctrl", "-M", "alt", "-m", "alt",
                             "-M", "logo", "-m", "logo", "-M", "ctrl", "-M", "shift", "-m", "shift", "-m", "ctrl"}));
    ASSERT_TRUE(wait_run(c, 2)) << c.out;
    out = run_output(c.out, 2);
    std::vector<std::string> mods;
    for (const std::string& l : split_lines(out))
        if (l.rfind("mods ", 0) == 0 && l != "mods 0") mods.push_back(l);
    const std::vector<std::string> want_mods = {"mods 1", "mods 2", "mods 4", "mods 8", "mods 2", "mods 3", "mods 2"};
    EXPECT_EQ(mods, want_mods) << out;

    // 3. Repeat: the first 400 ms after the press, then every 40 ms (25 per
    // second), each with the key's text; one release with no text ends it.
    // The key is held long past the first repeat's time, so that a probe
    // that the machine keeps waiting still repeats it.
    ASSERT_TRUE(wtype(sway, {"-P", "a", "-s", "1200", "-p", "a"}));
    ASSERT_TRUE(wait_run(c, 3)) << c.out;
    out = run_output(c.out, 3);
    got = keys_of(out);
    ASSERT_GE(got.size(), 2u) << out;
    EXPECT_EQ(got.front().pressed, 1) << out;
    EXPECT_EQ(got.front().text, "61") << out;
    EXPECT_EQ(got.back().pressed, 0) << out;
    EXPECT_EQ(got.back().text, "-") << out;
    EXPECT_EQ(got.back().due, -1) << "the release stops the repeat\n" << out;
    // The first repeat is due 400 ms after the library read the clock for
    // the press, just before the hook read it again (the same millisecond
    // or the next, unless the probe was preempted in between).
    EXPECT_LE(got.front().due, got.front().ms + 400) << out;
    if (got.front().ran) {
        EXPECT_GE(got.front().due, got.front().ms + 380) << out;
    }
    size_t repeats = check_repeats(got, 0, out);
    EXPECT_EQ(repeats, got.size() - 2) << "only repeats between the press and the release\n" << out;
    EXPECT_GE(repeats, 1u) << out;

    // 4. A second key takes over the repeat; releasing the first does not
    // stop the second.
    ASSERT_TRUE(wtype(sway, {"-P", "a", "-s", "1000", "-P", "b", "-s", "1000", "-p", "a", "-s", "1000", "-p", "b"}));
    ASSERT_TRUE(wait_run(c, 4)) << c.out;
    out = run_output(c.out, 4);
    got = keys_of(out);
    size_t b_press = got.size(), a_release = got.size(), b_release = got.size();
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].sym == 0x62 && got[i].pressed && b_press == got.size()) b_press = i;
        if (got[i].sym == 0x61 && !got[i].pressed) a_release = i;
        if (got[i].sym == 0x62 && !got[i].pressed) b_release = i;
    }
    ASSERT_LT(b_press, got.size()) << out;
    ASSERT_LT(a_release, got.size()) << out;
    ASSERT_LT(b_release, got.size()) << out;
    EXPECT_LT(b_press, a_release);
    EXPECT_LT(a_release, b_release);
    EXPECT_EQ(b_release, got.size() - 1) << out;
    size_t a_repeats = 0, b_repeats_before = 0, b_repeats_after = 0;
    for (size_t i = 1; i < got.size(); i++) {
        if (!got[i].pressed) continue;
        if (got[i].sym == 0x61) {
            EXPECT_LT(i, b_press) << "a repeated after b was pressed\n" << out;
            a_repeats++;
        }
        if (got[i].sym == 0x62 && i > b_press) (i < a_release ? b_repeats_before : b_repeats_after)++;
    }
    // a's repeats follow its schedule; b's, across a's release, follow
    // b's. Each key is held 600 ms past its first repeat's time.
    EXPECT_EQ(check_repeats(got, 0, out), a_repeats);
    std::vector<Key> b_keys;
    for (size_t i = b_press; i < got.size(); i++)
        if (got[i].sym == 0x62) b_keys.push_back(got[i]);
    EXPECT_EQ(check_repeats(b_keys, 0, out), b_repeats_before + b_repeats_after);
    EXPECT_GE(a_repeats, 1u) << out;
    EXPECT_GE(b_repeats_before, 1u) << out;
    EXPECT_GE(b_repeats_after, 1u) << out;  // b goes on after a's release
    EXPECT_GE(got[a_release].due, 0) << "a's release leaves b's repeat armed\n" << out;
}
