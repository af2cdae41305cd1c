#pragma once
// Unbuffered whole writes to standard output and standard error.

#include <string_view>

namespace pelmor {

// Sets up how the two streams fail: call once at start, before any thread exists.
void prepareOutput();

// Hands all of bytes to fd (1 or 2): partial writes continued, interrupted writes repeated,
// a non-blocking descriptor waited on. A reader that has gone ends the process by SIGPIPE;
// every other failure is ignored.
void writeAll(int fd, std::string_view bytes);

} // namespace pelmor
