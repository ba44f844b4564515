// The file-manager service driven by gdbus over a private bus, with a
// recording `kelta-files` first on the program path.
#include "session/file_manager.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session/bus.h"
#include "tests/session/bus_fixture.h"
#include "wl/shim.h"

using namespace session_test;

namespace {

const std::string NAME = "org.freedesktop.FileManager1";
const std::string PATH = "/org/freedesktop/FileManager1";
// Ends in a dot so that a method name can be appended directly.
const std::string IFACE = "org.freedesktop.FileManager1.";

std::string uri_path(const std::string& uri) {
    // Decoding turns three characters into one and never lengthens the text, so the URI's own
    // length plus a terminator is enough room.
    std::vector<char> buf(uri.size() + 1);
    int n = session::fm1_uri_path(uri, base::Span<char>(buf.data(), buf.size()));
    return n < 0 ? "<none>" : std::string(buf.data(), (size_t)n);
}

// A host part is dropped, and the scheme is matched with case. An escape without two hex digits
// stays as written: in "%%41" the first percent sign is followed by "%4", so it is kept, and "%41"
// then becomes "A".
TEST(Fm1UriPath, DecodesLocalPaths) {
    struct Row {
        const char* uri;
        std::string path;
    } rows[] = {
        {"file:///home/u/a", "/home/u/a"},
        {"file://host/home/u/a%20b.txt", "/home/u/a b.txt"},
        {"file://localhost/", "/"},
        {"file:///x%2fy%2Fz", "/x/y/z"},
        {"file:///caf%C3%A9", "/caf\xc3\xa9"},
        {"file:///100%", "/100%"},
        {"file:///a%2", "/a%2"},
        {"file:///a%zz%4g", "/a%zz%4g"},
        {"file:///%%41", "/%A"},
        {"file:///it's", "/it's"},
        {"file://host", "<none>"},
        {"file:", "<none>"},
        {"http://host/a", "<none>"},
        {"FILE:///a", "<none>"},
        {"", "<none>"},
        {"file:///a%00b", "<none>"},  // would name another file, cut at the NUL
    };
    for (const Row& r : rows) EXPECT_EQ(uri_path(r.uri), r.path) << r.uri;
}

TEST(Fm1UriPath, BufferTooSmall) {
    char buf[4];
    // "/abc" needs five bytes with its terminator and is refused whole, not cut. "/ab" fills the
    // four bytes exactly, and the result 3 leaves the terminator out.
    EXPECT_EQ(session::fm1_uri_path("file:///abc", base::Span<char>(buf)), -1);
    EXPECT_EQ(session::fm1_uri_path("file:///ab", base::Span<char>(buf)), 3);
    EXPECT_STREQ(buf, "/ab");
}

struct Fm1_Test : Bus_Test {
    std::string log;
    std::string saved_path;

    void SetUp() override {
        Bus_Test::SetUp();
        std::string bin = test_dir() + "/bin";
        // The scratch directory is shared by the tests of this process, so the directory may exist
        // already and the result is ignored.
        mkdir(bin.c_str(), 0755);
        log = test_dir() + "/kelta-files.log";
        // Lines recorded by an earlier test would otherwise count as starts of this one.
        unlink(log.c_str());
        // One line per start: the arguments, each followed by 0x1F, written
        // with one write so that concurrent starts do not interleave.
        std::ofstream stub(bin + "/kelta-files");
        // The octal 037 is the 0x1F byte. Ending each argument with it keeps "/tmp/a b" as one
        // argument distinct from two arguments "/tmp/a" and "b".
        stub << "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line$a$(printf '\\037')\"; done\n"
                "printf '%s\\n' \"$line\" >> \"$KELTA_FILES_LOG\"\n";
        // Closed before anything runs it: the text must be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        stub.close();
        chmod((bin + "/kelta-files").c_str(), 0755);
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        saved_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
        setenv("KELTA_FILES_LOG", log.c_str(), 1);
        // 0 means the name is owned, which the tests below rely on. If this fails the test body is
        // skipped, but TearDown still runs and restores PATH.
        ASSERT_EQ(kl_dbus_fm1_init(), 0);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        Bus_Test::TearDown();
    }

    // The recorded starts, sorted (detached starts finish in any order).
    std::vector<std::string> starts(size_t expected) {
        std::vector<std::string> lines;
        // Rereads the whole log on each try, so the list is cleared first. A log that does not
        // exist yet simply gives no lines.
        auto read = [&] {
            lines.clear();
            std::ifstream f(log);
            std::string l;
            while (std::getline(f, l)) lines.push_back(l);
            return lines.size() >= expected;
        };
        // The wait ends once enough lines are there. After a timeout the lines found so far are
        // returned, and the caller's comparison shows what is missing.
        pump_until(read, expected ? 5000 : 300);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// Folders are passed as a bare path and items with --select before it. URIs that are not local are
// dropped without spoiling the rest of the list, and quotes, spaces and shell syntax must arrive
// as literal text in one argument.
TEST_F(Fm1_Test, StartsOneFileManagerPerLocalUri) {
    struct Row {
        const char* method;
        std::string uris;
        std::vector<std::string> expected;  // sorted
    } rows[] = {
        {"ShowFolders", "['file:///tmp/a b']", {"/tmp/a b\x1f"}},
        {"ShowItems", "['file://host/home/u/a%20b.txt']", {"--select\x1f/home/u/a b.txt\x1f"}},
        {"ShowItemProperties", "['file:///etc/it%27s']", {"--select\x1f/etc/it's\x1f"}},
        {"ShowFolders", "['file:///one', 'http://x/two', 'file://host', 'file:///th ree']",
         {"/one\x1f", "/th ree\x1f"}},
        {"ShowFolders", "['https://example.org/']", {}},
        {"ShowFolders", "@as []", {}},
        {"ShowItems", "['file:///a%00b', 'file:///$(touch x)`id`\"q\"']",
         {"--select\x1f/$(touch x)`id`\"q\"\x1f"}},
    };
    for (const Row& r : rows) {
        // Clears the previous row's starts; the stub appends with >>, which creates the log again.
        unlink(log.c_str());
        // The second argument is the startup id. It must be accepted, but it does not appear among
        // the recorded arguments.
        Client c = gdbus_call(NAME, PATH, IFACE + r.method, {r.uris, "'startup-1'"});
        EXPECT_EQ(c.status, 0) << r.uris << ": " << c.err;
        EXPECT_EQ(c.out, "()\n");
        EXPECT_EQ(starts(r.expected.size()), r.expected) << r.method << " " << r.uris;
    }
}

TEST_F(Fm1_Test, OtherArgumentsStillGetAReply) {
    struct Row {
        std::vector<std::string> args;
    } rows[] = {{{"'file:///not/an/array'", "''"}}, {{}}, {{"@ai [1, 2]"}}};
    // A string in place of the array, no arguments and an array of integers: each is answered with
    // an empty success and not with an error.
    for (const Row& r : rows) {
        Client c = gdbus_call(NAME, PATH, IFACE + "ShowFolders", r.args);
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.out, "()\n");
    }
    EXPECT_TRUE(starts(0).empty());
    Client c = gdbus_call(NAME, PATH, IFACE + "Rename", {});
    EXPECT_NE(c.status, 0);  // not ours: the bus library answers it unknown
}

TEST_F(Fm1_Test, MissingFileManagerIsNotReported) {
    // With the stub's directory off PATH there is no recorder to find. The caller still gets an
    // empty success reply.
    setenv("PATH", saved_path.c_str(), 1);
    Client c = gdbus_call(NAME, PATH, IFACE + "ShowFolders", {"['file:///tmp']", "''"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "()\n");
    EXPECT_TRUE(starts(0).empty());
}

// Behind another owner the request waits in the queue; when that owner
// leaves, this process serves the name.
TEST_F(Fm1_Test, QueuedBehindAnotherOwner) {
    // SetUp has already claimed the name on the first bus. A fresh bus lets the other connection
    // become the owner first.
    bus_stop();
    bus_start();
    DBusError err;
    dbus_error_init(&err);
    // A private connection has a unique name of its own, so the bus treats it as a different
    // program than the service.
    DBusConnection* other = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    dbus_error_free(&err);
    ASSERT_TRUE(other);
    EXPECT_EQ(dbus_bus_request_name(other, NAME.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    // 1 means queued: the call succeeded but the name belongs to someone else for now. Calling
    // again must not change that.
    EXPECT_EQ(kl_dbus_fm1_init(), 1);
    EXPECT_EQ(kl_dbus_fm1_init(), 1);  // still queued
    // A private connection must be closed before its last reference is dropped. Closing it also
    // makes the bus pass the name to the next in the queue.
    dbus_connection_close(other);
    dbus_connection_unref(other);

    // Asks the bus itself who owns the name and compares the answer with this process's unique
    // name, in the tuple form gdbus prints.
    auto owner_is_us = [] {
        Client c = gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetNameOwner", {"'" + NAME + "'"});
        return c.out == std::string("('") + dbus_bus_get_unique_name(session::g_dbus) + "',)\n";
    };
    EXPECT_TRUE(pump_until(owner_is_us, 5000));
    Client c = gdbus_call(NAME, PATH, IFACE + "ShowFolders", {"['file:///q']", "''"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(starts(1), std::vector<std::string>{"/q\x1f"});
    // The same call that returned 1 while queued now reports ownership.
    EXPECT_EQ(kl_dbus_fm1_init(), 0);
}

// A plain TEST and not Fm1_Test, so that no fixture starts a daemon. Init has to report the failed
// connection as -1 and leave no descriptor behind.
TEST(Fm1NoBus, InitWithoutBus) {
    // No daemon listens at this process's address.
    session_test::test_dir();
    std::string address = "unix:path=" + session_test::test_dir() + "/bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(kl_dbus_fm1_init(), -1);
    EXPECT_EQ(kl_session_fd(), -1);
}

}  // namespace
