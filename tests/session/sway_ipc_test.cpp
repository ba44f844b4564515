// The sway IPC client: exchanges with a real headless sway checked against
// swaymsg, and socket pairs standing in for the compositor where a reply
// must be cut short, malformed or carry a descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <thread>
#include <string>
#include <vector>

#include "session/sway_ipc.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"

namespace {

std::string header(uint32_t type, uint32_t len) {
    std::string h = "i3-ipc";
    h.append(reinterpret_cast<const char*>(&len), 4);
    h.append(reinterpret_cast<const char*>(&type), 4);
    return h;
}

std::string message(uint32_t type, const std::string& payload) {
    return header(type, static_cast<uint32_t>(payload.size())) + payload;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A connected socket pair: `client` for the functions under test, `peer`
// plays the compositor.
struct Pair {
    int client = -1, peer = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            client = fds[0];
            peer = fds[1];
        }
    }
    ~Pair() {
        kl_fd_close(client);
        kl_fd_close(peer);
    }
};

int pending(int fd) {
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

bool put(int fd, const std::string& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string take(int fd) {
    std::string s(static_cast<size_t>(pending(fd)), '\0');
    if (!s.empty() && read(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) return {};
    return s;
}

// Sends bytes with the given descriptors attached, in one message.
bool put_with_fds(int fd, const std::string& bytes, const std::vector<int>& fds) {
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    return sendmsg(fd, &msg, 0) == static_cast<ssize_t>(bytes.size());
}

int memfd_with(const std::string& content) {
    int fd = memfd_create("thumb", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_fd_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

bool json_equal(const rig::Json& a, const rig::Json& b) {
    if (a.kind != b.kind || a.b != b.b || a.num != b.num || a.str != b.str || a.keys != b.keys ||
        a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); i++)
        if (!json_equal(a.items[i], b.items[i])) return false;
    return true;
}

// A whole reply through kl_sway_request into a large buffer.
std::string request(int fd, uint32_t type, const std::string& payload = {}) {
    std::vector<char> buf(1 << 20);
    int n = kl_sway_request(fd, type, payload.data(), static_cast<int>(payload.size()), buf.data(),
                            static_cast<int>(buf.size()));
    return n < 0 ? std::string("<failed>") : std::string(buf.data(), static_cast<size_t>(n));
}

// ---- Connecting -------------------------------------------------------------

TEST(Sway_Connect, Refuses_Missing_Paths) {
    EXPECT_EQ(kl_sway_connect(nullptr), -1);
    EXPECT_EQ(kl_sway_connect(""), -1);
    EXPECT_EQ(kl_sway_connect("/nonexistent/sway-ipc.sock"), -1);
}

// A listening socket whose path is exactly the longest that fits: it
// connects, and the same path with one more byte is refused rather than cut
// back to it.
TEST(Sway_Connect, Longest_Path_Connects_Longer_Is_Refused) {
    char dir[] = "/tmp/kl-ipc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/";
    path.append(KL_SWAY_PATH_MAX - path.size(), 's');
    ASSERT_EQ(path.size(), static_cast<size_t>(KL_SWAY_PATH_MAX));
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    int fd = kl_sway_connect(path.c_str());
    EXPECT_GE(fd, 0);
    kl_fd_close(fd);
    EXPECT_EQ(kl_sway_connect((path + "x").c_str()), -1);

    close(listener);
    unlink(path.c_str());
    rmdir(dir);
}

// ---- Against real sway ------------------------------------------------------

class Sway_Ipc : public rig::Sway_Test {};

struct Oracle_Case {
    uint32_t type;
    const char* swaymsg_type;
};

TEST_F(Sway_Ipc, Replies_Match_Swaymsg) {
    const Oracle_Case cases[] = {
        {KL_SWAY_GET_VERSION, "get_version"},
        {KL_SWAY_GET_OUTPUTS, "get_outputs"},
        {KL_SWAY_GET_WORKSPACES, "get_workspaces"},
        {KL_SWAY_GET_TREE, "get_tree"},
    };
    int fd = kl_sway_connect(sway.swaysock.c_str());
    ASSERT_GE(fd, 0);
    for (const Oracle_Case& c : cases) {
        SCOPED_TRACE(c.swaymsg_type);
        std::string ours = request(fd, c.type);
        std::string theirs;
        ASSERT_EQ(rig::swaymsg(sway, {"-r", "-t", c.swaymsg_type}, &theirs), 0);
        rig::Json a, b;
        ASSERT_TRUE(rig::json_parse(ours, &a)) << ours;
        ASSERT_TRUE(rig::json_parse(theirs, &b)) << theirs;
        EXPECT_TRUE(json_equal(a, b)) << ours << "\n---\n" << theirs;
    }
    kl_fd_close(fd);
}

TEST_F(Sway_Ipc, Cut_Reply_Leaves_Socket_Aligned) {
    int fd = kl_sway_connect(sway.swaysock.c_str());
    ASSERT_GE(fd, 0);
    std::string full = request(fd, KL_SWAY_GET_TREE);
    ASSERT_GT(full.size(), 64u);
    char small[64];
    EXPECT_EQ(kl_sway_request(fd, KL_SWAY_GET_TREE, nullptr, 0, small, sizeof small), 64);
    EXPECT_EQ(std::string(small, 64), full.substr(0, 64));
    EXPECT_EQ(pending(fd), 0);
    // Capacity 0 stores nothing and still consumes the reply.
    EXPECT_EQ(kl_sway_request(fd, KL_SWAY_GET_TREE, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(request(fd, KL_SWAY_GET_TREE), full);
    kl_fd_close(fd);
}

TEST_F(Sway_Ipc, Run_Command_Acts) {
    int fd = kl_sway_connect(sway.swaysock.c_str());
    ASSERT_GE(fd, 0);
    std::string reply = request(fd, KL_SWAY_RUN_COMMAND, "workspace kl-seven");
    rig::Json j;
    ASSERT_TRUE(rig::json_parse(reply, &j)) << reply;
    ASSERT_EQ(j.kind, rig::Json::Kind::Array);
    ASSERT_EQ(j.items.size(), 1u);
    const rig::Json* ok = rig::json_get(j.items[0], "success");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->b);
    std::string ws;
    ASSERT_EQ(rig::swaymsg(sway, {"-r", "-t", "get_workspaces"}, &ws), 0);
    EXPECT_NE(ws.find("\"kl-seven\""), std::string::npos) << ws;
    kl_fd_close(fd);
}

// A thumbnail request that sway answers without a descriptor: -1, with the
// text of the reply.
TEST_F(Sway_Ipc, Thumbnail_Without_Descriptor_Keeps_Text) {
    int fd = kl_sway_connect(sway.swaysock.c_str());
    ASSERT_GE(fd, 0);
    char text[KL_SWAY_THUMB_RECV];
    EXPECT_EQ(kl_sway_thumbnail(fd, KL_SWAY_GET_VERSION, nullptr, 0, text, sizeof text), -1);
    std::string theirs;
    ASSERT_EQ(rig::swaymsg(sway, {"-r", "-t", "get_version"}, &theirs), 0);
    rig::Json a, b;
    ASSERT_TRUE(rig::json_parse(text, &a)) << text;
    ASSERT_TRUE(rig::json_parse(theirs, &b));
    EXPECT_TRUE(json_equal(a, b));
    kl_fd_close(fd);
}

// Events of two types arrive after a subscription; the drain reports both
// (workspace events carry long payloads between the headers), and the
// socket, now non-blocking, still serves requests.
TEST(Sway_Ipc_Events, Drain_Reports_Event_Types) {
    rig::Sway_Scope s;
    std::string err;
    ASSERT_TRUE(rig::sway_start(s.sway, &err, "mode \"kl-resize\" {\n  bindsym Escape mode default\n}\n"))
        << err;
    int fd = kl_sway_connect(s.sway.swaysock.c_str());
    ASSERT_GE(fd, 0);
    std::string reply = request(fd, KL_SWAY_SUBSCRIBE, "[\"workspace\",\"mode\"]");
    EXPECT_NE(reply.find("true"), std::string::npos) << reply;
    EXPECT_EQ(kl_drain_fd(fd), 0u);

    ASSERT_EQ(rig::swaymsg(s.sway, {"workspace", "kl-five"}), 0);
    ASSERT_EQ(rig::swaymsg(s.sway, {"mode", "kl-resize"}), 0);
    ASSERT_EQ(rig::swaymsg(s.sway, {"mode", "default"}), 0);
    uint32_t seen = 0;
    const uint32_t want = (1u << 0) | (1u << 2);  // workspace, mode
    for (int64_t end = rig::now_ms() + 5000; (seen & want) != want && rig::now_ms() < end;) {
        seen |= kl_drain_fd(fd);
        rig::sleep_ms(20);
    }
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);

    // The reply's type is not examined, so a late event could stand in
    // for it: drain first and try again when one did.
    std::string ours;
    for (int tries = 0; tries < 3; tries++) {
        kl_drain_fd(fd);
        ours = request(fd, KL_SWAY_GET_VERSION);
        if (ours.find("human_readable") != std::string::npos) break;
    }
    EXPECT_NE(ours.find("human_readable"), std::string::npos) << ours;
    kl_fd_close(fd);
}

// ---- Framing against a socket pair ------------------------------------------

struct Send_Case {
    const char* payload;
    int len;
    uint32_t expect_len;  // the length field sent
};

TEST(Sway_Framing, Request_Sends_Header_And_Payload) {
    const Send_Case cases[] = {
        {nullptr, 0, 0},
        {"ignored", 0, 0},
        {"ignored", -5, 0},
        {"abc", 3, 3},
        {"workspace 1", 11, 11},
    };
    for (const Send_Case& c : cases) {
        SCOPED_TRACE(c.len);
        Pair p;
        ASSERT_TRUE(put(p.peer, message(0, "")));
        char buf[4];
        EXPECT_EQ(kl_sway_request(p.client, 9, c.payload, c.len, buf, sizeof buf), 0);
        std::string sent = take(p.peer);
        ASSERT_EQ(sent.size(), KL_SWAY_HEADER_SIZE + c.expect_len);
        EXPECT_EQ(sent.substr(0, KL_SWAY_HEADER_SIZE), header(9, c.expect_len));
        EXPECT_EQ(sent.substr(KL_SWAY_HEADER_SIZE), std::string(c.payload ? c.payload : "", c.expect_len));
    }
}

TEST(Sway_Framing, Long_Reply_Is_Cut_And_Consumed) {
    Pair p;
    std::string big = pattern(5000);
    ASSERT_TRUE(put(p.peer, message(0, big) + message(0, "next")));
    std::vector<char> buf(1000);
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, buf.data(), 1000), 1000);
    EXPECT_EQ(std::string(buf.data(), 1000), big.substr(0, 1000));
    // Only the following message is left.
    EXPECT_EQ(pending(p.client), KL_SWAY_HEADER_SIZE + 4);
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, buf.data(), 1000), 4);
    EXPECT_EQ(std::string(buf.data(), 4), "next");
    EXPECT_EQ(pending(p.client), 0);
}

struct Short_Case {
    const char* name;
    std::string bytes;  // what the peer sends before it stops writing
    int cap;
};

TEST(Sway_Framing, Short_Replies_Fail) {
    const Short_Case cases[] = {
        {"nothing", "", 100},
        {"half header", header(0, 4).substr(0, 10), 100},
        {"short payload", header(0, 100) + pattern(50), 200},
        {"short rest", header(0, 5000) + pattern(3000), 1000},
    };
    for (const Short_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(put(p.peer, c.bytes));
        shutdown(p.peer, SHUT_WR);
        std::vector<char> buf(static_cast<size_t>(c.cap));
        EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, buf.data(), c.cap), -1);
    }
}

TEST(Sway_Framing, Bad_Arguments_Send_Nothing) {
    Pair p;
    char buf[8];
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, buf, -1), -1);
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, nullptr, 8), -1);
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 5, buf, 8), -1);
    EXPECT_EQ(kl_sway_thumbnail(p.client, 0, nullptr, 0, buf, 0), -1);
    EXPECT_EQ(kl_sway_thumbnail(p.client, 0, nullptr, 0, nullptr, 8), -1);
    EXPECT_EQ(pending(p.peer), 0);
    EXPECT_EQ(kl_sway_request(-1, 0, nullptr, 0, buf, 8), -1);
}

// A compositor that has gone away gives -1, not a SIGPIPE that ends the
// caller.
TEST(Sway_Framing, Closed_Peer_Fails_Without_Signal) {
    Pair p;
    close(p.peer);
    p.peer = -1;
    char buf[8];
    EXPECT_EQ(kl_sway_request(p.client, 0, "payload", 7, buf, 8), -1);
    EXPECT_EQ(kl_sway_thumbnail(p.client, 0, "payload", 7, buf, 8), -1);
}

// ---- Stalled replies --------------------------------------------------------
// A compositor that stops mid-reply but keeps the socket open.

// Closes the peer's end after `ms` unless the call under test returned
// first, so that a call that ignores its deadline ends the test instead of
// hanging it.
// A client that ignored its deadline would wait for the watchdog to close
// the peer; ending well before it, however loaded the machine, is in time.
constexpr int WATCHDOG_MS = 30000, LATE_MS = 15000;

struct Watchdog {
    std::atomic<bool> done{false};
    std::thread t;
    Watchdog(int fd, int ms) : t([this, fd, ms] {
        for (int waited = 0; waited < ms && !done; waited += 10) rig::sleep_ms(10);
        if (!done) shutdown(fd, SHUT_RDWR);
    }) {}
    ~Watchdog() {
        done = true;
        t.join();
    }
};

struct Stall_Case {
    const char* name;
    std::string bytes;  // what the peer sends before it falls silent
    int cap;
    int payload_len;    // of the request; a large one fills the socket
};

TEST(Sway_Deadline, Stalled_Replies_Fail_In_Time) {
    const Stall_Case cases[] = {
        {"nothing", "", 100, 0},
        {"half header", header(0, 4).substr(0, 10), 100, 0},
        {"short payload", header(0, 100) + pattern(10), 200, 0},
        {"short rest", header(0, 5000) + pattern(3000), 1000, 0},
        {"request never read", "", 100, 8 << 20},
    };
    const int deadline = KL_SWAY_TIMEOUT_MS;
    for (const Stall_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(put(p.peer, c.bytes));
        std::string payload = pattern(static_cast<size_t>(c.payload_len));
        std::vector<char> buf(static_cast<size_t>(c.cap));
        Watchdog dog(p.peer, deadline + WATCHDOG_MS);
        int64_t start = rig::now_ms();
        EXPECT_EQ(kl_sway_request(p.client, 0, payload.data(), c.payload_len, buf.data(), c.cap), -1);
        int64_t took = rig::now_ms() - start;
        EXPECT_GE(took, deadline - 50);
        EXPECT_LT(took, deadline + LATE_MS);
    }
}

TEST(Sway_Deadline, Stalled_Thumbnails_End_In_Time) {
    const int deadline = KL_SWAY_TIMEOUT_MS;
    {
        SCOPED_TRACE("nothing");
        Pair p;
        Watchdog dog(p.peer, deadline + WATCHDOG_MS);
        char text[64];
        int64_t start = rig::now_ms();
        EXPECT_EQ(kl_sway_thumbnail(p.client, 0, nullptr, 0, text, sizeof text), -1);
        EXPECT_LT(rig::now_ms() - start, deadline + LATE_MS);
    }
    {
        // The descriptor came; the rest of the text never does.
        SCOPED_TRACE("short rest");
        Pair p;
        int file = memfd_with("x");
        ASSERT_TRUE(put_with_fds(p.peer, header(0, 5000) + pattern(100), {file}));
        close(file);
        Watchdog dog(p.peer, deadline + WATCHDOG_MS);
        char text[64];
        int64_t start = rig::now_ms();
        int fd = kl_sway_thumbnail(p.client, 0, nullptr, 0, text, sizeof text);
        EXPECT_LT(rig::now_ms() - start, deadline + LATE_MS);
        EXPECT_GE(fd, 0);
        kl_fd_close(fd);
    }
}

// ---- Thumbnails: a reply with a descriptor ----------------------------------

TEST(Sway_Thumbnail, Long_Reply_Gives_Descriptor_And_Cut_Text) {
    Pair p;
    std::string payload = pattern(3000);
    int file = memfd_with("PIXELS");
    ASSERT_GE(file, 0);
    ASSERT_TRUE(put_with_fds(p.peer, message(0, payload), {file}));
    close(file);
    ASSERT_TRUE(put(p.peer, message(0, "ok")));

    std::vector<char> text(4096, 'X');
    int fd = kl_sway_thumbnail(p.client, 0, nullptr, 0, text.data(), static_cast<int>(text.size()));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::strlen(text.data()), static_cast<size_t>(KL_SWAY_THUMB_RECV - KL_SWAY_HEADER_SIZE));
    EXPECT_EQ(std::string(text.data()), payload.substr(0, 2034));
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The rest of that reply is gone; the next one is intact.
    EXPECT_EQ(pending(p.client), KL_SWAY_HEADER_SIZE + 2);

    char pixels[16];
    EXPECT_EQ(kl_fd_read(fd, pixels, sizeof pixels), 6);
    EXPECT_EQ(std::string(pixels, 6), "PIXELS");
    // A second read starts from the first byte again.
    EXPECT_EQ(kl_fd_read(fd, pixels, 3), 3);
    EXPECT_EQ(kl_fd_read(fd, pixels, sizeof pixels), 6);
    EXPECT_EQ(std::string(pixels, 6), "PIXELS");
    kl_fd_close(fd);
}

struct Thumb_Text_Case {
    std::string payload;
    int cap;
    std::string expect;
};

TEST(Sway_Thumbnail, Text_Is_Cut_To_Capacity_And_Length) {
    const Thumb_Text_Case cases[] = {
        {"{\"w\":64}", 100, "{\"w\":64}"},
        {"{\"w\":64}", 4, "{\"w"},
        {"{\"w\":64}", 1, ""},
        {"", 100, ""},
    };
    for (const Thumb_Text_Case& c : cases) {
        SCOPED_TRACE(c.cap);
        Pair p;
        int file = memfd_with("x");
        ASSERT_TRUE(put_with_fds(p.peer, message(0, c.payload) + "trailing", {file}));
        close(file);
        std::vector<char> text(static_cast<size_t>(c.cap));
        int fd = kl_sway_thumbnail(p.client, 0, nullptr, 0, text.data(), c.cap);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(std::string(text.data()), c.expect);
        kl_fd_close(fd);
    }
}

// Failures and surplus descriptors leak nothing.
TEST(Sway_Thumbnail, No_Descriptor_Leaks) {
    const int before = open_fd_count();
    {
        Pair p;
        int file = memfd_with("x");
        ASSERT_TRUE(put_with_fds(p.peer, header(0, 0).substr(0, 9), {file}));
        close(file);
        char text[64];
        EXPECT_EQ(kl_sway_thumbnail(p.client, 0, nullptr, 0, text, sizeof text), -1);
    }
    {
        Pair p;
        int a = memfd_with("a"), b = memfd_with("b");
        ASSERT_TRUE(put_with_fds(p.peer, message(0, "{}"), {a, b}));
        close(a);
        close(b);
        char text[64];
        int fd = kl_sway_thumbnail(p.client, 0, nullptr, 0, text, sizeof text);
        EXPECT_GE(fd, 0);
        EXPECT_STREQ(text, "{}");
        kl_fd_close(fd);
    }
    {
        Pair p;
        ASSERT_TRUE(put(p.peer, message(0, "{}")));
        char text[64];
        EXPECT_EQ(kl_sway_thumbnail(p.client, 0, nullptr, 0, text, sizeof text), -1);
        EXPECT_STREQ(text, "{}");
    }
    EXPECT_EQ(open_fd_count(), before);
}

// ---- Draining events --------------------------------------------------------

struct Drain_Case {
    const char* name;
    std::string bytes;
    uint32_t expect;
};

TEST(Sway_Drain, Reports_Types_Seen) {
    const uint32_t ev = KL_SWAY_EVENT_BIT;
    const Drain_Case cases[] = {
        {"nothing", "", 0},
        {"too short", header(ev | 1, 0).substr(0, 13), 0},
        {"two headers", header(ev | 0, 0) + header(ev | 3, 0), 9},
        {"payloads between", message(ev | 0, pattern(37)) + message(ev | 3, "{\"change\":\"x\"}"), 9},
        {"reply type", message(1, "[]"), 2},
        {"type out of range", message(ev | 40, "{}") + message(ev | 31, ""), 1u << 31},
        {"garbage first", "i3-xx" + message(ev | 5, "{}"), 32},
        {"incomplete last", message(ev | 4, "{}") + header(ev | 6, 0).substr(0, 12), 16},
    };
    for (const Drain_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(put(p.peer, c.bytes));
        EXPECT_EQ(kl_drain_fd(p.client), c.expect);
        EXPECT_EQ(pending(p.client), 0);
    }
}

TEST(Sway_Drain, Never_Blocks) {
    EXPECT_EQ(kl_drain_fd(-1), 0u);
    Pair p;
    EXPECT_EQ(kl_drain_fd(p.client), 0u);  // nothing waiting: returns at once
    EXPECT_TRUE(fcntl(p.client, F_GETFL) & O_NONBLOCK);
    // More than one read's worth of events.
    std::string many;
    for (int i = 0; i < 400; i++) many += message(KL_SWAY_EVENT_BIT | static_cast<uint32_t>(i % 8), pattern(20));
    ASSERT_GT(many.size(), static_cast<size_t>(KL_DRAIN_CHUNK));
    ASSERT_TRUE(put(p.peer, many));
    EXPECT_EQ(kl_drain_fd(p.client), 0xffu);
    // A request on the now non-blocking socket still waits for its reply.
    ASSERT_TRUE(put(p.peer, message(0, "done")));
    char buf[8];
    EXPECT_EQ(kl_sway_request(p.client, 0, nullptr, 0, buf, sizeof buf), 4);
}

// The end of the stream is a failure, not an idle socket; types seen before
// it are still reported, and the end follows at the next drain.
TEST(Sway_Drain, End_Of_File_Fails) {
    {
        Pair p;
        close(p.peer);
        p.peer = -1;
        EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(p.client)), -1);
    }
    {
        Pair p;
        ASSERT_TRUE(put(p.peer, message(KL_SWAY_EVENT_BIT | 2, "{}")));
        close(p.peer);
        p.peer = -1;
        EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(p.client)), 4);
        EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(p.client)), -1);
    }
    {
        Pair p;
        EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(p.client)), 0);  // idle
    }
}

// Two events, the first carrying a payload that looks like a header, split
// at every byte between two drains: each drain reports what it completed,
// and nothing inside a payload is taken for a header.
TEST(Sway_Drain, Events_Split_Between_Drains) {
    const uint32_t ev = KL_SWAY_EVENT_BIT;
    std::string stream = message(ev | 3, "{\"name\":\"" + header(ev | 5, 0) + "\"}") + message(ev | 1, "{}");
    const int64_t want = (1 << 3) | (1 << 1);
    for (size_t cut = 1; cut < stream.size(); cut++) {
        SCOPED_TRACE(cut);
        Pair p;
        ASSERT_TRUE(put(p.peer, stream.substr(0, cut)));
        int64_t first = static_cast<int64_t>(kl_drain_fd(p.client));
        ASSERT_TRUE(put(p.peer, stream.substr(cut)));
        int64_t second = static_cast<int64_t>(kl_drain_fd(p.client));
        EXPECT_EQ(first | second, want);
        EXPECT_EQ(first & second, 0);
    }
    // A descriptor closed mid-message and its number reused for a new
    // connection starts clean.
    int reused;
    {
        Pair p;
        ASSERT_TRUE(put(p.peer, stream.substr(0, 20)));  // a header and part of its payload
        EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(p.client)), 1 << 3);
        reused = p.client;
    }
    Pair q;
    ASSERT_EQ(q.client, reused);
    ASSERT_TRUE(put(q.peer, message(ev | 4, "{}")));
    EXPECT_EQ(static_cast<int64_t>(kl_drain_fd(q.client)), 16);
}

// ---- Descriptor helpers -----------------------------------------------------

TEST(Fd_Helpers, Read_And_Close) {
    char buf[8];
    EXPECT_EQ(kl_fd_read(-1, buf, 8), -1);
    int fd = memfd_with("0123456789");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kl_fd_read(fd, buf, 0), -1);
    EXPECT_EQ(kl_fd_read(fd, nullptr, 8), -1);
    EXPECT_EQ(kl_fd_read(fd, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(kl_fd_read(fd, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    kl_fd_close(fd);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    kl_fd_close(-1);
    // A pipe cannot seek.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(kl_fd_read(fds[0], buf, 8), -1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
