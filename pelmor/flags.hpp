#pragma once
// The command line: the one option -d, help requests and the messages for bad options.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmor {

struct CommandLine {
    enum class Outcome { run, help, bad };
    Outcome outcome = Outcome::run;
    std::string message; // for a bad command line: its one message line, without the line end
};

// Parses the arguments after the program name, setting day for each valid -d.
CommandLine parseCommandLine(std::span<const std::string_view> args, int64_t& day);

// The help text for the program name as invoked.
std::string helpText(std::string_view program);

} // namespace pelmor
