#include <vartoki/operations/ReportTask.h>

#include <string>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Param.h>
#include <vartoki/protocol/EcrMessage.h>

namespace vartoki {

namespace {

// A command that cannot travel in one message (longer than MaxMessageText).
// The catalogue has no code for /S or /d, and /R alone need not be at fault;
// the operation cannot be carried out as asked, which is what 0x1301 (invalid
// /X) reports, as for the refused mail.

std::string Hex(std::int32_t value, int width)
{
    return IntToHexStr(value, width).Str();
}
std::string Dec(std::int32_t value, int width)
{
    return IntToDecStr(value, width).Str();
}

// CP852: "Tekst w /S jest dłuższy niż 250 znaków - podaj krótszy"
constexpr const char* TextTooLong = "Tekst w /S jest d\x88u\xBEszy ni\xBE 250 znak\xA2w - podaj kr\xA2tszy";
// CP852: "Polecenie z /R i /d jest dłuższe niż 250 znaków - podaj krótsze /R lub /d"
constexpr const char* CommandTooLong =
    "Polecenie z /R i /d jest d\x88u\xBEsze ni\xBE 250 znak\xA2w - podaj kr\xA2tsze /R lub /d";

} // namespace

bool TReportTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    if (!params.IsSet('J')) return job.Errors().Refuse(ErrNoJob);
    if (!BuildCommand(params)) return false;
    state = tsReady;
    return true;
}

bool TReportTask::BuildCommand(TParam& params)
{
    // Built at full length first, so that an overlong value is refused rather than cut.
    std::string text;
    mode = static_cast<std::uint8_t>(HexParamToInt(params.GetValue('M')) & 0xFF);
    std::int32_t jobNumber = HexStrToInt(params.GetValue('J')) & 0xFFFF;

    const bool ownText = params.IsSet('S') && !params.IsEmpty('S');
    if (ownText) {
        text = params.GetValue('S').Str();
    } else {
        if (params.IsSet('S')) {
            if (!params.IsSet('G')) return job.Errors().Refuse(ErrNoGroup);
            if (!params.IsSet('N')) return job.Errors().Refuse(ErrNoCount);
            if (!params.IsSet('R')) params.SetDefault('R', "0");
            text = "/30-" + Hex(mode, 2) + "/" + Hex(jobNumber, 4) + "/" +
                   Hex(DecStrToInt(params.GetValue('G')), 2) + "/" +
                   Hex(DecStrToInt(params.GetValue('N')), 4) + "/" +
                   Hex(DecStrToInt(params.GetValue('R')), 4) + "/";
        } else {
            text = "/32-" + Hex(mode, 2) + "/" + Hex(jobNumber, 4) + "/";
            if (params.IsSet('C')) text += Dec(DecStrToInt(params.GetValue('C')), 2);
            text += "/";
            if (params.IsSet('R'))
                text += params.GetValue('R').Str();
            else if (params.IsSet('D'))
                text += Dec(DecStrToInt(params.GetValue('D')), 2);
            text += "/";
            // The empty field before the tail belongs to the ER-A457P's form.
            if (job.ModelIndex == 7) text += "/";
        }
        if (job.ModelIndex == 7)
            text += params.IsSet('d') ? params.GetValue('d').Str() + "/" : std::string("00/");
    }

    if (text.size() > MaxMessageText) {
        const TShortStr why = job.FromLatin2Chars(ownText ? TextTooLong : CommandTooLong);
        if (!job.QuietMode) job.DisplayLine(why);
        job.Errors().NoteDetail(why);
        job.Errors().SetError(ErrBadOperation, false);
        return false;
    }
    command = TShortStr(text);
    return true;
}

void TReportTask::NextBlock(bool& last, TShortStr& block)
{
    SingleMessage(command, last, block);
}

} // namespace vartoki
