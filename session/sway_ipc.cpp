// The sway IPC client. Requests block until the compositor answers; a
// descriptor that kl_drain_fd switched to non-blocking mode still works for
// them, because every would-block waits in poll and carries on.
#include "session/sway_ipc.h"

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

void wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

uint32_t get_u32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// MSG_NOSIGNAL: a compositor that went away must give -1, not SIGPIPE.
bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK)
            w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (would_block(errno)) {
                wait_for(fd, POLLOUT);
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// All n bytes, or false at end of file or on an error.
bool read_all(int fd, void* buffer, size_t n) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r == 0)
            return false;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (would_block(errno)) {
                wait_for(fd, POLLIN);
                continue;
            }
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads and drops n bytes in small pieces; false at end of file or an error.
bool discard(int fd, uint64_t n) {
    char sink[KL_SWAY_DISCARD_CHUNK];
    while (n > 0) {
        size_t take = n < sizeof sink ? static_cast<size_t>(n) : sizeof sink;
        if (!read_all(fd, sink, take))
            return false;
        n -= take;
    }
    return true;
}

bool send_request(int fd, uint32_t type, const char* payload, int payload_len) {
    if (fd < 0)
        return false;
    uint32_t len = payload_len > 0 ? static_cast<uint32_t>(payload_len) : 0;
    if (len > 0 && payload == nullptr)
        return false;
    char header[KL_SWAY_HEADER_SIZE];
    std::memcpy(header, MAGIC, sizeof MAGIC);
    std::memcpy(header + 6, &len, sizeof len);
    std::memcpy(header + 10, &type, sizeof type);
    return write_all(fd, header, sizeof header) && write_all(fd, payload, len);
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
    if (!send_request(fd, type, payload, payload_len))
        return -1;
    unsigned char header[KL_SWAY_HEADER_SIZE];
    if (!read_all(fd, header, sizeof header))
        return -1;
    // The reply's magic and type are not examined: the caller asked for
    // this exchange and knows what it expects.
    uint32_t len = get_u32(header + 6);
    uint32_t stored = len < static_cast<uint32_t>(reply_cap) ? len : static_cast<uint32_t>(reply_cap);
    if (!read_all(fd, reply, stored))
        return -1;
    if (!discard(fd, len - stored))
        return -1;
    return static_cast<int>(stored);
}

int kl_sway_thumbnail(int fd, uint32_t type, const char* payload, int payload_len, char* text,
                      int text_cap) {
    if (text == nullptr || text_cap < 1)
        return -1;
    if (!send_request(fd, type, payload, payload_len))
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
        got = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (got >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (!would_block(errno))
            return -1;
        wait_for(fd, POLLIN);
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
        discard(fd, len - arrived);
    return result;
}

uint32_t kl_drain_fd(int fd) {
    if (fd < 0)
        return 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return 0;
    if (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return 0;

    // Messages are walked by their payload lengths, as they arrive; a header
    // whose magic does not match slides by one byte until the stream is
    // found again.
    uint32_t seen = 0;
    unsigned char header[KL_SWAY_HEADER_SIZE];
    int have = 0;       // header bytes collected
    uint64_t skip = 0;  // payload bytes of the current message still to pass over
    unsigned char buf[KL_DRAIN_CHUNK];
    int total = 0;
    while (total < session::DRAIN_MAX) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int>(n);
        for (ssize_t pos = 0; pos < n;) {
            if (skip > 0) {
                uint64_t left = static_cast<uint64_t>(n - pos);
                uint64_t take = skip < left ? skip : left;
                skip -= take;
                pos += static_cast<ssize_t>(take);
                continue;
            }
            header[have++] = buf[pos++];
            if (have <= KL_SWAY_MAGIC_SIZE && header[have - 1] != static_cast<unsigned char>(MAGIC[have - 1])) {
                // Keep the longest tail that still begins the magic.
                int keep = have - 1;
                while (keep > 0 && std::memcmp(header + (have - keep), MAGIC, static_cast<size_t>(keep)) != 0)
                    keep--;
                std::memmove(header, header + (have - keep), static_cast<size_t>(keep));
                have = keep;
                continue;
            }
            if (have < KL_SWAY_HEADER_SIZE)
                continue;
            uint32_t type = get_u32(header + 10) & ~KL_SWAY_EVENT_BIT;
            if (type < 32)
                seen |= 1u << type;
            skip = get_u32(header + 6);
            have = 0;
        }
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
    if (fd >= 0)
        close(fd);
}
