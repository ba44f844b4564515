// Shared by the scene programs and the in-process tests on headless sway:
// the toolkit's window record for the bottom-layer surface that wl:: made,
// set up in embedded mode as the desktop does it, and the scene programs'
// stderr lines and stop signals.
#pragma once

#include <signal.h>
#include <vulkan/vulkan.h>

#include "vitral/platform.h"
#include "vitral/renderer.h"

namespace vitral::test {

// Connects and makes the bottom-layer surface over the named output (null:
// any output); false after saying "wayland init failed" or "create_desktop
// failed".
bool layer_open(const char* name_space, const char* output);
// wl::surface at wl::width x wl::height, scale 1, embedded: the record names
// the instance extensions of a Wayland surface, hands over the loader's
// entry point and makes the surface with layer_create_surface.
Window layer_window();
bool layer_create_surface(VkInstance instance, void* user, VkSurfaceKHR* out);
// As the desktop's resize handler: a new configured size becomes the
// window's size in logical and device pixels alike, and a non-zero one
// re-creates the swapchain. False when the size is the one it has.
bool layer_resize(Renderer* r, Window* w, uint32_t width, uint32_t height);

// The program name its stderr lines begin with ("vitral-gpu-scene"); set
// first thing in main.
extern const char* g_scene_name;
// One line "<g_scene_name>: <text>" on stderr, flushed at once.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Monotonic time in milliseconds.
double now_ms();

// Set by SIGTERM and SIGINT once catch_stop_signals has run.
extern volatile sig_atomic_t g_stop;
void catch_stop_signals();

}  // namespace vitral::test
