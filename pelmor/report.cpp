#include "pelmor/report.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "pelmor/output.hpp"

namespace pelmor {

namespace {

// Fixed English names: the digest reads the same whatever the locale.
constexpr std::array<std::string_view, 12> monthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// At least four digits, zero-padded; a year before year 0 as "-" and its magnitude.
void appendYear(std::string& out, int64_t year) {
    uint64_t magnitude = static_cast<uint64_t>(year);
    if (year < 0) {
        out += '-';
        magnitude = 0 - magnitude;
    }
    const std::string digits = std::to_string(magnitude);
    if (digits.size() < 4) out.append(4 - digits.size(), '0');
    out += digits;
}

} // namespace

std::string dateLine(const feedreader::Instant& t) {
    const feedreader::CivilDate date = dateInOwnZone(t);
    std::string line(monthNames[static_cast<size_t>(date.month - 1)]);
    line += ' ';
    line += std::to_string(date.day);
    line += ", ";
    appendYear(line, date.year);
    return line;
}

std::string itemBlock(const item& it) {
    const std::string date = dateLine(*it.published);
    std::string block;
    block.reserve(date.size() + it.title.size() + it.link.size() + 4);
    block += date;
    block += '\n';
    block += it.title;
    block += '\n';
    block += it.link;
    block += "\n\n";
    return block;
}

void item::show() const {
    // The whole block in one write, so a reader sees whole entries as they come.
    writeAll(1, itemBlock(*this));
}

} // namespace pelmor
