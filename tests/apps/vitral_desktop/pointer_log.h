// The pointer events a client has dispatched, read from its protocol log
// (WAYLAND_DEBUG=client on its stderr). libwayland prints each event as it
// hands it to the client's listener, just before the client's own handler
// runs, so the log tells a test what the program has read and when:
//
//   [3268717.893] wl_pointer@28.button(8, 1765834, 272, 1)
//
// The time is the wall clock in milliseconds (with microseconds), modulo
// 2^32 microseconds; differences between two lines are exact.
//
// An event's line says that the handler has run. That the program's loop
// has also gone through its per-iteration work since (arming a drag,
// updating a band) shows as the frame it presents afterwards, a commit of
// its own surface later in the log, when that work changed the picture
// (the program presents no frame that would show what is on screen
// already). One pump step can dispatch events queued before its wait and
// events that arrive during it, so a test that sent the next event as soon
// as the handler ran could still have both handled in one step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace desktop_rig {

// Bound on a wait for a desktop: generous, for a sanitizer build on a busy
// machine; it ends only a test that has already failed.
constexpr int PEER_WAIT_MS = 20000;
// The desktop's double-click window, press to press.
constexpr double DOUBLE_CLICK_MS = 419;
// Presses that must not pair are sent this long after the desktop read the
// one before: well past the window.
constexpr int SEPARATE_MS = 600;

struct Pointer_Event {
    enum class Kind : uint8_t { Enter = 0, Motion = 1, Button = 2, Leave = 3 };
    Kind kind = Kind::Motion;
    uint32_t us = 0;           // the log's time stamp in microseconds (wraps)
    double x = 0, y = 0;       // Enter and Motion: surface-local position
    uint32_t button = 0;       // Button: the Linux code
    bool pressed = false;      // Button: pressed or released
    size_t end = 0;            // where its line ends in the log
};

struct Pointer_Log {
    std::vector<Pointer_Event> events;
    size_t parsed = 0;  // bytes of the log already read (whole lines only)

    // Reads the lines that have arrived since the last call.
    void update(const std::string& log) {
        while (parsed < log.size()) {
            size_t nl = log.find('\n', parsed);
            if (nl == std::string::npos) return;
            parse_line(log.substr(parsed, nl - parsed), nl);
            if (surface.empty()) find_surface(log.substr(parsed, nl - parsed));
            parsed = nl + 1;
        }
    }

    // The program's own surface: the one its layer surface was made for.
    std::string surface;  // "wl_surface@N", empty until seen
    void find_surface(const std::string& l) {
        size_t at = l.find(".get_layer_surface(");
        if (l.find(" -> ") == std::string::npos || at == std::string::npos) return;
        size_t s = l.find("wl_surface@", at);
        if (s == std::string::npos) return;
        size_t e = l.find(',', s);
        if (e != std::string::npos) surface = l.substr(s, e - s);
    }
    // Whether the program has committed its surface after the line of the
    // last event read (there is one), or after `from` in the log.
    bool frame_since(const std::string& log, size_t from) const {
        return !surface.empty() && log.find(" -> " + surface + ".commit()", from) != std::string::npos;
    }
    bool frame_since_last_event(const std::string& log) const {
        return !events.empty() && frame_since(log, events.back().end);
    }

    void parse_line(const std::string& l, size_t end) {
        // Requests are marked " -> "; only events count.
        if (l.size() < 3 || l[0] != '[' || l.find(" -> ") != std::string::npos) return;
        size_t at = l.find("wl_pointer@");
        if (at == std::string::npos) return;
        unsigned ms = 0, frac = 0;
        if (sscanf(l.c_str(), "[%u.%u]", &ms, &frac) != 2) return;
        size_t dot = l.find('.', at);
        size_t open = l.find('(', at);
        if (dot == std::string::npos || open == std::string::npos || dot > open) return;
        std::string name = l.substr(dot + 1, open - dot - 1);
        const char* args = l.c_str() + open + 1;
        Pointer_Event e;
        e.us = (uint32_t)((uint64_t)ms * 1000 + frac);
        e.end = end;
        unsigned serial, time, button, state, surface;
        if (name == "enter") {
            e.kind = Pointer_Event::Kind::Enter;
            if (sscanf(args, "%u, wl_surface@%u, %lf, %lf", &serial, &surface, &e.x, &e.y) != 4) return;
        } else if (name == "motion") {
            e.kind = Pointer_Event::Kind::Motion;
            if (sscanf(args, "%u, %lf, %lf", &time, &e.x, &e.y) != 3) return;
        } else if (name == "button") {
            e.kind = Pointer_Event::Kind::Button;
            if (sscanf(args, "%u, %u, %u, %u", &serial, &time, &button, &state) != 4) return;
            e.button = button;
            e.pressed = state == 1;
        } else if (name == "leave") {
            e.kind = Pointer_Event::Kind::Leave;
        } else {
            return;
        }
        events.push_back(e);
    }

    size_t count(Pointer_Event::Kind k) const {
        size_t n = 0;
        for (const Pointer_Event& e : events) n += e.kind == k;
        return n;
    }
    // The left presses, in order.
    std::vector<Pointer_Event> presses() const {
        std::vector<Pointer_Event> out;
        for (const Pointer_Event& e : events)
            if (e.kind == Pointer_Event::Kind::Button && e.pressed && e.button == 272) out.push_back(e);
        return out;
    }
    // The last position an enter or a motion gave; false before any.
    bool position(double* x, double* y) const {
        for (size_t i = events.size(); i-- > 0;) {
            const Pointer_Event& e = events[i];
            if (e.kind == Pointer_Event::Kind::Leave) return false;
            if (e.kind == Pointer_Event::Kind::Enter || e.kind == Pointer_Event::Kind::Motion) {
                *x = e.x;
                *y = e.y;
                return true;
            }
        }
        return false;
    }
};

// Milliseconds from time stamp a to b of one log (b later, less than an
// hour apart).
inline double log_ms_between(uint32_t a, uint32_t b) { return (double)(uint32_t)(b - a) / 1000.0; }

}  // namespace desktop_rig
