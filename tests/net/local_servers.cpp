#include "local_servers.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelmor_test {
namespace {

LocalServers servers;
pid_t serverPid = -1;
int serverStdin = -1;

// Debian's interpreter carries python3-h2; another python3 on PATH may not.
std::string interpreter() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

void stopServers() {
    if (serverStdin >= 0) close(serverStdin); // the servers end when their input closes
    serverStdin = -1;
    if (serverPid <= 0) return;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(serverPid, nullptr, WNOHANG) == serverPid) return;
        usleep(20'000);
    }
    kill(serverPid, SIGKILL);
    waitpid(serverPid, nullptr, 0);
}

void start() {
    const std::string script = std::string(PELMOR_SOURCE_DIR) + "/tests/support/servers.py";
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        servers.whyNot = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string python = interpreter();
    std::vector<std::string> args{python, script, "--lifetime", "900"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&serverPid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    serverStdin = in[1];
    if (rc != 0) {
        servers.whyNot = "cannot run " + python + ": " + std::strerror(rc);
        serverPid = -1;
        close(out[0]);
        return;
    }
    std::atexit(stopServers);
    const std::optional<std::string> line = readLine(out[0], std::chrono::seconds(60));
    close(out[0]);
    if (!line || !line->starts_with("READY ")) {
        servers.whyNot = "servers.py did not start (openssl missing?)";
        return;
    }
    std::istringstream fields(line->substr(6));
    std::string field;
    while (fields >> field) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "ca")
            servers.caFile = value;
        else if (key == "certdir")
            servers.certDir = value;
        else
            servers.ports[key] = std::atoi(value.c_str());
    }
    setenv("SSL_CERT_FILE", servers.caFile.c_str(), 1);
    setenv("SSL_CERT_DIR", servers.certDir.c_str(), 1);
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "ALL_PROXY", "all_proxy", "REQUEST_METHOD"})
        unsetenv(name);
    servers.running = true;
}

} // namespace

int LocalServers::port(const std::string& name) const {
    auto it = ports.find(name);
    return it == ports.end() ? 0 : it->second;
}

std::string LocalServers::url(const std::string& server, const std::string& path, const std::string& host) const {
    const bool plain = server == "http" || server == "full" || server == "proxy";
    return std::string(plain ? "http" : "https") + "://" + host + ":" + std::to_string(port(server)) + path;
}

const LocalServers& localServers() {
    static std::once_flag once;
    std::call_once(once, start);
    return servers;
}

std::string serverLog(const std::string& match) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(servers.port("http")));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string query;
        for (unsigned char c : match) {
            static const char hex[] = "0123456789ABCDEF";
            query += '%';
            query += hex[c >> 4];
            query += hex[c & 15];
        }
        const std::string request = "GET /_log?match=" + query + " HTTP/1.1\r\nHost: log\r\nConnection: close\r\n\r\n";
        if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            ssize_t n;
            while ((n = read(s, buffer, sizeof buffer)) > 0) response.append(buffer, static_cast<size_t>(n));
        }
    }
    close(s);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

int recordCount(const std::string& log) {
    int n = 0;
    for (size_t at = 0; (at = log.find("request server=", at)) != std::string::npos; ++at) ++n;
    return n;
}

int connectionCount(const std::string& log) {
    std::set<std::string> ids;
    for (size_t at = 0; (at = log.find(" conn=", at)) != std::string::npos; ++at)
        ids.insert(log.substr(at, log.find(' ', at + 1) - at));
    return static_cast<int>(ids.size());
}

std::string uniqueToken(const std::string& stem) {
    static std::atomic<int> next{0};
    return stem + std::to_string(getpid()) + "x" + std::to_string(next++);
}

ScopedEnv::ScopedEnv(const Values& values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

} // namespace pelmor_test
