// org.freedesktop.Notifications: Notify, GetCapabilities,
// GetServerInformation and CloseNotification, and the two signals.
#include "session/notifications.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "session/bus.h"

namespace session {

static constexpr const char* NOTIF_NAME = "org.freedesktop.Notifications";
static constexpr const char* NOTIF_PATH = "/org/freedesktop/Notifications";
static constexpr const char* NOTIF_IFACE = "org.freedesktop.Notifications";

static kl_notify_fn g_notify_cb = nullptr;
static kl_notify_close_fn g_close_cb = nullptr;

// What one Notify carries, read in full before anything acts on it.
struct Notify_Request {
    const char* app_name = "";
    uint32_t replaces_id = 0;
    const char* app_icon = "";
    const char* summary = "";
    const char* body = "";
    char actions[NOTIF_ACTIONS_MAX] = {};
    int32_t expire_timeout = -1;
    uint8_t urgency = 1;
    char refusal[160] = {};  // set when a hint is malformed
};

// Copies one action string and its 0x1F separator into the text at len. A
// 0x1F inside an action would split it in two and shift every later key and
// label, so it becomes a space.
static void put_action(base::Span<char> out, size_t& len, const char* s, size_t n) {
    base::Span<const char> in(s, n);
    for (size_t i = 0; i < n; i++) out[len + i] = in[i] == 0x1F ? ' ' : in[i];
    out[len + n] = 0x1F;
    len += n + 1;
}

// Appends the key and label pairs that fit. A pair goes in whole or not at
// all: a label dropped alone would give its button the next key. A key
// without a label makes no button and is left out.
static void read_actions(Bus_Args& a, Notify_Request& r) {
    if (bus_arg_type(a) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&a.it) == DBUS_TYPE_STRING) {
        base::Span<char> out(r.actions);
        size_t len = 0;
        DBusMessageIter el;
        dbus_message_iter_recurse(&a.it, &el);
        while (dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_STRING) {
            const char* key = nullptr;
            const char* label = nullptr;
            dbus_message_iter_get_basic(&el, &key);
            dbus_message_iter_next(&el);
            if (dbus_message_iter_get_arg_type(&el) != DBUS_TYPE_STRING) break;
            dbus_message_iter_get_basic(&el, &label);
            dbus_message_iter_next(&el);
            size_t nk = key ? strlen(key) : 0, nl = label ? strlen(label) : 0;
            if (len + nk + 1 + nl + 1 > (size_t)NOTIF_ACTIONS_MAX - 1) continue;
            put_action(out, len, key ? key : "", nk);
            put_action(out, len, label ? label : "", nl);
        }
        out[len] = 0;
    }
    bus_arg_skip(a);
}

// Checks an image hint (iiibiiay): sizes in range, the row stride and the
// data length consistent, every product computed without overflow. The
// pixels are not kept, but a notification whose image is inconsistent is
// refused rather than half-shown. Returns false with the reason in r.
static bool check_image(DBusMessageIter* variant, const char* key, Notify_Request& r) {
    DBusMessageIter st;
    dbus_message_iter_recurse(variant, &st);
    dbus_int32_t f[3] = {};  // width, height, rowstride
    for (dbus_int32_t& v : f) {
        dbus_message_iter_get_basic(&st, &v);
        dbus_message_iter_next(&st);
    }
    dbus_bool_t has_alpha = FALSE;
    dbus_message_iter_get_basic(&st, &has_alpha);
    dbus_message_iter_next(&st);
    dbus_int32_t bits = 0, channels = 0;
    dbus_message_iter_get_basic(&st, &bits);
    dbus_message_iter_next(&st);
    dbus_message_iter_get_basic(&st, &channels);
    dbus_message_iter_next(&st);
    DBusMessageIter data;
    dbus_message_iter_recurse(&st, &data);
    const void* bytes = nullptr;
    int n_bytes = 0;
    dbus_message_iter_get_fixed_array(&data, &bytes, &n_bytes);

    int32_t w = f[0], h = f[1], stride = f[2];
    auto refuse = [&](const char* what, long long v) {
        snprintf(r.refusal, sizeof r.refusal, "%s: %s %lld", key, what, v);
        return false;
    };
    if (w <= 0 || w > NOTIF_IMAGE_SIDE_MAX) return refuse("width out of range:", w);
    if (h <= 0 || h > NOTIF_IMAGE_SIDE_MAX) return refuse("height out of range:", h);
    if (bits != 8) return refuse("unsupported bits per sample:", bits);
    if (channels != (has_alpha ? 4 : 3)) return refuse("channel count does not match alpha:", channels);
    uint64_t row = 0, need = 0;
    if (__builtin_mul_overflow((uint64_t)w, (uint64_t)channels, &row) || stride < 0 ||
        (uint64_t)stride < row)
        return refuse("row stride shorter than a row:", stride);
    if (__builtin_mul_overflow((uint64_t)stride, (uint64_t)(h - 1), &need) ||
        __builtin_add_overflow(need, row, &need))
        return refuse("image too large, rows:", h);
    if ((uint64_t)n_bytes < need) return refuse("pixel data too short, bytes:", n_bytes);
    return true;
}

// Hints: "urgency" as a byte; an image hint is checked; everything else,
// and any hint of an unexpected type, is skipped.
static void read_hints(Bus_Args& a, Notify_Request& r) {
    if (bus_arg_type(a) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&a.it) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter el;
        dbus_message_iter_recurse(&a.it, &el);
        while (dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter kv;
            dbus_message_iter_recurse(&el, &kv);
            const char* key = nullptr;
            if (dbus_message_iter_get_arg_type(&kv) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&kv, &key);
                dbus_message_iter_next(&kv);
            }
            if (key && dbus_message_iter_get_arg_type(&kv) == DBUS_TYPE_VARIANT) {
                DBusMessageIter v;
                dbus_message_iter_recurse(&kv, &v);
                char* sig = dbus_message_iter_get_signature(&v);
                if (strcmp(key, "urgency") == 0 && dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_BYTE) {
                    unsigned char u = 1;
                    dbus_message_iter_get_basic(&v, &u);
                    r.urgency = u;
                } else if ((strcmp(key, "image-data") == 0 || strcmp(key, "image_data") == 0 ||
                            strcmp(key, "icon_data") == 0) &&
                           sig && strcmp(sig, "(iiibiiay)") == 0 && !r.refusal[0]) {
                    check_image(&v, key, r);
                }
                dbus_free(sig);
            }
            dbus_message_iter_next(&el);
        }
    }
    bus_arg_skip(a);
}

static void notify(DBusConnection* conn, DBusMessage* msg) {
    Notify_Request r;
    Bus_Args a = bus_args(msg);
    r.app_name = bus_arg_string(a, "");
    r.replaces_id = bus_arg_u32(a, 0);
    r.app_icon = bus_arg_string(a, "");
    r.summary = bus_arg_string(a, "");
    r.body = bus_arg_string(a, "");
    read_actions(a, r);
    read_hints(a, r);
    r.expire_timeout = bus_arg_i32(a, -1);

    if (r.refusal[0]) {
        bus_reply_error(conn, msg, DBUS_ERROR_INVALID_ARGS, "%s", r.refusal);
        return;
    }
    dbus_uint32_t id = 0;
    if (g_notify_cb)
        id = g_notify_cb(r.app_name, r.summary, r.body, r.app_icon, r.expire_timeout,
                         r.replaces_id, r.actions, r.urgency);
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply && !dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        dbus_message_unref(reply);
        reply = nullptr;
    }
    bus_send_reply(conn, msg, reply);
}

static void get_capabilities(DBusConnection* conn, DBusMessage* msg) {
    static const char* const caps[] = {"actions", "body", "body-markup", "icon-static"};
    const char* const* list = caps;
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply && !dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list,
                                           (int)(sizeof caps / sizeof caps[0]), DBUS_TYPE_INVALID)) {
        dbus_message_unref(reply);
        reply = nullptr;
    }
    bus_send_reply(conn, msg, reply);
}

static void get_server_information(DBusConnection* conn, DBusMessage* msg) {
    const char* name = "kelta";
    const char* vendor = "Kelta";
    const char* version = "0.1";
    const char* spec_version = "1.2";
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (reply && !dbus_message_append_args(reply, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor,
                                           DBUS_TYPE_STRING, &version, DBUS_TYPE_STRING,
                                           &spec_version, DBUS_TYPE_INVALID)) {
        dbus_message_unref(reply);
        reply = nullptr;
    }
    bus_send_reply(conn, msg, reply);
}

// A client closes one of its notifications: the embedding program takes it
// down, and every client learns of the close (reason 3, closed by a call),
// as clients that wait for their notification's end rely on.
static void close_notification(DBusConnection* conn, DBusMessage* msg) {
    Bus_Args a = bus_args(msg);
    dbus_uint32_t id = bus_arg_u32(a, 0);
    bus_reply_empty(conn, msg);
    if (g_close_cb) g_close_cb(id);
    dbus_uint32_t reason = NOTIF_CLOSED_BY_CALL;
    DBusMessage* sig = dbus_message_new_signal(NOTIF_PATH, NOTIF_IFACE, "NotificationClosed");
    if (!sig) return;
    if (dbus_message_append_args(sig, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                 DBUS_TYPE_INVALID))
        dbus_connection_send(conn, sig, nullptr);
    dbus_message_unref(sig);
}

static const Bus_Method NOTIF_METHODS[] = {
    {"Notify", "susssasa{sv}i", notify},
    {"GetCapabilities", "", get_capabilities},
    {"GetServerInformation", "", get_server_information},
    {"CloseNotification", "u", close_notification},
};

static DBusHandlerResult notif_handler(DBusConnection* conn, DBusMessage* msg, void*) {
    return bus_dispatch_methods(conn, msg, NOTIF_IFACE, base::Span<const Bus_Method>(NOTIF_METHODS));
}

static void emit(const char* member, int first_type, ...) {
    DBusMessage* sig = dbus_message_new_signal(NOTIF_PATH, NOTIF_IFACE, member);
    if (!sig) return;
    va_list ap;
    va_start(ap, first_type);
    bool ok = dbus_message_append_args_valist(sig, first_type, ap);
    va_end(ap);
    if (ok) dbus_connection_send(g_dbus, sig, nullptr);
    dbus_message_unref(sig);
    dbus_connection_flush(g_dbus);
}

}  // namespace session

using namespace session;

extern "C" int kl_dbus_notif_init(kl_notify_fn callback) {
    if (bus_open() != 0) return -1;
    g_notify_cb = callback;
    int r = bus_request_name(NOTIF_NAME,
                             DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE);
    if (r < 0) return -2;
    if (r != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && r != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
        return -3;
    bus_register_path(NOTIF_PATH, notif_handler);
    return 0;
}

extern "C" void kl_dbus_notif_release() {
    if (!g_dbus) return;
    bus_unregister_path(NOTIF_PATH);
    DBusError err;
    dbus_error_init(&err);
    dbus_bus_release_name(g_dbus, NOTIF_NAME, &err);
    dbus_error_free(&err);
    g_notify_cb = nullptr;
    g_close_cb = nullptr;
    dbus_connection_flush(g_dbus);
}

extern "C" void kl_dbus_notif_set_close(kl_notify_close_fn callback) { g_close_cb = callback; }

extern "C" void kl_dbus_action_invoked(uint32_t id, const char* action_key) {
    if (!g_dbus || !action_key || !dbus_validate_utf8(action_key, nullptr)) return;
    dbus_uint32_t v = id;
    emit("ActionInvoked", DBUS_TYPE_UINT32, &v, DBUS_TYPE_STRING, &action_key, DBUS_TYPE_INVALID);
}

extern "C" void kl_dbus_notification_closed(uint32_t id, uint32_t reason) {
    if (!g_dbus) return;
    dbus_uint32_t v = id, why = reason;
    emit("NotificationClosed", DBUS_TYPE_UINT32, &v, DBUS_TYPE_UINT32, &why, DBUS_TYPE_INVALID);
}
