// The shared session-bus connection and the helpers of the interface files.
#include "session/bus.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "wl/shim.h"

namespace session {

DBusConnection* g_dbus = nullptr;
base::Arena g_bus_scratch;

// The pump's view of the connection, registered with the platform library.
static int bus_fd();
static void bus_pump_dispatch();

int bus_open() {
    if (g_dbus) return 0;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = dbus_bus_get(DBUS_BUS_SESSION, &err);
    dbus_error_free(&err);
    if (!conn) return -1;
    // The shared connection would otherwise end the whole embedding program
    // when the bus goes away; the services stop instead (see bus_check_alive).
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    g_dbus = conn;
    kl_set_session_handlers(bus_fd, bus_pump_dispatch);
    return 0;
}

// After the bus has gone, the connection is dead for good: drop it, so the
// pump stops polling a hung-up descriptor and the next initialisation opens
// a fresh connection.
static void bus_check_alive() {
    if (g_dbus && !dbus_connection_get_is_connected(g_dbus)) {
        dbus_connection_unref(g_dbus);
        g_dbus = nullptr;
    }
}

int bus_request_name(const char* name, unsigned flags) {
    if (!g_dbus) return -1;
    DBusError err;
    dbus_error_init(&err);
    int r = dbus_bus_request_name(g_dbus, name, flags, &err);
    bool failed = dbus_error_is_set(&err) || r < 0;
    dbus_error_free(&err);
    return failed ? -2 : r;
}

// The user data of every path registered here, so that unregistering can
// tell a registered path from an unknown one.
static char g_path_mark;

void bus_register_path(const char* path, DBusHandleMessageFunction handler) {
    if (!g_dbus) return;
    DBusObjectPathVTable vtable{};
    vtable.message_function = handler;
    DBusError err;
    dbus_error_init(&err);
    // Fails only when the path is registered already (or memory is out).
    dbus_connection_try_register_object_path(g_dbus, path, &vtable, &g_path_mark, &err);
    dbus_error_free(&err);
}

void bus_unregister_path(const char* path) {
    if (!g_dbus) return;
    // libdbus complains on standard error about a path that is not there.
    void* data = nullptr;
    if (dbus_connection_get_object_path_data(g_dbus, path, &data) && data == &g_path_mark)
        dbus_connection_unregister_object_path(g_dbus, path);
}

DBusHandlerResult bus_dispatch_methods(DBusConnection* conn, DBusMessage* msg,
                                       const char* interface,
                                       base::Span<const Bus_Method> methods) {
    if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* iface = dbus_message_get_interface(msg);
    const char* member = dbus_message_get_member(msg);
    if (!member || (iface && strcmp(iface, interface) != 0))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    for (const Bus_Method& m : methods) {
        if (strcmp(m.name, member) == 0) {
            m.handler(conn, msg);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void bus_send_reply(DBusConnection* conn, DBusMessage* msg, DBusMessage* reply) {
    if (!reply) return;
    if (!dbus_message_get_no_reply(msg)) dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
}

void bus_reply_empty(DBusConnection* conn, DBusMessage* msg) {
    bus_send_reply(conn, msg, dbus_message_new_method_return(msg));
}

void bus_reply_error(DBusConnection* conn, DBusMessage* msg, const char* name,
                     const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // An error text must be valid UTF-8; a cut may have split a character.
    if (!dbus_validate_utf8(line, nullptr)) snprintf(line, sizeof line, "invalid arguments");
    bus_send_reply(conn, msg, dbus_message_new_error(msg, name, line));
}

Bus_Args bus_args(DBusMessage* msg) {
    Bus_Args a;
    a.more = dbus_message_iter_init(msg, &a.it);
    return a;
}

int bus_arg_type(const Bus_Args& a) {
    if (!a.more) return DBUS_TYPE_INVALID;
    DBusMessageIter copy = a.it;
    return dbus_message_iter_get_arg_type(&copy);
}

void bus_arg_skip(Bus_Args& a) {
    if (a.more) a.more = dbus_message_iter_next(&a.it);
}

// The basic value of the current argument when it has `type`, then the next
// argument.
static bool take_basic(Bus_Args& a, int type, void* out) {
    bool ok = bus_arg_type(a) == type;
    if (ok) dbus_message_iter_get_basic(&a.it, out);
    bus_arg_skip(a);
    return ok;
}

const char* bus_arg_string(Bus_Args& a, const char* def) {
    const char* s = nullptr;
    return take_basic(a, DBUS_TYPE_STRING, &s) && s ? s : def;
}

uint32_t bus_arg_u32(Bus_Args& a, uint32_t def) {
    dbus_uint32_t v = 0;
    return take_basic(a, DBUS_TYPE_UINT32, &v) ? v : def;
}

int32_t bus_arg_i32(Bus_Args& a, int32_t def) {
    dbus_int32_t v = 0;
    return take_basic(a, DBUS_TYPE_INT32, &v) ? v : def;
}

void bus_copy_text(base::Span<char> dst, const char* src) {
    if (dst.empty()) return;
    base::Span<const char> in(src ? src : "", src ? strlen(src) : 0);
    size_t n = in.size();
    if (n > dst.size() - 1) {
        n = dst.size() - 1;
        // Back off continuation bytes so the cut lands before a character.
        while (n > 0 && ((unsigned char)in[n] & 0xC0) == 0x80) n--;
    }
    for (size_t i = 0; i < n; i++) dst[i] = in[i];
    dst[n] = 0;
}

DBusMessage* bus_call(DBusMessage* call, int timeout_ms) {
    if (!call) return nullptr;
    DBusMessage* reply = nullptr;
    if (g_dbus) {
        DBusError err;
        dbus_error_init(&err);
        reply = dbus_connection_send_with_reply_and_block(g_dbus, call, timeout_ms, &err);
        dbus_error_free(&err);
    }
    dbus_message_unref(call);
    return reply;
}

void bus_send_noreply(DBusMessage* call) {
    if (!call) return;
    if (g_dbus) {
        dbus_message_set_no_reply(call, TRUE);
        dbus_connection_send(g_dbus, call, nullptr);
        dbus_connection_flush(g_dbus);
    }
    dbus_message_unref(call);
}

// Handlers' scratch memory lives for one dispatch step.
static void step_done() {
    base::arena_reset(g_bus_scratch);
    bus_check_alive();
}

static int bus_fd() {
    int fd = -1;
    if (!g_dbus || !dbus_connection_get_unix_fd(g_dbus, &fd)) return -1;
    return fd;
}

// Everything readable now, then every message that is queued: a message
// left in libdbus's queue would wait for a descriptor that has nothing more
// to read, so an embedding program that dispatches once per readable poll
// would never see it.
static void bus_pump_dispatch() {
    if (!g_dbus) return;
    dbus_connection_read_write(g_dbus, 0);
    while (g_dbus && dbus_connection_dispatch(g_dbus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    step_done();
}

}  // namespace session

extern "C" void kl_dbus_dispatch() { session::bus_pump_dispatch(); }
