/*
 * Checks the parameter text a remote caller sends and builds the text a job runs with.
 * CheckCallerParams turns away text that names the device or a path; JobParamsFor puts the
 * register's settings in front without checking again, so the check has to come first. No state is
 * kept between calls.
 */
#include "frontends/gateway/JobParams.h"

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Param.h>

namespace vartoki {

bool IsBareFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char c : name) {
        // Where char is signed, a byte such as 0xC5 would be negative and fall under 0x20; the
        // cast lets names with non-ASCII letters pass.
        auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

bool CheckCallerParams(std::string_view params, std::string& error)
{
    if (params.empty() || params.front() != '/') {
        error = "params must start with \"/\", as in /XS";
        return false;
    }
    if (params.size() > MaxParamsLength) {
        error = "params longer than " + std::to_string(MaxParamsLength) + " bytes";
        return false;
    }
    if (params.find('\0') != std::string_view::npos) {
        error = "params hold a NUL byte";
        return false;
    }
    TParam parsed;
    parsed.Parse(params);
    for (char letter : {'P', 'E', 'B', 'I'}) {
        if (parsed.IsSet(letter)) {
            error = std::string("params name /") + letter +
                    ": the gateway gives the register's port, number and speed from its registers file";
            return false;
        }
    }
    for (char letter : {'F', 'l'}) {
        // /l without a value is let through, while /F without one goes on to the name check.
        if (!parsed.IsSet(letter) || (letter == 'l' && parsed.IsEmpty(letter))) continue;
        std::string value(parsed.GetValue(letter).View());
        if (!IsBareFileName(value)) {
            error = std::string("/") + letter + " \"" + value +
                    "\" is not a bare file name: files live in the job's own folder (no path, \"..\", drive "
                    "letter or \"\\\")";
            return false;
        }
    }
    return true;
}

std::uint8_t ParamsCodePage(std::string_view params)
{
    TParam parsed;
    parsed.Parse(params);
    if (!parsed.IsSet('L') || parsed.IsEmpty('L')) return cpWindows;
    return CodePageIndexOf(static_cast<char>(parsed.GetValue('L')[0]));
}

std::string ParamsDataFile(std::string_view params)
{
    TParam parsed;
    parsed.Parse(params);
    if (!parsed.IsSet('F')) return {};
    return std::string(parsed.GetValue('F').View());
}

std::string JobParamsFor(const TRegisterConfig& reg, std::string_view callerParams)
{
    // Register 7 with Baud 9600 and the caller's "/XS" gives "/P1/E7/B9600/XS". The caller's
    // leading "/" is what keeps its text apart from the number before it.
    std::string text = "/P1/E" + std::to_string(reg.Number);
    if (reg.Baud != 0) text += "/B" + std::to_string(reg.Baud);
    text += callerParams;
    return text;
}

} // namespace vartoki
