#include <vartoki/jobcontrol/RunDriver.h>

#include <algorithm>
#include <string_view>

#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Validation.h>
#include <vartoki/link/Link.h>

namespace vartoki {

namespace {

// What the host gets when the job ends by an exception (CP852).
constexpr const char* UnfinishedMessage = "Modu\x88 komunikacyjny nie zakonczy\x88 jeszcze dzia\x88"
                                          "ania.";

// Closes the link and the run log however the operation ends.
class TLinkGuard {
  public:
    TLinkGuard(TJobContext& job, TLink& link) : job(job), link(link) {}
    ~TLinkGuard()
    {
        link.LinkClose();
        job.RunLog.CloseLog();
    }
    TLinkGuard(const TLinkGuard&) = delete;
    TLinkGuard& operator=(const TLinkGuard&) = delete;

  private:
    TJobContext& job;
    TLink& link;
};

// A /P of digits names a port only while its number fits: DecStrToInt would wrap it.
bool PortNumberFits(const TShortStr& digits)
{
    std::string_view text = digits.View();
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    const std::string_view max = "2147483647";
    return text.size() < max.size() || (text.size() == max.size() && text <= max);
}

// A file name cut to 255 characters would name another file: refused instead.
bool FileNamesFit(TJobContext& job)
{
    for (char letter : {'F', 'l'}) {
        if (!job.Params.IsCut(letter)) continue;
        if (!job.QuietMode) {
            // CP852: "Nazwa pliku w /F jest dłuższa niż 255 znaków - podaj krótszą"
            TShortStr line("Nazwa pliku w /");
            line += letter;
            line += TShortStr(" jest d\x88u\xBEsza ni\xBE 255 znak\xA2w - podaj kr\xA2tsz\xA5");
            job.DisplayLine(job.FromLatin2Chars(line));
        }
        job.Errors().SetError(ErrFileOpen, false);
        return false;
    }
    return true;
}

// The job's file calls may keep the files in one folder: a name that leads out
// of it is refused before the line is opened, the log file's too.
bool FileNamesAdmitted(TJobContext& job)
{
    if (!job.FileCalls) return true;
    for (char letter : {'F', 'l'}) {
        if (!job.Params.IsSet(letter) || job.Params.IsEmpty(letter)) continue;
        const TShortStr name = job.Params.GetValue(letter);
        std::string why;
        if (job.FileCalls->Admits(HostFileName(name).Str().c_str(), why)) continue;
        TShortStr line = job.FromLatin2Chars(TShortStr("Plik "));
        line += name;
        line += ' ';
        line += job.FromLatin2Chars(TShortStr(why));
        if (!job.QuietMode) job.DisplayLine(line);
        job.Errors().NoteDetail(line);
        job.Errors().SetError(ErrFileOpen, false);
        return false;
    }
    return true;
}

void SetLogFileName(TJobContext& job)
{
    if (!job.Params.IsSet('l'))
        job.RunLog.LogFileName.Clear();
    else if (!job.Params.IsEmpty('l'))
        job.RunLog.LogFileName = job.Params.GetValue('l');
}

} // namespace

void RunLinked(TJobContext& job)
{
    TParam& params = job.Params;
    job.QuietMode = params.IsSet('Q');
    job.Errors().Reset();
    if (!CheckLinkParams(job) || !CheckModel(job)) {
        ShowBuildInfo(job);
        return;
    }
    std::int32_t registerNumber = DecStrToInt(params.GetValue('E'));
    std::int32_t baud = DecStrToInt(params.GetValue('B'));
    std::int32_t port = 0;
    std::int32_t ioAddress = 0;
    std::int32_t irq = 0;
    if (params.IsSet('I')) {
        ioAddress = HexStrToInt(params.GetValue('P'));
        irq = DecStrToInt(params.GetValue('I'));
    } else {
        port = DecStrToInt(params.GetValue('P'));
    }
    if (!FileNamesFit(job) || !FileNamesAdmitted(job)) return;
    SetLogFileName(job);
    job.RunLog.OpenLog();

    TLink link(job);
    TLinkGuard guard(job, link);
    if (job.PortName.empty() && !params.IsSet('I') && !PortNumberFits(params.GetValue('P'))) {
        const TShortStr why("Blad otwarcia portu " + params.GetValue('P').Str() +
                            ". Nie ma portu o takim numerze (parametr /P)");
        job.DisplayLine(why);
        job.Errors().NoteDetail(why);
        job.Errors().SetError(ErrPortOpen, false);
        return;
    }
    const std::uint64_t shownBefore = job.LinesShown();
    if (!link.LinkOpen(port, ioAddress, irq, baud)) {
        // The port's line (device and the system's reason) explains the failure.
        if (job.LinesShown() != shownBefore) job.Errors().NoteDetail(job.LastLine());
        // A network port that was still connecting when the operator stopped.
        job.Errors().SetError(job.AbortRequested() ? ErrAborted : ErrPortOpen, false);
        return;
    }
    RunOperation(job, link, registerNumber);
}

void RunParams(TJobContext& job, std::string_view text)
{
    TParam& params = job.Params;
    params.Parse(text);
    if (!params.HasParams()) {
        params.SetDefault('L', "W");
        job.CodePages.SelectCodePage('W');
        ShowBuildInfo(job);
    } else {
        // An empty /L counts as an absent one: standard W.
        if (!params.IsSet('L') || params.IsEmpty('L')) params.SetDefault('L', "W");
        job.CodePages.SelectCodePage(params.GetValue('L')[0]);
        if (params.IsSet('?'))
            ShowBuildInfo(job);
        else
            RunLinked(job);
    }
    params.Clear();
    job.DisplayLine("KONIEC.");
    job.DisplayTitle("KONIEC.");
    job.DisplayFinish();
}

void RunJob(TJobContext& job, std::string_view params, std::int32_t& code, std::string& message,
            int portHandle, std::string_view portName)
{
    code = -1;
    message = job.FromLatin2Chars(UnfinishedMessage).Str();
    try {
        job.Errors().Reset();
        job.LineStats = {};
        job.PortName = std::string(portName);
        job.PortHandle = portHandle;
        RunParams(job, params);
        std::uint16_t result = 0;
        TShortStr text;
        job.ErrorState.GetResult(result, text, TShortStr::MaxLength);
        code = result;
        message = text.Str();
    } catch (...) {
        code = -1;
        message = job.FromLatin2Chars(UnfinishedMessage).Str();
        // The display must not be left running.
        try {
            job.DisplayFinish();
        } catch (...) {
        }
    }
}

void RunJobUtf8(TJobContext& job, std::string_view params, std::int32_t& code, std::string& messageUtf8,
                int portHandle, std::string_view portName)
{
    std::string message;
    RunJob(job, params, code, message, portHandle, portName);
    messageUtf8 = ToUtf8(message, job.CodePages.Selected());
}

} // namespace vartoki
