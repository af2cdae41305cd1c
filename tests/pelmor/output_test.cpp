#include "pelmor/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Bytes that show where a lost or doubled stretch would be.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

std::string readAll(int fd) {
    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    return got;
}

void writeToGoneReader() {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(3);
    close(fds[0]);
    pelmor::writeAll(fds[1], "lost\n");
    std::_Exit(0); // reached only when the broken pipe did not end the process
}

void onPipe(int) { std::_Exit(4); }

void blockPipe() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
}

// A reader that has gone ends the process by SIGPIPE, silently, whatever the
// signal's disposition was when the process started.
TEST(WriteAllDeathTest, GoneReaderEndsTheProcessBySigpipe) {
    struct Start {
        const char* what;
        void (*set)();
    };
    const Start starts[] = {
        {"default", [] {}},
        {"ignored", [] { signal(SIGPIPE, SIG_IGN); }},
        {"handled", [] { signal(SIGPIPE, onPipe); }},
        {"blocked", blockPipe},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        EXPECT_EXIT(
            {
                start.set();
                pelmor::prepareOutput();
                writeToGoneReader();
            },
            ::testing::KilledBySignal(SIGPIPE), "^$");
    }
}

// Other writers, such as the transport's sockets, see EPIPE instead of dying.
TEST(PrepareOutput, BrokenPipeIsAnErrorForOtherWrites) {
    pelmor::prepareOutput();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

TEST(WriteAll, OtherFailuresAreIgnored) {
    pelmor::prepareOutput();
    struct Case {
        const char* what;
        int fd;
    };
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    const int closed = dup(readOnly);
    close(closed);
    const Case cases[] = {{"no space left", full}, {"descriptor not open for writing", readOnly}, {"closed descriptor", closed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pelmor::writeAll(c.fd, pattern(100000)); // returns: the text is lost, the run goes on
    }
    close(full);
    close(readOnly);
}

// A non-blocking pipe that fills is waited on until the reader makes room.
TEST(WriteAll, FullNonBlockingPipeIsWaitedOn) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);

    const std::string text = pattern(1 << 20);
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the pipe fill first
        got = readAll(fds[0]);
    });
    pelmor::writeAll(fds[1], text);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

void onInterrupt(int) {}

// Writes cut short or refused by a signal are continued where they stopped.
TEST(WriteAll, InterruptedWritesAreContinued) {
    struct sigaction interrupt = {};
    interrupt.sa_handler = onInterrupt; // no SA_RESTART: blocked writes fail with EINTR
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::string text = pattern(1 << 20);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        pelmor::writeAll(fds[1], text);
        done = true;
        close(fds[1]);
    });

    std::string got;
    char buf[1024];
    while (!done || got.size() < text.size()) {
        pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        else if (n == 0) break;
    }
    writer.join();
    got += readAll(fds[0]);
    close(fds[0]);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
}

} // namespace
