#include "feedreader/net/trust_store.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "local_servers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace feedreader::http::detail;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Certificates made by the local test servers' CA.
class TrustStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_LOCAL_SERVERS();
        const fs::path ca = fs::path(pelmor_test::localServers().caFile).parent_path();
        caPem = readAll(ca / "ca.pem");
        serverPem = readAll(ca / "server.pem");
        expiredPem = readAll(ca / "expired.pem");
        roguePem = readAll(ca.parent_path() / "rogue" / "ca.pem");
        dir = fs::temp_directory_path() / pelmor_test::uniqueToken("trust");
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string caPem, serverPem, expiredPem, roguePem;
    fs::path dir;
};

const std::string brokenBlock = "-----BEGIN CERTIFICATE-----\nMIIB!!!not base64!!!\n-----END CERTIFICATE-----\n";

TEST_F(TrustStoreTest, ADamagedBlockHidesNothingAfterIt) {
    const auto good = certificatesInPem(caPem + serverPem);
    ASSERT_EQ(good.size(), 2u);
    struct Case {
        const char* name;
        std::string pem;
        size_t count;
    } cases[] = {
        {"good, broken, good", caPem + brokenBlock + serverPem, 2},
        {"a block without its END", "-----BEGIN CERTIFICATE-----\nMIIB\n" + serverPem, 1},
        {"text around the blocks", "Bag Attributes\n" + caPem + "\nsome comment\n" + serverPem, 2},
        {"other kinds of block", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + caPem, 1},
        {"nothing", "no certificates here", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(certificatesInPem(c.pem).size(), c.count);
    }
    EXPECT_EQ(certificatesInPem(caPem + brokenBlock + serverPem), good);
    std::string crlf;
    for (char ch : caPem) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    EXPECT_EQ(certificatesInPem(crlf), certificatesInPem(caPem));
}

TEST(TrustLocations, EnvironmentReplacesFilesAndDirectoriesSeparately) {
    const TrustLocations system = trustLocations(nullptr, nullptr);
    ASSERT_EQ(system.files.size(), 6u);
    EXPECT_EQ(system.files.front(), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(system.files.back(), "/etc/ssl/cert.pem");
    EXPECT_EQ(system.dirs, (std::vector<std::string>{"/etc/ssl/certs", "/etc/pki/tls/certs", "/system/etc/security/cacerts"}));

    const TrustLocations file = trustLocations("/tmp/ca.pem", nullptr);
    EXPECT_EQ(file.files, std::vector<std::string>{"/tmp/ca.pem"});
    EXPECT_EQ(file.dirs, system.dirs);

    const TrustLocations dirs = trustLocations(nullptr, "/a::/b:");
    EXPECT_EQ(dirs.files, system.files);
    EXPECT_EQ(dirs.dirs, (std::vector<std::string>{"/a", "/b"}));

    EXPECT_EQ(trustLocations("", "").files, system.files);
}

TEST_F(TrustStoreTest, FirstReadableFileAndEveryFileOfEachDirectory) {
    writeFile(dir / "first.pem", caPem + brokenBlock + roguePem);
    writeFile(dir / "second.pem", expiredPem); // not used: only the first readable file is
    const fs::path certs = dir / "certs";
    fs::create_directories(certs / "nested");
    writeFile(certs / "server.pem", serverPem);
    writeFile(certs / "copy-of-ca.pem", caPem); // the same certificate twice counts once
    writeFile(certs / "nested" / "expired.pem", expiredPem); // subdirectories are not searched
    fs::create_symlink(certs / "server.pem", certs / "1a2b3c4d.0");
    TrustLocations where;
    where.files = {(dir / "missing.pem").string(), (dir / "first.pem").string(), (dir / "second.pem").string()};
    where.dirs = {(dir / "missing-dir").string(), certs.string()};
    TrustStore store = buildTrustStore(where);
    ASSERT_NE(store.store, nullptr);
    EXPECT_EQ(store.certificates, 3u); // CA, rogue CA, server
    X509_STORE_free(store.store);
}

} // namespace
