// The command line: the input, split on NUL bytes, is the argument list after the
// program name.

#include <array>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "pelmor/flags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in{fuzz::asText(data, size)};
    std::vector<std::string_view> args;
    while (!in.empty()) args.push_back(in.upToNul());

    int64_t day = 28;
    const pelmor::CommandLine cl = pelmor::parseCommandLine(args, day);
    using Outcome = pelmor::CommandLine::Outcome;
    if (cl.outcome == Outcome::bad) {
        // One of the four messages of a bad command line, as one line.
        static constexpr std::array<std::string_view, 4> openings = {
            "flag provided but not defined: -", "flag needs an argument: -", "bad flag syntax: ",
            "invalid value \""};
        bool known = false;
        for (std::string_view o : openings) known = known || cl.message.starts_with(o);
        FUZZ_CHECK(known);
        if (cl.message.starts_with("invalid value \""))
            FUZZ_CHECK(cl.message.ends_with(": parse error") || cl.message.ends_with(": value out of range"));
    } else {
        FUZZ_CHECK(cl.message.empty());
    }
    // Nothing but a -d option can set the day, so a list without "d" in it leaves it alone.
    bool mentionsD = false;
    for (std::string_view a : args) mentionsD = mentionsD || a.find('d') != std::string_view::npos;
    if (!mentionsD) FUZZ_CHECK(day == 28);
    return 0;
}
