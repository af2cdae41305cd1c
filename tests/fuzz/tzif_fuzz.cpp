// Compiled zone files and POSIX TZ rules on any bytes, looked up at instants taken from
// the input and at the ends of the 64-bit range.

#include <cstdint>
#include <limits>
#include <vector>

#include "feedreader/dates/tzif.hpp"
#include "fuzz_support.hpp"

using feedreader::LocalTimeType;

namespace {

// Instants where lookups go wrong most easily, then a few from the input's last bytes.
std::vector<int64_t> instantsFor(std::string_view bytes) {
    std::vector<int64_t> at = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
                               -1, 0, 1, 2'147'483'647, std::numeric_limits<int64_t>::max() - 1,
                               std::numeric_limits<int64_t>::max()};
    fuzz::Bytes tail{bytes.size() > 32 ? bytes.substr(bytes.size() - 32) : bytes};
    while (!tail.empty()) at.push_back(tail.int64());
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    const std::vector<int64_t> at = instantsFor(bytes);

    if (const auto zone = feedreader::ZoneRules::parse(bytes)) {
        const std::vector<LocalTimeType>& types = zone->types();
        FUZZ_CHECK(!types.empty());
        // A version 1 file has no footer, so every lookup gives one of the file's types.
        const bool version1 = bytes.size() > 4 && bytes[4] == '\0';
        for (int64_t t : at) {
            const LocalTimeType& type = zone->lookup(t);
            if (version1) FUZZ_CHECK(&type >= types.data() && &type < types.data() + types.size());
        }
    }

    // The same bytes as the footer of a zone file would hold a rule.
    if (const auto rule = feedreader::parsePosixTzRule(bytes)) {
        FUZZ_CHECK(!rule->standard.isDst);
        if (rule->daylight) FUZZ_CHECK(rule->daylight->isDst);
        for (int64_t t : at) {
            const LocalTimeType& type = feedreader::ruleTypeAt(*rule, t);
            // Either of the rule's two types, never a third.
            FUZZ_CHECK(&type == &rule->standard || (rule->daylight && &type == &*rule->daylight));
        }
    }
    return 0;
}
