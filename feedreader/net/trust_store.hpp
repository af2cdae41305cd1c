#pragma once
// The certificates that server certificates are verified against: one store per process,
// built from the environment on first use and handed to every TLS connection.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/x509.h>

namespace feedreader::http::detail {

struct TrustLocations {
    std::vector<std::string> files; // the first readable one is used
    std::vector<std::string> dirs;  // every file of each is used
};

// SSL_CERT_FILE, when set and non-empty, takes the place of the list of bundle files;
// SSL_CERT_DIR (directories separated by ":") the place of the list of directories.
// Null stands for an unset variable.
TrustLocations trustLocations(const char* certFile, const char* certDir);

// The DER bytes of each BEGIN/END CERTIFICATE block of a PEM text whose Base64 decodes,
// in order; a damaged block is passed over and hides nothing after it.
std::vector<std::string> certificatesInPem(std::string_view pem);

struct TrustStore {
    X509_STORE* store = nullptr; // owned by the caller
    size_t certificates = 0;     // distinct certificates added
};

// A store from the first readable file and every file of the directories. Links in a
// directory that lead to another entry of the same directory are passed over, since that
// entry is read anyway (the hash-named links of a certificate directory).
TrustStore buildTrustStore(const TrustLocations& where);

// The process's store, built once, from SSL_CERT_FILE and SSL_CERT_DIR or the system's
// usual places. Never freed: every connection of the run may use it.
X509_STORE* processTrustStore();

} // namespace feedreader::http::detail
