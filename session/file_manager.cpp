// org.freedesktop.FileManager1: ShowFolders, ShowItems and
// ShowItemProperties, each starting one detached `kelta-files` per URI.
#include "session/file_manager.h"

#include <cstring>

#include "base/shell.h"
#include "base/uri.h"
#include "session/bus.h"
#include "wl/shim.h"

namespace session {

static constexpr const char* FM1_NAME = "org.freedesktop.FileManager1";
static constexpr const char* FM1_PATH = "/org/freedesktop/FileManager1";
static constexpr const char* FM1_IFACE = "org.freedesktop.FileManager1";

int fm1_uri_path(base::Str uri, base::Span<char> out) {
    constexpr base::Str prefix = "file://";
    if (!uri.starts_with(prefix)) return -1;
    base::Str rest = uri.substr(prefix.size());
    size_t slash = rest.find('/');  // 0 without a host part
    if (slash == base::Str::npos) return -1;
    base::Str path = rest.substr(slash);
    if (out.size() < path.size() + 1) return -1;
    size_t n = base::percent_decode(path, out);
    // A decoded NUL would cut the path short on its way to the command.
    for (size_t i = 0; i < n; i++)
        if (out[i] == 0) return -1;
    out[n] = 0;
    return (int)n;
}

// Appends text to the command being built; false when it would not fit.
static bool put(base::Span<char> buf, size_t& len, base::Str text) {
    if (text.size() > buf.size() - 1 - len) return false;
    for (size_t i = 0; i < text.size(); i++) buf[len + i] = text[i];
    len += text.size();
    buf[len] = 0;
    return true;
}

// Starts `kelta-files` detached through the platform's spawn: the path goes
// in as one single-quoted word with its bytes unchanged, and a file manager
// that is not installed is noticed by nobody (the shell stays silent and
// exits 127, as a failed exec would).
static void start_file_manager(base::Str path, bool select) {
    base::Str quoted = base::sh_quote(path, g_bus_scratch);
    if (quoted.empty() && !path.empty()) return;
    // The fixed text is under 96 bytes.
    size_t cap = quoted.size() + 96;
    base::Span<char> cmd = base::arena_array<char>(g_bus_scratch, cap);
    if (cmd.empty()) return;
    size_t len = 0;
    put(cmd, len, "command -v kelta-files >/dev/null 2>&1 || exit 127; exec kelta-files ");
    if (select) put(cmd, len, "--select ");
    put(cmd, len, "'");
    put(cmd, len, quoted);
    if (!put(cmd, len, "'")) return;
    kl_spawn(cmd.data());
}

// Reads the URIs (the first argument; the startup id is not used), then
// starts one file manager for each local path among them.
static void show(DBusConnection* conn, DBusMessage* msg, bool select) {
    Bus_Args a = bus_args(msg);
    int count = 0;
    base::Span<base::Str> paths;
    if (bus_arg_type(a) == DBUS_TYPE_ARRAY &&
        dbus_message_iter_get_element_type(&a.it) == DBUS_TYPE_STRING) {
        DBusMessageIter el;
        dbus_message_iter_recurse(&a.it, &el);
        count = dbus_message_iter_get_element_count(&a.it);
        paths = base::arena_array<base::Str>(g_bus_scratch, (size_t)(count > 0 ? count : 0));
        size_t kept = 0;
        while (dbus_message_iter_get_arg_type(&el) == DBUS_TYPE_STRING && kept < paths.size()) {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&el, &s);
            base::Str uri = s ? base::Str(s) : base::Str();
            base::Span<char> buf = base::arena_array<char>(g_bus_scratch, uri.size() + 1);
            int n = buf.empty() ? -1 : fm1_uri_path(uri, buf);
            if (n >= 0) paths[kept++] = base::Str(buf.data(), (size_t)n);
            dbus_message_iter_next(&el);
        }
        paths = paths.first(kept);
    }
    for (base::Str p : paths) start_file_manager(p, select);
    bus_reply_empty(conn, msg);
}

static void show_folders(DBusConnection* conn, DBusMessage* msg) { show(conn, msg, false); }
static void show_items(DBusConnection* conn, DBusMessage* msg) { show(conn, msg, true); }

static const Bus_Method FM1_METHODS[] = {
    {"ShowFolders", "ass", show_folders},
    {"ShowItems", "ass", show_items},
    {"ShowItemProperties", "ass", show_items},
};

static DBusHandlerResult fm1_handler(DBusConnection* conn, DBusMessage* msg, void*) {
    return bus_dispatch_methods(conn, msg, FM1_IFACE, base::Span<const Bus_Method>(FM1_METHODS));
}

}  // namespace session

using namespace session;

extern "C" int kl_dbus_fm1_init() {
    if (bus_open() != 0) return -1;
    // No flags: behind an existing owner the request waits in the queue, and
    // this process takes over when that one leaves.
    int r = bus_request_name(FM1_NAME, 0);
    if (r < 0) return -2;
    bus_register_path(FM1_PATH, fm1_handler);
    return r == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || r == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
               ? 0
               : 1;
}
