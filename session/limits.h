// Limits of the session services: the fixed sizes of their tables and text
// fields, and every bound on what a peer can make them read or wait for.
#pragma once

#include <cstdint>

// ---- sway IPC ---------------------------------------------------------------
inline constexpr int KL_SWAY_PATH_MAX = 107;        // bytes of a socket path, NUL excluded
inline constexpr int KL_SWAY_THUMB_RECV = 2048;     // bytes taken with a thumbnail's descriptor
inline constexpr int KL_SWAY_TIMEOUT_MS = 2000;     // longest wait of one request or thumbnail
inline constexpr int KL_DRAIN_FDS = 16;             // descriptors whose partial event the drain keeps

namespace session {

// ---- notifications ----------------------------------------------------------
inline constexpr int NOTIF_ACTIONS_MAX = 2048;   // bytes of the actions text, NUL included
inline constexpr int NOTIF_IMAGE_SIDE_MAX = 4096; // largest width or height of image-data

// ---- tray -------------------------------------------------------------------
inline constexpr int SNI_MAX = 32;
inline constexpr int SNI_NAME_MAX = 160;   // service, path, id, menu
inline constexpr int SNI_TEXT_MAX = 256;   // title, icon name
inline constexpr int SNI_STATUS_MAX = 32;
inline constexpr int PROPS_TIMEOUT_MS = 400;   // an item's properties
inline constexpr int POLL_TIMEOUT_MS = 2500;   // the host's poll of the watcher

// ---- tray menus -------------------------------------------------------------
inline constexpr int MENU_MAX = 64;
inline constexpr int MENU_LABEL_MAX = 160;
inline constexpr int MENU_TIMEOUT_MS = 600;    // a menu's layout

// ---- sway IPC ---------------------------------------------------------------
// Bytes one drain reads at most, so that a peer that never stops writing
// cannot hold the caller.
inline constexpr int DRAIN_MAX = 1 << 20;

}  // namespace session
