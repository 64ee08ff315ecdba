/*
 * Turns a job and a register's configuration into the JSON documents the API returns. JobView
 * starts with the fields a job has in every state, adds the outcome once the job is finished, then
 * lists the files in the job's folder at the moment of the call. RegisterView embeds a whole
 * JobView for the last job but gives just the id and title of the running one. Apart from that
 * folder listing, the views are built from the objects passed in and change neither of them.
 */
#include "frontends/gateway/JobViews.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "frontends/gateway/JobMessages.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobRecords.h"
#include "frontends/gateway/LineStatsJson.h"
#include "frontends/gateway/TextCodec.h"
#include <vartoki/jobcontrol/OperationCatalogue.h>
#include <vartoki/jobstate/CodeGloss.h>
#include <vartoki/jobstate/OperatorAction.h>

namespace vartoki {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json ItemsJson(const std::string& resultText)
{
    // Starting from an object rather than null makes a result text without usable lines come out
    // as {}.
    json items = json::object();
    std::istringstream lines(resultText);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t eq = line.find('=');
        // A line without '=' or with nothing before it has no name to file the value under.
        if (eq == std::string::npos || eq == 0) continue;
        try {
            std::size_t used = 0;
            long long value = std::stoll(line.substr(eq + 1), &used);
            // The number has to fill the rest of the line: "COUNT=12" gives 12, while "COUNT=12x"
            // stops after two of three characters and is dropped. An empty or too large value
            // makes stoll throw and is dropped as well. When a name repeats, the last line wins.
            if (used == line.size() - eq - 1) items[line.substr(0, eq)] = value;
        } catch (const std::exception&) {
        }
    }
    return items;
}

// The refused line as a record of its table send's layout; null where it has none.
json RefusedRecord(const TGatewayJob& job)
{
    if (OperationName(job.Params) != "table-send") return nullptr;
    const std::uint8_t codePage = ParamsCodePage(job.Params);
    std::string bytes, error;
    json records;
    // The record layouts work on bytes in the job's own code page, so the UTF-8 text is converted
    // back first. A text that fails to convert, or that does not parse to exactly one record,
    // gives null, and the view still carries the raw text beside it.
    if (!FromUtf8(job.RefusedText, codePage, bytes, error) ||
        !RecordsJson(job.Params, bytes, codePage, records, error) || records.size() != 1)
        return nullptr;
    return records[0];
}

} // namespace

std::string IsoTime(std::int64_t unixMs)
{
    // Whole seconds go through the calendar and the remainder becomes the fraction: 1500 gives
    // 1970-01-01T00:00:01.500Z.
    std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return text;
}

json JobView(const TGatewayJob& job, std::size_t queuePosition)
{
    const std::string url = "/v1/jobs/" + job.Id;
    // An empty string or a zero time means "not set" and is shown as null, so these keys are
    // present in each view whatever the job's state.
    json view{
        {"id", job.Id},
        {"url", url},
        {"register", job.Register},
        {"title", job.Title},
        {"params", job.Params},
        {"operation", OperationName(job.Params).empty() ? json(nullptr) : json(OperationName(job.Params))},
        {"state", JobStateName(job.State)},
        {"request_id", job.RequestId.empty() ? json(nullptr) : json(job.RequestId)},
        {"created", IsoTime(job.CreatedMs)},
        {"started", job.StartedMs ? json(IsoTime(job.StartedMs)) : json(nullptr)},
        {"ended", job.EndedMs ? json(IsoTime(job.EndedMs)) : json(nullptr)},
        {"events_url", url + "/events"},
        {"trace", job.Trace},
        {"stopped_by", job.StoppedBy.empty() ? json(nullptr) : json(job.StoppedBy)},
        {"store_error", job.StoreError.empty() ? json(nullptr) : json(job.StoreError)}};
    if (job.Finished()) {
        view["code"] = job.Code;
        view["ok"] = job.Code == 0;
        view["hex"] = Hex4(job.Code);
        view["message"] = job.Message;
        // The range is checked before the cast to 16 bits; without it 0x10000 would wrap to 0 and
        // pick up the gloss of another code.
        const TCodeGloss* gloss = job.Code >= 0 && job.Code <= 0xFFFF
                                      ? FindCodeGloss(static_cast<std::uint16_t>(job.Code))
                                      : nullptr;
        view["gloss"] = gloss ? json{{"english", gloss->English}, {"action", gloss->Action}} : json(nullptr);
        const TOperatorAction* action = job.Code >= 0 && job.Code <= 0xFFFF
                                            ? FindOperatorAction(static_cast<std::uint16_t>(job.Code))
                                            : nullptr;
        // The operator texts are added only to an existing gloss, as indexing into a null one
        // would turn it into an object without "english" and "action".
        if (gloss && action) view["gloss"]["operator"] = {{"pl", action->Polish}, {"en", action->English}};
        if (job.StoppedBy == "shutdown")
            view["gloss"] = {{"english", "Stopped because the gateway was shut down"},
                             {"action", "Run the job again: it did not reach its end at the register."}};
        view["items"] = ItemsJson(job.ResultText);
        view["refused_line"] =
            job.FileLine > 0
                ? json{{"number", job.FileLine}, {"text", job.RefusedText}, {"record", RefusedRecord(job)}}
                : json(nullptr);
        view["lines"] = job.Lines;
        view["line_stats"] = LineStatsJson(job.LineStats);
        view["messages"] = JobMessages(job.Lines, job.Code, job.Message);
    } else {
        // Until the job ends only "code" is present, as null; "ok", "message", "items" and the
        // other outcome keys are absent.
        view["code"] = nullptr;
    }
    if (queuePosition > 0) view["queue_position"] = queuePosition;
    json files = json::array();
    // With the error code a folder that cannot be opened yields an empty range instead of an
    // exception, so such a job shows an empty file list.
    std::error_code ec;
    std::vector<std::pair<std::string, std::uintmax_t>> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(job.FilesFolder(), ec)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.rfind(".vartoki-", 0) == 0 || !IsBareFileName(name)) continue;
        found.emplace_back(name, entry.file_size(ec));
    }
    // Directory order is unspecified; sorting by name keeps the list the same from one call to the
    // next.
    std::sort(found.begin(), found.end());
    for (const auto& [name, size] : found)
        files.push_back({{"name", name}, {"size", size}, {"url", url + "/files/" + name}});
    view["files"] = files;
    return view;
}

json RegisterView(const TRegisterConfig& reg, const TGatewayJob* running, std::size_t queued,
                  const TGatewayJob* last)
{
    // Queue position 0 keeps "queue_position" out of the embedded job. A baud of 0 counts as not
    // set and shows as null.
    return json{{"id", reg.Id},
                {"title", reg.Title},
                {"trace", reg.Trace},
                {"port", reg.Port},
                {"number", reg.Number},
                {"baud", reg.Baud ? json(reg.Baud) : json(nullptr)},
                {"state", running ? "running" : "idle"},
                {"running_job", running ? json(running->Id) : json(nullptr)},
                {"running_title", running ? json(running->Title) : json(nullptr)},
                {"queued", queued},
                {"last_job", last ? JobView(*last, 0) : json(nullptr)}};
}

} // namespace vartoki
