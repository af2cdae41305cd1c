#pragma once
// The local test servers of tests/support/servers.py, started once per test program on
// 127.0.0.1, and small helpers for tests that use them.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmor_test {

struct LocalServers {
    bool running = false;
    std::string whyNot;               // when not running
    std::map<std::string, int> ports; // http, https, h2, expired, wrongname, untrusted, mute, full, proxy, refusing
    std::string caFile;               // the test CA's certificate
    std::string certDir;              // an empty directory

    int port(const std::string& name) const;
    // "scheme://127.0.0.1:port" + path, for the server of that name.
    std::string url(const std::string& server, const std::string& path, const std::string& host = "127.0.0.1") const;
};

// Starts the servers on first use; the process then trusts the test CA alone (SSL_CERT_FILE
// and SSL_CERT_DIR) and has no proxy variables set.
const LocalServers& localServers();

// The records of requests (to any server or the proxy) whose text holds match, fetched
// over a plain socket so that the client under test is not involved.
std::string serverLog(const std::string& match);

// How many records the log text holds, and over how many distinct connections they came.
int recordCount(const std::string& log);
int connectionCount(const std::string& log);

// A token no other request carries, for matching log records.
std::string uniqueToken(const std::string& stem);

// Sets (or, with nullopt, unsets) environment variables, restoring them when it ends.
class ScopedEnv {
public:
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
    explicit ScopedEnv(const Values& values);
    ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values)
        : ScopedEnv(Values(values)) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace pelmor_test

// Skips the test when the servers could not be started (no python3 or openssl).
#define REQUIRE_LOCAL_SERVERS()                                                       \
    do {                                                                              \
        if (!::pelmor_test::localServers().running)                                   \
            GTEST_SKIP() << "local test servers unavailable: " << ::pelmor_test::localServers().whyNot; \
    } while (0)
