// The notification server driven by real clients (notify-send, gdbus) over a
// private bus; what reaches the embedding program is recorded by the
// callback.
#include "session/notifications.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "session/bus.h"
#include "tests/session/bus_fixture.h"
#include "wl/shim.h"

using namespace session_test;

namespace {

// One Notify call as the callback received it. The texts are copied into strings, so the record
// does not depend on how long the caller keeps its buffers.
struct Notified {
    std::string app_name, summary, body, app_icon, actions;
    int32_t expire_timeout;
    uint32_t replaces_id;
    // Wider than the uint8_t the callback receives, so that a failed comparison prints a number
    // and not a character.
    int urgency;
};

std::vector<Notified> g_seen;
// The id that record hands back. The server returns it to the client as the reply to Notify, so
// tests choose a value and look for it in the client's output.
uint32_t g_next_id = 7;

uint32_t record(const char* app_name, const char* summary, const char* body, const char* app_icon,
                int32_t expire_timeout, uint32_t replaces_id, const char* actions,
                uint8_t urgency) {
    // Building strings needs pointers that are not null: a missing argument has to arrive as empty
    // text, as MissingAndMistypedArguments expects.
    g_seen.push_back({app_name, summary, body, app_icon, actions, expire_timeout, replaces_id,
                      urgency});
    return g_next_id;
}

const std::string NAME = "org.freedesktop.Notifications";
const std::string PATH = "/org/freedesktop/Notifications";
const std::string IFACE = "org.freedesktop.Notifications.";

struct Notif_Test : Bus_Test {
    void SetUp() override {
        Bus_Test::SetUp();
        // These globals outlive each test, so they are reset before init makes the server
        // reachable.
        g_seen.clear();
        g_next_id = 7;
        ASSERT_EQ(kl_dbus_notif_init(record), 0);
    }
};

// The arguments follow the order on the bus: application, replaced id, icon, summary, body,
// actions, hints, timeout. The callback's parameters come in a different order.
Client notify_call(const std::vector<std::string>& args) {
    return gdbus_call(NAME, PATH, IFACE + "Notify", args);
}

// A second connection of this process, as another program would hold.
DBusConnection* other_connection() {
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    dbus_error_free(&err);
    // libdbus by default ends the process when a bus connection drops; here that would end the
    // whole test run.
    if (c) dbus_connection_set_exit_on_disconnect(c, FALSE);
    return c;
}

void close_other(DBusConnection* c) {
    // Closing comes first because libdbus requires a private connection to be disconnected before
    // its last reference goes.
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

TEST_F(Notif_Test, ServerInformationAndCapabilities) {
    Client info = gdbus_call(NAME, PATH, IFACE + "GetServerInformation", {});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "('kelta', 'Kelta', '0.1', '1.2')\n");
    Client caps = gdbus_call(NAME, PATH, IFACE + "GetCapabilities", {});
    EXPECT_EQ(caps.status, 0) << caps.err;
    // The trailing comma is GVariant's notation for a tuple with one member, here the array of
    // capabilities.
    EXPECT_EQ(caps.out, "(['actions', 'body', 'body-markup', 'icon-static'],)\n");
    // Queries about the server are answered without reaching the embedding program.
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Notif_Test, NotifySendWithHintsOfSeveralTypes) {
    // Differs from the fixture's 7, so seeing 42 in the client's output proves that the callback's
    // result made the round trip.
    g_next_id = 42;
    // Hints of string, integer, double, boolean and array type surround the urgency; each must be
    // stepped over without losing the byte that -u sends.
    Client c = run_client({"notify-send", "-p", "-a", "mail", "-i", "mail-unread", "-t", "5000",
                           "-u", "critical", "-h", "string:x-kelta-note:yes", "-h", "int:value:5",
                           "-h", "double:level:1.5", "-h", "boolean:transient:true", "-h",
                           "variant:other:<[1, 2]>", "Hello", "World body"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "42\n");
    ASSERT_EQ(g_seen.size(), 1u);
    const Notified& n = g_seen[0];
    EXPECT_EQ(n.app_name, "mail");
    EXPECT_EQ(n.summary, "Hello");
    EXPECT_EQ(n.body, "World body");
    EXPECT_EQ(n.app_icon, "mail-unread");
    EXPECT_EQ(n.expire_timeout, 5000);
    EXPECT_EQ(n.replaces_id, 0u);
    EXPECT_EQ(n.actions, "");
    EXPECT_EQ(n.urgency, 2);
}

TEST_F(Notif_Test, NotifySendUrgencyAndReplaceId) {
    struct Row {
        std::vector<std::string> args;
        int urgency;
        uint32_t replaces;
    } rows[] = {
        {{"plain"}, 1, 0},
        {{"-u", "low", "low"}, 0, 0},
        {{"-u", "normal", "normal"}, 1, 0},
        {{"-h", "byte:urgency:2", "hinted"}, 2, 0},
        {{"-r", "9", "replacing"}, 1, 9},
    };
    for (const Row& r : rows) {
        // One row's notification must not be counted for the next, as each row expects exactly
        // one.
        g_seen.clear();
        std::vector<std::string> argv = {"notify-send"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        Client c = run_client(argv);
        EXPECT_EQ(c.status, 0) << c.err;
        // An ASSERT, because the lines after it index the first element.
        ASSERT_EQ(g_seen.size(), 1u) << r.args.back();
        // The last argument is the summary in every row, so it serves both as an expected value
        // and as a label for the failing row.
        EXPECT_EQ(g_seen[0].summary, r.args.back());
        EXPECT_EQ(g_seen[0].urgency, r.urgency) << r.args.back();
        EXPECT_EQ(g_seen[0].replaces_id, r.replaces) << r.args.back();
    }
}

// Urgency is read only as a byte: other types leave the default.
TEST_F(Notif_Test, UrgencyHintTypes) {
    // In the last row the urgency stands between two other hints, so both an unknown entry before
    // it and one after it have to be passed over.
    struct Row {
        const char* hints;
        int urgency;
    } rows[] = {
        {"@a{sv} {}", 1},
        {"{'urgency': <byte 2>}", 2},
        {"{'urgency': <byte 0>}", 0},
        {"{'urgency': <uint32 2>}", 1},
        {"{'urgency': <int32 2>}", 1},
        {"{'urgency': <'2'>}", 1},
        {"{'category': <'im'>, 'urgency': <byte 2>, 'x': <3.5>}", 2},
    };
    for (const Row& r : rows) {
        g_seen.clear();
        Client c = notify_call({"app", "uint32 0", "icon", "sum", "body", "@as []", r.hints,
                                "int32 100"});
        EXPECT_EQ(c.status, 0) << r.hints << ": " << c.err;
        EXPECT_EQ(c.out, "(uint32 7,)\n");
        ASSERT_EQ(g_seen.size(), 1u) << r.hints;
        EXPECT_EQ(g_seen[0].urgency, r.urgency) << r.hints;
    }
}

// Missing arguments and arguments of another type take their defaults; the
// later arguments keep their places.
TEST_F(Notif_Test, MissingAndMistypedArguments) {
    // Seven arguments, with the timeout left off: it becomes -1, while the replaced id in front of
    // it still arrives.
    Client c = notify_call({"app", "uint32 3", "icon", "sum", "body", "@as []", "@a{sv} {}"});
    EXPECT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].expire_timeout, -1);
    EXPECT_EQ(g_seen[0].replaces_id, 3u);

    g_seen.clear();
    // The application name is an integer, the replaced id a string and the timeout unsigned where
    // a signed value is expected. These three take their defaults, while icon, summary and actions
    // are still read from their own positions.
    c = notify_call({"int32 5", "'three'", "icon", "sum", "body", "['k', 'Label']",
                     "@a{sv} {}", "uint32 9"});
    EXPECT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].app_name, "");
    EXPECT_EQ(g_seen[0].replaces_id, 0u);
    EXPECT_EQ(g_seen[0].app_icon, "icon");
    EXPECT_EQ(g_seen[0].summary, "sum");
    EXPECT_EQ(g_seen[0].actions, "k\x1fLabel\x1f");
    EXPECT_EQ(g_seen[0].expire_timeout, -1);

    g_seen.clear();
    // With no arguments at all the call still produces a notification, with empty texts and normal
    // urgency.
    c = notify_call({});
    EXPECT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].summary, "");
    EXPECT_EQ(g_seen[0].urgency, 1);
    EXPECT_EQ(g_seen[0].expire_timeout, -1);
}

std::string gv_string_array(const std::vector<std::string>& items) {
    // Items are quoted but not escaped, so they must not contain a single quote or a backslash. An
    // empty list would give "[]", which carries no element type; the callers pass at least one
    // item.
    std::string s = "[";
    for (size_t i = 0; i < items.size(); i++) s += (i ? ", '" : "'") + items[i] + "'";
    return s + "]";
}

TEST_F(Notif_Test, ActionsTextKeepsWhatFits) {
    // Each key and label costs its length plus one separator. In the first row the first pair
    // takes 1202 bytes, the second would bring it to 2404 and is left out, and the third adds 2 +
    // 301 for 1505 in total. In the exact case, 1024 + 1023 is 2047.
    std::string a600(600, 'a'), b600(600, 'b'), c600(600, 'c'), d600(600, 'd'), f300(300, 'f');
    struct Row {
        std::vector<std::string> actions;
        std::string expected;
    } rows[] = {
        // Six actions beyond 2047 bytes: the second pair does not fit, the
        // shorter third still does.
        {{a600, b600, c600, d600, "e", f300}, a600 + "\x1f" + b600 + "\x1f" + "e\x1f" + f300 + "\x1f"},
        // A pair that does not fit goes whole: the next key keeps its label.
        {{"k1", "One", "k2", std::string(2040, 'L'), "k3", "Three"}, "k1\x1fOne\x1fk3\x1fThree\x1f"},
        {{"k1", std::string(2045, 'L'), "k2", "Two"}, "k2\x1fTwo\x1f"},
        // Exactly 2047 bytes fit; one more does not.
        {{std::string(1023, 'x'), std::string(1022, 'y')},
         std::string(1023, 'x') + "\x1f" + std::string(1022, 'y') + "\x1f"},
        {{std::string(1023, 'x'), std::string(1023, 'y')}, ""},
        // A key without a label makes no button.
        {{"k1", "One", "lonely"}, "k1\x1fOne\x1f"},
        {{std::string(2047, 'z')}, ""},
        // A separator inside an action would shift every later pair.
        {{"go\x1fnow", "Go"}, "go now\x1fGo\x1f"},
    };
    for (const Row& r : rows) {
        g_seen.clear();
        Client c = notify_call({"app", "uint32 0", "", "sum", "", gv_string_array(r.actions),
                                "@a{sv} {}", "int32 -1"});
        EXPECT_EQ(c.status, 0) << c.err;
        ASSERT_EQ(g_seen.size(), 1u);
        // Only the first eight characters label a failure, since some keys are thousands of bytes
        // long.
        EXPECT_EQ(g_seen[0].actions, r.expected) << r.actions[0].substr(0, 8);
    }
}

// Builds the hint as GVariant text. The number of data bytes is given separately from width,
// height and stride, so that a test can make them contradict each other.
std::string image_hint(const char* key, int w, int h, int stride, bool alpha, int bits,
                       int channels, int bytes) {
    std::string data = "[";
    for (int i = 0; i < bytes; i++) data += i ? ", byte 0x7f" : "byte 0x7f";
    data += bytes ? "]" : "@ay []";
    // An empty array literal has no element type of its own, so the byte array type has to be
    // spelled out.
    if (!bytes) data = "@ay []";
    // Holds five integers of at most eleven characters each, the flag and a short key. The pixel
    // data can be long and is appended as a string.
    char head[160];
    snprintf(head, sizeof head, "{'%s': <(%d, %d, %d, %s, %d, %d, ", key, w, h, stride,
             alpha ? "true" : "false", bits, channels);
    return head + data + ")>}";
}

// The last row needs only its pixels, not the full stride: 3 pixels of 3 channels at stride 12
// over 2 rows take 12 + 9 = 21 bytes. At 2 by 2 with stride 8 and 4 channels the need is 8 + 8 =
// 16, so 15 is refused. For the 4096-row image the stride times 4095 is far beyond 32 bits, so the
// product needs wider arithmetic.
TEST_F(Notif_Test, ImageDataSizesAreChecked) {
    struct Row {
        std::string hints;
        const char* refusal;  // null: accepted
    } rows[] = {
        {image_hint("image-data", 2, 2, 8, true, 8, 4, 16), nullptr},
        {image_hint("image-data", 3, 2, 9, false, 8, 3, 18), nullptr},
        {image_hint("image-data", 3, 2, 12, false, 8, 3, 21), nullptr},
        {image_hint("icon_data", 2, 2, 8, true, 8, 4, 16), nullptr},
        {image_hint("image-data", 0, 2, 8, true, 8, 4, 16), "width out of range: 0"},
        {image_hint("image-data", 2, -1, 8, true, 8, 4, 16), "height out of range: -1"},
        {image_hint("image-data", 70000, 2, 280000, true, 8, 4, 16), "width out of range: 70000"},
        {image_hint("image-data", 2, 2, 7, true, 8, 4, 16), "row stride shorter than a row: 7"},
        {image_hint("image-data", 2, 2, -8, true, 8, 4, 16), "row stride shorter than a row: -8"},
        {image_hint("image-data", 2, 2, 8, true, 8, 4, 15), "pixel data too short, bytes: 15"},
        {image_hint("image_data", 4096, 4096, 2147483647, true, 8, 4, 16),
         "pixel data too short, bytes: 16"},
        {image_hint("image-data", 2, 2, 8, true, 16, 4, 32), "unsupported bits per sample: 16"},
        {image_hint("image-data", 2, 2, 8, true, 8, 3, 16),
         "channel count does not match alpha: 3"},
        // An image hint of another shape is skipped like any unknown hint.
        {"{'image-data': <'not an image'>}", nullptr},
    };
    for (const Row& r : rows) {
        g_seen.clear();
        Client c = notify_call({"app", "uint32 0", "", "sum", "", "@as []", r.hints, "int32 -1"});
        if (!r.refusal) {
            EXPECT_EQ(c.status, 0) << r.hints << ": " << c.err;
            EXPECT_EQ(g_seen.size(), 1u) << r.hints;
        } else {
            EXPECT_NE(c.status, 0) << r.hints;
            // gdbus prints the error's name and text on standard error, so both the kind of error
            // and the offending value can be checked.
            EXPECT_NE(c.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
                << c.err;
            EXPECT_NE(c.err.find(r.refusal), std::string::npos) << c.err;
            // A refused notification must not reach the embedding program, not even without its
            // image.
            EXPECT_TRUE(g_seen.empty()) << r.hints;
        }
    }
}

// A watcher connection that records the server's NotificationClosed signals.
struct Closed_Watch {
    DBusConnection* conn = nullptr;
    // Id and reason of each signal, in order of arrival. Entries are never removed, so the tests
    // index them by position.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
};

DBusHandlerResult watch_filter(DBusConnection*, DBusMessage* msg, void* data) {
    auto* w = static_cast<Closed_Watch*>(data);
    if (dbus_message_is_signal(msg, "org.freedesktop.Notifications", "NotificationClosed")) {
        dbus_uint32_t id = 0, reason = 0;
        // Fails when the signal does not carry exactly this pair of types in front. Such a signal
        // is not recorded, and the waiting test then times out.
        if (dbus_message_get_args(msg, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                  DBUS_TYPE_INVALID))
            w->seen.push_back({id, reason});
    }
    // Leaves the message to the connection's other handlers; this filter only listens.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Watches NotificationClosed on a connection of its own, as a client would.
struct Closed_Watcher {
    // Its address is handed to the filter, so a Closed_Watcher must stay where it was built and
    // not be copied or moved while connected.
    Closed_Watch w;
    Closed_Watcher() {
        w.conn = other_connection();
        if (!w.conn) return;
        // With a null error libdbus only queues the request and does not wait for an answer, which
        // is why the flush below is needed to send it.
        dbus_bus_add_match(w.conn,
                           "type='signal',interface='org.freedesktop.Notifications',"
                           "member='NotificationClosed'",
                           nullptr);
        dbus_connection_add_filter(w.conn, watch_filter, &w, nullptr);
        dbus_connection_flush(w.conn);
    }
    ~Closed_Watcher() {
        if (!w.conn) return;
        // The filter holds a pointer to w, so it is taken off before the connection closes and w
        // goes out of existence.
        dbus_connection_remove_filter(w.conn, watch_filter, &w);
        close_other(w.conn);
    }
    // Pumps both sides until n signals have been seen.
    bool wait(size_t n) {
        // pump_until drives the services, and the condition drives the watcher's connection for up
        // to 10 ms each time. Both ends live in this process, so neither may block waiting for the
        // other.
        return pump_until([&] {
            dbus_connection_read_write_dispatch(w.conn, 10);
            // Counts the signals since the watcher was built, so successive waits ask for 1, 2 and
            // 3.
            return w.seen.size() >= n;
        }, 3000);
    }
};

// A client closes a notification: it is answered, and NotificationClosed
// with reason 3 (closed by a call) reaches the client waiting for it.
std::vector<uint32_t> g_closed;

void record_close(uint32_t id) { g_closed.push_back(id); }

TEST_F(Notif_Test, CloseNotificationSignalsTheClose) {
    Closed_Watcher watch;
    ASSERT_TRUE(watch.w.conn);
    g_closed.clear();
    kl_dbus_notif_set_close(record_close);
    g_next_id = 23;
    Client waiting = client_start({"notify-send", "-p", "-w", "waiting"});
    ASSERT_TRUE(pump_until([] { return !g_seen.empty(); }, 5000));
    // The client must still be running: an early exit would make its later end prove nothing about
    // the signal.
    EXPECT_FALSE(client_wait(waiting, 200));

    Client c = gdbus_call(NAME, PATH, IFACE + "CloseNotification", {"uint32 23"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "()\n");
    ASSERT_TRUE(watch.wait(1));
    EXPECT_EQ(watch.w.seen[0], std::make_pair(23u, 3u));
    // The callback hears of the close as well, once and with the id the client named.
    EXPECT_EQ(g_closed, std::vector<uint32_t>{23});
    ASSERT_TRUE(client_wait(waiting, 5000));
    EXPECT_EQ(waiting.out, "23\n");

    // Without a close callback the close is still announced.
    kl_dbus_notif_set_close(nullptr);
    // No notification was given the id 24. The close is announced all the same, without a lookup
    // among known ids.
    c = gdbus_call(NAME, PATH, IFACE + "CloseNotification", {"uint32 24"});
    EXPECT_EQ(c.status, 0) << c.err;
    ASSERT_TRUE(watch.wait(2));
    EXPECT_EQ(watch.w.seen[1], std::make_pair(24u, 3u));
    // Still only the entry for 23, so the callback removed above was not called again.
    EXPECT_EQ(g_closed.size(), 1u);

    // The embedding program announces its own closes with their reasons.
    kl_dbus_notification_closed(5, 2);
    ASSERT_TRUE(watch.wait(3));
    EXPECT_EQ(watch.w.seen[2], std::make_pair(5u, 2u));
}

TEST_F(Notif_Test, WaitingClientSeesClosedSignal) {
    g_next_id = 31;
    Client c = client_start({"notify-send", "-p", "-w", "waiting"});
    ASSERT_TRUE(pump_until([] { return !g_seen.empty(); }, 5000));
    EXPECT_FALSE(client_wait(c, 200));  // still waiting for the close
    // The signal reaches this client too, but the id is not its own, so it has to go on waiting.
    kl_dbus_notification_closed(30, 2);  // another notification's close
    EXPECT_FALSE(client_wait(c, 200));
    kl_dbus_notification_closed(31, 2);
    ASSERT_TRUE(client_wait(c, 5000));
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "31\n");
}

TEST_F(Notif_Test, ActionInvokedReachesTheClient) {
    g_next_id = 12;
    Client c = client_start({"notify-send", "-A", "go=Go", "-A", "stop=Stop", "choose"});
    ASSERT_TRUE(pump_until([] { return !g_seen.empty(); }, 5000));
    // Keys and labels alternate, each ended by 0x1F, so the text can be split without counting the
    // pairs.
    EXPECT_EQ(g_seen[0].actions, "go\x1fGo\x1fstop\x1fStop\x1f");
    // The action goes out before the close. The client stops waiting on the close, so in the other
    // order it could end without printing the key.
    kl_dbus_action_invoked(12, "stop");
    kl_dbus_notification_closed(12, 2);
    ASSERT_TRUE(client_wait(c, 5000));
    EXPECT_EQ(c.out, "stop\n");
    // Keys that cannot travel on the bus are not sent (and nothing breaks).
    kl_dbus_action_invoked(12, nullptr);
    // These bytes are not valid UTF-8, which D-Bus requires of every string.
    kl_dbus_action_invoked(12, "\xff\xfe");
}

// One client sends five Notify calls at once; the embedding program calls
// the library's dispatch once each time the bus descriptor is readable. All
// five are answered.
TEST_F(Notif_Test, BurstAnsweredWithOneDispatchPerReadablePoll) {
    // The calls are asynchronous, so all five are under way before any reply. Introspection is off
    // to keep extra calls out of the burst, and output is flushed because a pipe would otherwise
    // hold it back until exit.
    const char* burst = R"(
import dbus
import dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
server = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        introspect=False)
loop = GLib.MainLoop()
answered = []
def done(*args):
    answered.append(1)
    if len(answered) == 5:
        loop.quit()
for k in range(5):
    server.Notify("app", dbus.UInt32(0), "", "burst %d" % k, "", dbus.Array([], "s"),
                  dbus.Dictionary({}, "sv"), dbus.Int32(-1),
                  dbus_interface="org.freedesktop.Notifications", reply_handler=done,
                  error_handler=lambda e: print("error", e, flush=True), timeout=4)
bus.flush()
print("sent", flush=True)
GLib.timeout_add(4000, loop.quit)
loop.run()
print("answered %d" % len(answered), flush=True)
)";
    Client c = client_start({"/usr/bin/python3", "-c", burst});
    // The five calls are all waiting before the first dispatch.
    int64_t end = kl_now_ms() + 5000;
    // Reads the pipe directly and not through client_wait, which would pump the services and
    // answer the calls one by one before the burst is complete.
    while (c.out.find("sent") == std::string::npos && kl_now_ms() < end) {
        pollfd p{c.out_fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[256];
            ssize_t n = read(c.out_fd, buf, sizeof buf);
            // End of output or an error: the client ended early, and the assertion below reports
            // what it printed.
            if (n <= 0) break;
            c.out.append(buf, (size_t)n);
        }
    }
    ASSERT_NE(c.out.find("sent"), std::string::npos) << c.out;
    // "sent" says only that the client has written its calls. The pause gives the daemon time to
    // pass them on to this process's socket.
    usleep(100000);
    end = kl_now_ms() + 6000;
    // Stays -1 until the client has been reaped, which decides below whether it must be killed.
    int status = -1;
    while (kl_now_ms() < end) {
        pollfd p[2] = {{kl_session_fd(), POLLIN, 0}, {c.out_fd, POLLIN, 0}};
        poll(p, 2, 20);
        // One dispatch may read several messages off the socket. If it handled only the first, the
        // descriptor would not become readable again for the rest, and the client would count
        // fewer than five answers.
        if (p[0].revents & POLLIN) kl_dbus_dispatch();
        // A closed pipe may be reported as POLLHUP without POLLIN, so both lead to the read that
        // finds the end of output.
        if (p[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            ssize_t n = read(c.out_fd, buf, sizeof buf);
            if (n > 0) c.out.append(buf, (size_t)n);
            if (n <= 0 && waitpid(c.pid, &status, 0) == c.pid) break;
        }
    }
    EXPECT_NE(c.out.find("answered 5"), std::string::npos) << c.out;
    EXPECT_EQ(g_seen.size(), 5u);
    // This test reads and reaps the client by hand, so it also closes the descriptors and, if the
    // client is still running, kills and reaps it.
    close(c.out_fd);
    close(c.err_fd);
    if (status == -1) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
    }
}

TEST_F(Notif_Test, ReleaseGivesTheNameUp) {
    kl_dbus_notif_release();
    Client c = gdbus_call(NAME, PATH, IFACE + "GetServerInformation", {});
    EXPECT_NE(c.status, 0);
    // The error comes from the bus, which finds no owner for the name; the server no longer
    // answers at all.
    EXPECT_NE(c.err.find("ServiceUnknown"), std::string::npos) << c.err;
    EXPECT_GE(kl_session_fd(), 0);  // the connection stays
    EXPECT_EQ(kl_dbus_notif_init(record), 0);
    // Repeating init while the name is held has to report success and not a conflict.
    EXPECT_EQ(kl_dbus_notif_init(record), 0);  // already ours
    c = gdbus_call(NAME, PATH, IFACE + "GetServerInformation", {});
    EXPECT_EQ(c.status, 0) << c.err;
}

// Another daemon holds the name: it is taken over only when it allows that.
TEST_F(Notif_Test, SecondInitAgainstAnotherDaemon) {
    struct Row {
        unsigned flags;
        int result;
    } rows[] = {{DBUS_NAME_FLAG_ALLOW_REPLACEMENT, 0}, {0, -3}};
    for (const Row& r : rows) {
        // The server owns the name at the start of each round, from SetUp or from the round
        // before, and has to give it up so that the other connection can become its owner.
        kl_dbus_notif_release();
        DBusConnection* other = other_connection();
        ASSERT_TRUE(other);
        EXPECT_EQ(dbus_bus_request_name(other, NAME.c_str(), r.flags, nullptr),
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        // 0 when the owner allowed replacement, and -3 when it did not and the name stays with it.
        EXPECT_EQ(kl_dbus_notif_init(record), r.result);
        close_other(other);
    }
}

TEST_F(Notif_Test, TheBusGoingAwayEndsNothingButTheConnection) {
    ASSERT_GE(kl_session_fd(), 0);
    bus_stop();  // the process survives the bus (it would exit by default)
    EXPECT_EQ(kl_session_fd(), -1);
    EXPECT_EQ(session::g_dbus, nullptr);
    // These three calls run without a connection and must return without touching one.
    kl_dbus_dispatch();
    kl_dbus_notification_closed(1, 1);
    kl_dbus_action_invoked(1, "x");
    EXPECT_EQ(kl_dbus_notif_init(record), -1);  // no bus to connect to
    bus_start();
    // Init connects anew, so the server works again on the new bus without restarting the process.
    EXPECT_EQ(kl_dbus_notif_init(record), 0);
    Client c = gdbus_call(NAME, PATH, IFACE + "GetServerInformation", {});
    EXPECT_EQ(c.status, 0) << c.err;
}

}  // namespace
