// The context menus: their rows, the hit test of a press, and what each row
// does. There is no keyboard control, no submenu and no disabled row; a row
// whose action has nothing to act on does nothing.
#include "apps/vitral_desktop/menu.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "apps/vitral_desktop/drop.h"
#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/open.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "wl/wayland.h"

namespace desktop {

using base::Str;

namespace {

constexpr size_t MENU_ROWS_AT_FIRST = 10;

// The rows under construction, in scratch memory, growing as needed.
struct Rows {
    base::Span<Menu_Entry> buf;
    size_t n = 0;
};

void add(Rows& r, Str label, Menu_Action action, Str arg = {}) {
    if (r.n == r.buf.size()) {
        base::Span<Menu_Entry> bigger = base::arena_array<Menu_Entry>(base::g_scratch, r.buf.size() * 2 + 1);
        if (bigger.empty()) return;
        for (size_t i = 0; i < r.n; i++) bigger[i] = r.buf[i];
        r.buf = bigger;
    }
    r.buf[r.n++] = {label, action, arg};
}

// "● Small Icons" for the current size, "   Small Icons" for the others.
Str size_label(Icon_Size size, const char* name) {
    return base::arena_printf(base::g_scratch, size == g_size ? "\u25CF %s" : "   %s", name);
}

void spawn_on_path(const char* verb, Str path) {
    Str q = sh_quote(path);
    wl::spawn(base::arena_printf(base::g_scratch, "%s '%.*s'", verb, (int)q.size(), q.data()));
}

void set_size(Icon_Size size) {
    g_size = size;
    reflow_overflow();
}

}  // namespace

base::Span<const Menu_Entry> menu_entries() {
    Rows r;
    r.buf = base::arena_array<Menu_Entry>(base::g_scratch, MENU_ROWS_AT_FIRST);
    if (g_menu_item == DROP_MENU) {
        add(r, "Move Here", Menu_Action::Move_Here);
        add(r, "Copy Here", Menu_Action::Copy_Here);
        add(r, "Link Here", Menu_Action::Link_Here);
    } else if (g_menu_item >= 0) {
        add(r, "Open", Menu_Action::Open);
        add(r, "Move to Wastebasket", Menu_Action::Move_To_Wastebasket);
        for (const std::string& out : g_present) {
            if (out == g_my_output) continue;
            add(r, base::arena_printf(base::g_scratch, "Move to %s", out.c_str()), Menu_Action::Move_To_Output,
                out);
        }
    } else if (g_menu_item == DESKTOP_MENU) {
        add(r, "New Folder", Menu_Action::New_Folder);
        add(r, "Open in Files", Menu_Action::Open_In_Files);
        add(r, "Sort by Name", Menu_Action::Sort_By_Name);
        add(r, "Sort by Type", Menu_Action::Sort_By_Type);
        add(r, size_label(Icon_Size::Small, "Small Icons"), Menu_Action::Small_Icons);
        add(r, size_label(Icon_Size::Medium, "Medium Icons"), Menu_Action::Medium_Icons);
        add(r, size_label(Icon_Size::Large, "Large Icons"), Menu_Action::Large_Icons);
        add(r, size_label(Icon_Size::Huge, "Extra Large Icons"), Menu_Action::Extra_Large_Icons);
        add(r, "Refresh", Menu_Action::Refresh);
    }
    return base::Span<const Menu_Entry>(r.buf.data(), r.n);
}

int64_t menu_row_at(float x, float y) {
    int64_t n = (int64_t)menu_entries().size();
    if (n == 0) return -1;
    vitral::Vec2 at = menu_origin(n, (float)wl::width, (float)wl::height);
    float h = (float)n * MENU_ROW_H + 2 * MENU_PAD;
    if (!(at.x <= x && x < at.x + MENU_W && at.y <= y && y < at.y + h)) return -1;
    // Toward zero: the top padding belongs to the first row.
    int64_t row = (int64_t)((y - at.y - MENU_PAD) / MENU_ROW_H);
    return row >= 0 && row < n ? row : -1;
}

void new_folder() {
    std::string dir(desktop_dir());
    // The Desktop folder and its parents, when missing.
    for (size_t at = 1; at <= dir.size(); at++)
        if (at == dir.size() || dir.substr(at, 1) == "/") mkdir(dir.substr(0, at).c_str(), 0777);
    for (int k = 1; k <= NEW_FOLDER_MAX; k++) {
        std::string name = k == 1 ? dir + "/New Folder" : dir + "/New Folder " + std::to_string(k);
        // mkdir claims the name or finds it taken (by a file, a folder or
        // even a dangling link) in one step.
        if (mkdir(name.c_str(), 0777) == 0 || errno != EEXIST) return;
    }
}

void menu_run(const Menu_Entry& e) {
    switch (e.action) {
    case Menu_Action::Open:
        for (size_t i = 0; i < g_items.size(); i++) {
            base::Span<const Item> items(g_items.data(), g_items.size());
            if (items[i].selected) open_item((int64_t)i);
        }
        break;
    case Menu_Action::Move_To_Wastebasket:
        for (const Item& it : g_items)
            if (it.selected) spawn_on_path("gio trash", it.path);
        break;
    case Menu_Action::New_Folder: new_folder(); break;
    case Menu_Action::Open_In_Files: wl::spawn(opener_command(desktop_dir())); break;
    case Menu_Action::Refresh: scan_desktop(); break;
    case Menu_Action::Sort_By_Name: sort_items(false); break;
    case Menu_Action::Sort_By_Type: sort_items(true); break;
    case Menu_Action::Small_Icons: set_size(Icon_Size::Small); break;
    case Menu_Action::Medium_Icons: set_size(Icon_Size::Medium); break;
    case Menu_Action::Large_Icons: set_size(Icon_Size::Large); break;
    case Menu_Action::Extra_Large_Icons: set_size(Icon_Size::Huge); break;
    case Menu_Action::Move_To_Output: layout_set_output(e.arg); break;
    case Menu_Action::Move_Here: drop_run(move_into); break;
    case Menu_Action::Copy_Here: drop_run(copy_into); break;
    case Menu_Action::Link_Here: drop_run(link_into); break;
    }
    g_dirty = true;
}

void menu_handle_button(vitral::Mouse_Button b, bool pressed) {
    // Only a left press does anything; the menu stays open otherwise.
    if (b != vitral::Mouse_Button::Left || !pressed) return;
    int64_t row = menu_row_at(g_px, g_py);
    if (row >= 0) {
        base::Span<const Menu_Entry> rows = menu_entries();
        menu_run(rows[row]);
    }
    // Any left press closes the menu and discards the files of a drop; a
    // press outside the menu does nothing else.
    clear_drop_pending();
    g_menu_item = NO_MENU;
    g_dirty = true;
}

}  // namespace desktop
