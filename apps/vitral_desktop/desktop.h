// Module state and procedures of the desktop application, shared by its
// files. Handlers change this state and set g_dirty; only the frame draws.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vitral/platform.h"
#include "vitral/renderer.h"
#include "vitral/types.h"
#include "vitral/view.h"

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
// A grid cell.
struct Cell {
    int64_t col = 0;  // 0 at the left
    int64_t row = 0;  // 0 at the top
    bool operator==(const Cell&) const = default;
};
struct Cell_Hash {
    size_t operator()(const Cell& c) const {
        return std::hash<uint64_t>()((uint64_t)c.col * 0x9E3779B97F4A7C15u ^ (uint64_t)c.row);
    }
};

// Sizes of one icon size, in surface pixels.
struct Geometry {
    float icon;       // icon square side
    float tile_w;     // tile width
    float tile_h;     // tile height
    float col_pitch;  // horizontal distance between tile origins
    float row_pitch;  // vertical distance between tile origins
};

inline constexpr float GRID_MARGIN = 14;     // left and top margin of the grid
inline constexpr int64_t GRID_SEARCH_COLS = 64;  // columns the free-cell search looks at

extern std::vector<Item> g_items;
extern Icon_Size g_size;
// Cells of files that a drop has just put into the Desktop folder, by file
// name; the scan places such an entry there and forgets it.
extern std::unordered_map<std::string, Cell> g_pending_place;

// The Desktop folder: "%s/Desktop" under HOME, in its one spelling, resolved
// (symbolic links followed) whenever it exists; item paths and every user of
// the folder use this string (scratch memory).
std::string_view desktop_dir();
// Rebuilds g_items from the Desktop folder.
void scan_desktop();
// The icon name for a file that is neither a folder, an accepted application
// entry nor a thumbnailed image, by its lower-cased extension.
const char* extension_icon(std::string_view ext);

// The geometry of the current icon size (Medium for a value outside the four).
const Geometry& geometry();
// Rows that fit the surface height at the current icon size, at least 1.
int64_t grid_rows();
// Tile rectangle of an item at the current icon size.
vitral::Rect tile_rect(const Item& it);
// Index of the first item whose tile contains the point, else -1.
int64_t item_at(float x, float y);
// The first cell no item other than excl occupies (column-major over 64
// columns); (0, 0) when all are taken.
Cell first_free_cell_excl(const Item* excl);
// Moves items whose row no longer fits to free cells, then saves the layout.
void reflow_overflow();
// Gives the items cells in name order (or type order), then saves the layout.
void sort_items(bool by_type);
// The sort key of an item (scratch memory).
std::string_view sort_key(const Item& it, bool by_type);

// ---- layout file (layout_file.cpp) ----
// One layout-file entry.
struct Saved {
    int64_t col = 0;
    int64_t row = 0;
    std::string output;  // empty when the entry names no output
};
using Layout_Map = std::map<std::string, Saved, std::less<>>;

std::string_view layout_path();
// Entries of a layout text; a "_size" line sets *size when size is not null.
Layout_Map layout_parse(std::string_view text, Icon_Size* size);
// The layout file's entries; its "_size" line sets g_size. Missing: empty.
Layout_Map layout_load();
// The text layout_save writes, given the file's current entries.
std::string layout_text(const Layout_Map& old);
// False for a name the reader would not give back as the same key.
bool layout_name_ok(std::string_view name);
// Rewrites the layout file from g_items, keeping other instances' entries.
void layout_save();
// Whether an entry recorded for output belongs to this instance.
bool icon_is_mine(std::string_view output);
// Hands every selected item over to the named output.
void layout_set_output(std::string_view output);

// ---- output names (outputs.cpp) ----
// Splits a KELTA_DESKTOP_OUTPUTS value: trimmed, empty pieces dropped.
std::vector<std::string> parse_outputs(const char* value);
// The primary rule.
bool is_primary(std::string_view my_output, const std::vector<std::string>& present);

// ---- tile texts (label.cpp) ----
inline constexpr int64_t LABEL_KEEP_CHARS = 14;  // a longer label shows 14 characters and "…"
// The label as a tile shows it: whole up to 14 characters, else the first
// 14 and "…" (scratch memory, or label itself).
std::string_view tile_label(std::string_view label);
// The first character of the label, upper-cased; empty for an empty label.
std::string_view placeholder_letter(std::string_view label);

// ---- frame (frame.cpp) ----
inline constexpr float MENU_W = 190;       // context menu width
inline constexpr float MENU_ROW_H = 36;    // one menu row
inline constexpr float MENU_PAD = 6;       // menu padding, all sides
inline constexpr float MENU_MARGIN = 8;    // the menu keeps this far from the surface edges
// Top-left corner of an open menu of that many rows on a w x h surface.
vitral::Vec2 menu_origin(int64_t rows, float w, float h);
// A highlight colour of alpha a, or its opaque mix over the theme background
// when reduce-transparency is on.
vitral::Color tint(vitral::Color c, float a);
// The frame's view tree for a w x h surface (scratch memory).
vitral::View desktop_view(const keltatheme::Theme& th, float w, float h);
// Draws one frame.
void render_frame(vitral::Renderer* r, vitral::Window* w, const keltatheme::Theme* theme);

// ---- handlers (input.cpp, drop.cpp) ----
void handle_resize(uint32_t w, uint32_t h);
void handle_motion(float x, float y);
void handle_leave();
void handle_button(vitral::Mouse_Button b, bool pressed);
// The bridge's button slot: the Linux button code mapped to the toolkit's
// button (other codes are dropped), then handle_button.
void handle_button_code(uint32_t code, bool pressed);
void handle_drop(std::string_view text, float x, float y);

}  // namespace desktop
