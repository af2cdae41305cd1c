#include "pelmor/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pelmor/output.hpp"

namespace pelmor {

std::string logPrefix(std::time_t t) {
    // The zone is read from TZ once per run, on the first line logged.
    static const bool zoneSet = [] {
        tzset();
        return true;
    }();
    (void)zoneSet;

    std::tm local = {};
    if (localtime_r(&t, &local) == nullptr) gmtime_r(&t, &local);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d ",
                                static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

void logLine(std::string_view message) {
    // One write per line, and one line at a time: lines of different feed tasks never
    // mix, and their stamps never go backwards.
    static std::mutex lock;
    const std::lock_guard<std::mutex> held(lock);
    std::string line = logPrefix(std::time(nullptr));
    line += message;
    if (line.back() != '\n') line += '\n';
    writeAll(2, line);
}

void logFatal(std::string_view message) {
    logLine(message);
    // At once: running threads and static destructors are not waited for.
    std::_Exit(1);
}

} // namespace pelmor
