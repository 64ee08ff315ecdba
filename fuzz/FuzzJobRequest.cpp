// The JSON body of a job's POST to the gateway: its fields, the parameter
// rules, the file names, base64 and the text codec of uploaded files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 1 << 16) return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    TJobRequest request;
    double wait = 0;
    std::string error;
    // Any exception escapes to the fuzzer: the server would answer it with a 500.
    if (!ReadJobRequest(body, request, wait, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    std::string why;
    if (!CheckCallerParams(request.Params, why)) __builtin_trap();
    if (!(wait >= 0 && wait <= 300)) __builtin_trap();
    for (const auto& [name, bytes] : request.Files)
        if (!IsBareFileName(name)) __builtin_trap();
    return 0;
}
