#pragma once
// Redirects a descriptor of this process into a temporary file for one test and
// hands back what was written to it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace pelmor::testing {

class Capture {
public:
    explicit Capture(int fd) : fd_(fd), file_(std::tmpfile()), saved_(dup(fd)) {
        EXPECT_NE(file_, nullptr);
        EXPECT_GE(saved_, 0);
        if (file_ != nullptr) dup2(fileno(file_), fd_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }

    // Puts the descriptor back and returns everything written meanwhile.
    std::string text() {
        restore();
        std::string got;
        if (file_ == nullptr) return got;
        const int f = fileno(file_);
        char buf[4096];
        for (off_t at = 0;;) {
            const ssize_t n = pread(f, buf, sizeof buf, at);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            at += n;
        }
        return got;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
    }

    int fd_;
    std::FILE* file_;
    int saved_;
};

} // namespace pelmor::testing
