// The desktop's module state: every mutable g_ variable of the application,
// defined together in state.cpp beside state_reset. Handlers change it and
// set g_dirty; only the frame draws.
//
// Failure reporting in the application: a step that can fail returns a
// nodiscard bool (or the empty string); a failure the user should know of
// prints one "kelta-desktop: " line (base::app_log) where it happens, and
// the desktop goes on with what it has.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/vitral_desktop/records.h"

namespace vitral {
struct Window;
struct Renderer;
}  // namespace vitral
namespace keltatheme {
struct Theme;
}

namespace desktop {

// Sentinels of g_menu_item and g_drag_idx (0 or more: an item's index).
inline constexpr int64_t NO_MENU = -1;        // g_menu_item: no menu is open
inline constexpr int64_t DESKTOP_MENU = -2;   // g_menu_item: the desktop menu
inline constexpr int64_t DROP_MENU = -3;      // g_menu_item: the drop menu
inline constexpr int64_t NO_PRESS = -1;       // g_drag_idx: no press is held
inline constexpr int64_t EMPTY_PRESS = -2;    // g_drag_idx: a press on empty space

// ---- start-up (set by main.cpp) ---------------------------------------------
extern std::string g_my_output;             // KELTA_DESKTOP_OUTPUT, empty when unset
extern std::vector<std::string> g_present;  // trimmed, non-empty KELTA_DESKTOP_OUTPUTS
extern bool g_primary;                      // this instance is the primary one
extern vitral::Window* g_w;                 // the window record kept by main
extern vitral::Renderer* g_r;               // the renderer kept by main
extern uint32_t g_desk_w, g_desk_h;         // surface size last handled
extern int64_t g_desk_mtime;                // Desktop folder mtime (ns) after the last scan

// The objects main creates once and g_w and g_r point at; state_reset leaves
// them alone (they hold the process's Vulkan objects).
extern vitral::Window g_window;
extern vitral::Renderer g_renderer;
extern keltatheme::Theme g_theme;           // the appearance, built at start-up

// ---- main loop (loop.cpp) ---------------------------------------------------
extern bool g_dirty;                        // something visible changed
extern int64_t g_drag_idx;                  // NO_PRESS, EMPTY_PRESS, else the pressed item
extern bool g_drag_active;                  // the pressed item is being dragged
extern bool g_band_active;                  // the rubber band is shown
extern float g_band_x0, g_band_y0;          // its anchor
extern float g_px, g_py;                    // last pointer position
extern bool g_ptr_in;                       // the pointer is over the surface
extern float g_press_x, g_press_y;          // pointer at the last left press
extern int64_t g_menu_item;                 // NO_MENU, DESKTOP_MENU, DROP_MENU, else item menu
extern int64_t g_layout_mtime;              // layout file mtime (ns) after our last write

// ---- pointer (input.cpp, menu.cpp) ------------------------------------------
extern int64_t g_last_click_idx;            // item of the last left press on an item, -1 none
extern int64_t g_last_click_ms;             // when it happened (monotonic ms)
extern float g_menu_x, g_menu_y;            // where the open context menu was opened
// The clock of the double-click test; the platform's monotonic clock unless
// a test sets its own.
extern int64_t (*g_input_now_ms)();

// ---- items (scan.cpp, grid.cpp) ---------------------------------------------
extern std::vector<Item> g_items;
extern Icon_Size g_size;
// Cells of files that a drop has just put into the Desktop folder, by file
// name; the scan places such an entry there and forgets it.
extern std::unordered_map<std::string, Cell> g_pending_place;

// ---- drops (drop.cpp, fileops.cpp) ------------------------------------------
extern std::vector<Pending_Drop> g_drop_pending;
// While drop_run runs: the last number handed out for each wanted name
// (see free_search in fileops.cpp); null otherwise.
extern std::unordered_map<std::string, int>* g_free_names;

// Every variable above back to its value at program load, except the three
// objects main owns; tests call it instead of assigning by hand.
void state_reset();

}  // namespace desktop
