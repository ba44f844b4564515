// The context menus: the item menu (right press on an item), the desktop
// menu (right press on empty space) and the drop menu (a drop of files).
// g_menu_item says which one is open; its rows are rebuilt from the
// application state whenever they are needed, by the frame to draw them and
// by the button handler to find the pressed row, and both place the panel
// with menu_origin.
#pragma once

#include <cstdint>

#include "apps/vitral_desktop/limits.h"
#include "base/span.h"
#include "vitral/types.h"

namespace desktop {

// What a row does. The numbers are the design's own and never leave the
// process: no file, message or other program sees them.
enum class Menu_Action : int64_t {
    Open = 0,
    Move_To_Wastebasket = 1,
    New_Folder = 2,
    Open_In_Files = 3,
    Refresh = 4,
    Sort_By_Name = 5,
    Sort_By_Type = 6,
    Small_Icons = 7,
    Medium_Icons = 8,
    Large_Icons = 9,
    Extra_Large_Icons = 10,
    Move_To_Output = 11,
    Move_Here = 12,
    Copy_Here = 13,
    Link_Here = 14,
};

// One row of a context menu.
struct Menu_Entry {
    base::Str label;     // the row's text
    Menu_Action action;  // what choosing it does
    base::Str arg;       // the output name of a "Move to %s" row, else empty
};

// The rows of the open menu, in order (scratch memory); none when no menu
// is open.
base::Span<const Menu_Entry> menu_entries();

// The row of the open menu at surface point (x, y), or -1: inside the panel
// the 6-pixel top padding counts as the first row, the bottom padding as no
// row.
int64_t menu_row_at(float x, float y);

// Runs one row's action.
void menu_run(const Menu_Entry& e);

// The context menus' part of the button handler: every button event while a
// menu is open goes here instead.
void menu_handle_button(vitral::Mouse_Button b, bool pressed);

// Creates the first free "New Folder" name in the Desktop folder (missing
// parents too); nothing when all 99 names are taken.
void new_folder();

}  // namespace desktop
