// The tray host and watcher against real items on a private bus: items,
// menus and a rival watcher are served by tray_peer.py (python3-dbus);
// the watcher's methods, properties and signals are checked with gdbus and
// dbus-monitor.
#include "session/tray.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

const std::string WATCHER = "org.kde.StatusNotifierWatcher";
const std::string WATCHER_PATH = "/StatusNotifierWatcher";

struct Peer {
    Client c;
    std::string unique;  // the peer's connection name
};

// Pumps until the peer's output holds `what` (or 8 s pass).
bool wait_for(Client& c, const std::string& what, int ms = 8000) {
    int64_t end = kl_now_ms() + ms;
    while (c.out.find(what) == std::string::npos) {
        if (kl_now_ms() >= end || c.done) return c.out.find(what) != std::string::npos;
        client_wait(c, 20);
    }
    return true;
}

int occurrences(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

// Pumps until `what` occurs n times in the peer's output (or 5 s pass).
int wait_count(Client& c, const std::string& what, int n) {
    int64_t end = kl_now_ms() + 5000;
    while (occurrences(c.out, what) < n && kl_now_ms() < end && !c.done) client_wait(c, 20);
    return occurrences(c.out, what);
}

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

Peer peer(const std::string& json) {
    Peer p;
    p.c = client_start({"/usr/bin/python3", KELTA_SOURCE_DIR "/tests/session/tray_peer.py", json});
    EXPECT_TRUE(wait_for(p.c, "ready")) << json << "\n" << p.c.out << p.c.err;
    size_t at = p.c.out.find("unique ");
    if (at != std::string::npos)
        p.unique = p.c.out.substr(at + 7, p.c.out.find('\n', at) - at - 7);
    return p;
}

struct Tray_Test : Bus_Test {
    void TearDown() override {
        kl_sni_release();
        Bus_Test::TearDown();
    }
};

// Peers live for the test that starts them.
struct Peers {
    std::deque<Peer> all;  // references stay valid as peers are added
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

Item_Texts texts(int n) {
    char id[160], title[256], icon[256], status[32];
    kl_sni_get(n, id, title, icon, status, 256);
    return {id, title, icon, status};
}

TEST_F(Tray_Test, RegisterByPathFromConnection) {
    ASSERT_EQ(kl_sni_init(), 0);
    Client mon = client_start({"dbus-monitor", "--session",
                               "type='signal',interface='org.kde.StatusNotifierWatcher'"});
    ASSERT_TRUE(wait_for(mon, "NameAcquired"));
    Peers ps;
    Peer& it = ps.add(
        R"({"path": "/org/ayatana/NotificationItem/app", "register": "path",
            "props": {"Id": "app", "Title": "An app", "IconName": "app-icon",
                      "Status": "Active", "Menu": {"o": "/Menu"}, "ItemIsMenu": false,
                      "Other": 5, "Title2": "x"}})");
    ASSERT_EQ(kl_sni_count(), 1);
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
    EXPECT_EQ(kl_sni_is_menu(0), 1);  // an ayatana path wants its menu
    std::string joined = it.unique + "/org/ayatana/NotificationItem/app";
    EXPECT_TRUE(wait_for(mon, "string \"" + joined + "\"")) << mon.out;
    EXPECT_NE(mon.out.find("member=StatusNotifierItemRegistered"), std::string::npos);
    stop(mon);

    Client items = gdbus_call(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties.Get",
                              {WATCHER, "RegisteredStatusNotifierItems"});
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

TEST_F(Tray_Test, RegisterByNameTwiceKeepsOneSlot) {
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    Peer& it = ps.add(R"({"name": "org.kelta.TestItem", "register": "name",
                          "props": {"Id": "one", "ItemIsMenu": true}})");
    ASSERT_EQ(kl_sni_count(), 1);
    EXPECT_STREQ(session::sni_live(0)->service, "org.kelta.TestItem");
    EXPECT_STREQ(session::sni_live(0)->path, "/StatusNotifierItem");
    EXPECT_EQ(kl_sni_is_menu(0), 1);  // ItemIsMenu
    EXPECT_EQ(kl_sni_has_menu(0), 0);
    Client again = gdbus_call(WATCHER, WATCHER_PATH,
                              "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                              {"org.kelta.TestItem"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(kl_sni_count(), 1);
    EXPECT_EQ(wait_count(it.c, "GetAll org.kde.StatusNotifierItem", 2), 2);
    // Its owner leaves: the next refresh drops it.
    stop(it.c);
    pump_until([] { return false; }, 100);
    kl_sni_refresh();
    EXPECT_EQ(kl_sni_count(), 0);
    EXPECT_EQ(texts(0).id, "");
}

// Registrations that name nothing addressable are refused and not stored.
TEST_F(Tray_Test, UnusableRegistrationsRefused) {
    ASSERT_EQ(kl_sni_init(), 0);
    for (const char* r : {"/bad//path", "/trailing/", "not a name", ""}) {
        Client c = gdbus_call(WATCHER, WATCHER_PATH,
                              "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem",
                              {std::string("'") + r + "'"});
        EXPECT_NE(c.status, 0) << r;
        EXPECT_NE(c.err.find("InvalidArgs"), std::string::npos) << r << c.err;
    }
    std::string long_path = "/" + std::string(170, 'p');
    Client c = gdbus_call(WATCHER, WATCHER_PATH,
                          "org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem", {long_path});
    EXPECT_NE(c.status, 0);
    EXPECT_EQ(kl_sni_count(), 0);
}

TEST_F(Tray_Test, PixmapChoice) {
    struct Row {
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
        Peers ps;
        ps.add(std::string(R"({"register": "path", "path": "/Item", "pixmaps": )") + r.pixmaps + "}");
        ASSERT_EQ(kl_sni_count(), 1) << r.pixmaps;
        std::vector<uint8_t> px(64 * 64 * 4 + 8, 0);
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
            EXPECT_EQ(px[4 * 5 + 2], 5);
            EXPECT_EQ(kl_sni_pixmap(0, nullptr, nullptr, px.data(), n - 1), 0);
        }
        stop(ps.all[0].c);
        pump_until([] { return false; }, 50);
        kl_sni_refresh();
        ASSERT_EQ(kl_sni_count(), 0);
    }
}

TEST_F(Tray_Test, ThirtyThirdItemNotStored) {
    ASSERT_EQ(kl_sni_init(), 0);
    std::string paths;
    for (int i = 0; i < 33; i++) paths += std::string(i ? "," : "") + "\"/Item/" + std::to_string(i) + "\"";
    Peers ps;
    Peer& it = ps.add(R"({"props": {"Id": "many"}, "paths": [)" + paths + "]}");
    EXPECT_EQ(it.c.out.find("refused"), std::string::npos);  // still answered
    EXPECT_EQ(kl_sni_count(), 32);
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
    EXPECT_TRUE(wait_for(it.c, "ContextMenu 300 400"));
    EXPECT_NE(it.c.out.find("Activate 10 20\nSecondaryActivate -1 2\n"), std::string::npos);
    EXPECT_EQ(occurrences(it.c.out, "Activate 1 1"), 0);
    // No item: empty texts, no pixmap, no menu.
    Item_Texts t = texts(3);
    EXPECT_EQ(t.id + t.title + t.icon_name + t.status, "");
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
    char small[4], big[256];
    kl_sni_get(0, small, big, nullptr, nullptr, 4);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(big, "\xc3\xa9");  // a cut never splits a character
    kl_sni_get(0, nullptr, big, nullptr, nullptr, 256);
    EXPECT_EQ(strlen(big), 254u);
}

TEST_F(Tray_Test, WatcherNameHeldElsewhere) {
    Peers ps;
    ps.add(R"({"role": "watcher"})");
    EXPECT_EQ(kl_sni_init(), -4);
}

TEST_F(Tray_Test, MirrorFollowsTheWatcher) {
    EXPECT_EQ(kl_sni_init_mirror(), -2);
    Peers ps;
    Peer& a = ps.add(R"({"path": "/A", "props": {"Id": "a"}})");
    Peer& b = ps.add(R"({"name": "org.kelta.MirrorItem", "props": {"Id": "b"}})");
    Peer& w = ps.add(R"({"role": "watcher", "items": [")" + a.unique + R"(/A", "", "org.kelta.MirrorItem"]})");
    ASSERT_EQ(kl_sni_init_mirror(), 0);
    EXPECT_TRUE(wait_for(w.c, "Host org.kde.StatusNotifierHost-" + std::to_string(getpid())));
    // The answer is taken by a later refresh than the one that asked.
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() == 2; }, 5000));
    EXPECT_EQ(texts(0).id, "a");
    EXPECT_EQ(texts(1).id, "b");
    EXPECT_STREQ(session::sni_live(1)->path, "/StatusNotifierItem");
    EXPECT_EQ(kl_sni_mirror_lost(), 0);

    Client set = gdbus_call(WATCHER, WATCHER_PATH, "org.kelta.TrayTest.SetItems",
                            {"['org.kelta.MirrorItem']"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(pump_until([] { kl_sni_refresh(); return kl_sni_count() == 1; }, 5000));
    EXPECT_EQ(texts(0).id, "b");
    (void)b;

    stop(w.c);
    pump_until([] { return false; }, 100);
    kl_sni_refresh();
    EXPECT_EQ(kl_sni_mirror_lost(), 1);
}

// ---- menus ------------------------------------------------------------------

const char* MENU_ITEM = R"({"register": "path", "path": "/Item",
  "props": {"Menu": {"o": "/Menu"}},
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

struct Entry {
    int id, depth, enabled, separator, submenu, toggle_type, toggle_state;
    std::string label;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << e.id << "/" << e.depth << "/" << e.enabled << "/" << e.separator << "/"
             << e.submenu << "/" << e.toggle_type << "/" << e.toggle_state << "/" << e.label;
}

Entry entry(int i) {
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
    ASSERT_EQ(kl_sni_has_menu(0), 1);
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 7);
    EXPECT_TRUE(wait_for(it.c, "AboutToShow 0\nGetLayout 0 -1\n")) << it.c.out;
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
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
    kl_sni_menu_event(0, 6);
    kl_sni_menu_event(2, 7);  // no such item
    EXPECT_TRUE(wait_for(it.c, "Event 6 clicked '' 0"));
    EXPECT_EQ(occurrences(it.c.out, "Event 7"), 0);

    // Any item's LayoutUpdated marks the menus changed.
    Client emit = run_client({"gdbus", "emit", "--session", "--object-path", "/Other", "--signal",
                              "com.canonical.dbusmenu.LayoutUpdated", "4", "0"});
    EXPECT_EQ(emit.status, 0) << emit.err;
    EXPECT_TRUE(pump_until([] { return kl_sni_menu_dirty() == 1; }, 3000));
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
    run_client({"gdbus", "emit", "--session", "--object-path", "/Menu", "--signal",
                "com.canonical.dbusmenu.LayoutUpdated", "5", "0"});
    pump_until([] { return false; }, 200);
    kl_sni_menu_fetch(0, 0);  // a fetch clears the notice
    EXPECT_EQ(kl_sni_menu_dirty(), 0);
}

TEST_F(Tray_Test, MenuLimitAndLongLabels) {
    std::string kids;
    for (int i = 1; i <= 70; i++)
        kids += std::string(i > 1 ? "," : "") + "{\"id\": " + std::to_string(i) +
                ", \"props\": {\"label\": \"e" + std::to_string(i) + "\"}}";
    std::string long_label = "_";
    for (int i = 0; i < 100; i++) long_label += "\xc3\xa9";
    kids += ",{\"id\": 99, \"props\": {\"label\": \"" + long_label + "\"}}";
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    ps.add(R"({"register": "path", "path": "/Item", "props": {"Menu": {"o": "/M"}},
               "menu_path": "/M", "menu": {"0": [)" + kids + "], \"99\": [" + kids + "]}}");
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 64);
    EXPECT_EQ(entry(63).label, "e64");
    // A long label is cut to whole characters.
    std::string one = R"({"register": "path", "path": "/Item2", "props": {"Menu": {"o": "/M2"}},
      "menu_path": "/M2", "menu": {"0": [{"id": 1, "props": {"label": ")" + long_label + "\"}}]}}";
    ps.add(one);
    ASSERT_EQ(kl_sni_menu_fetch(1, 0), 1);
    std::string l = entry(0).label;
    EXPECT_EQ(l.size(), 158u);
    EXPECT_EQ(l.substr(0, 2), "\xc3\xa9");
    char small[5];
    kl_sni_menu_get(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, small, 5);
    EXPECT_STREQ(small, "\xc3\xa9\xc3\xa9");
}

// After the bus went away, a release and a new start serve the new bus,
// change notices included.
TEST_F(Tray_Test, StartsAgainOnANewBus) {
    ASSERT_EQ(kl_sni_init(), 0);
    bus_stop();
    kl_sni_release();
    bus_start();
    ASSERT_EQ(kl_sni_init(), 0);
    Peers ps;
    ps.add(MENU_ITEM);
    EXPECT_EQ(kl_sni_count(), 1);
    EXPECT_EQ(kl_sni_menu_fetch(0, 0), 7);
    run_client({"gdbus", "emit", "--session", "--object-path", "/Menu", "--signal",
                "com.canonical.dbusmenu.LayoutUpdated", "5", "0"});
    EXPECT_TRUE(pump_until([] { return kl_sni_menu_dirty() == 1; }, 3000));
}

}  // namespace
