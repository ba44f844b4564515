// Every mutable g_ variable of the desktop, and the one reset beside them.
#include "apps/vitral_desktop/state.h"

#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/records.h"
#include "vitral/platform.h"
#include "vitral/renderer.h"
#include "wl/shim.h"

namespace desktop {

std::string g_my_output;
std::vector<std::string> g_present;
bool g_primary;
// Null until run points them at g_window and g_renderer below.
vitral::Window* g_w;
vitral::Renderer* g_r;
uint32_t g_desk_w, g_desk_h;
int64_t g_desk_mtime;

vitral::Window g_window;
vitral::Renderer g_renderer;
keltatheme::Theme g_theme;

bool g_dirty;
int64_t g_drag_idx = NO_PRESS;
bool g_drag_active;
bool g_band_active;
float g_band_x0, g_band_y0;
float g_px, g_py;
bool g_ptr_in;
float g_press_x, g_press_y;
// Zero or above selects the item menu, so the closed state needs a value of its own and cannot
// rely on zero initialisation.
int64_t g_menu_item = NO_MENU;
int64_t g_layout_mtime;

int64_t g_last_click_idx = -1;
int64_t g_last_click_ms;
float g_menu_x, g_menu_y;
// Held as a pointer so that the clock can be replaced; state_reset puts kl_now_ms back.
int64_t (*g_input_now_ms)() = kl_now_ms;

std::vector<Item> g_items;
Icon_Size g_size = Icon_Size::Medium;
// Keyed by file name. scan_desktop erases an entry once it has given the cell to an item.
std::unordered_map<std::string, Cell> g_pending_place;

std::vector<Pending_Drop> g_drop_pending;
std::unordered_map<std::string, int>* g_free_names = nullptr;

// Repeats the initial values above, including those that are not zero, so a variable added there
// needs its line here too. g_window, g_renderer and g_theme are left as they are.
void state_reset() {
    g_my_output.clear();
    g_present.clear();
    g_primary = false;
    g_w = nullptr;
    g_r = nullptr;
    g_desk_w = g_desk_h = 0;
    g_desk_mtime = 0;

    g_dirty = false;
    g_drag_idx = NO_PRESS;
    g_drag_active = false;
    g_band_active = false;
    g_band_x0 = g_band_y0 = 0;
    g_px = g_py = 0;
    g_ptr_in = false;
    g_press_x = g_press_y = 0;
    g_menu_item = NO_MENU;
    g_layout_mtime = 0;

    g_last_click_idx = -1;
    g_last_click_ms = 0;
    g_menu_x = g_menu_y = 0;
    g_input_now_ms = kl_now_ms;

    // Cleared and released, so a test's allocations do not outlive it.
    std::vector<Item>().swap(g_items);
    g_size = Icon_Size::Medium;
    std::unordered_map<std::string, Cell>().swap(g_pending_place);

    std::vector<Pending_Drop>().swap(g_drop_pending);
    // Only the pointer is dropped; the map it pointed to is not freed here.
    g_free_names = nullptr;
}

}  // namespace desktop
