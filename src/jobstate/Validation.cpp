/*
 * Tests a job's parsed parameters and stops at the first bad one, so the order of the tests
 * decides which error is recorded. The checks share only the job context. The link check also
 * writes defaults and the port name into it, the model check stores the model's index and variant,
 * and the job check only reads the parameters.
 */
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

// A present letter must pass the set; an absent one is not checked.
bool PresentAndBad(const TParam& params, char letter, std::string_view set)
{
    return params.IsSet(letter) && !params.CheckParam(letter, 0, set);
}

} // namespace

bool CheckLinkParams(TJobContext& job)
{
    TParam& params = job.Params;
    if (!params.IsSet('P')) return job.Errors().Refuse(ErrNoPort);
    // A name already set wins. An empty value counts as a number here, so "2" and "" leave
    // PortName empty, while "ttyS0" becomes the name.
    if (job.PortName.empty()) {
        TShortStr port = params.GetValue('P');
        bool number = std::all_of(port.View().begin(), port.View().end(),
                                  [](char c) { return IsDecDigit(static_cast<std::uint8_t>(c)); });
        if (!number) job.PortName = port.Str();
    }
    if (params.IsSet('I')) {
        if (!params.CheckParam('I', 0, DecDigits)) return job.Errors().Refuse(ErrBadIrq);
        if (!params.CheckParam('P', 0, HexDigits)) return job.Errors().Refuse(ErrBadAddress);
    }
    // The default goes into Params itself, so later readers find a value too.
    if (!params.IsSet('B')) params.SetDefault('B', "19200");
    if (!params.CheckParam('B', 0, DecDigits)) return job.Errors().Refuse(ErrBadBaud);
    if (!params.IsSet('E')) params.SetDefault('E', "1");
    if (!params.CheckParam('E', 0, DecDigits)) return job.Errors().Refuse(ErrBadRegister);
    job.PlusMode = params.IsSet('p') && params.GetValue('p') == "+";
    return true;
}

bool CheckModel(TJobContext& job)
{
    const TParam& params = job.Params;
    if (params.IsSet('V') && params.GetValue('V') != "457") return job.Errors().Refuse(ErrBadVersion);
    job.ModelIndex = Er457Index;
    job.ModelVariant = ModelVariants[Er457Index];
    return true;
}

bool CheckJobParams(TJobContext& job)
{
    const TParam& params = job.Params;
    if (PresentAndBad(params, 'Y', DecDigits)) return job.Errors().Refuse(ErrBadAttempts);
    if (PresentAndBad(params, 'W', DecDigits)) return job.Errors().Refuse(ErrBadWait);
    if (PresentAndBad(params, 'r', DecDigits)) return job.Errors().Refuse(ErrBadRecordCount);
    // Without X, either D or H is enough, and R and N are then not checked.
    if (!params.IsSet('X')) {
        if (params.IsSet('D') || params.IsSet('H')) return true;
        return job.Errors().Refuse(ErrNoOperation);
    }
    if (!params.CheckParam('X', 1, OpLetters)) return job.Errors().Refuse(ErrBadOperation);
    if (PresentAndBad(params, 'R', RangeChars)) return job.Errors().Refuse(ErrBadRange);
    if (PresentAndBad(params, 'N', DecDigits)) return job.Errors().Refuse(ErrBadCount);
    return true;
}

} // namespace vartoki
