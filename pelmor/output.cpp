#include "pelmor/output.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelmor {

namespace {

// The reader of the stream has gone: end the process by SIGPIPE, as a tool in a
// pipeline is expected to, whatever disposition the signal had at start.
[[noreturn]] void dieOfBrokenPipe() {
    struct sigaction deflt = {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(SIGPIPE, &deflt, nullptr);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE); // directed at this thread, unblocked, default action: never returns
    std::_Exit(128 + SIGPIPE);
}

// Waits until fd can take more bytes; false when it cannot be waited on.
bool waitWritable(int fd) {
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        const int n = poll(&p, 1, -1);
        if (n > 0) return (p.revents & POLLNVAL) == 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

} // namespace

void prepareOutput() {
    // The transport's sockets must never end the process; a broken pipe on our own
    // streams is then seen as EPIPE and handled by writeAll.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void writeAll(int fd, std::string_view bytes) {
    const char* at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, at, left);
        if (n > 0) {
            at += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by whoever started us: wait, do not drop.
            if (waitWritable(fd)) continue;
            return;
        }
        if (n < 0 && errno == EPIPE) dieOfBrokenPipe();
        // No space, a closed or invalid descriptor, an I/O error: the rest is lost
        // and the run goes on.
        return;
    }
}

} // namespace pelmor
