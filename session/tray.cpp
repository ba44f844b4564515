// org.kde.StatusNotifierWatcher and the tray host: the item table, its
// property reads, the watcher object and the poll of another watcher.
#include "session/tray.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "session/bus.h"
#include "session/tray_menu.h"
#include "wl/shim.h"

namespace session {

static constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
static constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
static constexpr const char* WATCHER_IFACE = "org.kde.StatusNotifierWatcher";
static constexpr const char* ITEM_IFACE = "org.kde.StatusNotifierItem";
static constexpr const char* ITEM_DEFAULT_PATH = "/StatusNotifierItem";
static constexpr const char* PROPS_IFACE = "org.freedesktop.DBus.Properties";

// A property read in flight for one slot. The reply is taken by a later
// dispatch; the deadline is enforced here, because libdbus's own time-outs
// fire only with main-loop hooks that the embedding program does not give
// it.
struct Sni_Read {
    DBusPendingCall* pc;  // null: no read in flight
    int64_t deadline_ms;
    bool fresh;  // the answer replaces every property (the item was added again)
};

static Sni_Item g_sni[SNI_MAX];
static Sni_Read g_sni_read[SNI_MAX];
static bool g_sni_mirror = false;
static bool g_sni_mirror_lost = false;
static DBusPendingCall* g_sni_sync_pc = nullptr;
static int64_t g_sni_sync_deadline_ms = 0;
static char g_host_name[64];
// The item list of the last poll reply.
static char seen_svc[SNI_MAX][SNI_NAME_MAX];
static char seen_path[SNI_MAX][SNI_NAME_MAX];

static base::Span<Sni_Item> items() { return base::Span<Sni_Item>(g_sni); }
static base::Span<Sni_Read> reads() { return base::Span<Sni_Read>(g_sni_read); }
static base::Span<char[SNI_NAME_MAX]> seen_services() { return seen_svc; }
static base::Span<char[SNI_NAME_MAX]> seen_paths() { return seen_path; }

const Sni_Item* sni_live(int n) {
    if (n < 0) return nullptr;
    int k = 0;
    for (const Sni_Item& it : items()) {
        if (!it.used) continue;
        if (k == n) return &it;
        k++;
    }
    return nullptr;
}

// Names and paths are kept only whole and valid: a cut one would name
// another object, and libdbus refuses to address an invalid one.
static bool usable_service(const char* s) {
    return s && strlen(s) < (size_t)SNI_NAME_MAX && dbus_validate_bus_name(s, nullptr);
}
static bool usable_path(const char* s) {
    return s && strlen(s) < (size_t)SNI_NAME_MAX && dbus_validate_path(s, nullptr);
}

// The largest IconPixmap entry (i width, i height, ay ARGB) that fits the
// table and carries its bytes; the first of equal area wins. Stored as RGBA.
static void read_pixmaps(DBusMessageIter* arr, Sni_Item& it) {
    if (dbus_message_iter_get_arg_type(arr) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(arr) != DBUS_TYPE_STRUCT)
        return;
    DBusMessageIter el;
    dbus_message_iter_recurse(arr, &el);
    const uint8_t* best = nullptr;
    int best_w = 0, best_h = 0;
    for (; dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&el)) {
        DBusMessageIter st;
        dbus_message_iter_recurse(&el, &st);
        dbus_int32_t w = 0, h = 0;
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_INT32) continue;
        dbus_message_iter_get_basic(&st, &w);
        dbus_message_iter_next(&st);
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_INT32) continue;
        dbus_message_iter_get_basic(&st, &h);
        dbus_message_iter_next(&st);
        if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&st) != DBUS_TYPE_BYTE)
            continue;
        if (w <= 0 || w > SNI_PIX_SIDE || h <= 0 || h > SNI_PIX_SIDE) continue;
        DBusMessageIter data;
        dbus_message_iter_recurse(&st, &data);
        const void* bytes = nullptr;
        int n_bytes = 0;
        dbus_message_iter_get_fixed_array(&data, &bytes, &n_bytes);
        if (!bytes || n_bytes < w * h * 4) continue;
        if (w * h > best_w * best_h) {
            best = (const uint8_t*)bytes;
            best_w = w;
            best_h = h;
        }
    }
    if (!best) return;
    base::Bytes src(best, (size_t)best_w * best_h * 4);
    base::Span<uint8_t> dst(it.pixels);
    for (size_t p = 0; p < src.size(); p += 4) {
        dst[p + 0] = src[p + 1];
        dst[p + 1] = src[p + 2];
        dst[p + 2] = src[p + 3];
        dst[p + 3] = src[p + 0];
    }
    it.pix_w = best_w;
    it.pix_h = best_h;
}

// One property of GetAll: known names of the expected type fill their
// field; everything else is passed over.
static void read_prop(const char* name, DBusMessageIter* v, Sni_Item& it) {
    int type = dbus_message_iter_get_arg_type(v);
    if (type == DBUS_TYPE_STRING) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(v, &s);
        if (strcmp(name, "IconName") == 0) bus_copy_text(it.icon_name, s);
        else if (strcmp(name, "Title") == 0) bus_copy_text(it.title, s);
        else if (strcmp(name, "Id") == 0) bus_copy_text(it.id, s);
        else if (strcmp(name, "Status") == 0) bus_copy_text(it.status, s);
    } else if (type == DBUS_TYPE_OBJECT_PATH && strcmp(name, "Menu") == 0) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(v, &s);
        // A path too long for the field would be cut into another object.
        if (s && strlen(s) < (size_t)SNI_NAME_MAX) bus_copy_text(it.menu, s);
    } else if (type == DBUS_TYPE_BOOLEAN && strcmp(name, "ItemIsMenu") == 0) {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(v, &b);
        it.item_is_menu = b ? 1 : 0;
    } else if (type == DBUS_TYPE_ARRAY && strcmp(name, "IconPixmap") == 0) {
        read_pixmaps(v, it);
    }
}

// Fills the item from a GetAll answer; an error or a malformed answer
// changes nothing.
static void apply_props(DBusMessage* reply, Sni_Item& it) {
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return;
    DBusMessageIter top;
    if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&top) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter el;
        dbus_message_iter_recurse(&top, &el);
        for (; dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&el)) {
            DBusMessageIter kv;
            dbus_message_iter_recurse(&el, &kv);
            if (dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_STRING) continue;
            const char* name = nullptr;
            dbus_message_iter_get_basic(&kv, &name);
            dbus_message_iter_next(&kv);
            if (!name || dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_VARIANT) continue;
            DBusMessageIter v;
            dbus_message_iter_recurse(&kv, &v);
            read_prop(name, &v, it);
        }
    }
}

static int slot_of(const Sni_Item& it) { return (int)(&it - g_sni); }

static void read_drop(Sni_Read& r) {
    if (!r.pc) return;
    dbus_pending_call_cancel(r.pc);
    dbus_pending_call_unref(r.pc);
    r = Sni_Read{};
}

// Gives up the reads whose deadline has passed; their items keep what they
// had.
static void reads_expire() {
    int64_t now = kl_now_ms();
    for (Sni_Read& r : reads())
        if (r.pc && now >= r.deadline_ms) read_drop(r);
}

// A re-read builds the item anew here before it replaces the slot, so the
// table never shows it half-cleared.
static Sni_Item g_sni_fresh;

// Runs inside a dispatch when the answer (or the bus's error) has come.
static void read_done(DBusPendingCall* pc, void* data) {
    int k = (int)(intptr_t)data;
    Sni_Read& r = reads()[(size_t)k];
    if (r.pc != pc) return;
    DBusMessage* reply = dbus_pending_call_steal_reply(pc);
    bool fresh = r.fresh;
    dbus_pending_call_unref(pc);
    r = Sni_Read{};
    if (!reply) return;
    Sni_Item& it = items()[(size_t)k];
    if (it.used && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        if (fresh) {
            memset(&g_sni_fresh, 0, sizeof g_sni_fresh);
            g_sni_fresh.used = 1;
            memcpy(g_sni_fresh.service, it.service, sizeof it.service);
            memcpy(g_sni_fresh.path, it.path, sizeof it.path);
            apply_props(reply, g_sni_fresh);
            memcpy(&it, &g_sni_fresh, sizeof it);
        } else {
            apply_props(reply, it);
        }
    }
    dbus_message_unref(reply);
}

// Asks the item for its properties without waiting: the answer fills the
// slot in a later dispatch. An item already being asked is not asked again;
// a fresh read then replaces every property when that answer comes.
static void sni_query_props(Sni_Item& it, bool fresh) {
    if (!g_dbus) return;
    reads_expire();
    Sni_Read& r = reads()[(size_t)slot_of(it)];
    if (r.pc) {
        r.fresh = r.fresh || fresh;
        return;
    }
    DBusMessage* call = dbus_message_new_method_call(it.service, it.path, PROPS_IFACE, "GetAll");
    if (!call) return;
    const char* iface = ITEM_IFACE;
    DBusPendingCall* pc = nullptr;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID))
        dbus_connection_send_with_reply(g_dbus, call, &pc, PROPS_TIMEOUT_MS);
    dbus_message_unref(call);
    if (!pc) return;
    if (!dbus_pending_call_set_notify(pc, read_done, (void*)(intptr_t)slot_of(it), nullptr)) {
        dbus_pending_call_cancel(pc);
        dbus_pending_call_unref(pc);
        return;
    }
    r.pc = pc;
    r.deadline_ms = kl_now_ms() + PROPS_TIMEOUT_MS;
    r.fresh = fresh;
}

// Empties a slot, giving up its read.
static void sni_free(Sni_Item& it) {
    read_drop(reads()[(size_t)slot_of(it)]);
    memset(&it, 0, sizeof it);
}

// Adds an item, or re-reads the one already held for the same service and
// path; a full table takes nothing. Names that cannot be addressed are not
// stored.
static void sni_add(const char* service, const char* path) {
    if (!usable_service(service) || !usable_path(path)) return;
    Sni_Item* slot = nullptr;
    for (Sni_Item& it : items())
        if (it.used && strcmp(it.service, service) == 0 && strcmp(it.path, path) == 0) slot = &it;
    if (slot) {
        sni_query_props(*slot, true);
        return;
    }
    for (Sni_Item& it : items())
        if (!it.used && !slot) slot = &it;
    if (!slot) return;
    sni_free(*slot);
    slot->used = 1;
    bus_copy_text(slot->service, service);
    bus_copy_text(slot->path, path);
    sni_query_props(*slot, false);
}

static void sni_free_all() {
    for (Sni_Item& it : items()) sni_free(it);
}

static bool name_has_owner(const char* name) {
    if (!g_dbus) return false;
    DBusError err;
    dbus_error_init(&err);
    bool owned = dbus_bus_name_has_owner(g_dbus, name, &err);
    dbus_error_free(&err);
    return owned;
}

// ---- the watcher object -----------------------------------------------------

static void register_item(DBusConnection* conn, DBusMessage* msg) {
    Bus_Args a = bus_args(msg);
    const char* arg = bus_arg_string(a, "");
    const char* sender = dbus_message_get_sender(msg);
    const char* service = arg;
    const char* path = ITEM_DEFAULT_PATH;
    if (arg[0] == '/') {
        service = sender ? sender : "";
        path = arg;
    }
    // Refusing an unusable registration tells the item at once, instead of
    // answering success for an item that will never show.
    if (!usable_service(service) || !usable_path(path)) {
        bus_reply_error(conn, msg, DBUS_ERROR_INVALID_ARGS, "not an item service and path: %s%s",
                        service, arg[0] == '/' ? arg : "");
        return;
    }
    // Answered before anything else: a registrant that waits for this reply
    // cannot answer the property read until it has it.
    bus_reply_empty(conn, msg);
    sni_add(service, path);
    char joined[2 * SNI_NAME_MAX];
    snprintf(joined, sizeof joined, "%s%s", service, path);
    const char* s = joined;
    DBusMessage* sig =
        dbus_message_new_signal(WATCHER_PATH, WATCHER_IFACE, "StatusNotifierItemRegistered");
    if (!sig) return;
    if (dbus_message_append_args(sig, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID))
        dbus_connection_send(conn, sig, nullptr);
    dbus_message_unref(sig);
}

static void register_host(DBusConnection* conn, DBusMessage* msg) {
    bus_reply_empty(conn, msg);
    DBusMessage* sig =
        dbus_message_new_signal(WATCHER_PATH, WATCHER_IFACE, "StatusNotifierHostRegistered");
    if (!sig) return;
    dbus_connection_send(conn, sig, nullptr);
    dbus_message_unref(sig);
}

// Appends a variant of one basic value; false when memory ran out.
static bool append_variant(DBusMessageIter* out, int type, const char* sig, const void* value) {
    DBusMessageIter v;
    if (!dbus_message_iter_open_container(out, DBUS_TYPE_VARIANT, sig, &v)) return false;
    if (!dbus_message_iter_append_basic(&v, type, value)) {
        dbus_message_iter_abandon_container(out, &v);
        return false;
    }
    return dbus_message_iter_close_container(out, &v);
}

// The registered items as the variant array of "service" + "path" texts.
static bool append_items(DBusMessageIter* out) {
    DBusMessageIter v, arr;
    if (!dbus_message_iter_open_container(out, DBUS_TYPE_VARIANT, "as", &v)) return false;
    if (!dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &arr)) {
        dbus_message_iter_abandon_container(out, &v);
        return false;
    }
    bool ok = true;
    for (const Sni_Item& it : items()) {
        if (!it.used) continue;
        char joined[2 * SNI_NAME_MAX];
        snprintf(joined, sizeof joined, "%s%s", it.service, it.path);
        const char* s = joined;
        ok = ok && dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &s);
    }
    if (!ok) {
        dbus_message_iter_abandon_container(&v, &arr);
        dbus_message_iter_abandon_container(out, &v);
        return false;
    }
    return dbus_message_iter_close_container(&v, &arr) && dbus_message_iter_close_container(out, &v);
}

static void get_property(DBusConnection* conn, DBusMessage* msg) {
    Bus_Args a = bus_args(msg);
    bus_arg_string(a, "");  // the interface: this object has only one
    const char* prop = bus_arg_string(a, "");
    DBusMessage* reply = dbus_message_new_method_return(msg);
    if (!reply) return;
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    bool ok;
    if (strcmp(prop, "IsStatusNotifierHostRegistered") == 0) {
        dbus_bool_t yes = TRUE;
        ok = append_variant(&out, DBUS_TYPE_BOOLEAN, "b", &yes);
    } else if (strcmp(prop, "ProtocolVersion") == 0) {
        dbus_int32_t zero = 0;
        ok = append_variant(&out, DBUS_TYPE_INT32, "i", &zero);
    } else {
        ok = append_items(&out);
    }
    if (!ok) {
        dbus_message_unref(reply);
        return;
    }
    bus_send_reply(conn, msg, reply);
}

static const Bus_Method WATCHER_METHODS[] = {
    {"RegisterStatusNotifierItem", "s", register_item},
    {"RegisterStatusNotifierHost", "s", register_host},
};
static const Bus_Method WATCHER_PROP_METHODS[] = {
    {"Get", "ss", get_property},
};

static DBusHandlerResult sni_watcher_handler(DBusConnection* conn, DBusMessage* msg, void*) {
    DBusHandlerResult r = bus_dispatch_methods(conn, msg, WATCHER_IFACE,
                                               base::Span<const Bus_Method>(WATCHER_METHODS));
    if (r == DBUS_HANDLER_RESULT_HANDLED) return r;
    return bus_dispatch_methods(conn, msg, PROPS_IFACE,
                                base::Span<const Bus_Method>(WATCHER_PROP_METHODS));
}

// ---- host role --------------------------------------------------------------

static void host_register() {
    snprintf(g_host_name, sizeof g_host_name, "org.kde.StatusNotifierHost-%d", (int)getpid());
    bus_request_name(g_host_name, DBUS_NAME_FLAG_DO_NOT_QUEUE);
    DBusMessage* call = dbus_message_new_method_call(WATCHER_NAME, WATCHER_PATH, WATCHER_IFACE,
                                                     "RegisterStatusNotifierHost");
    const char* name = g_host_name;
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        bus_send_noreply(call);
    } else if (call) {
        dbus_message_unref(call);
    }
    sni_menu_watch_start();
}

static void drop_pending() {
    if (!g_sni_sync_pc) return;
    dbus_pending_call_cancel(g_sni_sync_pc);
    dbus_pending_call_unref(g_sni_sync_pc);
    g_sni_sync_pc = nullptr;
}

// Splits a watcher entry "service/path" (or a bare service) into the lists
// of the last poll. An entry whose service or path does not fit is skipped
// (false): cut, it could name another object.
static bool take_entry(const char* s, int k) {
    const char* slash = strchr(s, '/');
    size_t svc_len = slash ? (size_t)(slash - s) : strlen(s);
    const char* path = slash ? slash : ITEM_DEFAULT_PATH;
    if (svc_len > (size_t)SNI_NAME_MAX - 1 || strlen(path) > (size_t)SNI_NAME_MAX - 1) return false;
    base::Span<char> svc(seen_services()[k]);
    base::Span<const char> in(s, strlen(s));
    for (size_t i = 0; i < svc_len; i++) svc[i] = in[i];
    svc[svc_len] = 0;
    bus_copy_text(seen_paths()[k], path);
    return true;
}

// Applies a poll reply: the listed items stay or come, the others go.
static void apply_poll_reply(DBusMessage* reply) {
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return;
    DBusMessageIter top, v, arr;
    if (!dbus_message_iter_init(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT)
        return;
    dbus_message_iter_recurse(&top, &v);
    if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&v) != DBUS_TYPE_STRING)
        return;
    dbus_message_iter_recurse(&v, &arr);
    int n = 0;
    for (; n < SNI_MAX && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING;
         dbus_message_iter_next(&arr)) {
        const char* s = nullptr;
        dbus_message_iter_get_basic(&arr, &s);
        if (!s || !s[0]) continue;
        if (take_entry(s, n)) n++;
    }
    for (Sni_Item& it : items()) {
        if (!it.used) continue;
        bool listed = false;
        for (int k = 0; k < n && !listed; k++)
            listed = strcmp(seen_services()[k], it.service) == 0 &&
                     strcmp(seen_paths()[k], it.path) == 0;
        if (!listed) sni_free(it);
    }
    for (int k = 0; k < n; k++) sni_add(seen_services()[k], seen_paths()[k]);
}

static int sni_mirror_sync() {
    if (!name_has_owner(WATCHER_NAME)) {
        drop_pending();
        return -1;
    }
    // A poll that was never answered is given up at its deadline and asked
    // again, so one lost answer cannot stop the mirror for good.
    if (g_sni_sync_pc && !dbus_pending_call_get_completed(g_sni_sync_pc) &&
        kl_now_ms() >= g_sni_sync_deadline_ms)
        drop_pending();
    if (!g_sni_sync_pc) {
        DBusMessage* call = dbus_message_new_method_call(WATCHER_NAME, WATCHER_PATH, PROPS_IFACE, "Get");
        if (!call) return 0;
        const char* iface = WATCHER_IFACE;
        const char* prop = "RegisteredStatusNotifierItems";
        if (dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop,
                                     DBUS_TYPE_INVALID))
            dbus_connection_send_with_reply(g_dbus, call, &g_sni_sync_pc, POLL_TIMEOUT_MS);
        dbus_message_unref(call);
        g_sni_sync_deadline_ms = kl_now_ms() + POLL_TIMEOUT_MS;
        return 0;
    }
    if (dbus_pending_call_get_completed(g_sni_sync_pc)) {
        DBusMessage* reply = dbus_pending_call_steal_reply(g_sni_sync_pc);
        dbus_pending_call_unref(g_sni_sync_pc);
        g_sni_sync_pc = nullptr;
        if (reply) {
            apply_poll_reply(reply);
            dbus_message_unref(reply);
        }
    }
    return 0;
}

static void release_name(const char* name) {
    DBusError err;
    dbus_error_init(&err);
    dbus_bus_release_name(g_dbus, name, &err);
    dbus_error_free(&err);
}

static void send_click(int n, const char* method, int x, int y) {
    const Sni_Item* it = sni_live(n);
    if (!it || !g_dbus) return;
    DBusMessage* call = dbus_message_new_method_call(it->service, it->path, ITEM_IFACE, method);
    if (!call) return;
    dbus_int32_t vx = x, vy = y;
    if (!dbus_message_append_args(call, DBUS_TYPE_INT32, &vx, DBUS_TYPE_INT32, &vy, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return;
    }
    bus_send_noreply(call);
}

}  // namespace session

using namespace session;

extern "C" int kl_sni_init() {
    if (bus_open() != 0) return -1;
    int r = bus_request_name(WATCHER_NAME, DBUS_NAME_FLAG_DO_NOT_QUEUE);
    if (r == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        bus_register_path(WATCHER_PATH, sni_watcher_handler);
    else if (r != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
        return -4;
    host_register();
    dbus_connection_flush(g_dbus);
    return 0;
}

extern "C" int kl_sni_init_mirror() {
    if (bus_open() != 0) return -1;
    if (!name_has_owner(WATCHER_NAME)) return -2;
    host_register();
    g_sni_mirror = true;
    g_sni_mirror_lost = false;
    sni_mirror_sync();
    if (g_dbus) dbus_connection_flush(g_dbus);
    return 0;
}

extern "C" void kl_sni_release() {
    // What is left from a connection that has gone holds only memory.
    if (!g_dbus) {
        drop_pending();
        for (Sni_Read& r : reads()) read_drop(r);
        sni_menu_watch_stop();
        return;
    }
    sni_menu_watch_stop();
    bus_unregister_path(WATCHER_PATH);
    release_name(WATCHER_NAME);
    if (g_host_name[0]) release_name(g_host_name);
    g_host_name[0] = 0;
    sni_free_all();
    sni_menu_clear();
    g_sni_mirror = false;
    g_sni_mirror_lost = false;
    drop_pending();
    dbus_connection_flush(g_dbus);
}

extern "C" void kl_sni_refresh() {
    if (!g_dbus) return;
    if (g_sni_mirror) g_sni_mirror_lost = sni_mirror_sync() == -1;
    for (Sni_Item& it : items()) {
        if (!it.used) continue;
        if (name_has_owner(it.service)) sni_query_props(it, false);
        else sni_free(it);
    }
    if (g_dbus) dbus_connection_flush(g_dbus);
}

extern "C" int kl_sni_mirror_lost() { return g_sni_mirror_lost ? 1 : 0; }

extern "C" int kl_sni_count() {
    int n = 0;
    for (const Sni_Item& it : items()) n += it.used ? 1 : 0;
    return n;
}

extern "C" void kl_sni_get(int n, char* id, char* title, char* icon_name, char* status, int size) {
    if (size <= 0) return;
    const Sni_Item* it = sni_live(n);
    char* bufs[] = {id, title, icon_name, status};
    const char* texts[] = {it ? it->id : "", it ? it->title : "", it ? it->icon_name : "",
                           it ? it->status : ""};
    for (int k = 0; k < 4; k++) {
        char* b = base::Span<char*>(bufs)[k];
        if (b) bus_copy_text(base::Span<char>(b, (size_t)size), base::Span<const char*>(texts)[k]);
    }
}

extern "C" int kl_sni_pixmap(int n, int* width, int* height, uint8_t* dst, int capacity) {
    const Sni_Item* it = sni_live(n);
    int w = it ? it->pix_w : 0, h = it ? it->pix_h : 0;
    if (width) *width = w;
    if (height) *height = h;
    if (!it || w <= 0 || h <= 0 || !dst || capacity < w * h * 4) return 0;
    memcpy(dst, it->pixels, (size_t)w * h * 4);
    return w * h * 4;
}

extern "C" int kl_sni_has_menu(int n) {
    const Sni_Item* it = sni_live(n);
    return it && it->menu[0] ? 1 : 0;
}

extern "C" int kl_sni_is_menu(int n) {
    const Sni_Item* it = sni_live(n);
    if (!it) return 0;
    return it->item_is_menu || strstr(it->path, "NotificationItem") || strstr(it->path, "ayatana")
               ? 1
               : 0;
}

extern "C" void kl_sni_activate(int n, int x, int y) { send_click(n, "Activate", x, y); }
extern "C" void kl_sni_secondary(int n, int x, int y) { send_click(n, "SecondaryActivate", x, y); }
extern "C" void kl_sni_context(int n, int x, int y) { send_click(n, "ContextMenu", x, y); }
