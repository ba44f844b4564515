// The platform library's seat on headless sway: pointer events from sway's
// cursor commands, the cursor image from the real cursor theme, keys from
// wtype's virtual keyboard, client-side key repeat, and pointer and keyboard
// that go away and come back. The client is seat_probe, which prints every
// hook call.
#include <gtest/gtest.h>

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

// One "key MS SYM HEX PRESSED" line.
struct Key {
    long long ms = 0;
    unsigned sym = 0;
    std::string text;  // hex, "-" for none
    int pressed = 0;
};

std::vector<Key> keys_of(const std::string& out) {
    std::vector<Key> keys;
    for (const std::string& l : split_lines(out)) {
        Key k;
        char sym[32], text[512];
        if (sscanf(l.c_str(), "key %lld %31s %511s %d", &k.ms, sym, text, &k.pressed) != 4) continue;
        k.sym = (unsigned)strtoul(sym, nullptr, 16);
        k.text = text;
        keys.push_back(k);
    }
    return keys;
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
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 10.0000 5.0000"); }, 5000))
        << c.out;
    ASSERT_TRUE(rig::pointer_set(sway, 640, 361));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 640.0000 361.0000"); }, 5000))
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
        EXPECT_TRUE(wait_until(c, [&](const std::string& o) { return has_line(o, want); }, 5000))
            << a.sway_button << "\n" << c.out;
    }

    // Onto the other output: leave; back: enter with its position.
    ASSERT_TRUE(rig::pointer_set(sway, 1500, 100));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return count_prefix(o, "leave") == 1; }, 5000)) << c.out;
    ASSERT_TRUE(rig::pointer_set(sway, 33, 44));
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 33.0000 44.0000"); }, 5000))
        << c.out;

    // The device goes away: the pointer has left; it comes back: motion and
    // buttons arrive through the new pointer object.
    rig::child_kill(vp.child);
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return count_prefix(o, "leave") == 2; }, 5000)) << c.out;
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
    EXPECT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "motion 99.0000 11.0000"); }, 5000))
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
        ASSERT_TRUE(rig::child_wait_for_output(c, "set_cursor(", 5000, rig::Stream::Err)) << c.err;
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
    ASSERT_TRUE(wait_until(c, [&](const std::string& o) { return keys_of(o).size() >= 2 * n; }, 5000)) << c.out;
    std::vector<Key> got = keys_of(c.out);
    ASSERT_EQ(got.size(), 2 * n) << c.out;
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
    c.out.clear();
    ASSERT_TRUE(wtype(sway, {"-M", "shift", "-m", "shift", "-M", "ctrl", "-m", "ctrl", "-M", "alt", "-m", "alt",
                             "-M", "logo", "-m", "logo", "-M", "ctrl", "-M", "shift", "-m", "shift", "-m", "ctrl"}));
    ASSERT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "kb_leave"); }, 5000)) << c.out;
    std::vector<std::string> mods;
    for (const std::string& l : split_lines(c.out))
        if (l.rfind("mods ", 0) == 0 && l != "mods 0") mods.push_back(l);
    const std::vector<std::string> want_mods = {"mods 1", "mods 2", "mods 4", "mods 8", "mods 2", "mods 3", "mods 2"};
    EXPECT_EQ(mods, want_mods) << c.out;

    // 3. Repeat: the first after 400 ms, then every 40 ms (25 per second),
    // each with the key's text; one release with no text ends it.
    c.out.clear();
    ASSERT_TRUE(wtype(sway, {"-P", "a", "-s", "700", "-p", "a"}));
    ASSERT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "kb_leave"); }, 5000)) << c.out;
    got = keys_of(c.out);
    ASSERT_GE(got.size(), 2u) << c.out;
    EXPECT_EQ(got.front().pressed, 1);
    EXPECT_EQ(got.back().pressed, 0);
    EXPECT_EQ(got.back().text, "-");
    size_t repeats = got.size() - 2;
    EXPECT_GE(repeats, 5u) << c.out;   // 400, 440, ... before 700
    EXPECT_LE(repeats, 9u) << c.out;
    for (size_t k = 1; k + 1 < got.size(); k++) {
        long long due = got.front().ms + 400 + 40 * (long long)(k - 1);
        EXPECT_GE(got[k].ms, due - 1) << "repeat " << k << "\n" << c.out;  // never early
        EXPECT_LE(got[k].ms, due + 60) << "repeat " << k << "\n" << c.out;
        EXPECT_EQ(got[k].text, "61");
        EXPECT_EQ(got[k].pressed, 1);
    }
    // Nothing after the release.
    for (const Key& k : got) EXPECT_LE(k.ms, got.back().ms);

    // 4. A second key takes over the repeat; releasing the first does not
    // stop the second.
    c.out.clear();
    ASSERT_TRUE(wtype(sway, {"-P", "a", "-s", "500", "-P", "b", "-s", "600", "-p", "a", "-s", "300", "-p", "b"}));
    ASSERT_TRUE(wait_until(c, [](const std::string& o) { return has_line(o, "kb_leave"); }, 5000)) << c.out;
    got = keys_of(c.out);
    size_t b_press = got.size(), a_release = got.size(), b_release = got.size();
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i].sym == 0x62 && got[i].pressed && b_press == got.size()) b_press = i;
        if (got[i].sym == 0x61 && !got[i].pressed) a_release = i;
        if (got[i].sym == 0x62 && !got[i].pressed) b_release = i;
    }
    ASSERT_LT(b_press, got.size()) << c.out;
    ASSERT_LT(a_release, got.size()) << c.out;
    ASSERT_LT(b_release, got.size()) << c.out;
    EXPECT_LT(b_press, a_release);
    EXPECT_LT(a_release, b_release);
    size_t a_repeats = 0, b_repeats_before = 0, b_repeats_after = 0;
    for (size_t i = 1; i < got.size(); i++) {
        if (!got[i].pressed) continue;
        if (got[i].sym == 0x61) {
            EXPECT_LT(i, b_press) << "a repeated after b was pressed\n" << c.out;
            a_repeats++;
        }
        if (got[i].sym == 0x62 && i > b_press) (i < a_release ? b_repeats_before : b_repeats_after)++;
    }
    EXPECT_GE(a_repeats, 2u) << c.out;         // 400, 440, 480 before b at 500
    EXPECT_GE(b_repeats_before, 3u) << c.out;  // from 400 ms after b's press
    EXPECT_GE(b_repeats_after, 3u) << c.out;   // b goes on after a's release
}
