#pragma once
// The log lines of the services (the gateway, the automation service): to the
// journal with fields of their own when standard error is the journal's stream
// or VARTOKI_LOG=journal asks for it, plain lines on standard error otherwise.
// A line never carries a token, a data file's content or a job's parameter
// text (it names the data files): callers name a job by its number and its
// register. Control characters of a message or a value become '?'.

#include <string>
#include <string_view>

namespace vartoki {

enum class TLogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

enum class TLogTarget { Plain, Journal };

// The journal's fields of a line; empty ones are left out.
struct TLogFields {
    std::string Register;
    std::string Job;
    std::string Code; // the result code in four hexadecimal digits
    std::string RequestId;
    std::string Shop; // empty: the process's shop (SetupServiceLog)
};

// logEnv: VARTOKI_LOG ("journal", "plain"; anything else as unset); journalStream:
// JOURNAL_STREAM ("DEVICE:INODE" of the stream systemd connected, null when unset).
// The journal when asked, or when unasked and standard error is still that stream.
TLogTarget ChooseLogTarget(const char* logEnv, const char* journalStream, int stderrFd);

// "vartoki-gateway: job 4 ended with 1002 REGISTER=till1 JOB=4 CODE=1002"
std::string PlainLogLine(std::string_view program, std::string_view message, const TLogFields& fields);

// Once, in main(), before any thread starts: the program's name, its target and its
// shop (VARTOKI_SHOP by default), read from the environment.
void SetupServiceLog(std::string program);
void SetupServiceLog(std::string program, TLogTarget target, std::string shop);

// One line, from any thread. A journal that cannot be written gives the plain line.
void ServiceLog(TLogPriority priority, std::string_view message, const TLogFields& fields = {});

} // namespace vartoki
