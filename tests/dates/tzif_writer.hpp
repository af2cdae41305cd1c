#pragma once
// A small writer of compiled zone files (TZif, RFC 8536) for building test zones.

#include <cstdint>
#include <string>
#include <vector>

namespace feedreader::testsupport {

struct TypeSpec {
    int32_t offset = 0;
    bool isDst = false;
    std::string abbrev;
};

struct TzifSpec {
    char version = '2'; // '\0' writes a version 1 file
    std::vector<TypeSpec> types;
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
inline void appendBlock(std::string& out, const TzifSpec& spec, int timeSize) {
    std::vector<int64_t> times;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < spec.times.size(); ++i) {
        if (timeSize == 4 && (spec.times[i] < INT32_MIN || spec.times[i] > INT32_MAX)) continue;
        times.push_back(spec.times[i]);
        indices.push_back(spec.indices[i]);
    }
    std::string chars;
    std::vector<size_t> at;
    for (const auto& t : spec.types) {
        at.push_back(chars.size());
        chars += t.abbrev;
        chars += '\0';
    }
    out += "TZif";
    out += spec.version;
    out.append(15, '\0');
    const uint64_t typecnt = spec.types.size();
    putBig(out, typecnt, 4); // isutcnt
    putBig(out, typecnt, 4); // isstdcnt
    putBig(out, spec.leapCount, 4);
    putBig(out, times.size(), 4);
    putBig(out, typecnt, 4);
    putBig(out, chars.size(), 4);
    for (const int64_t t : times) putBig(out, static_cast<uint64_t>(t), timeSize);
    for (const uint8_t i : indices) out += static_cast<char>(i);
    for (size_t i = 0; i < spec.types.size(); ++i) {
        putBig(out, static_cast<uint32_t>(spec.types[i].offset), 4);
        out += static_cast<char>(spec.types[i].isDst ? 1 : 0);
        out += static_cast<char>(at[i]);
    }
    out += chars;
    for (uint32_t i = 0; i < spec.leapCount; ++i) {
        putBig(out, 78796800 + i * 15778800ULL, timeSize);
        putBig(out, i + 1, 4);
    }
    out.append(spec.types.size(), '\0'); // standard/wall indicators
    out.append(spec.types.size(), '\0'); // UT/local indicators
}

inline std::string writeTzif(const TzifSpec& spec) {
    std::string out;
    appendBlock(out, spec, 4);
    if (spec.version == '\0') return out;
    appendBlock(out, spec, 8);
    out += '\n';
    out += spec.footer;
    out += '\n';
    return out;
}

// A zone with no transitions, all of whose time the footer's rule describes.
inline std::string ruleOnlyZone(std::vector<TypeSpec> types, std::string footer) {
    TzifSpec spec;
    spec.types = std::move(types);
    spec.footer = std::move(footer);
    return writeTzif(spec);
}

} // namespace feedreader::testsupport
