// Speed of the date reader: nanoseconds per text for the common forms, for texts read late
// in the catalogue, and for texts that no form reads. Prints the median of several runs;
// asserts nothing.
//
//   bench_dates
//
// The local zone is the process's own (TZ), as in a run of the tool.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/dates/zones.hpp"

namespace {

struct Sample {
    const char* what;
    const char* text;
};

const Sample samples[] = {
    {"RFC 1123, numeric zone", "Tue, 07 Mar 2023 10:00:00 +0100"},
    {"RFC 1123, GMT", "Tue, 07 Mar 2023 10:00:00 GMT"},
    {"RFC 3339", "2023-03-07T10:00:00Z"},
    {"RFC 3339, offset and fraction", "2023-03-07T10:00:00.123+05:30"},
    {"RFC 822, two-digit year", "07 Mar 23 10:00 GMT"},
    {"date only", "2023-03-07"},
    {"month name first", "March 7, 2023"},
    {"US numeric, late form", "12/25/2023"},
    {"zone name after a one-digit day (database)", "Tue, 7 Mar 2023 10:00:00 EST"},
    {"no form: letters", "Tuesday the seventh of March"},
    {"no form: weekday then junk", "Tue, 07 Mar 2023 10:00:00 +01:00 junk"},
    {"no form: digits", "20230307100000"},
    {"no form: RFC 1123 with a bad offset", "Tue, 07 Mar 2023 10:00:00 +01:000"},
    {"no form: RFC 3339 with a bad offset", "2023-03-07T10:00:00+01:000"},
    {"no form: weekday in full, bad year", "Tuesday, March 7, 20231"},
    {"no form: empty after trimming", "   \n  "},
};

// Texts read, summed so that the loop cannot be folded away.
size_t readCount = 0;

double nanosPerText(const char* text, int rounds) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (int i = 0; i < rounds; ++i) readCount += feedreader::readDate(text).has_value();
    const auto elapsed = std::chrono::duration<double, std::nano>(clock::now() - start).count();
    return elapsed / rounds;
}

} // namespace

int main() {
    (void)feedreader::localZone(); // set up the local zone outside the timing
    constexpr int runs = 7;
    std::printf("%-46s %6s %12s\n", "text", "read", "ns per text");
    for (const Sample& s : samples) {
        const bool read = feedreader::readDate(s.text).has_value();
        // Fewer rounds for texts that read a zone file.
        const int rounds = std::string(s.what).find("database") != std::string::npos ? 2000 : 200000;
        nanosPerText(s.text, rounds); // warm up
        std::vector<double> figures;
        for (int r = 0; r < runs; ++r) figures.push_back(nanosPerText(s.text, rounds));
        std::sort(figures.begin(), figures.end());
        std::printf("%-46s %6s %12.1f\n", s.what, read ? "yes" : "no", figures[runs / 2]);
    }
    return readCount == 0; // never, but it keeps the count observable
}
