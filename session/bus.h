// The session services' bus connection: opening it, claiming names, and the
// method tables that every D-Bus interface file of this folder dispatches by.
//
// Contract: plain functions, no output on any stream; failures are small
// negative numbers or D-Bus error replies. Everything runs on the embedding
// program's thread, inside a dispatch of the connection.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>

#include "base/arena.h"
#include "base/span.h"

extern "C" {
// Reads what is waiting on the connection without blocking and dispatches
// every queued message, so one call per readable poll of the descriptor
// leaves nothing behind; all handlers of the session services run inside
// it. Nothing without a connection.
void kl_dbus_dispatch();
}

namespace session {

// The session-bus connection shared by every service of this folder: null
// until a service's initialisation opens it, never closed by the library.
// Dropped (and reopened by the next initialisation) only when the bus itself
// goes away.
extern DBusConnection* g_dbus;

// Per-request memory of the handlers; reset when a dispatch step ends.
extern base::Arena g_bus_scratch;

// Opens g_dbus when needed: 0, or -1 when there is no session bus.
int bus_open();

// Requests a well-known name: the bus's reply code
// (DBUS_REQUEST_NAME_REPLY_*), or -2 when the request itself failed.
int bus_request_name(const char* name, unsigned flags);

// Registers an object path with a message handler; a path that is already
// registered stays as it is.
void bus_register_path(const char* path, DBusHandleMessageFunction handler);
// Unregisters a path registered with bus_register_path; nothing otherwise.
void bus_unregister_path(const char* path);

// One method of an interface: its name, its input signature as peers send it
// (handlers still read leniently) and its handler, which answers the call.
struct Bus_Method {
    const char* name;
    const char* signature;
    void (*handler)(DBusConnection* conn, DBusMessage* msg);
};

// Runs the handler of the method that msg calls on `interface` (a call that
// names no interface matches by method name) and reports it handled; any
// other message is left to the other handlers of the connection.
DBusHandlerResult bus_dispatch_methods(DBusConnection* conn, DBusMessage* msg,
                                       const char* interface,
                                       base::Span<const Bus_Method> methods);

// Answers a call with an empty method return (nothing when the caller asked
// for no reply).
void bus_reply_empty(DBusConnection* conn, DBusMessage* msg);
// Sends a ready reply and drops it; a null reply (out of memory) is skipped.
void bus_send_reply(DBusConnection* conn, DBusMessage* msg, DBusMessage* reply);
// Answers a call with the error `name` and one readable line.
void bus_reply_error(DBusConnection* conn, DBusMessage* msg, const char* name,
                     const char* fmt, ...) __attribute__((format(printf, 4, 5)));

// Reads the arguments of a call one position at a time. A position that is
// missing or holds another type gives the caller's default and is still
// consumed, so later arguments keep their places.
struct Bus_Args {
    DBusMessageIter it;
    bool more;  // a current argument exists
};

Bus_Args bus_args(DBusMessage* msg);
// The D-Bus type of the current argument, DBUS_TYPE_INVALID at the end.
int bus_arg_type(const Bus_Args& a);
// Moves to the next argument.
void bus_arg_skip(Bus_Args& a);
const char* bus_arg_string(Bus_Args& a, const char* def);
uint32_t bus_arg_u32(Bus_Args& a, uint32_t def);
int32_t bus_arg_i32(Bus_Args& a, int32_t def);

// Copies a NUL-terminated text into a fixed field, cut to fit; a cut never
// splits a UTF-8 character. Nothing when the field has no room at all.
void bus_copy_text(base::Span<char> dst, const char* src);

// Sends a call on g_dbus and waits up to timeout_ms: the method return, or
// null (no connection, error reply, time-out). Takes the call over.
DBusMessage* bus_call(DBusMessage* call, int timeout_ms);
// Sends a call on g_dbus without asking for a reply, then flushes. Takes the
// call over; nothing without a connection.
void bus_send_noreply(DBusMessage* call);

}  // namespace session
