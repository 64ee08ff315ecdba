// The parameter parser and the three checks on any parameter text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Validation.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    TNullDisplay display;
    TVirtualClock clock;
    TJobContext job(display, clock);
    job.Params.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int letter = 0; letter < 256; ++letter) {
        char c = static_cast<char>(letter);
        if (!job.Params.IsSet(c)) continue;
        TShortStr value = job.Params.GetValue(c);
        // A value lies inside the text it came from.
        if (value.Length() > job.Params.Text.size()) __builtin_trap();
    }
    if (CheckLinkParams(job) && CheckModel(job)) CheckJobParams(job);
    return 0;
}
