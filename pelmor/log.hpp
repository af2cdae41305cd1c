#pragma once
// Diagnostics on standard error: one timestamped line per event.

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "feedreader/dates/instant.hpp"

namespace pelmor {

// "YYYY/MM/DD hh:mm:ss " of t in the local zone (TZ honoured), the blank included.
std::string logPrefix(std::time_t t);
// The same in the given zone.
std::string logPrefix(std::time_t t, std::shared_ptr<const feedreader::Zone> zone);

// Writes "YYYY/MM/DD hh:mm:ss message" with a line end unless the message has one,
// in one write, never interleaved with another task's line.
void logLine(std::string_view message);

// Logs the line and ends the process at once with exit status 1, other threads or not.
[[noreturn]] void logFatal(std::string_view message);

} // namespace pelmor
