#include "feedreader/dates/zones.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <minizip/unzip.h>

#include "feedreader/dates/tzif.hpp"

namespace feedreader {

namespace {

// The whole of a regular file of at most maxZoneFileSize bytes. Opened without blocking so
// that a FIFO in a zone directory cannot stall a lookup.
std::optional<std::string> readZoneFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxZoneFileSize) {
        // One byte more than the file holds, so that a file growing meanwhile shows.
        std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
        size_t got = 0;
        bool failed = false;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (!failed && got < data.size()) {
            data.resize(got);
            bytes = std::move(data);
        }
    }
    ::close(fd);
    return bytes;
}

// One entry of a zip archive, found by its exact name (case counts), when it is at most
// maxZoneFileSize bytes and its checksum holds.
std::optional<std::string> readZipEntry(const std::string& archive, const std::string& name) {
    struct stat st;
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return std::nullopt;
    std::optional<std::string> bytes;
    unz_file_info64 info;
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= maxZoneFileSize && unzOpenCurrentFile(zip) == UNZ_OK) {
        // One byte more than the directory states, so that an understated size shows.
        std::string data(static_cast<size_t>(info.uncompressed_size) + 1, '\0');
        size_t got = 0;
        int n = 0;
        while (got < data.size() &&
               (n = unzReadCurrentFile(zip, data.data() + got, static_cast<unsigned>(data.size() - got))) > 0)
            got += static_cast<size_t>(n);
        // Closing after the whole entry has been read is what checks its CRC-32.
        const int closed = unzCloseCurrentFile(zip);
        if (n >= 0 && closed == UNZ_OK && got < data.size()) {
            data.resize(got);
            bytes = std::move(data);
        }
    }
    unzClose(zip);
    return bytes;
}

std::string joinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::shared_ptr<const ZoneRules> rulesFromFile(const std::string& path) {
    const auto bytes = readZoneFile(path);
    return bytes ? ZoneRules::parse(*bytes) : nullptr;
}

std::shared_ptr<const ZoneRules> findRules(std::string_view name, std::span<const ZoneSource> sources) {
    if (!isZoneName(name)) return nullptr;
    const std::string entry(name);
    for (const ZoneSource& source : sources) {
        std::shared_ptr<const ZoneRules> rules;
        if (source.isZip) {
            if (const auto bytes = readZipEntry(source.path, entry)) rules = ZoneRules::parse(*bytes);
        } else {
            rules = rulesFromFile(joinPath(source.path, name));
        }
        if (rules) return rules;
    }
    return nullptr;
}

bool isZoneNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+';
}

std::shared_ptr<const Zone> localZoneOf(std::shared_ptr<const ZoneRules> rules) {
    return std::make_shared<const Zone>(Zone{Zone::Kind::local, "Local", 0, std::move(rules)});
}

} // namespace

std::span<const ZoneSource> systemZoneSources() {
    static const ZoneSource sources[] = {
        {"/usr/share/zoneinfo/", false},
        {"/usr/share/lib/zoneinfo/", false},
        {"/usr/lib/locale/TZ/", false},
    };
    return sources;
}

std::vector<ZoneSource> databaseZoneSources() {
    std::vector<ZoneSource> sources;
    if (const char* zoneinfo = std::getenv("ZONEINFO"); zoneinfo && *zoneinfo) {
        const std::string_view path(zoneinfo);
        sources.push_back(ZoneSource{std::string(path), path.ends_with(".zip")});
    }
    const auto system = systemZoneSources();
    sources.insert(sources.end(), system.begin(), system.end());
    return sources;
}

bool isZoneName(std::string_view name) {
    // Long enough for any real zone; minizip takes names below 256 bytes.
    if (name.empty() || name.size() > 255) return false;
    bool segmentStart = true;
    for (const char c : name) {
        if (c == '/') {
            if (segmentStart) return false; // a leading "/" or an empty segment
            segmentStart = true;
        } else if (isZoneNameChar(c)) {
            segmentStart = false;
        } else {
            return false; // "." among others, so no "." or ".." segment either
        }
    }
    return !segmentStart;
}

std::shared_ptr<const Zone> lookupDatabaseZone(std::string_view name, std::span<const ZoneSource> sources) {
    auto rules = findRules(name, sources);
    if (!rules) return nullptr;
    return std::make_shared<const Zone>(Zone{Zone::Kind::database, std::string(name), 0, std::move(rules)});
}

std::shared_ptr<const Zone> lookupDatabaseZone(std::string_view name) {
    const std::vector<ZoneSource> sources = databaseZoneSources();
    return lookupDatabaseZone(name, sources);
}

std::shared_ptr<const Zone> makeLocalZone(std::optional<std::string_view> tz, std::span<const ZoneSource> sources) {
    std::shared_ptr<const ZoneRules> rules;
    if (!tz) {
        rules = rulesFromFile("/etc/localtime");
    } else {
        std::string_view value = *tz;
        if (value.starts_with(':')) value.remove_prefix(1);
        if (value.empty() || value == "UTC") {
            // UTC itself: no types, so no abbreviation can name it.
        } else if (value.starts_with('/')) {
            rules = rulesFromFile(std::string(value));
        } else {
            rules = findRules(value, sources);
        }
    }
    return localZoneOf(std::move(rules));
}

const std::shared_ptr<const Zone>& localZone() {
    // A function-local static: the first caller builds it, any caller meanwhile waits.
    static const std::shared_ptr<const Zone> local = [] {
        const char* tz = std::getenv("TZ");
        return makeLocalZone(tz ? std::optional<std::string_view>(tz) : std::nullopt, systemZoneSources());
    }();
    return local;
}

} // namespace feedreader
