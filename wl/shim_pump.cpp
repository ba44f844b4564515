// Event pump, environment and commands of the platform library.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wl/shim.h"
#include "wl/shim_state.h"

// Descriptors the pump polls, in this order.
enum Kl_Poll_Slot { KL_POLL_DISPLAY, KL_POLL_EXTRA, KL_POLL_SESSION, KL_POLL_COUNT };

const char* kl_getenv(const char* name) { return name ? getenv(name) : nullptr; }

// Without the session services' handlers a program holds no bus connection.
int kl_session_fd() { return g_on_session_fd ? g_on_session_fd() : -1; }

void kl_session_dispatch() {
    if (g_on_session_dispatch) g_on_session_dispatch();
}

static int pump_step(wl_display* display, int extra_fd, bool with_session, int timeout_ms) {
    // 1. Dispatch whatever is queued until a read can be prepared.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return -1;
    }
    // 2. Flush; a full socket (EAGAIN) is not an error.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return -1;
    }
    // 3. The descriptors.
    pollfd fds[KL_POLL_COUNT];
    nfds_t n = 0;
    fds[n++] = {wl_display_get_fd(display), POLLIN, 0};
    if (extra_fd >= 0) fds[n++] = {extra_fd, POLLIN, 0};
    int session_fd = with_session ? kl_session_fd() : -1;
    nfds_t session_slot = n;
    if (session_fd >= 0) fds[n++] = {session_fd, POLLIN, 0};

    // 4. A held key's next repeat bounds the wait.
    int64_t deadline = kl_repeat_deadline_ms();
    if (deadline >= 0) {
        int64_t remaining = deadline - kl_now_ms();
        if (remaining < 0) remaining = 0;
        if (timeout_ms < 0 || timeout_ms > remaining) timeout_ms = (int)remaining;
    }

    // 5. Wait. A signal interrupting the wait is not the end of the session:
    // wait again for what is left of the time-out.
    int64_t end = timeout_ms >= 0 ? kl_now_ms() + timeout_ms : -1;
    int ready;
    for (;;) {
        ready = poll(fds, n, timeout_ms);
        if (ready >= 0 || errno != EINTR) break;
        if (end >= 0) {
            int64_t left = end - kl_now_ms();
            timeout_ms = left > 0 ? (int)left : 0;
        }
    }
    if (ready < 0) {
        wl_display_cancel_read(display);
        return -1;
    }

    // 6. Read and dispatch, or give the prepared read back.
    if (ready == 0 || !(fds[KL_POLL_DISPLAY].revents & (POLLIN | POLLERR | POLLHUP))) {
        wl_display_cancel_read(display);
    } else {
        if (wl_display_read_events(display) < 0) return -1;
        if (wl_display_dispatch_pending(display) < 0) return -1;
    }

    if (session_fd >= 0 && (fds[session_slot].revents & (POLLIN | POLLERR | POLLHUP)))
        kl_session_dispatch();

    // 7. Key repeat.
    kl_repeat_fire();
    return ready;
}

int kl_pump_fd(wl_display* display, int extra_fd, int timeout_ms) {
    return pump_step(display, extra_fd, true, timeout_ms);
}

int kl_pump(wl_display* display, int timeout_ms) {
    return pump_step(display, -1, false, timeout_ms);
}

// Closes every descriptor above standard error, so a command never inherits
// the display socket or a pipe.
static void close_from_3() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) max = 65536;
    for (int fd = 3; fd < max; fd++) close(fd);
}

// The child side of a command: default signal state, clean descriptors, the
// shell. Only async-signal-safe calls; ends with _exit, never exit.
[[noreturn]] static void exec_shell(const char* command) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    close_from_3();
    execl("/bin/sh", "sh", "-c", command, (char*)nullptr);
    _exit(127);
}

static void wait_child(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

void kl_spawn(const char* command) {
    if (!command || !command[0]) return;
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        // The intermediate: a new session, the grandchild, and gone at once,
        // so the grandchild is adopted by init and never becomes our zombie.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) exec_shell(command);
        _exit(0);
    }
    int status;
    wait_child(pid, &status);
}

int kl_popen(const char* command, char* buffer, int size) {
    if (!buffer || size <= 0 || !command) return 0;
    buffer[0] = 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) return 0;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        exec_shell(command);
    }
    close(fds[1]);
    int total = 0;
    while (total < size - 1) {
        ssize_t got = read(fds[0], buffer + total, (size_t)(size - 1 - total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += (int)got;
    }
    buffer[total] = 0;
    close(fds[0]);
    int status;
    wait_child(pid, &status);
    return total;
}
