// Figures for many concurrent fetches through the one transport: wall time, CPU time and
// peak memory of the whole process, against the local servers (which share the machine,
// so these are figures of the pair). Usage: net_bench [fetches] [http|https|h2]...

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "feedreader/net/http.hpp"
#include "local_servers.hpp"

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

void wave(const std::string& label, const std::string& url, int fetches) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};
    std::string firstFailure;
    std::atomic_flag noted = ATOMIC_FLAG_INIT;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(fetches));
    for (int i = 0; i < fetches; ++i) {
        threads.emplace_back([&] {
            feedreader::http::Request r;
            r.url = url;
            r.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            auto [response, error] = feedreader::http::get(r);
            if (!error && response.status == 200 && !response.bodyError) {
                ++ok;
            } else {
                ++failed;
                if (!noted.test_and_set()) firstFailure = error ? error.text() : response.bodyError.text();
            }
        });
    }
    for (auto& t : threads) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    std::printf("%-22s %6d fetches  %5d ok  %5d failed  %7.3f s wall  %7.3f s cpu  %6ld MiB peak rss\n", label.c_str(),
                fetches, ok.load(), failed.load(), wall, cpu, after.ru_maxrss / 1024);
    if (failed) std::printf("    first failure: %s\n", firstFailure.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int fetches = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::vector<std::string> kinds;
    for (int i = 2; i < argc; ++i) kinds.emplace_back(argv[i]);
    if (kinds.empty()) kinds = {"http", "https", "h2"};
    const pelmor_test::LocalServers& s = pelmor_test::localServers();
    if (!s.running) {
        std::fprintf(stderr, "local servers unavailable: %s\n", s.whyNot.c_str());
        return 1;
    }
    for (const std::string& kind : kinds) {
        if (s.port(kind) == 0) continue;
        const std::string url = s.url(kind, "/delay-head?ms=200&body=" + std::string(2000, 'x'));
        wave(kind + " (first wave)", url, fetches);
        wave(kind + " (pool warm)", url, fetches);
    }
}
