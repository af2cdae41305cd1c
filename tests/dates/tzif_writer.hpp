#pragma once
// A small writer of compiled zone files (TZif, RFC 8536) for building test zones.

#include <cstdint>
#include <string>
#include <vector>

namespace feedreader::testsupport {

struct TypeData {
    int32_t offset = 0;
    bool isDst = false;
    std::string abbrev;
};

struct ZoneFile {
    char version = '2'; // '\0' writes a version 1 file
    std::vector<TypeData> types;
    std::vector<int64_t> times;   // transition times, ascending
    std::vector<uint8_t> indices; // the type each transition leads to
    std::string footer;           // the POSIX TZ rule of a version 2+ file
    uint32_t leapCount = 0;       // leap-second records to write (and to be skipped)
};

inline void putBig(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// One header and data block, with 4- or 8-byte times. The version 1 block of a later
// version keeps only the transitions that fit 32 bits, as zic writes it.
inline void appendBlock(std::string& out, const ZoneFile& file, int timeSize) {
    std::vector<int64_t> times;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < file.times.size(); ++i) {
        if (timeSize == 4 && (file.times[i] < INT32_MIN || file.times[i] > INT32_MAX)) continue;
        times.push_back(file.times[i]);
        indices.push_back(file.indices[i]);
    }
    std::string chars;
    std::vector<size_t> at;
    for (const auto& t : file.types) {
        at.push_back(chars.size());
        chars += t.abbrev;
        chars += '\0';
    }
    out += "TZif";
    out += file.version;
    out.append(15, '\0');
    const uint64_t typecnt = file.types.size();
    putBig(out, typecnt, 4); // isutcnt
    putBig(out, typecnt, 4); // isstdcnt
    putBig(out, file.leapCount, 4);
    putBig(out, times.size(), 4);
    putBig(out, typecnt, 4);
    putBig(out, chars.size(), 4);
    for (const int64_t t : times) putBig(out, static_cast<uint64_t>(t), timeSize);
    for (const uint8_t i : indices) out += static_cast<char>(i);
    for (size_t i = 0; i < file.types.size(); ++i) {
        putBig(out, static_cast<uint32_t>(file.types[i].offset), 4);
        out += static_cast<char>(file.types[i].isDst ? 1 : 0);
        out += static_cast<char>(at[i]);
    }
    out += chars;
    for (uint32_t i = 0; i < file.leapCount; ++i) {
        putBig(out, 78796800 + i * 15778800ULL, timeSize);
        putBig(out, i + 1, 4);
    }
    out.append(file.types.size(), '\0'); // standard/wall indicators
    out.append(file.types.size(), '\0'); // UT/local indicators
}

inline std::string writeTzif(const ZoneFile& file) {
    std::string out;
    appendBlock(out, file, 4);
    if (file.version == '\0') return out;
    appendBlock(out, file, 8);
    out += '\n';
    out += file.footer;
    out += '\n';
    return out;
}

// A zone with no transitions, all of whose time the footer's rule describes.
inline std::string ruleOnlyZone(std::vector<TypeData> types, std::string footer) {
    ZoneFile file;
    file.types = std::move(types);
    file.footer = std::move(footer);
    return writeTzif(file);
}

} // namespace feedreader::testsupport
