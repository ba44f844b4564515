// The platform library: plain kl_ functions over libwayland-client, with
// function-pointer hooks as its only way of talking back to its user.
//
// Section index
//   [hooks]     hook types and setters                  shim_registry.cpp
//   [registry]  registry listener, binding by kind       shim_registry.cpp
//   [outputs]   outputs table, lookup by name            shim_registry.cpp
//   [surfaces]  surfaces, layer surfaces, regions, shm   shim_registry.cpp
//   [seat]      pointer, keyboard, cursor, key repeat    shim_seat.cpp
//   [dnd]       drag-and-drop receiving                  shim_dnd.cpp
//   [clock]     the monotonic clock                      shim_clock.cpp
//   [pump]      event pump, environment, spawn           shim_pump.cpp
//   [locale]    locale constructor                       shim_locale.cpp
//
// Contract: no function here aborts or throws; failures are a null handle or
// a negative number. Texts handed to hooks are NUL-terminated, owned by the
// library and valid only during the call.
#pragma once

#include <cstdint>
#include <wayland-client.h>

#include "wl/limits.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// ---- [hooks] ----------------------------------------------------------------
using kl_global_fn = void (*)(uint32_t name, const char* interface, uint32_t version);
using kl_configure_fn = void (*)(uint32_t serial, uint32_t width, uint32_t height);
using kl_closed_fn = void (*)();
using kl_motion_fn = void (*)(double x, double y);
using kl_button_fn = void (*)(uint32_t button, int pressed);
using kl_axis_fn = void (*)(double dx, double dy);
using kl_leave_fn = void (*)();
using kl_key_fn = void (*)(uint32_t keysym, const char* utf8, int pressed);
using kl_mods_fn = void (*)(uint32_t mods);
using kl_kb_leave_fn = void (*)();
using kl_drop_fn = void (*)(const char* uri_list, int is_move, double x, double y);
// The session services' bus: its descriptor (-1 without a connection) and
// the handling of what arrived on it, for the pump.
using kl_session_fd_fn = int (*)();
using kl_session_dispatch_fn = void (*)();

void kl_set_handlers(kl_global_fn on_global, kl_configure_fn on_configure, kl_closed_fn on_closed);
void kl_set_pointer_handlers(kl_motion_fn on_motion, kl_button_fn on_button, kl_axis_fn on_axis);
void kl_set_pointer_leave(kl_leave_fn on_leave);
void kl_set_kb_leave(kl_kb_leave_fn on_kb_leave);
void kl_set_keyboard_handlers(kl_key_fn on_key, kl_mods_fn on_mods);
void kl_set_drop(kl_drop_fn on_drop);
// The session services register these when they open their bus connection.
void kl_set_session_handlers(kl_session_fd_fn session_fd, kl_session_dispatch_fn session_dispatch);

// ---- [registry] -------------------------------------------------------------
// Bind kinds.
enum Kl_Bind_Kind : int {
    KL_BIND_COMPOSITOR = 0,
    KL_BIND_SHM = 1,
    KL_BIND_LAYER_SHELL = 2,
    KL_BIND_SEAT = 3,
    KL_BIND_OUTPUT = 4,
    KL_BIND_DATA_DEVICE_MANAGER = 5,
};

wl_registry* kl_get_registry(wl_display* display);
int kl_registry_add_listener(wl_registry* registry);
// Binds global `name` at `version` with the interface of `kind`; outputs are
// recorded (the first 16). Unknown kind: null.
void* kl_registry_bind(wl_registry* registry, uint32_t name, int kind, uint32_t version);

// ---- [outputs] --------------------------------------------------------------

wl_output* kl_output_by_name(const char* name);
int kl_output_count();
const char* kl_output_name(int index);

// ---- [surfaces] -------------------------------------------------------------
// Layer-shell values.
enum : uint32_t {
    KL_LAYER_BACKGROUND = 0,
    KL_LAYER_BOTTOM = 1,
    KL_LAYER_TOP = 2,
    KL_LAYER_OVERLAY = 3,
};
enum : uint32_t { KL_ANCHOR_TOP = 1, KL_ANCHOR_BOTTOM = 2, KL_ANCHOR_LEFT = 4, KL_ANCHOR_RIGHT = 8 };
enum : uint32_t { KL_KEYBOARD_NONE = 0, KL_KEYBOARD_EXCLUSIVE = 1, KL_KEYBOARD_ON_DEMAND = 2 };

wl_surface* kl_create_surface(wl_compositor* compositor);
zwlr_layer_surface_v1* kl_get_layer_surface_on(zwlr_layer_shell_v1* shell, wl_surface* surface,
                                               wl_output* output, uint32_t layer,
                                               const char* name_space);
zwlr_layer_surface_v1* kl_get_layer_surface(zwlr_layer_shell_v1* shell, wl_surface* surface,
                                            uint32_t layer, const char* name_space);
void kl_ls_set_size(zwlr_layer_surface_v1* ls, uint32_t width, uint32_t height);
void kl_ls_set_anchor(zwlr_layer_surface_v1* ls, uint32_t mask);
void kl_ls_set_exclusive(zwlr_layer_surface_v1* ls, int32_t zone);
void kl_ls_set_keyboard(zwlr_layer_surface_v1* ls, uint32_t mode);
void kl_ls_ack(zwlr_layer_surface_v1* ls, uint32_t serial);
void kl_surface_commit(wl_surface* surface);

wl_region* kl_create_region(wl_compositor* compositor);
void kl_region_add(wl_region* region, int32_t x, int32_t y, int32_t width, int32_t height);
void kl_set_input_region(wl_surface* surface, wl_region* region);
void kl_region_destroy(wl_region* region);

// An XRGB8888 shared-memory buffer of width x height; the mapping goes to
// *out_mapping. Null when the file cannot be made, sized or mapped, or the
// size does not fit.
wl_buffer* kl_create_buffer(wl_shm* shm, int32_t width, int32_t height, void** out_mapping);
void kl_surface_attach_commit(wl_surface* surface, wl_buffer* buffer, int32_t width, int32_t height);

// ---- [seat] -----------------------------------------------------------------
int kl_seat_init(wl_seat* seat);
void kl_cursor_init(wl_compositor* compositor, wl_shm* shm);
void kl_repeat_fire();
// The monotonic time of the next key repeat, or -1 when no key repeats.
int64_t kl_repeat_deadline_ms();

// ---- [dnd] ------------------------------------------------------------------

// Starts receiving drops on the seat (once; later calls and a missing
// manager or seat do nothing). Drops reach the hook set by kl_set_drop.
void kl_dnd_init(wl_data_device_manager* ddm, wl_seat* seat, wl_display* display);

// ---- [clock] ----------------------------------------------------------------
int64_t kl_now_ms();

// ---- [pump] -----------------------------------------------------------------
int kl_pump_fd(wl_display* display, int extra_fd, int timeout_ms);
int kl_pump(wl_display* display, int timeout_ms);
const char* kl_getenv(const char* name);
void kl_spawn(const char* command);
int kl_popen(const char* command, char* buffer, int size);
// The session services' bus descriptor for the pump, or -1 when none is
// registered or they hold no bus connection.
int kl_session_fd();
// Handles what arrived on that descriptor; nothing without a connection.
void kl_session_dispatch();
