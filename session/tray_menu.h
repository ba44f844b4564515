// Tray menus: one level of an item's com.canonical.dbusmenu menu fetched
// into a flat table, the "clicked" event sent back, and the notice that an
// item's menu changed.
#pragma once

#include <cstdint>

#include "session/limits.h"

extern "C" {

// Empties the table, then for the n-th live item with a menu: AboutToShow,
// clears the changed flag and reads the children of `parent_id`. The
// number of entries read; -1 when there is no such item, menu or
// connection. Blocks up to 600 ms per call that does not answer.
int kl_sni_menu_fetch(int n, int parent_id);
// Reads the layout again (no AboutToShow, the flag stays); the number of
// entries, or -1 with the table untouched when there is no item to ask.
int kl_sni_menu_reload(int n, int parent_id);
// 1 when some item announced a changed layout since the last call.
int kl_sni_menu_dirty();
int kl_sni_menu_count();
// Writes the fields of entry `index` into the pointers given and copies its
// label cut to `size`; outside the table only id 0 and an empty label.
void kl_sni_menu_get(int index, int* id, int* depth, int* enabled, int* separator, int* submenu,
                     int* toggle_type, int* toggle_state, char* label, int size);
// Sends the "clicked" event of entry `id` to the menu the table was read
// from when it was read for index n (whatever n names by now), else to the
// n-th live item's menu.
void kl_sni_menu_event(int n, int id);
}

namespace session {


struct Dbusmenu_Entry {
    int32_t id;
    int32_t depth;         // always 0: the table holds one level
    int32_t enabled;
    int32_t separator;
    int32_t submenu;
    int32_t toggle_type;   // 0 none, 1 checkmark, 2 radio
    int32_t toggle_state;  // -1 when the item gives none
    char label[MENU_LABEL_MAX];
};

// The LayoutUpdated watch that the tray host keeps while it runs.
void sni_menu_watch_start();
void sni_menu_watch_stop();
// Empties the table and clears the changed flag.
void sni_menu_clear();

// A dbusmenu label without its mnemonic marks, cut to the field.
void menu_strip_label(const char* src, char (&dst)[MENU_LABEL_MAX]);

}  // namespace session
