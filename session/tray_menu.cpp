// com.canonical.dbusmenu as a client: GetLayout of one level into the entry
// table, AboutToShow before a fetch, Event "clicked", and the LayoutUpdated
// watch.
#include "session/tray_menu.h"

#include <cstring>

#include "session/bus.h"
#include "session/tray.h"

namespace session {

static constexpr const char* MENU_IFACE = "com.canonical.dbusmenu";
static constexpr const char* MENU_MATCH =
    "type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'";

static Dbusmenu_Entry g_menu[MENU_MAX];
static int g_menu_count = 0;
static bool g_menu_dirty = false;
// The menu object the table was read from, and the live index it was read
// for: a click on a shown entry goes there, even when the tray has changed
// since and that index now names another item.
static int g_menu_n = -1;
static char g_menu_service[SNI_NAME_MAX];
static char g_menu_path[SNI_NAME_MAX];
// The connection the watch is installed on, held by a reference: a
// connection that went away took its filter with it (and, held, its address
// cannot come back as a new connection's), and a second start on the same
// connection must not add a second filter.
static DBusConnection* g_watch_conn = nullptr;

static base::Span<Dbusmenu_Entry> entries() { return base::Span<Dbusmenu_Entry>(g_menu); }

void sni_menu_clear() {
    g_menu_count = 0;
    g_menu_dirty = false;
    g_menu_n = -1;
}

static DBusHandlerResult dbusmenu_signal_filter(DBusConnection*, DBusMessage* msg, void*) {
    if (dbus_message_is_signal(msg, MENU_IFACE, "LayoutUpdated")) g_menu_dirty = true;
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void sni_menu_watch_start() {
    if (!g_dbus || g_watch_conn == g_dbus) return;
    sni_menu_watch_stop();
    dbus_bus_add_match(g_dbus, MENU_MATCH, nullptr);
    if (dbus_connection_add_filter(g_dbus, dbusmenu_signal_filter, nullptr, nullptr))
        g_watch_conn = dbus_connection_ref(g_dbus);
}

void sni_menu_watch_stop() {
    if (!g_watch_conn) return;
    if (g_watch_conn == g_dbus) {
        dbus_connection_remove_filter(g_dbus, dbusmenu_signal_filter, nullptr);
        dbus_bus_remove_match(g_dbus, MENU_MATCH, nullptr);
    }
    dbus_connection_unref(g_watch_conn);
    g_watch_conn = nullptr;
}

void menu_strip_label(const char* src, char (&dst)[MENU_LABEL_MAX]) {
    // Stripped into a wider buffer first, so that the cut to the field can
    // see whether it splits a character.
    char wide[2 * MENU_LABEL_MAX];
    base::Span<char> out(wide);
    size_t n = 0;
    size_t len = strlen(src);
    base::Span<const char> in(src, len);
    for (size_t i = 0; i < len && n < out.size() - 1; i++) {
        char c = in[i];
        if (c == '_') {
            if (i + 1 >= len) break;  // a mark with nothing to mark ends the label
            if (in[i + 1] == '_') i++;  // "__" stands for one underscore
            else continue;
        }
        out[n++] = c;
    }
    out[n] = 0;
    bus_copy_text(dst, wide);
}

// The value of a property when it has `type`.
static bool variant_basic(DBusMessageIter* v, int type, void* out) {
    if (dbus_message_iter_get_arg_type(v) != type) return false;
    dbus_message_iter_get_basic(v, out);
    return true;
}

// One child node (i id, a{sv} properties, av children): its entry, or false
// when it is not to be shown. Its own children are not read.
static bool read_entry(DBusMessageIter* node, Dbusmenu_Entry& e) {
    e = Dbusmenu_Entry{};
    e.enabled = 1;
    e.toggle_state = -1;
    DBusMessageIter f;
    dbus_message_iter_recurse(node, &f);
    if (dbus_message_iter_get_arg_type(&f) == DBUS_TYPE_INT32) {
        dbus_int32_t id = 0;
        dbus_message_iter_get_basic(&f, &id);
        e.id = id;
        dbus_message_iter_next(&f);
    }
    bool visible = true;
    if (dbus_message_iter_get_arg_type(&f) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&f) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter el;
        dbus_message_iter_recurse(&f, &el);
        for (; dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&el)) {
            DBusMessageIter kv, v;
            dbus_message_iter_recurse(&el, &kv);
            const char* name = nullptr;
            if (!variant_basic(&kv, DBUS_TYPE_STRING, &name) || !name) continue;
            dbus_message_iter_next(&kv);
            if (dbus_message_iter_get_arg_type(&kv) != DBUS_TYPE_VARIANT) continue;
            dbus_message_iter_recurse(&kv, &v);
            const char* s = nullptr;
            dbus_bool_t b = FALSE;
            dbus_int32_t i = 0;
            if (strcmp(name, "label") == 0) {
                if (variant_basic(&v, DBUS_TYPE_STRING, &s) && s) menu_strip_label(s, e.label);
            } else if (strcmp(name, "enabled") == 0) {
                if (variant_basic(&v, DBUS_TYPE_BOOLEAN, &b)) e.enabled = b ? 1 : 0;
            } else if (strcmp(name, "visible") == 0) {
                if (variant_basic(&v, DBUS_TYPE_BOOLEAN, &b)) visible = b;
            } else if (strcmp(name, "type") == 0) {
                if (variant_basic(&v, DBUS_TYPE_STRING, &s) && s) e.separator = strcmp(s, "separator") == 0;
            } else if (strcmp(name, "children-display") == 0) {
                if (variant_basic(&v, DBUS_TYPE_STRING, &s) && s) e.submenu = strcmp(s, "submenu") == 0;
            } else if (strcmp(name, "toggle-type") == 0) {
                if (variant_basic(&v, DBUS_TYPE_STRING, &s) && s) {
                    if (strcmp(s, "checkmark") == 0) e.toggle_type = 1;
                    else if (strcmp(s, "radio") == 0) e.toggle_type = 2;
                }
            } else if (strcmp(name, "toggle-state") == 0) {
                if (variant_basic(&v, DBUS_TYPE_INT32, &i)) e.toggle_state = i;
            }
        }
    }
    return visible;
}

// GetLayout(parent, -1, []) on the item's menu: the visible children of the
// parent, as many as the table holds.
static int sni_menu_getlayout(const Sni_Item& it, int n, int parent_id) {
    g_menu_count = 0;
    g_menu_n = n;
    bus_copy_text(g_menu_service, it.service);
    bus_copy_text(g_menu_path, it.menu);
    DBusMessage* call = dbus_message_new_method_call(it.service, it.menu, MENU_IFACE, "GetLayout");
    if (!call) return 0;
    dbus_int32_t parent = parent_id, depth = -1;
    const char** names = nullptr;
    if (!dbus_message_append_args(call, DBUS_TYPE_INT32, &parent, DBUS_TYPE_INT32, &depth,
                                  DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, 0, DBUS_TYPE_INVALID)) {
        dbus_message_unref(call);
        return 0;
    }
    DBusMessage* reply = bus_call(call, MENU_TIMEOUT_MS);
    if (!reply) return 0;
    DBusMessageIter top;
    if (dbus_message_iter_init(reply, &top)) {
        if (dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_UINT32) dbus_message_iter_next(&top);
        if (dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_STRUCT) {
            DBusMessageIter root;
            dbus_message_iter_recurse(&top, &root);
            // The root's id and properties come before its children.
            while (dbus_message_iter_get_arg_type(&root) != DBUS_TYPE_INVALID &&
                   !(dbus_message_iter_get_arg_type(&root) == DBUS_TYPE_ARRAY &&
                     dbus_message_iter_get_element_type(&root) == DBUS_TYPE_VARIANT))
                dbus_message_iter_next(&root);
            if (dbus_message_iter_get_arg_type(&root) == DBUS_TYPE_ARRAY) {
                DBusMessageIter kids;
                dbus_message_iter_recurse(&root, &kids);
                for (; dbus_message_iter_get_arg_type(&kids) == DBUS_TYPE_VARIANT && g_menu_count < MENU_MAX;
                     dbus_message_iter_next(&kids)) {
                    DBusMessageIter node;
                    dbus_message_iter_recurse(&kids, &node);
                    if (dbus_message_iter_get_arg_type(&node) != DBUS_TYPE_STRUCT) continue;
                    Dbusmenu_Entry e;
                    if (read_entry(&node, e)) entries()[g_menu_count++] = e;
                }
            }
        }
    }
    dbus_message_unref(reply);
    return g_menu_count;
}

// The n-th live item when it has a menu that can be addressed.
static const Sni_Item* menu_item(int n) {
    const Sni_Item* it = sni_live(n);
    if (!g_dbus || !it || !it->menu[0] || !dbus_validate_path(it->menu, nullptr)) return nullptr;
    return it;
}

}  // namespace session

using namespace session;

extern "C" int kl_sni_menu_fetch(int n, int parent_id) {
    g_menu_count = 0;
    g_menu_n = -1;
    const Sni_Item* it = menu_item(n);
    if (!it) return -1;
    DBusMessage* call = dbus_message_new_method_call(it->service, it->menu, MENU_IFACE, "AboutToShow");
    dbus_int32_t parent = parent_id;
    if (call && dbus_message_append_args(call, DBUS_TYPE_INT32, &parent, DBUS_TYPE_INVALID)) {
        DBusMessage* reply = bus_call(call, MENU_TIMEOUT_MS);
        if (reply) dbus_message_unref(reply);
    } else if (call) {
        dbus_message_unref(call);
    }
    g_menu_dirty = false;
    return sni_menu_getlayout(*it, n, parent_id);
}

extern "C" int kl_sni_menu_reload(int n, int parent_id) {
    const Sni_Item* it = menu_item(n);
    if (!it) return -1;
    return sni_menu_getlayout(*it, n, parent_id);
}

extern "C" int kl_sni_menu_dirty() {
    int d = g_menu_dirty ? 1 : 0;
    g_menu_dirty = false;
    return d;
}

extern "C" int kl_sni_menu_count() { return g_menu_count; }

extern "C" void kl_sni_menu_get(int index, int* id, int* depth, int* enabled, int* separator,
                                int* submenu, int* toggle_type, int* toggle_state, char* label,
                                int size) {
    bool inside = index >= 0 && index < g_menu_count;
    if (!inside) {
        if (id) *id = 0;
        if (label && size > 0) label[0] = 0;
        return;
    }
    const Dbusmenu_Entry& e = entries()[index];
    if (id) *id = e.id;
    if (depth) *depth = e.depth;
    if (enabled) *enabled = e.enabled;
    if (separator) *separator = e.separator;
    if (submenu) *submenu = e.submenu;
    if (toggle_type) *toggle_type = e.toggle_type;
    if (toggle_state) *toggle_state = e.toggle_state;
    if (label && size > 0) bus_copy_text(base::Span<char>(label, (size_t)size), e.label);
}

extern "C" void kl_sni_menu_event(int n, int id) {
    const char* service = g_menu_service;
    const char* path = g_menu_path;
    if (n != g_menu_n) {
        // Not the menu in the table: the item the index names now.
        const Sni_Item* it = menu_item(n);
        if (!it) return;
        service = it->service;
        path = it->menu;
    }
    if (!g_dbus) return;
    DBusMessage* call = dbus_message_new_method_call(service, path, MENU_IFACE, "Event");
    if (!call) return;
    dbus_int32_t vid = id;
    const char* clicked = "clicked";
    const char* empty = "";
    dbus_uint32_t ts = 0;
    DBusMessageIter a, v;
    dbus_message_iter_init_append(call, &a);
    bool ok = dbus_message_iter_append_basic(&a, DBUS_TYPE_INT32, &vid) &&
              dbus_message_iter_append_basic(&a, DBUS_TYPE_STRING, &clicked);
    if (ok && dbus_message_iter_open_container(&a, DBUS_TYPE_VARIANT, "s", &v)) {
        ok = dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &empty);
        ok = dbus_message_iter_close_container(&a, &v) && ok;
    } else {
        ok = false;
    }
    ok = ok && dbus_message_iter_append_basic(&a, DBUS_TYPE_UINT32, &ts);
    if (!ok) {
        dbus_message_unref(call);
        return;
    }
    bus_send_noreply(call);
}
