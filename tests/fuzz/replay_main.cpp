// Runs a fuzz target over files and directories given on the command line, so that a
// plain compiler build replays seeds and regression inputs without libFuzzer. When an
// input breaks the target (an abort, a crash or a sanitizer report), its path is named.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Present in sanitizer builds: called before a sanitizer ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

std::string current; // the input being run

void nameCurrent() {
    // Only write(2) here: this runs inside a signal handler or a dying sanitizer.
    static constexpr char prefix[] = "\nthe input that broke the target: ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, current.data(), current.size());
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

void onFatalSignal(int sig) {
    nameCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void runFile(const fs::path& p, size_t& count) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    current = p.string();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

} // namespace

int main(int argc, char** argv) {
    // A failed check aborts; a sanitizer reports crashes itself, so its handlers stay.
    std::signal(SIGABRT, onFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(nameCurrent);
    else
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, onFatalSignal);

    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path p(argv[i]);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) runFile(e.path(), count);
        } else if (fs::is_regular_file(p, ec)) {
            runFile(p, count);
        } else {
            std::printf("skipped %s: not there\n", argv[i]);
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
