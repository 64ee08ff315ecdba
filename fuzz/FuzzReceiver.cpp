// Each reading task's TakeBlock, through the receiver, fed by a register that
// answers the read with fuzzed messages on the virtual clock.
// Input: the operation (first byte), then the register's message texts
// separated by FF bytes. Every operation must reach the exchange (its request
// heard by the register); one stopped before it traps, so a parameter text
// that no longer passes its checks is found at once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ScriptedRegister.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace {

const char* const Operations[] = {
    "/XU/P1/T12/AAB/F%s/*",
    "/XU/P1/T31/AADE/F%s/*",
    "/XU/P1/T1F/AAB/F%s/*",
    "/XU/P1/T77/AB/F%s/*",
    "/XU/P1/T12/AAB/LS/F%s/*",
    "/XF/P1/F%s/*",
    "/XS/P1",
    "/XU/P1/T12/AAB/Q/F%s/*",
    "/XP/P1/M1/F%s/*",
    "/XU/P1/TC0/F%s/*",
    "/XU/P1/TE0/F%s/*",
    "/XU/P1/T92/AAB/F%s/*",
    "/XU/P1/T76/AAB/F%s/*",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1 || size > 8192) return 0;
    static const std::string output = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                      "/vartoki-fuzz-" + std::to_string(getpid()) + ".txt";
    // "/" ends a parameter's value: the data file's path is written with "\".
    static const std::string outputParam = [] {
        std::string p = output;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }();
    char params[256];
    std::snprintf(params, sizeof params, Operations[data[0] % std::size(Operations)], outputParam.c_str());

    std::vector<std::string> texts(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }

    TNullDisplay display;
    TVirtualClock clock;
    TJobContext job(display, clock);
    testing::TScriptedRegister reg(clock);
    reg.AnswerRead(texts);
    const std::size_t steps = reg.StepsLeft();
    job.PortOpener = reg.Opener();
    std::int32_t code = 0;
    std::string message;
    RunJob(job, params, code, message, NoPortHandle, "");
    // The selection and the request were answered: the job got to the register's messages.
    if (steps - reg.StepsLeft() < 2) {
        std::fprintf(stderr, "%s ended with %04X before the exchange: %s\n", params,
                     static_cast<unsigned>(code), message.c_str());
        __builtin_trap();
    }

    // A data file holds complete lines only.
    std::ifstream in(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!written.empty() && written.compare(written.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    std::remove(output.c_str());
    return 0;
}
