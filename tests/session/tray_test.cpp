// The tray host and watcher against real items on a private bus: items,
// menus and a rival watcher are served by tray_peer.py (python3-dbus);
// the watcher's methods, properties and signals are checked with gdbus and
// dbus-monitor.
#include "session/tray.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "session/bus.h"
#include "session/tray_menu.h"
#include "tests/session/bus_fixture.h"
#include "wl/shim.h"

using namespace session_test;

namespace {

// Used twice in a property read: as the bus name that gdbus_call addresses, and as the interface
// name passed to Properties.Get.
const std::string WATCHER = "org.kde.StatusNotifierWatcher";
const std::string WATCHER_PATH = "/StatusNotifierWatcher";

// One running tray_peer.py process together with the name the bus gave it. Tests build expected
// service names from `unique`, because the bus numbers connections at run time.
struct Peer {
    Client c;
    std::string unique;  // the peer's connection name
};

// Pumps until the peer's output holds `what` (or 8 s pass).
bool wait_for(Client& c, const std::string& what, int ms = 8000) {
    // The deadline is fixed once, before the loop, so a peer that keeps printing other lines
    // cannot extend the wait.
    int64_t end = kl_now_ms() + ms;
    while (c.out.find(what) == std::string::npos) {
        if (kl_now_ms() >= end || c.done) return c.out.find(what) != std::string::npos;
        // The tray under test runs in this process, so the wait has to serve its bus connection
        // while collecting the peer's output. A plain blocking read would leave the peer waiting
        // for replies that nobody sends.
        client_wait(c, 20);
    }
    return true;
}

// Counts plain substrings and resumes one character after each hit, so overlapping matches count
// too. A short pattern also matches inside a longer one: "Event" is found in "Event 2 clicked".
int occurrences(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

// Pumps until `what` occurs n times in the peer's output (or 5 s pass).
int wait_count(Client& c, const std::string& what, int n) {
    int64_t end = kl_now_ms() + 5000;
    while (occurrences(c.out, what) < n && kl_now_ms() < end && !c.done) client_wait(c, 20);
    // Returns the count really seen rather than success or failure. A caller comparing it with n
    // therefore notices too few after the timeout, and also extra ones that have already arrived.
    return occurrences(c.out, what);
}

// Can be called again on the same client: `done` prevents a second signal and wait, and the
// descriptors are set to -1 after closing. Tests rely on this when they stop a peer early and
// ~Peers stops it again. The wait blocks without serving the bus, so the peer must be able to end
// on SIGTERM without an answer from the tray.
void stop(Client& c) {
    if (c.pid > 0 && !c.done) {
        kill(c.pid, SIGTERM);
        int status;
        waitpid(c.pid, &status, 0);
        c.done = true;
    }
    if (c.out_fd >= 0) close(c.out_fd);
    if (c.err_fd >= 0) close(c.err_fd);
    c.out_fd = c.err_fd = -1;
}

// Starts the script with its JSON description and returns once it has printed "ready", pumping the
// tray meanwhile. A peer that registers an item can thus finish doing so before the test
// continues.
Peer peer(const std::string& json) {
    Peer p;
    p.c = client_start({"/usr/bin/python3", KELTA_SOURCE_DIR "/tests/session/tray_peer.py", json});
    // EXPECT rather than ASSERT, since gtest's fatal checks can only return from a void function.
    // A peer that failed to start is reported here with its output, and the test goes on.
    EXPECT_TRUE(wait_for(p.c, "ready")) << json << "\n" << p.c.out << p.c.err;
    // "unique " is 7 characters long. From "unique :1.5\n" at offset 0 the newline is at 11, so 11
    // - 0 - 7 = 4 characters are taken, giving ":1.5". Without such a line the name stays empty.
    size_t at = p.c.out.find("unique ");
    if (at != std::string::npos)
        p.unique = p.c.out.substr(at + 7, p.c.out.find('\n', at) - at - 7);
    return p;
}

// Fixture that gives each test a private bus and a tray that starts out released. The test chooses
// whether to run the tray as watcher or as mirror.
struct Tray_Test : Bus_Test {
    void TearDown() override {
        // The tray is released while the bus is still up, before the base fixture takes it down.
        // Peers are locals of the test body, so they have already been stopped by now.
        kl_sni_release();
        Bus_Test::TearDown();
    }
};

// Peers live for the test that starts them.
struct Peers {
    std::deque<Peer> all;  // references stay valid as peers are added
    // Also runs when a failed ASSERT returns from the test early, so no python process outlives
    // its test.
    ~Peers() {
        for (Peer& p : all) stop(p.c);
    }
    Peer& add(const std::string& json) {
        all.push_back(peer(json));
        return all.back();
    }
};

struct Item_Texts {
    std::string id, title, icon_name, status;
};

// Reads the four texts of live item n as strings. It relies on kl_sni_get writing each buffer even
// when n names no item, in which case the texts come back empty.
Item_Texts texts(int n) {
    char id[160], title[256], icon[256], status[32];
    kl_sni_get(n, id, title, icon, status, 256);
    return {id, title, icon, status};
}

// Properties arrive after the registration's reply: pumps until item n
// shows the Id `id`.
bool wait_id(int n, const std::string& id) {
    // The table is read afresh on every turn, so it does not matter whether the properties arrive
    // before or during the wait.
    return pump_until([&] { return texts(n).id == id; }, 5000);
}

// A registration that gives just a path: the service must come from the connection that sent the
// message. The same item is then checked through the C interface, the watcher's signal and the
// watcher's properties.
TEST_F(Tray_Test, RegisterByPathFromConnection) {
    ASSERT_EQ(kl_sni_init(), 0);
    Client mon = client_start({"dbus-monitor", "--session",
                               "type='signal',interface='org.kde.StatusNotifierWatcher'"});
    // The monitor's own NameAcquired shows that it is connected. Starting the peer before that
    // could let the registration signal pass unseen.
    ASSERT_TRUE(wait_for(mon, "NameAcquired"));
    Peers ps;
    // "Other" and "Title2" are properties the tray does not know. The later check that the title
    // is "An app" shows that a name merely beginning like a known one does not replace it.
    Peer& it = ps.add(
        R"({"path": "/org/ayatana/NotificationItem/app", "register": "path",
            "props": {"Id": "app", "Title": "An app", "IconName": "app-icon",
                      "Status": "Active", "Menu": {"o": "/Menu"}, "ItemIsMenu": false,
                      "Other": 5, "Title2": "x"}})");
    // The item has its slot as soon as it is registered, while its properties are read afterwards.
    // The count can be checked at once, but the texts need wait_id.
    ASSERT_EQ(kl_sni_count(), 1);
    ASSERT_TRUE(wait_id(0, "app"));
    const session::Sni_Item* item = session::sni_live(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string(item->service), it.unique);
    EXPECT_STREQ(item->path, "/org/ayatana/NotificationItem/app");
    Item_Texts t = texts(0);
    EXPECT_EQ(t.id, "app");
    EXPECT_EQ(t.title, "An app");
    EXPECT_EQ(t.icon_name, "app-icon");
    EXPECT_EQ(t.status, "Active");
    EXPECT_EQ(kl_sni_has_menu(0), 1);
    // The item itself says ItemIsMenu false, so the 1 expected here overrides its own property.
    EXPECT_EQ(kl_sni_is_menu(0), 1);  // an ayatana path wants its menu
    // Service and path are joined without a separator, since the path brings its own slash: ":1.5"
    // and "/Item" make ":1.5/Item". The signal and the property list both use this form.
    std::string joined = it.unique + "/org/ayatana/NotificationItem/app";
    EXPECT_TRUE(wait_for(mon, "string \"" + joined + "\"")) << mon.out;
    EXPECT_NE(mon.out.find("member=StatusNotifierItemRegistered"), std::string::npos);
    stop(mon);

    Client items = gdbus_call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties.Get",
                              {WATCHER, "RegisteredStatusNotifierItems"});
    // The reply in GVariant text form: a tuple holding a variant, which holds an array with this
    // single string.
    EXPECT_EQ(items.out, "(<['" + joined + "']>,)\n") << items.err;
    Client host = gdbus_call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties.Get",
                             {WATCHER, "IsStatusNotifierHostRegistered"});
    EXPECT_EQ(host.out, "(<true>,)\n") << host.err;
    Client version = gdbus_call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties.Get",
                                {WATCHER, "ProtocolVersion"});
    EXPECT_EQ(version.out, "(<0>,)\n") << version.err;
    // The host name of this process is taken.
    Client owner = gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner",
                              {"org.kde.StatusNotifierHost-" + std::to_string(getpid())});
    EXPECT_EQ(owner.out, "(true,)\n");
}

// A registration by bus name takes the default object path. Repeating it must reuse the slot but
// read the properties again, as they may have changed.
TEST_F(Tray_Test, RegisterByNameTwiceKeepsOneSlot) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(R"({"name": "org.kelta.TestItem", "register": "name",
                          "props": {"Id": "one", "ItemIsMenu": true}})");
    ASSERT_EQ(kl_sni_count(), 1);
    ASSERT_TRUE(wait_id(0, "one"));
    EXPECT_STREQ(session::sni_live(0)->service, "org.kelta.TestItem");
    EXPECT_STREQ(session::sni_live(0)->path, "/StatusNotifierItem");
    EXPECT_EQ(kl_sni_is_menu(0), 1);  // ItemIsMenu
    EXPECT_EQ(kl_sni_has_menu(0), 0);
    // This second call comes from gdbus, a different connection from the item's owner. The slot is
    // found by the name in the argument, so the sender makes no difference.
    Client again = gdbus_call(WATCHER, WATCHER_PATH,
                              "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                              {"org.kelta.TestItem"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(kl_sni_count(), 1);
    // One read for each registration. The first had finished, as wait_id showed, so the second is
    // not taken for a read still in progress.
    EXPECT_EQ(wait_count(it.c, "GetAll org.kde.StatusNotifierItem", 2), 2);
    // Its owner leaves: the next refresh drops it.
    stop(it.c);
    // A condition that is never true turns pump_until into a fixed pause that still serves the
    // bus. The news that the owner has gone needs this time to arrive before the refresh.
    pump_until([] { return false; }, 100);
    kl_sni_refresh();
    EXPECT_EQ(kl_sni_count(), 0);
    EXPECT_EQ(texts(0).id, "");
}

// Registrations that name nothing addressable are refused and not stored.
TEST_F(Tray_Test, UnusableRegistrationsRefused) {
    ASSERT_EQ(kl_sni_init(), 0);
    for (const char* r : {"/bad//path", "/trailing/", "not a name", ""}) {
        // The value is put in single quotes so that gdbus parses it as a string, which matters for
        // the empty one and the one with spaces. The error must therefore come from the watcher
        // and not from gdbus's own parsing.
        Client c = gdbus_call(WATCHER, WATCHER_PATH,
                              "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                              {std::string("'") + r + "'"});
        EXPECT_NE(c.status, 0) << r;
        EXPECT_NE(c.err.find("InvalidArgs"), std::string::npos) << r << c.err;
    }
    // A well-formed path of 171 characters with its slash, so its length is the one thing left to
    // refuse.
    std::string long_path = "/" + std::string(170, 'p');
    Client c = gdbus_call(WATCHER, WATCHER_PATH,
                          "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem", {long_path});
    EXPECT_NE(c.status, 0);
    EXPECT_EQ(kl_sni_count(), 0);
}

// Of the offered pixmaps the largest by area wins, among those with both sides from 1 to 64 and
// enough bytes for their size. With none left, width, height and byte count are all 0.
TEST_F(Tray_Test, PixmapChoice) {
    struct Row {
        // Each entry is width and height, with an optional third number for the bytes sent. A 24 x
        // 24 image needs 24 * 24 * 4 = 2304 bytes, so one with 100 is passed over for the 16 x 16
        // one.
        const char* pixmaps;
        int w, h;
    } rows[] = {
        {"[[16,16],[32,32],[128,128]]", 32, 32},
        {"[[24,24,100],[16,16]]", 16, 16},  // too few bytes for 24 x 24
        {"[[0,5],[-3,4],[65,2],[4,65]]", 0, 0},
        {"[[10,20],[20,10]]", 10, 20},      // equal area: the first
        {"[[64,64],[8,8]]", 64, 64},
        {"[]", 0, 0},
    };
    ASSERT_EQ(kl_sni_init(), 0);
    for (const Row& r : rows) {
        // Scoped to the row, so the peer of one row is gone before the next row starts its own.
        Peers ps;
        ps.add(std::string(R"({"register": "path", "path": "/Item", "props": {"Id": "px"},
                               "pixmaps": )") + r.pixmaps + "}");
        ASSERT_EQ(kl_sni_count(), 1) << r.pixmaps;
        ASSERT_TRUE(wait_id(0, "px"));
        std::vector<uint8_t> px(64 * 64 * 4 + 8, 0);
        // Starting at -1 shows that the call itself writes the zeros expected when no pixmap fits.
        int w = -1, h = -1;
        int n = kl_sni_pixmap(0, &w, &h, px.data(), (int)px.size());
        EXPECT_EQ(w, r.w) << r.pixmaps;
        EXPECT_EQ(h, r.h) << r.pixmaps;
        EXPECT_EQ(n, r.w * r.h * 4) << r.pixmaps;
        if (n > 0) {
            // A, R, G, B on the wire become R, G, B, A; blue counts pixels.
            EXPECT_EQ(px[0], r.w);
            EXPECT_EQ(px[1], r.h);
            EXPECT_EQ(px[2], 0);
            EXPECT_EQ(px[3], 0xA0);
            // Byte 4 * 5 + 2 = 22 is the blue byte of the sixth pixel, whose index is 5. This
            // catches a conversion that is right for the first pixel alone.
            EXPECT_EQ(px[4 * 5 + 2], 5);
            // One byte less than the image needs gives 0 and no partial image. The null width and
            // height show that these outputs may be left out.
            EXPECT_EQ(kl_sni_pixmap(0, nullptr, nullptr, px.data(), n - 1), 0);
        }
        stop(ps.all[0].c);
        pump_until([] { return false; }, 50);
        kl_sni_refresh();
        ASSERT_EQ(kl_sni_count(), 0);
    }
}

// The table holds 32 items. One more registration is answered without error, yet it neither takes
// a slot nor pushes out an older item.
TEST_F(Tray_Test, ThirtyThirdItemNotStored) {
    ASSERT_EQ(kl_sni_init(), 0);
    std::string paths;
    // Builds "/Item/0" to "/Item/32", which makes 33 paths from one connection.
    for (int i = 0; i < 33; i++) paths += std::string(i ? "," : "") + "\"/Item/" + std::to_string(i) + "\"";
    Peers ps;
    Peer& it = ps.add(R"({"props": {"Id": "many"}, "paths": [)" + paths + "]}");
    EXPECT_EQ(it.c.out.find("refused"), std::string::npos);  // still answered
    EXPECT_EQ(kl_sni_count(), 32);
    // The last slot holds the 32nd path, so the items were stored in order and it was the late one
    // that was left out.
    EXPECT_STREQ(session::sni_live(31)->path, "/Item/31");
    EXPECT_EQ(session::sni_live(32), nullptr);
    Client items = gdbus_call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties.Get",
                              {WATCHER, "RegisteredStatusNotifierItems"});
    EXPECT_EQ(occurrences(items.out, it.unique + "/Item/"), 32);
}

TEST_F(Tray_Test, ClicksReachTheItem) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(R"({"register": "path", "path": "/Item"})");
    EXPECT_EQ(kl_sni_is_menu(0), 0);
    kl_sni_activate(0, 10, 20);
    kl_sni_secondary(0, -1, 2);
    kl_sni_context(0, 300, 400);
    kl_sni_activate(1, 1, 1);  // no such item: nothing sent
    // Waits for the last of the three calls. The bus keeps the order of messages between two
    // connections, so the two earlier ones have arrived by then and can be checked without another
    // wait.
    EXPECT_TRUE(wait_for(it.c, "ContextMenu 300 400"));
    EXPECT_NE(it.c.out.find("Activate 10 20\nSecondaryActivate -1 2\n"), std::string::npos);
    EXPECT_EQ(occurrences(it.c.out, "Activate 1 1"), 0);
    // No item: empty texts, no pixmap, no menu.
    Item_Texts t = texts(3);
    EXPECT_EQ(t.id + t.title + t.icon_name + t.status, "");
    // 7 is a value the call has to overwrite: a missing item must report a width of 0 instead of
    // leaving the variable alone.
    int w = 7, h = 7;
    EXPECT_EQ(kl_sni_pixmap(3, &w, &h, nullptr, 0), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(kl_sni_has_menu(-1), 0);
}

TEST_F(Tray_Test, TextsCutToFit) {
    ASSERT_EQ(kl_sni_init(), 0);
    std::string title;
    for (int i = 0; i < 200; i++) title += "\xc3\xa9";  // é, two bytes each
    Peers ps;
    ps.add(R"({"register": "path", "path": "/Item", "props": {"Title": ")" + title + R"(", "Id": "abcdef"}})");
    ASSERT_TRUE(wait_id(0, "abcdef"));
    char small[4], big[256];
    // The one size, 4, applies to both buffers and includes the terminator, leaving 3 bytes.
    // "abcdef" becomes "abc", while the title keeps one two-byte character, as the third byte
    // would be half of the next.
    kl_sni_get(0, small, big, nullptr, nullptr, 4);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(big, "\xc3\xa9");  // a cut never splits a character
    kl_sni_get(0, nullptr, big, nullptr, nullptr, 256);
    // 255 bytes are free before the terminator. 127 two-byte characters take 254 of them, and the
    // last byte stays unused because it cannot hold a whole character.
    EXPECT_EQ(strlen(big), 254u);
}

TEST_F(Tray_Test, WatcherNameHeldElsewhere) {
    Peers ps;
    // The rival has to own the watcher name before the tray starts, which peer() ensures by
    // waiting for "ready".
    ps.add(R"({"role": "watcher"})");
    EXPECT_EQ(kl_sni_init(), -4);
}

// Mirror mode: another process is the watcher, and the tray copies its item list on refresh. The
// test follows it from no watcher at all, through a changed list, to the watcher's departure.
TEST_F(Tray_Test, MirrorFollowsTheWatcher) {
    // No watcher is on the bus yet, and that is reported as -2.
    EXPECT_EQ(kl_sni_init_mirror(), -2);
    Peers ps;
    Peer& a = ps.add(R"({"path": "/A", "props": {"Id": "a"}})");
    Peer& b = ps.add(R"({"name": "org.kelta.MirrorItem", "props": {"Id": "b"}})");
    // The list mixes the forms an entry can take: service with path, an empty string, and a bare
    // name. The empty one must be skipped without leaving a gap, so the count is 2 and the bare
    // name is at index 1.
    Peer& w = ps.add(R"({"role": "watcher", "items": [")" + a.unique + R"(/A", "", "org.kelta.MirrorItem"]})");
    ASSERT_EQ(kl_sni_init_mirror(), 0);
    EXPECT_TRUE(wait_for(w.c, "Host org.kde.StatusNotifierHost-" + std::to_string(getpid())));
    // The answer is taken by a later refresh than the one that asked.
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() == 2; }, 5000));
    EXPECT_TRUE(wait_id(0, "a"));
    EXPECT_TRUE(wait_id(1, "b"));
    EXPECT_STREQ(session::sni_live(1)->path, "/StatusNotifierItem");
    EXPECT_EQ(kl_sni_mirror_lost(), 0);

    Client set = gdbus_call(WATCHER, WATCHER_PATH, "org.kelta.TrayTest.SetItems",
                            {"['org.kelta.MirrorItem']"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() == 1; }, 5000));
    // "/A" has left the list, so the remaining item moves from index 1 to 0. An index is valid
    // only until the list changes.
    EXPECT_TRUE(wait_id(0, "b"));
    (void)b;

    stop(w.c);
    pump_until([] { return false; }, 100);
    kl_sni_refresh();
    // Turns to 1 when the watcher has left the bus and a refresh has run.
    EXPECT_EQ(kl_sni_mirror_lost(), 1);
}

// ---- menus ------------------------------------------------------------------

const char* MENU_ITEM = R"({"register": "path", "path": "/Item",
  "props": {"Menu": {"o": "/Menu"}, "Id": "menu"},
  "menu": {"0": [
     {"id": 1, "props": {"label": "_File", "children-display": "submenu"}},
     {"id": 2, "props": {"label": "Save__As", "enabled": false}},
     {"id": 3, "props": {"label": "Hidden", "visible": false}},
     {"id": 4, "props": {"label": "Exit_", "type": "separator"}},
     {"id": 5, "props": {}},
     {"id": 6, "props": {"toggle-type": "checkmark", "toggle-state": 1, "label": "a_b_"}},
     {"id": 7, "props": {"toggle-type": "radio", "toggle-state": 0}},
     {"id": 8, "props": {"toggle-type": "other", "enabled": "no", "toggle-state": {"u": 4},
                         "label": 12, "visible": 0}}],
   "1": [{"id": 10, "props": {"label": "Open"}}, {"id": 11, "props": {"label": "Close"}}],
   "10": [{"id": 100, "props": {"label": "Deep"}}]}})";

// One menu row as kl_sni_menu_get reports it, with the fields in the order of that call's outputs.
// The defaulted comparison covers them all, so a whole row is checked at once.
struct Entry {
    int id, depth, enabled, separator, submenu, toggle_type, toggle_state;
    std::string label;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print both rows in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << e.id << "/" << e.depth << "/" << e.enabled << "/" << e.separator << "/"
             << e.submenu << "/" << e.toggle_type << "/" << e.toggle_state << "/" << e.label;
}

Entry entry(int i) {
    // The -9 and "x" values mark what the call did not touch. The test for an index outside the
    // table uses this to show that nothing but the id and the label is written.
    Entry e{-9, -9, -9, -9, -9, -9, -9, "x"};
    char label[160];
    kl_sni_menu_get(i, &e.id, &e.depth, &e.enabled, &e.separator, &e.submenu, &e.toggle_type,
                    &e.toggle_state, label, sizeof label);
    e.label = label;
    return e;
}

TEST_F(Tray_Test, MenuLevelsAndProperties) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(MENU_ITEM);
    ASSERT_TRUE(wait_id(0, "menu"));
    ASSERT_EQ(kl_sni_has_menu(0), 1);
    // The root has eight children and the one with "visible": false is left out, so 7. Id 8 stays
    // because its "visible" is a number and not a boolean, so it is ignored.
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 7);
    // AboutToShow goes first because a menu may fill itself only when told it will be shown.
    // GetLayout then asks for parent 0 with depth -1, the protocol's value for no depth limit.
    EXPECT_TRUE(wait_for(it.c, "AboutToShow 0\nGetLayout 0 -1\n")) << it.c.out;
    // In labels a single underscore marks the access key and is dropped, while a double one stands
    // for a real underscore: "Save__As" becomes "Save_As" and "a_b_" becomes "ab". The toggle type
    // is 1 for a check mark, 2 for a radio and 0 for anything else. The toggle state is -1 when
    // none was given in the right type.
    Entry want[] = {
        {1, 0, 1, 0, 1, 0, -1, "File"},
        {2, 0, 0, 0, 0, 0, -1, "Save_As"},
        {4, 0, 1, 1, 0, 0, -1, "Exit"},
        {5, 0, 1, 0, 0, 0, -1, ""},
        {6, 0, 1, 0, 0, 1, 1, "ab"},
        {7, 0, 1, 0, 0, 2, 0, ""},
        {8, 0, 1, 0, 0, 0, -1, ""},  // known names of other types are ignored
    };
    ASSERT_EQ(kl_sni_menu_count(), 7);
    for (int i = 0; i < 7; i++) EXPECT_EQ(entry(i), want[i]) << i;
    // Outside the table: id 0 and an empty label, nothing else.
    Entry out = entry(7);
    EXPECT_EQ(out, (Entry{0, -9, -9, -9, -9, -9, -9, ""}));
    EXPECT_EQ(entry(-1).id, 0);

    // A submenu's children, and none of theirs.
    EXPECT_EQ(kl_sni_menu_fetch(0, 1), 2);
    EXPECT_EQ(entry(0).label, "Open");
    EXPECT_EQ(entry(1).label, "Close");
    EXPECT_EQ(kl_sni_menu_reload(0, 10), 1);
    EXPECT_EQ(entry(0).label, "Deep");
    // Two fetches and one reload have run by now. The count stays at 2 because a reload asks for
    // the layout without announcing the menu again.
    EXPECT_EQ(wait_count(it.c, "AboutToShow", 2), 2);
    EXPECT_EQ(wait_count(it.c, "GetLayout 10 -1", 1), 1);

    // No such item: a reload leaves the table, a fetch empties it.
    EXPECT_EQ(kl_sni_menu_reload(4, 0), -1);
    EXPECT_EQ(kl_sni_menu_count(), 1);
    EXPECT_EQ(kl_sni_menu_fetch(4, 0), -1);
    EXPECT_EQ(kl_sni_menu_count(), 0);
}

TEST_F(Tray_Test, MenuEventAndChangeNotice) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(MENU_ITEM);
    ASSERT_TRUE(wait_id(0, "menu"));
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
    // No menu has been fetched in this test, so index 0 reaches the live item. After a fetch the
    // click follows the fetched menu, as MenuClickReachesTheFetchedMenu shows.
    kl_sni_menu_event(0, 6);
    kl_sni_menu_event(2, 7);  // no such item
    EXPECT_TRUE(wait_for(it.c, "Event 6 clicked '' 0"));
    EXPECT_EQ(occurrences(it.c.out, "Event 7"), 0);

    // Any item's LayoutUpdated marks the menus changed.
    Client emit = run_client({"gdbus", "emit", "--session", "--object-path", "/Other", "--signal",
                              "com.canonical.dbusmenu.LayoutUpdated", "4", "0"});
    EXPECT_EQ(emit.status, 0) << emit.err;
    EXPECT_TRUE(pump_until([] { return kl_sni_menu_dirty() == 1; }, 3000));
    // Reading the notice also clears it: the read that ended the pump_until above took the 1, so
    // this one finds 0.
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
    run_client({"gdbus", "emit", "--session", "--object-path", "/Menu", "--signal",
                "com.canonical.dbusmenu.LayoutUpdated", "5", "0"});
    // Time for the signal to arrive. The notice must not be polled here, because reading it would
    // clear it and leave nothing for the fetch to clear.
    pump_until([] { return false; }, 200);
    kl_sni_menu_fetch(0, 0);  // a fetch clears the notice
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
}

TEST_F(Tray_Test, MenuLimitAndLongLabels) {
    std::string kids;
    for (int i = 1; i <= 70; i++)
        kids += std::string(i > 1 ? "," : "") + "{\"id\": " + std::to_string(i) +
                ", \"props\": {\"label\": \"e" + std::to_string(i) + "\"}}";
    // An access-key underscore and 100 two-byte characters, so 200 bytes remain once the
    // underscore is dropped.
    std::string long_label = "_";
    for (int i = 0; i < 100; i++) long_label += "\xc3\xa9";
    kids += ",{\"id\": 99, \"props\": {\"label\": \"" + long_label + "\"}}";
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    ps.add(R"({"register": "path", "path": "/Item", "props": {"Menu": {"o": "/M"}, "Id": "m"},
               "menu_path": "/M", "menu": {"0": [)" + kids + "], \"99\": [" + kids + "]}}");
    ASSERT_TRUE(wait_id(0, "m"));
    // 71 entries are offered and the table keeps the first 64 in order, so the last one kept is
    // "e64".
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 64);
    EXPECT_EQ(entry(63).label, "e64");
    // A long label is cut to whole characters.
    std::string one = R"({"register": "path", "path": "/Item2", "props": {"Menu": {"o": "/M2"}, "Id": "m2"},
      "menu_path": "/M2", "menu": {"0": [{"id": 1, "props": {"label": ")" + long_label + "\"}}]}}";
    ps.add(one);
    ASSERT_TRUE(wait_id(1, "m2"));
    ASSERT_EQ(kl_sni_menu_fetch(1, 0), 1);
    std::string l = entry(0).label;
    // 79 characters of two bytes make 158. One more would need 160 bytes, leaving no room for the
    // terminator in a 160-byte label.
    EXPECT_EQ(l.size(), 158u);
    EXPECT_EQ(l.substr(0, 2), "\xc3\xa9");
    char small[5];
    // Four bytes and the terminator fit, which is exactly two characters. The null outputs are
    // skipped.
    kl_sni_menu_get(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, small, 5);
    EXPECT_STREQ(small, "\xc3\xa9\xc3\xa9");
}

// After the bus went away, a release and a new start serve the new bus,
// change notices included.
TEST_F(Tray_Test, StartsAgainOnANewBus) {
    ASSERT_EQ(kl_sni_init(), 0);
    // The bus goes first, so the release has to cope with a connection that is already dead.
    bus_stop();
    kl_sni_release();
    bus_start();
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    ps.add(MENU_ITEM);
    EXPECT_EQ(kl_sni_count(), 1);
    ASSERT_TRUE(wait_id(0, "menu"));
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 7);
    run_client({"gdbus", "emit", "--session", "--object-path", "/Menu", "--signal",
                "com.canonical.dbusmenu.LayoutUpdated", "5", "0"});
    // The match for LayoutUpdated belongs to a connection, so the new start must ask the new bus
    // for it again. Otherwise menus would work but changes would go unnoticed.
    EXPECT_TRUE(pump_until([] { return kl_sni_menu_dirty() == 1; }, 3000));
}

// ---- peers that stall -------------------------------------------------------

// A registrant that waits for its reply before it serves anything is
// answered at once, and its properties follow.
TEST_F(Tray_Test, SynchronousRegistrantIsAnsweredFirst) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(R"({"register": "sync", "path": "/Item",
                          "props": {"Id": "sync", "Title": "Late"}})");
    // "registered " is 11 characters long, and the number after it is the time the peer waited for
    // its reply. Under 100 ms means the reply did not wait for properties that this peer could not
    // serve yet.
    size_t at = it.c.out.find("registered ");
    ASSERT_NE(at, std::string::npos) << it.c.out << it.c.err;
    EXPECT_LT(atoi(it.c.out.c_str() + at + 11), 100) << it.c.out;
    EXPECT_EQ(kl_sni_count(), 1);
    EXPECT_TRUE(wait_id(0, "sync"));
    EXPECT_EQ(texts(0).title, "Late");
}

// Pumps until the client's output holds `what`, timing every dispatch: the
// longest one in ms, or -1 when `what` never came.
// How often this thread has gone to sleep (waited for something).
long sleeps() {
    rusage ru;
    return getrusage(RUSAGE_THREAD, &ru) == 0 ? ru.ru_nvcsw : -1;
}

// The longest dispatch that waited for something (slept) until the client
// printed `what`; -1 when it never did. A dispatch that never slept cannot
// have waited for a peer, however long the machine kept it from running.
int64_t slowest_dispatch_until(Client& c, const std::string& what, int ms) {
    int64_t end = kl_now_ms() + ms, slowest = 0;
    while (c.out.find(what) == std::string::npos) {
        if (kl_now_ms() >= end || c.done) return -1;
        pollfd p[2] = {{kl_session_fd(), POLLIN, 0}, {c.out_fd, POLLIN, 0}};
        poll(p, c.out_fd >= 0 ? 2 : 1, 10);
        long slept = sleeps();
        int64_t start = kl_now_ms();
        client_wait(c, 0);  // one dispatch, and the client's output
        if (sleeps() != slept) slowest = std::max(slowest, kl_now_ms() - start);
    }
    return slowest;
}

// Registrations of items whose owner never answers the property read: no
// dispatch waits for it, a path already being read is not read again until
// its read is given up, and every registration is answered.
TEST_F(Tray_Test, SilentOwnersNeverHoldTheLoop) {
    struct Row {
        bool one_name;  // 30 registrations of one name, or of 30 paths
        // The number of property reads expected, which is also the number of slots: 30
        // registrations of one name share one of each.
        int reads;
    } rows[] = {{true, 1}, {false, 30}};
    ASSERT_EQ(kl_sni_init(), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.one_name ? "one name" : "30 paths");
        std::string regs;
        for (int i = 0; i < 30; i++)
            regs += std::string(i ? "," : "") +
                    (r.one_name ? "\"org.kelta.Silent\"" : "\"/Silent/" + std::to_string(i) + "\"");
        Peers ps;
        // Started by hand instead of through Peers::add, which would pump until "ready" without
        // timing anything. It still goes into the list, so it is stopped when the row ends.
        ps.all.push_back(Peer{});
        Peer& it = ps.all.back();
        it.c = client_start({"/usr/bin/python3", KELTA_SOURCE_DIR "/tests/session/tray_peer.py",
                             R"({"silent": true, "name": "org.kelta.Silent", "paths": [)" + regs + "]}"});
        int64_t slowest = slowest_dispatch_until(it.c, "ready", 20000);
        EXPECT_GE(slowest, 0) << it.c.out << it.c.err;
        EXPECT_LT(slowest, 50);
        EXPECT_EQ(it.c.out.find("refused"), std::string::npos);
        EXPECT_EQ(kl_sni_count(), r.reads);
        EXPECT_EQ(wait_count(it.c, "GetAll", r.reads), r.reads);
        pump_until([] { return false; }, 100);
        // Counted again after a pause, because wait_count returns as soon as the expected number
        // is reached and would miss a read that comes later.
        EXPECT_EQ(occurrences(it.c.out, "GetAll"), r.reads);
        if (r.one_name) {
            // Once the read has been given up, a new registration reads again.
            pump_until([] { return false; }, 450);
            Client again = gdbus_call(WATCHER, WATCHER_PATH,
                                      "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                                      {"org.kelta.Silent"});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_EQ(wait_count(it.c, "GetAll", 2), 2);
        }
        stop(it.c);
        pump_until([] { return false; }, 50);
        kl_sni_refresh();
        ASSERT_EQ(kl_sni_count(), 0);
    }
}

// A watcher that leaves one poll unanswered: the mirror does not ask again
// before the poll's deadline, and asks again after it.
TEST_F(Tray_Test, MirrorRecoversAfterAnUnansweredPoll) {
    Peers ps;
    Peer& a = ps.add(R"({"path": "/A", "props": {"Id": "a"}})");
    Peer& w = ps.add(R"({"role": "watcher", "silent_polls": 1, "items": [")" + a.unique + R"(/A"]})");
    ASSERT_EQ(kl_sni_init_mirror(), 0);
    EXPECT_TRUE(wait_for(w.c, "Get RegisteredStatusNotifierItems"));
    int64_t start = kl_now_ms();
    // Refreshes continually for a second while the first question is still open. The condition is
    // never true, so this is a fixed time, and client_wait collects whatever the watcher prints.
    pump_until([&] { kl_sni_refresh(); client_wait(w.c, 0); return false; }, 1000);
    EXPECT_EQ(occurrences(w.c.out, "Get RegisteredStatusNotifierItems"), 1);
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() == 1; }, 6000));
    EXPECT_GE(kl_now_ms() - start, 2000);  // not before the deadline
    EXPECT_TRUE(wait_id(0, "a"));
    EXPECT_EQ(kl_sni_mirror_lost(), 0);
}

// Watcher entries whose service or path does not fit the table are
// skipped: cut, they would name another peer's item.
TEST_F(Tray_Test, MirrorSkipsNamesTooLongForTheTable) {
    // Both strings are exactly 159 characters long and belong to real peers. The watcher's entries
    // extend them by a few characters, so cutting an entry to 159 would produce an item that
    // exists.
    std::string name159 = "org.kelta." + std::string(149, 'n');
    std::string path159 = "/" + std::string(158, 'p');
    ASSERT_EQ(name159.size(), 159u);
    Peers ps;
    Peer& named = ps.add(R"({"name": ")" + name159 + R"(", "props": {"Id": "cut name"}})");
    Peer& pathed = ps.add(R"({"path": ")" + path159 + R"(", "props": {"Id": "cut path"}})");
    Peer& fits = ps.add(R"({"path": "/Fits", "props": {"Id": "fits"}})");
    ps.add(R"({"role": "watcher", "items": [")" + name159 + R"(xxxxxxxxxx", ")" + pathed.unique +
           path159 + R"(/more", ")" + fits.unique + R"(/Fits"]})");
    ASSERT_EQ(kl_sni_init_mirror(), 0);
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() > 0; }, 5000));
    EXPECT_EQ(kl_sni_count(), 1);
    EXPECT_TRUE(wait_id(0, "fits"));
    client_wait(named.c, 100);
    client_wait(pathed.c, 100);
    // A property read would show that the tray had contacted one of the two peers under a cut
    // name. Their output is collected just above so that a late one is seen too.
    EXPECT_EQ(occurrences(named.c.out + pathed.c.out, "GetAll"), 0);
}

// JSON for an item whose two menu entries, ids 1 and 2, carry the item's own id in their labels.
// The label "B two" thus tells both the menu and the row.
std::string menu_item(const std::string& id) {
    return R"({"register": "path", "path": "/Item", "props": {"Menu": {"o": "/Menu"}, "Id": ")" + id +
           R"("}, "menu": {"0": [{"id": 1, "props": {"label": ")" + id +
           R"( one"}}, {"id": 2, "props": {"label": ")" + id + R"( two"}}]}})";
}

// The tray changes between showing a menu and its click: the click still
// reaches the menu that was fetched and shown, with the entry's id.
TEST_F(Tray_Test, MenuClickReachesTheFetchedMenu) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& a = ps.add(menu_item("A"));
    Peer& b = ps.add(menu_item("B"));
    Peer& c = ps.add(menu_item("C"));
    ASSERT_TRUE(wait_id(0, "A") && wait_id(1, "B") && wait_id(2, "C"));
    ASSERT_EQ(kl_sni_menu_fetch(1, 0), 2);
    int id = 0;
    char label[32];
    // Row 1 of the table has the menu id 2. Clicks are sent with the id, so the row number must
    // not be used in its place.
    kl_sni_menu_get(1, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, label, sizeof label);
    EXPECT_STREQ(label, "B two");

    // The first item leaves: the live index 1 now names C.
    stop(a.c);
    pump_until([] { return false; }, 100);
    kl_sni_refresh();
    ASSERT_EQ(kl_sni_count(), 2);
    ASSERT_EQ(texts(1).id, "C");
    run_client({"gdbus", "emit", "--session", "--object-path", "/Menu", "--signal",
                "com.canonical.dbusmenu.LayoutUpdated", "5", "0"});
    EXPECT_TRUE(pump_until([] { return kl_sni_menu_dirty() == 1; }, 3000));

    // Index 1 now belongs to C in the live table, but the click must go to B, whose menu was
    // fetched. The changed tray and the change notice in between must not redirect it.
    kl_sni_menu_event(1, id);
    EXPECT_TRUE(wait_for(b.c, "Event 2 clicked")) << b.c.out;
    // Gives a click sent to the wrong item time to show up before its absence is checked.
    client_wait(c.c, 100);
    EXPECT_EQ(occurrences(c.c.out, "Event"), 0);
}

}  // namespace
