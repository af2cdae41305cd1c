#include "pelmor/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "feedreader/dates/instant.hpp"
#include "feedreader/dates/zones.hpp"
#include "pelmor/output.hpp"

namespace pelmor {

std::string logPrefix(std::time_t t) {
    // The local zone is the one the whole run uses (TZ read once, on first use), so log
    // stamps and the cutoff's local month agree.
    return logPrefix(t, feedreader::localZone());
}

std::string logPrefix(std::time_t t, std::shared_ptr<const feedreader::Zone> zone) {
    feedreader::Instant now;
    now.seconds = t;
    now.zone = std::move(zone);
    const int64_t local = t + feedreader::offsetAt(now);
    const int64_t days = local / 86400 - (local % 86400 < 0);
    const int64_t secs = local - days * 86400;
    const feedreader::CivilDate d = feedreader::civilFromDays(days);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02lld:%02lld:%02lld ",
                                static_cast<long long>(d.year), d.month, d.day, static_cast<long long>(secs / 3600),
                                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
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
