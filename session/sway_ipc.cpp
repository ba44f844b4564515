// The sway IPC client. Requests block until the compositor answers or their
// deadline passes: every read and write first waits in poll for what is
// left of the exchange's time, so blocking and non-blocking descriptors
// behave alike.
#include "session/sway_ipc.h"

#include "wl/shim.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char MAGIC[KL_SWAY_MAGIC_SIZE] = {'i', '3', '-', 'i', 'p', 'c'};

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Waits until fd is ready for events or the deadline (kl_now_ms) passes:
// false when it passed. A descriptor that hung up or failed counts as
// ready, so that the next call sees the end or the error.
bool wait_for(int fd, short events, int64_t deadline) {
    for (;;) {
        int64_t left = deadline - kl_now_ms();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, left > 1000 ? 1000 : static_cast<int>(left));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

uint32_t get_u32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// MSG_NOSIGNAL: a compositor that went away must give -1, not SIGPIPE.
// MSG_DONTWAIT: a write never waits outside poll, whatever the descriptor's
// mode.
bool write_all(int fd, const char* data, size_t n, int64_t deadline) {
    while (n > 0) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0 && errno == ENOTSOCK)
            w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR || would_block(errno))
                continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads what is waiting, up to n bytes, without blocking.
ssize_t read_some(int fd, void* buffer, size_t n) {
    ssize_t r = recv(fd, buffer, n, MSG_DONTWAIT);
    if (r < 0 && errno == ENOTSOCK)
        r = read(fd, buffer, n);
    return r;
}

// All n bytes, or false at end of file, on an error or at the deadline.
bool read_all(int fd, void* buffer, size_t n, int64_t deadline) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        ssize_t r = read_some(fd, p, n);
        if (r == 0)
            return false;
        if (r < 0) {
            if (errno == EINTR || would_block(errno))
                continue;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads and drops n bytes in small pieces; false at end of file, an error or
// the deadline.
bool discard(int fd, uint64_t n, int64_t deadline) {
    char sink[KL_SWAY_DISCARD_CHUNK];
    while (n > 0) {
        size_t take = n < sizeof sink ? static_cast<size_t>(n) : sizeof sink;
        if (!read_all(fd, sink, take, deadline))
            return false;
        n -= take;
    }
    return true;
}

bool send_request(int fd, uint32_t type, const char* payload, int payload_len, int64_t deadline) {
    if (fd < 0)
        return false;
    uint32_t len = payload_len > 0 ? static_cast<uint32_t>(payload_len) : 0;
    if (len > 0 && payload == nullptr)
        return false;
    char header[KL_SWAY_HEADER_SIZE];
    std::memcpy(header, MAGIC, sizeof MAGIC);
    std::memcpy(header + 6, &len, sizeof len);
    std::memcpy(header + 10, &type, sizeof type);
    return write_all(fd, header, sizeof header, deadline) && write_all(fd, payload, len, deadline);
}

// What the drain has taken of a message that has not fully arrived, per
// descriptor, so that the next drain goes on where this one stopped.
struct Drain_State {
    int fd;  // -1: free
    unsigned char header[KL_SWAY_HEADER_SIZE];
    int have;       // header bytes collected
    uint64_t skip;  // payload bytes of the current message still to pass over
};

Drain_State g_drain[KL_DRAIN_FDS] = {};
bool g_drain_ready = false;
int g_drain_next = 0;  // the entry given up next when every one is taken

void drain_init() {
    if (g_drain_ready)
        return;
    for (Drain_State& d : g_drain)
        d.fd = -1;
    g_drain_ready = true;
}

// The state kept for fd, taking a fresh entry when there is none.
Drain_State& drain_state(int fd) {
    drain_init();
    for (Drain_State& d : g_drain)
        if (d.fd == fd)
            return d;
    Drain_State* slot = nullptr;
    for (Drain_State& d : g_drain)
        if (d.fd < 0 && slot == nullptr)
            slot = &d;
    if (slot == nullptr) {
        // More descriptors than entries: the oldest one loses what it kept.
        slot = &g_drain[g_drain_next];
        g_drain_next = (g_drain_next + 1) % KL_DRAIN_FDS;
    }
    *slot = Drain_State{};
    slot->fd = fd;
    return *slot;
}

void drain_forget(int fd) {
    drain_init();
    for (Drain_State& d : g_drain)
        if (d.fd == fd)
            d = Drain_State{-1, {}, 0, 0};
}

}  // namespace

int kl_sway_connect(const char* path) {
    if (path == nullptr)
        return -1;
    // A cut path would name another socket: refuse it instead.
    size_t n = std::strlen(path);
    if (n > KL_SWAY_PATH_MAX)
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    drain_forget(fd);  // a new connection starts on a message boundary
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, n);
    addr.sun_path[n] = '\0';
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int kl_sway_request(int fd, uint32_t type, const char* payload, int payload_len, char* reply,
                    int reply_cap) {
    if (reply_cap < 0 || (reply == nullptr && reply_cap > 0))
        return -1;
    int64_t deadline = kl_now_ms() + KL_SWAY_TIMEOUT_MS;
    if (!send_request(fd, type, payload, payload_len, deadline))
        return -1;
    unsigned char header[KL_SWAY_HEADER_SIZE];
    if (!read_all(fd, header, sizeof header, deadline))
        return -1;
    // The reply's magic and type are not examined: the caller asked for
    // this exchange and knows what it expects.
    uint32_t len = get_u32(header + 6);
    uint32_t stored = len < static_cast<uint32_t>(reply_cap) ? len : static_cast<uint32_t>(reply_cap);
    if (!read_all(fd, reply, stored, deadline))
        return -1;
    if (!discard(fd, len - stored, deadline))
        return -1;
    return static_cast<int>(stored);
}

int kl_sway_thumbnail(int fd, uint32_t type, const char* payload, int payload_len, char* text,
                      int text_cap) {
    if (text == nullptr || text_cap < 1)
        return -1;
    int64_t deadline = kl_now_ms() + KL_SWAY_TIMEOUT_MS;
    if (!send_request(fd, type, payload, payload_len, deadline))
        return -1;

    char data[KL_SWAY_THUMB_RECV];
    union {
        cmsghdr align;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.space;
    msg.msg_controllen = sizeof control.space;
    ssize_t got;
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return -1;
        got = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got >= 0)
            break;
        if (errno != EINTR && !would_block(errno))
            return -1;
    }

    // The last descriptor wins; any other one that came along is closed so
    // that nothing leaks.
    int result = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; i++) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (result >= 0)
                close(result);
            result = received;
        }
    }
    if (got < KL_SWAY_HEADER_SIZE) {
        kl_fd_close(result);
        return -1;
    }

    uint32_t len = get_u32(reinterpret_cast<const unsigned char*>(data) + 6);
    uint32_t arrived = static_cast<uint32_t>(got - KL_SWAY_HEADER_SIZE);
    uint32_t copy = arrived < len ? arrived : len;
    if (copy > static_cast<uint32_t>(text_cap - 1))
        copy = static_cast<uint32_t>(text_cap - 1);
    std::memcpy(text, data + KL_SWAY_HEADER_SIZE, copy);
    text[copy] = '\0';
    // Skipping the rest keeps the socket aligned; a short rest does not
    // undo the descriptor already received.
    if (len > arrived)
        discard(fd, len - arrived, deadline);
    return result;
}

int64_t kl_drain_fd(int fd) {
    if (fd < 0)
        return 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    if (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;

    // Messages are walked by their payload lengths, as they arrive, going on
    // from where the last drain of this descriptor stopped; a header whose
    // magic does not match slides by one byte until the stream is found
    // again.
    Drain_State& st = drain_state(fd);
    uint32_t seen = 0;
    bool ended = false;
    unsigned char buf[KL_DRAIN_CHUNK];
    int total = 0;
    while (total < session::DRAIN_MAX) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && would_block(errno))
            break;
        if (n <= 0) {
            ended = true;  // end of file, or an error that will not pass
            break;
        }
        total += static_cast<int>(n);
        for (ssize_t pos = 0; pos < n;) {
            if (st.skip > 0) {
                uint64_t left = static_cast<uint64_t>(n - pos);
                uint64_t take = st.skip < left ? st.skip : left;
                st.skip -= take;
                pos += static_cast<ssize_t>(take);
                continue;
            }
            st.header[st.have++] = buf[pos++];
            if (st.have <= KL_SWAY_MAGIC_SIZE &&
                st.header[st.have - 1] != static_cast<unsigned char>(MAGIC[st.have - 1])) {
                // Keep the longest tail that still begins the magic.
                int keep = st.have - 1;
                while (keep > 0 && std::memcmp(st.header + (st.have - keep), MAGIC, static_cast<size_t>(keep)) != 0)
                    keep--;
                std::memmove(st.header, st.header + (st.have - keep), static_cast<size_t>(keep));
                st.have = keep;
                continue;
            }
            if (st.have < KL_SWAY_HEADER_SIZE)
                continue;
            uint32_t type = get_u32(st.header + 10) & ~KL_SWAY_EVENT_BIT;
            if (type < 32)
                seen |= 1u << type;
            st.skip = get_u32(st.header + 6);
            st.have = 0;
        }
    }
    if (ended) {
        drain_forget(fd);
        // What came before the end is reported now; the end comes again with
        // the next read.
        if (seen == 0)
            return -1;
    }
    return seen;
}

int kl_fd_read(int fd, void* buffer, int size) {
    if (fd < 0 || size <= 0 || buffer == nullptr)
        return -1;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return -1;
    char* p = static_cast<char*>(buffer);
    int got = 0;
    while (got < size) {
        ssize_t r = read(fd, p + got, static_cast<size_t>(size - got));
        if (r == 0)
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += static_cast<int>(r);
    }
    return got;
}

void kl_fd_close(int fd) {
    if (fd < 0)
        return;
    drain_forget(fd);
    close(fd);
}
