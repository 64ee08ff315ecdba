/*
 * Judges a register by a chain of checks over its recent jobs and returns at the first that
 * applies. HealthOf drops the jobs that say nothing of the register, then looks at the newest job,
 * at the run of failures that starts with it, at trouble in single jobs and last at the
 * repetitions summed over them. The order matters: the checks after the failure run rely on the
 * newest job having ended with code 0.
 */
#include "frontends/gateway/RegisterHealth.h"

#include "frontends/gateway/GatewayJob.h"
#include "frontends/gateway/GatewayMetrics.h"
#include <vartoki/base/ResultCodes.h>
#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {

namespace {

// What the transmitter shows when the register stops acknowledging, as when it has no paper.
constexpr std::string_view PaperOutMark = "zabrakło papieru";

bool Unreachable(std::int32_t code)
{
    return code == 0x1000 || code == 0x1001 || code == 0x1002;
}

bool LineTrouble(std::int32_t code)
{
    return code == 0x2300 || code == ErrPaperOut;
}

bool NeededPaperOut(const TGatewayJob& job)
{
    for (const std::string& line : job.Lines)
        if (line.find(PaperOutMark) != std::string::npos) return true;
    return false;
}

std::string CodeText(std::int32_t code)
{
    std::string text = CodeLabel(code);
    // The range check comes before the cast to 16 bits, which would otherwise turn 0x11000 into
    // 0x1000 and add the gloss of another code.
    if (code >= 0 && code <= 0xFFFF)
        if (const TCodeGloss* gloss = FindCodeGloss(static_cast<std::uint16_t>(code)))
            text += " (" + std::string(gloss->English) + ")";
    return text;
}

} // namespace

TRegisterHealth HealthOf(const std::vector<const TGatewayJob*>& recent)
{
    std::vector<const TGatewayJob*> jobs;
    // The limit counts the jobs kept, so skipped ones do not use up the window.
    for (const TGatewayJob* job : recent)
        if (jobs.size() < HealthJobs && job->StoppedBy.empty() && job->Code >= 0) jobs.push_back(job);
    if (jobs.empty()) return {"ok", "no job has ended on this register yet"};
    const TGatewayJob& last = *jobs.front();
    if (Unreachable(last.Code))
        return {"unreachable", "its last job (" + last.Id + ") could not reach it: " + CodeText(last.Code) +
                                   "; check its cable, its power and its number"};
    std::size_t failed = 0;
    while (failed < jobs.size() && failed < FailingJobs && jobs[failed]->Code != 0)
        ++failed;
    // The second test serves a register with a short history: two jobs that both failed give 2 of
    // 2 and count as failing, though FailingJobs is 3. jobs is not empty here, so no failure at
    // all cannot match.
    if (failed == FailingJobs || failed == jobs.size())
        return {"failing", (failed == 1 ? "its only job (" + last.Id + ") failed"
                                        : "its last " + std::to_string(failed) + " jobs failed") +
                               ", the last with " + CodeText(last.Code)};
    if (failed > 0)
        return {"degraded", "its last job (" + last.Id + ") failed with " + CodeText(last.Code) +
                                "; the one before ended well"};
    for (const TGatewayJob* job : jobs) {
        if (LineTrouble(job->Code))
            return {"degraded", "job " + job->Id + " ended " + CodeText(job->Code) + "; watch its line"};
        if (NeededPaperOut(*job))
            return {"degraded",
                    "job " + job->Id + " went through only after the register stopped answering (no paper?)"};
    }
    // Three jobs with one repetition each reach DegradedRepeats together, though none does alone.
    std::uint64_t repeats = 0;
    for (const TGatewayJob* job : jobs)
        repeats += job->LineStats.Repeats;
    if (repeats >= DegradedRepeats)
        return {"degraded", "its last " + std::to_string(jobs.size()) + " jobs needed " +
                                std::to_string(repeats) + " repetitions on the line; watch its cable"};
    return {"ok", jobs.size() == 1 ? "its job ended well"
                                   : "its last " + std::to_string(jobs.size()) + " jobs ended well"};
}

} // namespace vartoki
