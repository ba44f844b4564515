// Hook slots shared by the platform library's files. Empty at load time; a
// listener whose hook is empty drops its event.
#pragma once

#include "wl/shim.h"

extern kl_global_fn g_on_global;
extern kl_configure_fn g_on_configure;
extern kl_closed_fn g_on_closed;
extern kl_motion_fn g_on_motion;
extern kl_button_fn g_on_button;
extern kl_axis_fn g_on_axis;
extern kl_leave_fn g_on_leave;
extern kl_key_fn g_on_key;
extern kl_mods_fn g_on_mods;
extern kl_kb_leave_fn g_on_kb_leave;
extern kl_drop_fn g_on_drop;
extern kl_session_fd_fn g_on_session_fd;
extern kl_session_dispatch_fn g_on_session_dispatch;
