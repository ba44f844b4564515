// seat_probe: a client of the platform library alone (no wl bridge) that
// shows a plain overlay surface over HEADLESS-1 which takes keyboard focus,
// and prints every seat hook call, one flushed line each on stdout:
//
//   ready W H                       the surface is mapped at that size
//   motion X Y                      (%.4f each)
//   button CODE PRESSED
//   axis DX DY                      (%.4f each)
//   leave
//   key MS SYM HEX PRESSED DUE RUN  MS: monotonic ms since the probe started;
//                                   SYM: keysym in hex; HEX: the text's bytes
//                                   in hex, "-" for none; DUE: the library's
//                                   next repeat time as the hook runs (same
//                                   scale as MS), -1 for none; RUN: 1 when
//                                   the probe was not preempted in this pump
//                                   step, else 0
//   mods MASK
//   kb_leave
//
// It runs until killed or for the number of milliseconds given as its
// argument (default 30000).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/wl/probe.h"

namespace {

int64_t g_t0;

void on_motion(double x, double y) {
    printf("motion %.4f %.4f\n", x, y);
    fflush(stdout);
}

void on_button(uint32_t code, int pressed) {
    printf("button %u %d\n", code, pressed);
    fflush(stdout);
}

void on_axis(double dx, double dy) {
    printf("axis %.4f %.4f\n", dx, dy);
    fflush(stdout);
}

void on_leave() {
    printf("leave\n");
    fflush(stdout);
}

void on_key(uint32_t sym, const char* text, int pressed) {
    int64_t now = kl_now_ms();
    bool ran = probe::g_preemptions_at_step >= 0 && probe::preemptions() == probe::g_preemptions_at_step;
    int64_t due = kl_repeat_deadline_ms();
    printf("key %lld %x ", (long long)(now - g_t0), sym);
    if (!text[0]) printf("-");
    for (const char* p = text; *p; p++) printf("%02x", (unsigned char)*p);
    printf(" %d %lld %d\n", pressed, due < 0 ? -1LL : (long long)(due - g_t0), ran ? 1 : 0);
    fflush(stdout);
}

void on_mods(uint32_t mask) {
    printf("mods %u\n", mask);
    fflush(stdout);
}

void on_kb_leave() {
    printf("kb_leave\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int run_ms = argc > 1 ? atoi(argv[1]) : 30000;
    g_t0 = kl_now_ms();
    probe::g_name = "seat_probe";
    probe::g_fill = 0x40;
    wl_display* display = probe::connect();
    if (!display) return 1;
    kl_set_handlers(probe::on_global, probe::on_configure, probe::on_closed);
    kl_set_pointer_handlers(on_motion, on_button, on_axis);
    kl_set_pointer_leave(on_leave);
    kl_set_keyboard_handlers(on_key, on_mods);
    kl_set_kb_leave(on_kb_leave);
    if (!probe::receive_globals(display)) return 1;
    kl_cursor_init(probe::g_compositor, probe::g_shm);
    probe::make_surface("HEADLESS-1", KL_LAYER_OVERLAY, "seat-probe");
    kl_ls_set_keyboard(probe::g_layer_surface, KL_KEYBOARD_EXCLUSIVE);
    kl_surface_commit(probe::g_surface);
    return probe::run_until(display, g_t0 + run_ms);
}
