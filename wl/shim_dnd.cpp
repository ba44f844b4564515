// Drag-and-drop receiving of the platform library.
//
// Not wired yet: no data device is created, so no drop is ever delivered.
#include "wl/shim.h"
#include "wl/shim_state.h"

void kl_dnd_init(wl_data_device_manager*, wl_seat*, wl_display*) {}
