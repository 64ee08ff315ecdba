#pragma once
// The steps of a job below RunJob, in the order the driver takes them.

#include <cstdint>
#include <string_view>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TJobContext;
class TLink;
class TProtocolMachine;
class TTask;

// Waits of the status read after an operation (ER-A457P), ms.
constexpr std::uint16_t StatusFirstWaitMs = 1000;
constexpr std::uint16_t StatusRetryWaitMs = 2000;
// Poll pace of the /W wait, ms.
constexpr std::uint16_t StatusDelayPollMs = 200;
// Default number of status attempts, and after a remote report (/XJ).
constexpr std::int32_t StatusAttempts = 5;
constexpr std::int32_t StatusAttemptsAfterReport = 40;
// Width of the banner's frame lines, without their leading blank.
constexpr std::size_t BannerWidth = 78;

// Parses the text, selects the code page and runs the job; ends with "KONIEC.".
void RunParams(TJobContext& job, std::string_view text);
// Checks the link and model, opens the run log and the link, runs the operation, closes both.
void RunLinked(TJobContext& job);
// Job checks, modem, the operation of /X, the status read and the hang-up.
void RunOperation(TJobContext& job, TLink& link, std::int32_t registerNumber);
// One exchange: task Init, machine Init, steps until done or aborted; true when neither failed.
bool RunTransfer(TJobContext& job, TProtocolMachine& machine, TTask& task, std::int32_t registerNumber);
// Reads the register's status after the operation (or alone for /XS) when /U, /*, /Y allow.
void RunStatusRead(TJobContext& job, TLink& link, std::int32_t registerNumber, bool statusOnly);
// Checks /D, shows the banner, applies /K and dials.
bool StartModem(TJobContext& job, TLink& link);

void ShowBanner(TJobContext& job);
// Appends item to line, or closes line with "<" and shows it, starting a new one with item.
void AddBannerItem(TJobContext& job, TShortStr& line, const TShortStr& item);
void ShowBuildInfo(TJobContext& job);

// Converts a CP852 text and shows it.
void ShowLine(TJobContext& job, const TShortStr& cp852);

} // namespace vartoki
