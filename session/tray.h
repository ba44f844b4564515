// The StatusNotifier tray: a host that mirrors the tray items of other
// applications into a fixed table, either as the watcher itself
// (org.kde.StatusNotifierWatcher at /StatusNotifierWatcher) or against
// another process's watcher, whose item list it polls.
//
// The embedding program reads items by live index: the n-th live item is the
// n-th used slot in slot order; an index with no item reads as nothing.
#pragma once

#include <cstdint>

#include "session/limits.h"

extern "C" {

// Watcher and host: 0; -1 no session bus; -4 the watcher name is held by
// another process.
int kl_sni_init();
// Host against another process's watcher: 0; -1 no session bus; -2 no
// watcher on the bus.
int kl_sni_init_mirror();
// Undoes either role and empties the item and menu tables.
void kl_sni_release();
// Polls the watcher (mirror role), then asks every item whose owner is still
// on the bus for its properties again and drops the others. Nothing here
// waits for an item: properties arrive with a later dispatch of the
// connection, and a read that is not answered within 400 ms is given up.
// An unanswered poll is asked again after 2.5 s.
void kl_sni_refresh();
// 1 when the last poll found no watcher.
int kl_sni_mirror_lost();

int kl_sni_count();
// Copies the texts of the n-th live item into the buffers given (null ones
// are skipped), each cut to `size`; without such an item they become empty.
void kl_sni_get(int n, char* id, char* title, char* icon_name, char* status, int size);
// Copies the n-th live item's RGBA pixmap when it fits `capacity`: the bytes
// copied, else 0. Width and height are written when asked for (0 x 0 when
// the item has no pixmap).
int kl_sni_pixmap(int n, int* width, int* height, uint8_t* dst, int capacity);
int kl_sni_has_menu(int n);
// 1 when the item wants its menu shown instead of being activated.
int kl_sni_is_menu(int n);
// Clicks forwarded to the item, not waiting for its answer.
void kl_sni_activate(int n, int x, int y);
void kl_sni_secondary(int n, int x, int y);
void kl_sni_context(int n, int x, int y);
}

namespace session {

inline constexpr int SNI_PIX_SIDE = 64;

struct Sni_Item {
    int32_t used;
    char service[SNI_NAME_MAX];
    char path[SNI_NAME_MAX];
    char id[SNI_NAME_MAX];
    char title[SNI_TEXT_MAX];
    char icon_name[SNI_TEXT_MAX];
    char status[SNI_STATUS_MAX];
    char menu[SNI_NAME_MAX];  // object path of the item's dbusmenu; empty: none
    int32_t item_is_menu;
    int32_t pix_w, pix_h;     // 0 when the item has no pixmap
    uint8_t pixels[SNI_PIX_SIDE * SNI_PIX_SIDE * 4];  // RGBA, row by row
};

// The n-th live item, or null.
const Sni_Item* sni_live(int n);

}  // namespace session
