// The register's single commands: remote reports "/30-" and "/32-", the
// standard parameters read "/90-00/", power-off "/91-00/" and mail "/92-".
//
// - A report command of the right form is acknowledged; once the exchange is
//   over the report runs for report-ms (default 5000) ms. While it prints the
//   register cannot talk and leaves selections unanswered, so the PC's status
//   attempts fail until the report is done and then read 0000. With the option
//   report-answers it talks while printing, and status reads report 0900
//   "ECR: Kasa nadal wykonuje raport" until the report is done.
//   A malformed one is refused with EOT: 0600 for a bad form, 0611 for a job
//   number the register has no report for (0000 or above 00FF), 0613 for a
//   bad range in the "/32-" form.
// - "/90-00/" is answered with one "/HDR1/" header per table file of the
//   register's table store (every catalogue file below C0 with the register's
//   full layout, group E as the names option sets it).
// - "/91-00/" switches the register off once the exchange is over: no DSR
//   until the PC starts a new connection (DTR dropped and raised again), or
//   until off-ms milliseconds have passed when that option is given.
// - Mail is not taken: "/92-..." is refused with EOT and status 0101.
// - With the receipt option the register is in the middle of a receipt and
//   refuses reports and power-off with EOT and status 0702.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/files/SimHeader.h>
#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

constexpr std::int64_t DefaultReportMs = 5000;
// Report jobs the register knows.
constexpr std::uint32_t FirstJob = 0x0001;
constexpr std::uint32_t LastJob = 0x00FF;

const char* const ReportMsOption = "report-ms";
const char* const ReportAnswersOption = "report-answers";
const char* const OffMsOption = "off-ms";
const char* const ReceiptOption = "receipt";

bool HexField(std::string_view s, std::size_t width)
{
    return s.size() == width && SimIsHex(s);
}
bool DecField(std::string_view s, std::size_t minWidth, std::size_t maxWidth)
{
    return s.size() >= minWidth && s.size() <= maxWidth &&
           std::all_of(s.begin(), s.end(), [](char c) { return IsDecDigit(static_cast<std::uint8_t>(c)); });
}

// The fields between the slashes after the command's prefix; the text must end with "/".
bool SplitFields(std::string_view text, std::size_t prefixLength, std::vector<std::string_view>& fields)
{
    fields.clear();
    if (text.size() <= prefixLength || text.back() != '/') return false;
    std::string_view rest = text.substr(prefixLength, text.size() - prefixLength - 1);
    while (true) {
        std::size_t slash = rest.find('/');
        fields.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

// A range of /R: items "X" or "X-Y" of hexadecimal digits, separated by commas.
bool IsRange(std::string_view s)
{
    if (s.empty()) return false;
    while (true) {
        std::size_t comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        std::size_t dash = item.find('-');
        std::string_view from = item.substr(0, dash);
        std::string_view to = dash == std::string_view::npos ? from : item.substr(dash + 1);
        if (from.empty() || to.empty() || !SimIsHex(from) || !SimIsHex(to)) return false;
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// 0 when the report command is good, else the status that refuses it.
std::uint16_t CheckReport(std::string_view command)
{
    std::vector<std::string_view> f;
    if (!SplitFields(command, 4, f) || f.size() != 6) return StBadFormat;
    // Mode and job number open both forms; the extra field closes them.
    if (!HexField(f[0], 2) || !HexField(f[1], 4) || !DecField(f[5], 1, 2)) return StBadFormat;
    if (command.substr(0, 4) == "/30-") {
        // "/30-" MM/JJJJ/GG/NNNN/RRRR/dd/
        if (!HexField(f[2], 2) || !HexField(f[3], 4) || !HexField(f[4], 4)) return StBadFormat;
    } else {
        // "/32-" MM/JJJJ/CC/range//dd/
        if (!(f[2].empty() || DecField(f[2], 2, 2)) || !f[4].empty()) return StBadFormat;
        if (!f[3].empty() && !IsRange(f[3])) return StBadRange;
    }
    std::uint32_t jobNumber = SimHexValue(f[1]);
    if (jobNumber < FirstJob || jobNumber > LastJob) return StBadJob;
    return 0;
}

// A command of one message that the register carries out once the exchange is over.
class TActionSession final : public ISimSession {
  public:
    using TAction = void (*)(TSimRegister&);
    TActionSession(TSimRegister& reg, TAction action) : reg(reg), action(action) {}

    // The commands take one message only.
    TSimVerdict Take(std::string_view) override { return {false, StBadFormat}; }
    void Completed() override { action(reg); }

  private:
    TSimRegister& reg;
    TAction action;
};

void StartReport(TSimRegister& reg)
{
    std::int64_t runMs = reg.Options().Int(ReportMsOption, DefaultReportMs);
    if (reg.Options().Has(ReportAnswersOption))
        reg.SetTimedStatus(StReportRunning, runMs);
    else
        reg.SetBusy(runMs);
}

void SwitchOff(TSimRegister& reg)
{
    reg.PowerOff(reg.Options().Has(OffMsOption) ? reg.Options().Int(OffMsOption, -1) : -1);
}

std::unique_ptr<ISimSession> Refuse(TSimVerdict& verdict, std::uint16_t status)
{
    verdict.Accept = false;
    verdict.Status = status;
    return nullptr;
}

std::unique_ptr<ISimSession> OnReport(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    if (reg.Options().Has(ReceiptOption)) return Refuse(verdict, StInReceipt);
    if (std::uint16_t status = CheckReport(command); status != 0) return Refuse(verdict, status);
    return std::make_unique<TActionSession>(reg, StartReport);
}

std::unique_ptr<ISimSession> OnPowerOff(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    if (reg.Options().Has(ReceiptOption)) return Refuse(verdict, StInReceipt);
    if (command != "/91-00/") return Refuse(verdict, StBadFormat);
    return std::make_unique<TActionSession>(reg, SwitchOff);
}

std::unique_ptr<ISimSession> OnMail(TSimRegister&, std::string_view, TSimVerdict& verdict)
{
    return Refuse(verdict, SimStatusBadCommand);
}

// The header of one table file: the file, no RAM area, the count field it was
// last sent, block 1, the highest block that holds records (1 when none), and
// the group sizes of the register's full layout.
std::string FileHeader(const TSimTable& table)
{
    std::vector<std::uint8_t> blocks = table.Blocks();
    TSimHeader header;
    header.File = table.FileNumber();
    header.Count = table.HeaderCount;
    header.Block = 1;
    header.Blocks = blocks.empty() ? 1 : blocks.back();
    header.Sizes = table.Sizes();
    return SimBuildHeader(header);
}

class TStdParamSession final : public ISimSession {
  public:
    explicit TStdParamSession(const TSimTables& tables) : tables(tables) {}

    TSimVerdict Take(std::string_view) override { return {false, StBadFormat}; }

    std::vector<std::string> Answer() override
    {
        std::vector<std::string> headers;
        for (const auto& [number, table] : tables.Files())
            if (table.Valid()) headers.push_back(FileHeader(table));
        return headers;
    }

  private:
    const TSimTables& tables;
};

std::unique_ptr<ISimSession> OnStdParams(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    if (!reg.Tables) return Refuse(verdict, SimStatusBadCommand);
    if (command != "/90-00/") return Refuse(verdict, StBadFormat);
    return std::make_unique<TStdParamSession>(*reg.Tables);
}

} // namespace

void InstallCommandHandlers(TSimHandlers& handlers, TSimRegister&)
{
    TSimOptions::AllowKey(ReportMsOption, true);
    TSimOptions::AllowKey(ReportAnswersOption, false);
    TSimOptions::AllowKey(OffMsOption, true);
    TSimOptions::AllowKey(ReceiptOption, false);
    handlers.Add("/30-", OnReport);
    handlers.Add("/32-", OnReport);
    handlers.Add("/90-", OnStdParams);
    handlers.Add("/91-", OnPowerOff);
    handlers.Add("/92-", OnMail);
}

} // namespace vartoki
