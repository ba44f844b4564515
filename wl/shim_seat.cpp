// Seat input, cursor and key repeat of the platform library.
//
// Not wired yet: the seat is bound but no pointer or keyboard is created, so
// no input reaches the hooks, and no key ever repeats.
#include "wl/shim.h"
#include "wl/shim_state.h"

int kl_seat_init(wl_seat*) { return 0; }

void kl_cursor_init(wl_compositor*, wl_shm*) {}

void kl_repeat_fire() {}

int64_t kl_repeat_deadline_ms() { return -1; }
