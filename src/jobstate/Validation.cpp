#include <vartoki/jobstate/Validation.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

constexpr std::uint8_t Er457Index = 7;
constexpr std::array<std::uint8_t, 8> ModelVariants = {0, 1, 1, 1, 0, 0, 0, 2};

bool Refuse(TJobContext& job, std::uint16_t code)
{
    job.Errors().SetError(code, false);
    return false;
}

// A present letter must pass the set; an absent one is not checked.
bool PresentAndBad(const TParam& params, char letter, std::string_view set)
{
    return params.IsSet(letter) && !params.CheckParam(letter, 0, set);
}

} // namespace

bool CheckLinkParams(TJobContext& job)
{
    TParam& params = job.Params;
    if (!params.IsSet('P')) return Refuse(job, ErrNoPort);
    if (job.PortName.empty()) {
        TShortStr port = params.GetValue('P');
        bool number = std::all_of(port.View().begin(), port.View().end(),
                                  [](char c) { return IsDecDigit(static_cast<std::uint8_t>(c)); });
        if (!number) job.PortName = port.Str();
    }
    if (params.IsSet('I')) {
        if (!params.CheckParam('I', 0, DecDigits)) return Refuse(job, ErrBadIrq);
        if (!params.CheckParam('P', 0, HexDigits)) return Refuse(job, ErrBadAddress);
    }
    if (!params.IsSet('B')) params.SetDefault('B', "19200");
    if (!params.CheckParam('B', 0, DecDigits)) return Refuse(job, ErrBadBaud);
    if (!params.IsSet('E')) params.SetDefault('E', "1");
    if (!params.CheckParam('E', 0, DecDigits)) return Refuse(job, ErrBadRegister);
    job.PlusMode = params.IsSet('p') && params.GetValue('p') == "+";
    return true;
}

bool CheckModel(TJobContext& job)
{
    const TParam& params = job.Params;
    if (params.IsSet('V') && params.GetValue('V') != "457") return Refuse(job, ErrBadVersion);
    job.ModelIndex = Er457Index;
    job.ModelVariant = ModelVariants[Er457Index];
    return true;
}

bool CheckJobParams(TJobContext& job)
{
    const TParam& params = job.Params;
    if (PresentAndBad(params, 'Y', DecDigits)) return Refuse(job, ErrBadAttempts);
    if (PresentAndBad(params, 'W', DecDigits)) return Refuse(job, ErrBadWait);
    if (PresentAndBad(params, 'r', DecDigits)) return Refuse(job, ErrBadRecordCount);
    if (!params.IsSet('X')) {
        if (params.IsSet('D') || params.IsSet('H')) return true;
        return Refuse(job, ErrNoOperation);
    }
    if (!params.CheckParam('X', 1, OpLetters)) return Refuse(job, ErrBadOperation);
    if (PresentAndBad(params, 'R', RangeChars)) return Refuse(job, ErrBadRange);
    if (PresentAndBad(params, 'N', DecDigits)) return Refuse(job, ErrBadCount);
    return true;
}

} // namespace vartoki
