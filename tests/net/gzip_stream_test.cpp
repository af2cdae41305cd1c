/*
 * Compresses short texts with zlib and feeds the bytes to a GzipStream, whole or cut into chunks,
 * then compares the status, the decoded text and whether the input ended between members.
 * Successive feed calls carry on one stream and append to one output string, so each case starts
 * with a fresh pair. The limit applies to that string's total size, not to a single call. Any
 * status but ok ends the feeding, and what was decoded until then stays in the string.
 */
#include "feedreader/net/gzip_stream.hpp"

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using feedreader::http::detail::GzipStream;

// Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
// format. The buffer is sized from deflateBound, so a single call with Z_FINISH can complete the
// member, and total_out then gives the length to cut it to.
std::string gzipOf(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Feeds data in chunks of the given size, as a network would deliver it.
GzipStream::Status feedInChunks(GzipStream& g, const std::string& data, size_t chunk, std::string& out,
                                size_t limit = 1u << 30) {
    // substr shortens the last chunk by itself when fewer bytes remain.
    for (size_t at = 0; at < data.size(); at += chunk) {
        const auto st = g.feed(std::string_view(data).substr(at, chunk), out, limit);
        if (st != GzipStream::Status::ok) return st;
    }
    return GzipStream::Status::ok;
}

TEST(GzipStream, DecodesMembersOneAfterAnotherWhateverTheChunks) {
    const std::string a(5000, 'a'), b = "second member", c = "third";
    const std::string body = gzipOf(a) + gzipOf(b) + gzipOf(c);
    // One-byte chunks split every header and trailer, while the full size puts all three members
    // into a single call.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
        SCOPED_TRACE(chunk);
        GzipStream g;
        std::string out;
        EXPECT_EQ(feedInChunks(g, body, chunk, out), GzipStream::Status::ok);
        EXPECT_EQ(out, a + b + c);
        EXPECT_TRUE(g.atMemberBoundary());
    }
}

TEST(GzipStream, OutputLargerThanOneStepComesWhole) {
    // 1 MiB of one byte inflates from a few hundred bytes: many output steps per input chunk.
    const std::string text(1u << 20, 'z');
    GzipStream g;
    std::string out;
    EXPECT_EQ(g.feed(gzipOf(text), out, 1u << 30), GzipStream::Status::ok);
    EXPECT_EQ(out.size(), text.size());
    EXPECT_TRUE(g.atMemberBoundary());
}

TEST(GzipStream, EndingInsideAMemberIsNotABoundary) {
    const std::string body = gzipOf(std::string(3000, 'q'));
    GzipStream g;
    std::string out;
    // The trailer is a four-byte checksum followed by a four-byte length, so this cut removes just
    // the length. Feeding reports ok because more input could still come; only the boundary check
    // reveals the truncation.
    EXPECT_EQ(g.feed(std::string_view(body).substr(0, body.size() - 4), out, 1u << 30), GzipStream::Status::ok);
    EXPECT_FALSE(g.atMemberBoundary());
    GzipStream empty;
    // A stream that was fed nothing counts as being at a boundary, so an empty body is not a
    // truncated one.
    EXPECT_TRUE(empty.atMemberBoundary());
}

TEST(GzipStream, DamageIsReportedInTheDecompressorsWordsAndKeepsWhatCameBefore) {
    const std::string good = gzipOf("good data");
    std::string badCrc = gzipOf("good data");
    badCrc[badCrc.size() - 8] ^= 0x55; // the CRC-32 of the trailer
    std::string badHeader = good;
    // Spoils the second of the two bytes that identify gzip, so nothing is decoded. Bytes after a
    // complete member are read as the next header and fail with the same words.
    badHeader[1] = 0x00;
    struct Case {
        const char* name;
        std::string body;
        const char* error;
        const char* decoded;
    } cases[] = {
        {"crc", badCrc, "gzip: incorrect data check", "good data"},
        {"header", badHeader, "gzip: incorrect header check", ""},
        {"bytes after a member", good + "garbage!", "gzip: incorrect header check", "good data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GzipStream g;
        std::string out;
        EXPECT_EQ(g.feed(c.body, out, 1u << 30), GzipStream::Status::damaged);
        EXPECT_EQ(g.error(), c.error);
        EXPECT_EQ(out, c.decoded);
    }
}

TEST(GzipStream, StopsAtTheLimitAndTellsALongerBodyFromOneOfExactlyTheLimit) {
    // A limit equal to the text's size gives ok, even though trailer bytes follow once the output
    // is full. With one byte less, the status is full and the output holds exactly the limit.
    const std::string text(100'000, 'b');
    const std::string body = gzipOf(text);
    {
        GzipStream g;
        std::string out;
        EXPECT_EQ(feedInChunks(g, body, 300, out, text.size()), GzipStream::Status::ok);
        EXPECT_EQ(out.size(), text.size());
    }
    {
        GzipStream g;
        std::string out;
        EXPECT_EQ(feedInChunks(g, body, 300, out, text.size() - 1), GzipStream::Status::full);
        EXPECT_EQ(out.size(), text.size() - 1);
    }
}

} // namespace
