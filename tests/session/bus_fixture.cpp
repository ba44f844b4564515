/*
 * Gives each test a private D-Bus session bus and runs client programs against it while the code
 * under test lives in the test process itself. bus_start points the environment at a socket in the
 * test folder, forks the daemon and returns after the daemon has printed its address; bus_stop
 * ends it and waits for the session code to drop its connection. The waiting loops also call
 * kl_session_dispatch, because otherwise a client calling into this process would never be
 * answered. The daemon's pid and the folder are shared by the whole process.
 */
#include "tests/session/bus_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "session/notifications.h"
#include "wl/shim.h"

namespace session_test {

static pid_t g_daemon = -1;

// The folder's path as plain bytes: the exit handler runs after function
// statics (such as the string below) are destroyed.
static char g_dir_to_remove[64];

static void remove_test_dir() {
    if (g_dir_to_remove[0]) (void)!std::system((std::string("rm -rf '") + g_dir_to_remove + "'").c_str());
}

// The folder is made on the first call and reused afterwards. If mkdtemp fails, /tmp is used and
// no removal is registered, so the exit handler cannot delete /tmp.
const std::string& test_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/kelta-bus-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) return std::string("/tmp");
        snprintf(g_dir_to_remove, sizeof g_dir_to_remove, "%s", d);
        std::atexit(remove_test_dir);  // the folder goes with the test process
        return std::string(d);
    }();
    return dir;
}

static std::string socket_path() { return test_dir() + "/bus"; }

// A bus that starts no service on its own: a name nobody owns stays unowned.
static std::string write_config() {
    std::string path = test_dir() + "/bus.conf";
    std::ofstream f(path);
    f << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket_path()
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    return path;
}

void bus_start() {
    std::string address = "unix:path=" + socket_path();
    // Set in this process before the fork, so the session code and the clients started later find
    // the same bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // A socket file left by an earlier daemon would make the new one fail to bind.
    unlink(socket_path().c_str());
    std::string config = "--config-file=" + write_config();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Descriptor 3 matches --print-address=3 below.
        dup2(fds[1], 3);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile",
               "--print-address=3", (char*)nullptr);
        // Reached only when exec fails. _exit skips the atexit handlers, which would otherwise
        // delete the test folder from the child.
        _exit(127);
    }
    // With the parent's write end closed, a daemon that dies gives end of file at once instead of
    // using up the 5 s poll.
    close(fds[1]);
    g_daemon = pid;
    // The daemon prints its address once it listens.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, (size_t)n);
    }
    close(fds[0]);
    ASSERT_NE(line.find("unix:path="), std::string::npos) << "dbus-daemon did not start";
}

void bus_stop() {
    if (g_daemon > 0) {
        kill(g_daemon, SIGTERM);
        int status;
        waitpid(g_daemon, &status, 0);
        g_daemon = -1;
    }
    // Lets the session code notice the hang-up and close its descriptor, so the next test does not
    // begin with a dead connection.
    pump_until([] { return kl_session_fd() < 0; }, 3000);
    unlink(socket_path().c_str());
}

void Bus_Test::TearDown() {
    kl_dbus_notif_release();
    bus_stop();
    EXPECT_EQ(kl_session_fd(), -1);
}

Client client_start(const std::vector<std::string>& argv) {
    Client c;
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the new program. The dup2 copies on 1 and
    // 2 do not carry the flag, so they alone survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return c;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return c;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    c.pid = pid;
    c.out_fd = out[0];
    c.err_fd = err[0];
    return c;
}

// Returns true while the stream is open. At end of file or on an error it closes fd and sets the
// caller's variable to -1, which is how client_wait knows that the stream has ended.
static bool drain(int& fd, std::string& into) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, (size_t)n);
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    close(fd);
    fd = -1;
    return false;
}

static int64_t now_ms() { return kl_now_ms(); }

// A client is done only when both streams have ended and it has been reaped, so its output is
// complete. The time limit is tested after a round's work, so even ms = 0 polls and dispatches
// once.
bool client_wait(Client& c, int ms) {
    int64_t end = now_ms() + ms;
    while (!c.done) {
        pollfd p[3];
        nfds_t n = 0;
        if (c.out_fd >= 0) p[n++] = {c.out_fd, POLLIN, 0};
        if (c.err_fd >= 0) p[n++] = {c.err_fd, POLLIN, 0};
        int bus = kl_session_fd();
        if (bus >= 0) p[n++] = {bus, POLLIN, 0};
        int64_t left = end - now_ms();
        if (left < 0) left = 0;
        // Capped at 20 ms because the child's exit wakes no descriptor here. With 3000 ms left it
        // waits up to 20, with 7 left up to 7.
        poll(p, n, left < 20 ? (int)left : 20);
        for (nfds_t i = 0; i < n; i++) {
            // A closed pipe may report only POLLHUP; it must still be read, so that drain sees the
            // end and closes it.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (p[i].fd == c.out_fd) drain(c.out_fd, c.out);
            else if (p[i].fd == c.err_fd) drain(c.err_fd, c.err);
        }
        kl_session_dispatch();
        if (c.pid > 0 && c.out_fd < 0 && c.err_fd < 0) {
            int status;
            if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
                // A client ended by a signal gets -1, which no normal exit gives.
                c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                c.done = true;
            }
        }
        if (!c.done && now_ms() >= end) return false;
    }
    return true;
}

Client run_client(const std::vector<std::string>& argv) {
    Client c = client_start(argv);
    if (!client_wait(c, 10000)) {
        kill(c.pid, SIGKILL);
        int status;
        waitpid(c.pid, &status, 0);
        if (c.out_fd >= 0) close(c.out_fd);
        if (c.err_fd >= 0) close(c.err_fd);
        ADD_FAILURE() << "client did not end: " << argv[0];
    }
    return c;
}

// The condition is tested before the time limit, so one that already holds returns true without
// dispatching anything.
bool pump_until(const std::function<bool()>& done, int ms) {
    int64_t end = now_ms() + ms;
    while (!done()) {
        if (now_ms() >= end) return false;
        int bus = kl_session_fd();
        if (bus >= 0) {
            pollfd p{bus, POLLIN, 0};
            poll(&p, 1, 10);
        } else {
            // With no bus descriptor to poll, this sleep keeps the loop from spinning.
            usleep(10000);
        }
        kl_session_dispatch();
    }
    return true;
}

// The args follow the method name, and gdbus parses them as GVariant text. The destination may be
// this very process, since run_client dispatches the session while it waits.
Client gdbus_call(const std::string& dest, const std::string& path, const std::string& method,
                  const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", dest,
                                     "--object-path", path, "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_client(argv);
}

}  // namespace session_test
