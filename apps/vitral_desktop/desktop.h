// Module state and procedures of the desktop application, shared by its
// files. Handlers change this state and set g_dirty; only the frame draws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vitral/platform.h"
#include "vitral/renderer.h"
#include "vitral/types.h"

namespace keltatheme {
struct Theme;
}

namespace desktop {

// A desktop item: one shown entry of the Desktop folder.
struct Item {
    std::string name;    // file name in the Desktop folder
    std::string label;   // text under the tile
    std::string path;    // full path
    std::string icon;    // icon image path, empty for none
    std::string exec;    // launch command (application entries only)
    bool is_dir = false;     // a folder
    bool selected = false;   // selected by the user
    int64_t col = -1;        // grid cell, -1 while not placed
    int64_t row = -1;
};

enum class Icon_Size : uint32_t { Small = 0, Medium = 1, Large = 2, Huge = 3 };

// ---- start-up (state.cpp, set by main.cpp) ----
extern std::string g_my_output;           // KELTA_DESKTOP_OUTPUT, empty when unset
extern std::vector<std::string> g_present;  // trimmed, non-empty KELTA_DESKTOP_OUTPUTS
extern bool g_primary;                    // this instance is the primary one
extern vitral::Window* g_w;               // the window record kept by main
extern vitral::Renderer* g_r;             // the renderer kept by main
extern uint32_t g_desk_w, g_desk_h;       // surface size last handled
extern int64_t g_desk_mtime;              // Desktop folder mtime (ns) after the last scan

// ---- main loop state (loop.cpp) ----
extern bool g_dirty;                      // something visible changed
extern int64_t g_drag_idx;                // -1 no press held, -2 press on empty space, else item
extern bool g_drag_active;                // the pressed item is being dragged
extern bool g_band_active;                // the rubber band is shown
extern float g_band_x0, g_band_y0;        // its anchor
extern float g_px, g_py;                  // last pointer position
extern bool g_ptr_in;                     // the pointer is over the surface
extern float g_press_x, g_press_y;        // pointer at the last left press
extern int64_t g_menu_item;               // -1 none, -2 desktop, -3 drop menu, else item menu
extern int64_t g_layout_mtime;            // layout file mtime (ns) after our last write

// ---- items and grid (scan.cpp, grid.cpp) ----
extern std::vector<Item> g_items;
extern Icon_Size g_size;

// The Desktop folder, "%s/Desktop" under HOME (scratch memory).
std::string_view desktop_dir();
// Rebuilds g_items from the Desktop folder.
void scan();
// Tile rectangle of an item at the current icon size.
vitral::Rect tile_rect(const Item& it);

// ---- layout file (layout_file.cpp) ----
std::string_view layout_path();

// ---- output names (outputs.cpp) ----
// Splits a KELTA_DESKTOP_OUTPUTS value: trimmed, empty pieces dropped.
std::vector<std::string> parse_outputs(const char* value);
// The primary rule.
bool is_primary(std::string_view my_output, const std::vector<std::string>& present);

// ---- frame (frame.cpp) ----
void render_frame(vitral::Renderer* r, vitral::Window* w, const keltatheme::Theme* theme);

// ---- handlers (input.cpp, drop.cpp) ----
void handle_resize(uint32_t w, uint32_t h);
void handle_motion(float x, float y);
void handle_leave();
void handle_button(vitral::Mouse_Button b, bool pressed);
void handle_drop(std::string_view text, float x, float y);

}  // namespace desktop
