// A private session bus for each test and real clients run against the
// services of this process, which are pumped while the clients run.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace session_test {

// The bus lives at one address for the whole process (libdbus reads the
// address once), so every test's bus is a fresh daemon on the same socket.
void bus_start();
// Ends the daemon and pumps until the services have noticed (the connection
// dropped, kl_session_fd() -1).
void bus_stop();
// The per-process scratch directory.
const std::string& test_dir();

struct Client {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out, err;
    int status = -1;  // exit status once ended; -1 while running or when killed
    bool done = false;
};

Client client_start(const std::vector<std::string>& argv);
// Pumps the services and collects the client's output for up to ms; true
// when the client has ended.
bool client_wait(Client& c, int ms);
// Starts a client, waits for it (10 s at most, then kills it).
Client run_client(const std::vector<std::string>& argv);
// Pumps the services for up to ms, or until `done` holds.
bool pump_until(const std::function<bool()>& done, int ms);

// A gdbus method call to a bus name, arguments in GVariant text.
Client gdbus_call(const std::string& dest, const std::string& path, const std::string& method,
                  const std::vector<std::string>& args);

struct Bus_Test : ::testing::Test {
    void SetUp() override { bus_start(); }
    void TearDown() override;
};

}  // namespace session_test
