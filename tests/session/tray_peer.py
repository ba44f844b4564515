#!/usr/bin/python3
# The other side of the tray tests: a StatusNotifierItem with a dbusmenu, or
# a watcher of its own, on the session bus. Configured by one JSON argument;
# prints "ready" once it is set up, then one line per call it receives.
import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
WATCHER = "org.kde.StatusNotifierWatcher"
PROPS = "org.freedesktop.DBus.Properties"


def say(line):
    print(line, flush=True)


def value(v):
    # JSON to D-Bus: booleans, 32-bit ints and strings; {"u": n} is a uint32,
    # {"o": p} an object path.
    if isinstance(v, bool):
        return dbus.Boolean(v)
    if isinstance(v, int):
        return dbus.Int32(v)
    if isinstance(v, dict) and "u" in v:
        return dbus.UInt32(v["u"])
    if isinstance(v, dict) and "o" in v:
        return dbus.ObjectPath(v["o"])
    return dbus.String(v)


def pixmap(entry):
    w, h = entry[0], entry[1]
    n = entry[2] if len(entry) > 2 else w * h * 4
    data = bytearray()
    p = 0
    while len(data) < n:
        # Wire order A, R, G, B: alpha 0xA0, red the width, green the height,
        # blue the pixel index.
        data += bytes([0xA0, w & 0xFF, h & 0xFF, p & 0xFF])
        p += 1
    return dbus.Struct((dbus.Int32(w), dbus.Int32(h), dbus.ByteArray(bytes(data[:n]))),
                       signature="iiay")


class Item(dbus.service.Object):
    def __init__(self, bus, path, cfg):
        super().__init__(bus, path)
        self.cfg = cfg

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("ok", "fail"))
    def GetAll(self, iface, ok, fail):
        say("GetAll " + iface)
        if self.cfg.get("silent"):
            # An owner that never answers: the call is held, not refused.
            held.append((ok, fail))
            return
        ok(self.props())

    def props(self):
        props = {k: value(v) for k, v in self.cfg.get("props", {}).items()}
        if "pixmaps" in self.cfg:
            props["IconPixmap"] = dbus.Array([pixmap(e) for e in self.cfg["pixmaps"]],
                                             signature="(iiay)")
        return dbus.Dictionary(props, signature="sv")

    @dbus.service.method(ITEM_IFACE, in_signature="ii")
    def Activate(self, x, y):
        say("Activate %d %d" % (x, y))

    @dbus.service.method(ITEM_IFACE, in_signature="ii")
    def SecondaryActivate(self, x, y):
        say("SecondaryActivate %d %d" % (x, y))

    @dbus.service.method(ITEM_IFACE, in_signature="ii")
    def ContextMenu(self, x, y):
        say("ContextMenu %d %d" % (x, y))


class Menu(dbus.service.Object):
    def __init__(self, bus, path, menu):
        super().__init__(bus, path)
        self.menu = menu  # parent id (as text) -> list of {"id", "props"}

    def node(self, ident, props, depth):
        kids = []
        if depth > 0:
            for e in self.menu.get(str(ident), []):
                kids.append(self.node(e["id"], e.get("props", {}), depth - 1))
        return dbus.Struct((dbus.Int32(ident),
                            dbus.Dictionary({k: value(v) for k, v in props.items()},
                                            signature="sv"),
                            dbus.Array(kids, signature="v")), signature="ia{sv}av")

    @dbus.service.method(MENU_IFACE, in_signature="iias", out_signature="u(ia{sv}av)")
    def GetLayout(self, parent, depth, names):
        say("GetLayout %d %d" % (parent, depth))
        # Grandchildren are sent too: the host must not take them.
        return (dbus.UInt32(3), self.node(parent, {}, 2))

    @dbus.service.method(MENU_IFACE, in_signature="i", out_signature="b")
    def AboutToShow(self, ident):
        say("AboutToShow %d" % ident)
        return False

    @dbus.service.method(MENU_IFACE, in_signature="isvu")
    def Event(self, ident, kind, data, ts):
        say("Event %d %s %r %d" % (ident, kind, str(data), ts))


class Watcher(dbus.service.Object):
    def __init__(self, bus, items, silent_polls):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = items
        self.silent_polls = silent_polls  # the first polls go unanswered

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v",
                         async_callbacks=("ok", "fail"))
    def Get(self, iface, prop, ok, fail):
        say("Get " + prop)
        if self.silent_polls > 0:
            self.silent_polls -= 1
            held.append((ok, fail))
            return
        ok(dbus.Array(self.items, signature="s"))

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, name):
        say("Host " + name)

    @dbus.service.method("org.kelta.TrayTest", in_signature="as")
    def SetItems(self, items):
        self.items = list(items)
        say("SetItems %d" % len(items))


# Calls that are never answered, kept so that they are not refused either.
held = []


def main():
    cfg = json.loads(sys.argv[1])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    say("unique " + bus.get_unique_name())
    keep = []
    if cfg.get("role") == "watcher":
        bus.request_name(WATCHER, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        keep.append(Watcher(bus, cfg.get("items", []), cfg.get("silent_polls", 0)))
        say("ready")
    else:
        if cfg.get("name"):
            bus.request_name(cfg["name"], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        path = cfg.get("path", "/StatusNotifierItem")
        keep.append(Item(bus, path, cfg))
        if "menu" in cfg:
            keep.append(Menu(bus, cfg.get("menu_path", "/Menu"), cfg["menu"]))
        register = cfg.get("register")
        extra = cfg.get("paths", [])
        if extra:
            # Many items of one connection, registered one after the other.
            watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
            left = [len(extra)]

            def done():
                left[0] -= 1
                if left[0] == 0:
                    say("ready")
            # Each distinct path gets one object; a bus name registers the
            # item at `path`, which has one already.
            for p in sorted(set(e for e in extra if e.startswith("/") and e != path)):
                keep.append(Item(bus, p, cfg))
            for p in extra:
                watcher.RegisterStatusNotifierItem(
                    p, dbus_interface=WATCHER, reply_handler=done,
                    error_handler=lambda e: say("refused " + e.get_dbus_name()))
        elif register == "sync":
            # A blocking call, as simple clients make it: this item cannot
            # answer anything until the watcher has replied.
            watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
            start = time.monotonic()
            watcher.RegisterStatusNotifierItem(path, dbus_interface=WATCHER, timeout=5)
            say("registered %d ms" % int((time.monotonic() - start) * 1000))
            say("ready")
        elif register:
            arg = path if register == "path" else cfg["name"]
            watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
            # Asynchronous, so the item can answer the watcher's GetAll while
            # its registration is being handled.
            watcher.RegisterStatusNotifierItem(
                arg, dbus_interface=WATCHER,
                reply_handler=lambda: say("ready"),
                error_handler=lambda e: say("refused " + e.get_dbus_name()))
        else:
            say("ready")
    GLib.MainLoop().run()


main()
