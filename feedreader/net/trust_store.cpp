/*
 * Builds an OpenSSL certificate store from PEM files on disk and keeps one for the whole process.
 * The locations come from two environment variables or, for each one unset or empty, from the
 * built-in lists. Files are read whole, split into DER certificates, and added once each, however
 * many files repeat them. Unreadable files and unparsable blocks are skipped, so a store can come
 * out with few certificates or none.
 */
#include "feedreader/net/trust_store.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "feedreader/text/base64.hpp"

namespace feedreader::http::detail {
namespace {

namespace fs = std::filesystem;

// Where Linux distributions and Android keep their bundles and certificate directories.
constexpr const char* systemFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                // Debian, Ubuntu, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                  // Fedora, RHEL 6
    "/etc/ssl/ca-bundle.pem",                            // openSUSE
    "/etc/pki/tls/cacert.pem",                           // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                 // Alpine
};
constexpr const char* systemDirs[] = {
    "/etc/ssl/certs",
    "/etc/pki/tls/certs",
    "/system/etc/security/cacerts", // Android
};

// A trust file larger than this is not a certificate bundle.
constexpr std::uintmax_t maxFileBytes = 64u << 20;

std::optional<std::string> readFile(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > maxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The size is taken before the read, so a file that shrinks meanwhile is cut to gcount()
    // below, and one that grows yields only its first size bytes.
    std::string data(static_cast<size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) return std::nullopt;
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// Whether entry is a link that ends at a file of dir itself.
bool linksWithin(const fs::path& entry, const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_symlink(entry, ec)) return false;
    // Both paths are made canonical, so chains of links and a dir that is itself a link still
    // compare correctly. On an error the answer is false, and the caller then tries to read the
    // entry.
    const fs::path target = fs::canonical(entry, ec);
    if (ec) return false;
    const fs::path home = fs::canonical(dir, ec);
    return !ec && target.parent_path() == home;
}

// out.store must be set before addPem runs. Nothing here frees it: ownership leaves with out.
struct Builder {
    TrustStore out;
    std::unordered_set<std::string> seen;

    void addPem(std::string_view pem) {
        for (std::string& der : certificatesInPem(pem)) {
            // The key is the DER bytes, so the same certificate wrapped differently in two files
            // counts once.
            if (!seen.insert(der).second) continue;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            if (!cert) continue;
            if (X509_STORE_add_cert(out.store, cert) == 1) ++out.certificates;
            // The store holds its own reference after a successful add; this releases ours in
            // either case.
            X509_free(cert);
        }
    }
};

} // namespace

TrustLocations trustLocations(const char* certFile, const char* certDir) {
    TrustLocations where;
    if (certFile && *certFile)
        where.files.emplace_back(certFile);
    else
        where.files.assign(std::begin(systemFiles), std::end(systemFiles));
    if (certDir && *certDir) {
        // Empty parts are dropped: "/a::/b" gives "/a" and "/b". A bare ":" gives no directories
        // at all, not the defaults.
        std::string_view list = certDir;
        while (true) {
            const size_t colon = list.find(':');
            std::string_view one = list.substr(0, colon);
            if (!one.empty()) where.dirs.emplace_back(one);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    } else {
        where.dirs.assign(std::begin(systemDirs), std::end(systemDirs));
    }
    return where;
}

std::vector<std::string> certificatesInPem(std::string_view pem) {
    static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = pem.find(begin, at)) != std::string_view::npos) {
        const size_t body = at + begin.size();
        const size_t stop = pem.find(end, body);
        if (stop == std::string_view::npos) break;
        // The next BEGIN, if it comes first, starts a fresh block: this one lost its END.
        const size_t next = pem.find(begin, body);
        // In BEGIN x BEGIN y END, x is dropped and the scan resumes at the second BEGIN, so y is
        // still found.
        if (next != std::string_view::npos && next < stop) {
            at = next;
            continue;
        }
        std::string base64;
        for (char c : pem.substr(body, stop - body))
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') base64 += c;
        if (auto der = text::decodeBase64(base64); der && !der->empty()) found.push_back(std::move(*der));
        at = stop + end.size();
    }
    return found;
}

TrustStore buildTrustStore(const TrustLocations& where) {
    Builder b;
    b.out.store = X509_STORE_new();
    if (!b.out.store) return b.out;
    // The first readable file wins, even if it holds no certificates; the directories below are
    // all read as well.
    for (const std::string& file : where.files) {
        if (auto data = readFile(file)) {
            b.addPem(*data);
            break;
        }
    }
    for (const std::string& dir : where.dirs) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Separate from ec, so that one bad entry does not end the walk of its directory.
            std::error_code fileEc;
            // Links to a sibling are skipped because the walk reaches their target anyway; links
            // that lead outside dir are followed.
            if (!it->is_regular_file(fileEc) || linksWithin(it->path(), dir)) continue;
            if (auto data = readFile(it->path().string())) b.addPem(*data);
        }
    }
    return b.out;
}

X509_STORE* processTrustStore() {
    static std::once_flag once;
    static X509_STORE* store = nullptr;
    // The environment is read on the first call only. A null store from a failed allocation is
    // kept too, not retried.
    std::call_once(once, [] {
        store = buildTrustStore(trustLocations(std::getenv("SSL_CERT_FILE"), std::getenv("SSL_CERT_DIR"))).store;
    });
    return store;
}

} // namespace feedreader::http::detail
