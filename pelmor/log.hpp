#pragma once
// Diagnostics on standard error: one timestamped line per event.

#include <ctime>
#include <string_view>

namespace pelmor {

// Writes "YYYY/MM/DD hh:mm:ss message" with a line end unless the message has one,
// in one write, never interleaved with another task's line.
void logLine(std::string_view message);

// Logs the line and ends the process with exit status 1.
[[noreturn]] void logFatal(std::string_view message);

} // namespace pelmor
