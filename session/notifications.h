// The notification server: org.freedesktop.Notifications at
// /org/freedesktop/Notifications, handing each notification to the
// embedding program's callback, which shows it and gives its id.
#pragma once

#include <cstdint>

#include "session/limits.h"

extern "C" {

// Called for each Notify. The texts are NUL-terminated and valid only during
// the call; `actions` is the actions text: key and label pairs, each string
// followed by 0x1F. Returns the notification's id.
using kl_notify_fn = uint32_t (*)(const char* app_name, const char* summary, const char* body,
                                  const char* app_icon, int32_t expire_timeout,
                                  uint32_t replaces_id, const char* actions, uint8_t urgency);

// Called when a client closes notification `id` with CloseNotification. The
// server announces that close itself (NotificationClosed, reason 3), so the
// callback takes the notification down without calling
// kl_dbus_notification_closed for it.
using kl_notify_close_fn = void (*)(uint32_t id);

// 0 ok; -1 no session bus; -2 error while requesting the name; -3 another
// daemon owns the name and does not give it up. The callback is stored in
// every case but -1.
int kl_dbus_notif_init(kl_notify_fn callback);
// Sets (or with null clears) the close callback; kl_dbus_notif_release
// forgets it.
void kl_dbus_notif_set_close(kl_notify_close_fn callback);
// Gives the name and the object up and forgets both callbacks.
void kl_dbus_notif_release();
// The signals of the interface; nothing without a connection or with an
// action key that is absent or not UTF-8.
void kl_dbus_action_invoked(uint32_t id, const char* action_key);
void kl_dbus_notification_closed(uint32_t id, uint32_t reason);
}

namespace session {


// Reasons of NotificationClosed, as the interface numbers them.
enum : uint32_t {
    NOTIF_CLOSED_EXPIRED = 1,
    NOTIF_CLOSED_DISMISSED = 2,
    NOTIF_CLOSED_BY_CALL = 3,
    NOTIF_CLOSED_UNDEFINED = 4,
};

}  // namespace session
