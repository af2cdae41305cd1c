// HTTP/2, where the server chooses it by ALPN.

#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_test_support.hpp"

namespace {

using namespace pelmor_test;
using ::testing::HasSubstr;

class Http2Test : public HttpTest {
protected:
    // The base class may already have skipped the test, so the port is asked for only if it has
    // not. Skipping here keeps the test body from running at all.
    void SetUp() override {
        HttpTest::SetUp();
        if (!IsSkipped() && srv().port("h2") == 0) GTEST_SKIP() << "no HTTP/2 server (python3-h2 missing)";
    }
};

TEST_F(Http2Test, TheDefaultUserAgentNamesTheProtocolInUse) {
    const std::string token = uniqueToken("ua2");
    struct Case {
        const char* server;
        std::string userAgent;
        const char* seen;
    } cases[] = {
        {"h2", "", "user-agent: Pelmor-http-client/2.0"},
        {"https", "", "User-Agent: Pelmor-http-client/1.1"},
        {"h2", "Pelmor/1.0", "user-agent: Pelmor/1.0"},
    };
    // An empty agent selects the default, whose version follows the protocol. HTTP/2 requires
    // field names in lower case, hence the different spelling in the expected lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + c.userAgent);
        auto [response, error] = fetch(srv().url(c.server, "/echo?t=" + token), Fetch().agent(c.userAgent));
        ASSERT_FALSE(error) << error.text();
        EXPECT_THAT(response.body, HasSubstr(c.seen));
    }
    // Host goes as :authority; no accept field is sent.
    auto [response, error] = fetch(srv().url("h2", "/echo?t=" + token));
    // The colon matters: without it the pattern would also match accept-encoding, which is sent.
    EXPECT_THAT(response.body, ::testing::Not(HasSubstr("accept:")));
    EXPECT_THAT(response.body, HasSubstr("accept-encoding: gzip"));
}

TEST_F(Http2Test, StatusTextIsTheStandardPhraseAndGzipIsDecoded) {
    auto [missing, error] = fetch(srv().url("h2", "/status?code=404&reason=Nope&body=x"));
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(missing.status, 404);
    // HTTP/2 has no reason phrase on the wire, so "Nope" cannot arrive and the text has to come
    // from the code.
    EXPECT_EQ(missing.statusText, "Not Found");
    EXPECT_EQ(missing.body, "x");
    auto [zipped, error2] = fetch(srv().url("h2", "/gzip?body=over-h2"));
    ASSERT_FALSE(error2) << error2.text();
    EXPECT_EQ(zipped.body, "over-h2");
}

TEST_F(Http2Test, ConcurrentFetchesShareOneConnection) {
    constexpr int fetches = 40;
    const std::string token = uniqueToken("mux");
    // One request first, so the connection is up before the others want it.
    ASSERT_FALSE(fetch(srv().url("h2", "/echo?t=" + token)).error);
    // Atomic because all the threads count into it; it is read only after they are joined.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < fetches; ++i)
        threads.emplace_back([&] {
            // The token travels as the body here, which lets the response be checked and the log
            // find these requests.
            auto [response, error] = fetch(srv().url("h2", "/delay-head?ms=300&body=" + token));
            if (!error && response.body == token) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), fetches);
    // One after another, 40 answers delayed by 300 ms would take 12 seconds, so staying under 3
    // shows that they overlapped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const std::string log = serverLog(token);
    // The extra record is the first request, so 41 requests went over a single connection.
    EXPECT_EQ(recordCount(log), fetches + 1);
    EXPECT_EQ(connectionCount(log), 1);
}

} // namespace
