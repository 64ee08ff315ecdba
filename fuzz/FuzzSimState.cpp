// The simulated register's state file: any content is loaded or refused with a
// reason; what is loaded saves and loads again to the same file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>
#include <vartoki/sim/state/SimState.h>

namespace {

// The process number in the prefix keeps fuzzers running side by side from overwriting each
// other's files.
std::string Folder()
{
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vartoki-fuzz-state-" +
           std::to_string(getpid());
}

// Reads in binary mode, so the later comparison is byte for byte; a file that can't be opened
// gives an empty string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 65536) return 0;
    static const std::string base = Folder();
    const std::string input = base + "-in.txt";
    const std::string first = base + "-1.txt";
    const std::string second = base + "-2.txt";
    {
        // The enclosing block closes the stream, so the bytes are in the file before LoadSimState
        // opens it by name.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Both registers start from the same default options and handlers, so a difference between the
    // two saves can come only from the loading or saving.
    auto fresh = [](TSimRegister& reg, TSimHandlers& handlers) {
        reg = TSimRegister(TSimOptions());
        InstallStandardHandlers(handlers, reg);
    };
    TSimRegister reg;
    TSimHandlers handlers;
    fresh(reg, handlers);
    std::string problem;
    if (LoadSimState(reg, input, problem)) {
        if (!problem.empty()) __builtin_trap();
        std::string why;
        if (!SaveSimState(reg, first, why)) __builtin_trap();
        // A second register, so that nothing left in the first one can hide a value missing from
        // the saved file.
        TSimRegister again;
        TSimHandlers againHandlers;
        fresh(again, againHandlers);
        if (!LoadSimState(again, first, why)) {
            std::fprintf(stderr, "a saved state does not load: %s\n", why.c_str());
            __builtin_trap();
        }
        // Save is compared with save, not with the input: accepted input need not be written the
        // way SaveSimState writes it.
        if (!SaveSimState(again, second, why) || Contents(first) != Contents(second)) {
            std::fprintf(stderr, "a saved state does not load as it was\n");
            __builtin_trap();
        }
    } else if (problem.empty()) {
        __builtin_trap(); // a refusal always says why
    }
    // After a refused input the two saves were not made in this run; removing a missing file just
    // fails, and the result is ignored.
    std::remove(input.c_str());
    std::remove(first.c_str());
    std::remove(second.c_str());
    return 0;
}
