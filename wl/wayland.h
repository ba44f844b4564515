// Package wl: connects the platform library to the desktop application.
// It owns the Wayland objects the application needs by name, keeps the
// configured size and the closed flag, and forwards input to five handler
// slots that the application fills once start-up is far enough.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/shell.h"
#include "wl/shim.h"

namespace wl {

// Package state.
extern wl_display* display;             // set by init
extern wl_registry* registry;           // fetched by init
extern wl_compositor* compositor;       // bound globals, or null
extern wl_shm* shm;
extern zwlr_layer_shell_v1* layer_shell;
extern wl_seat* seat;
extern wl_data_device_manager* ddm;
extern wl_surface* surface;             // created by create_desktop
extern zwlr_layer_surface_v1* layer_surface;
extern uint32_t width, height;          // last non-zero configured size
extern bool configured;                 // a configure has arrived
extern bool closed;                     // the compositor closed the surface

// Handler slots, empty until the application fills them.
extern void (*on_resize)(uint32_t w, uint32_t h);
extern void (*on_pointer_motion)(float x, float y);
extern void (*on_pointer_leave)();
// The Linux button code as the compositor sent it (272 left, 273 right, 274
// middle); the application maps it to its own button type.
extern void (*on_pointer_button)(uint32_t code, bool pressed);
extern void (*on_drop)(std::string_view text, float x, float y);

// Connects, registers the hooks, binds the globals. False: no display, no
// compositor or no layer shell.
bool init();
// Loads the pointer's cursor image. Nothing shows it before the surface has
// its first frame (the pointer cannot enter an unmapped surface), so the
// theme files are read after that frame.
void init_cursor();
// The bottom-layer surface over the named output (null: any output). False:
// the output is not found after five more round trips, or no configure came.
bool create_desktop(const char* name_space, const char* output_name);

// The drop callback the application registers with kl_set_drop.
void drop_hook(const char* text, int is_move, double x, double y);

// Commands.
void spawn(std::string_view command);
// The text as one single-quoted shell word (invalid UTF-8 becomes U+FFFD).
using base::sq;
void launch_app(std::string_view exec);

}  // namespace wl
