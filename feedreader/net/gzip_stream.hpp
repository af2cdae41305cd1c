#pragma once
// A gzip-coded body (RFC 1952) decoded while it arrives. A body may hold several gzip
// members one after another; each is decoded in turn.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace feedreader::http::detail {

class GzipStream {
public:
    enum class Status { ok, damaged, full };

    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Decodes data, appending to out until out holds limit bytes (then: full, and the
    // rest of data is left). damaged: error() tells what the decompressor found.
    Status feed(std::string_view data, std::string& out, size_t limit);

    // Whether the bytes fed so far end between members (an empty body does too).
    bool atMemberBoundary() const { return !inMember_; }

    // The decompressor's description of damaged data, "gzip: ..." .
    const std::string& error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool inMember_ = false;
    bool memberEnded_ = false;
    std::string error_;
};

} // namespace feedreader::http::detail
