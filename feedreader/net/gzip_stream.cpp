#include "feedreader/net/gzip_stream.hpp"

#include <algorithm>

#include <zlib.h>

namespace feedreader::http::detail {

struct GzipStream::State {
    z_stream z{};
    bool ready = false;
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
    // 16 + MAX_WBITS: the gzip wrapper only, not zlib's nor raw deflate.
    state_->ready = inflateInit2(&state_->z, 16 + MAX_WBITS) == Z_OK;
    if (!state_->ready) error_ = "gzip: cannot start the decompressor";
}

GzipStream::~GzipStream() {
    if (state_->ready) inflateEnd(&state_->z);
}

GzipStream::Status GzipStream::feed(std::string_view data, std::string& out, size_t limit) {
    if (!state_->ready || !error_.empty()) return Status::damaged;
    if (out.size() > limit) return Status::full;
    z_stream& z = state_->z;
    constexpr size_t step = 64 * 1024;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        if (memberEnded_) {
            if (z.avail_in == 0) break;
            // Bytes after a member's trailer begin the next member.
            inflateReset(&z);
            memberEnded_ = false;
        }
        // Room for one byte beyond the limit tells a body of exactly limit bytes from a
        // longer one.
        const size_t before = out.size();
        const size_t room = std::min(step, limit + 1 - before);
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        if (out.size() > limit) {
            out.resize(limit);
            return Status::full;
        }
        if (rc == Z_STREAM_END) {
            inMember_ = false;
            memberEnded_ = true;
            continue;
        }
        if (rc == Z_BUF_ERROR) break; // nothing more without further input
        if (rc != Z_OK) {
            error_ = std::string("gzip: ") + (z.msg ? z.msg : "invalid compressed data");
            return Status::damaged;
        }
        inMember_ = true;
        // Output space left over means all input that could be decoded has been.
        if (z.avail_in == 0 && z.avail_out > 0) break;
    }
    return Status::ok;
}

} // namespace feedreader::http::detail
