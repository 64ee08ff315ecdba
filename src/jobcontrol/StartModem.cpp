/*
 * Dials the number of /D after checking its form and storing any /K command for the modem; a
 * refused number never gets as far as ModemDial.
 */
#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/link/Modem.h>

namespace vartoki {

namespace {

// Counts the leading T or P: "T1234" passes, "T123" is refused.
constexpr std::size_t MinDialLength = 5;

} // namespace

bool StartModem(TJobContext& job, TLink& link)
{
    TShortStr number = job.Params.GetValue('D');
    if (number.Length() < MinDialLength || (number[0] != 'T' && number[0] != 'P'))
        return job.Errors().Refuse(ErrBadDial);
    job.DisplayClear();
    ShowBanner(job);
    for (int i = 0; i < 3; ++i)
        job.DisplayLine(TShortStr());
    if (job.Params.IsSet('K')) {
        TShortStr init = job.Params.GetValue('K');
        // An underscore stands for a space: "AT_E0" is stored as "AT E0".
        for (std::size_t i = 0; i < init.Length(); ++i)
            if (init[i] == '_') init[i] = ' ';
        job.ModemInit = init;
    }
    return ModemDial(link, job, number);
}

} // namespace vartoki
