/*
 * Writes and reads the fleet's JSON messages: jobs, cancels, resends, events, results and status.
 * Each reader first goes through ReadFleetObject, which checks size, syntax and version, then
 * takes its fields with the Take helpers. The first problem found ends the reading with false and
 * a reason, and the output may then be partly filled, so callers should use it only after true.
 * The writers don't check ids or limits; what they are given must already satisfy the reader on
 * the other side.
 */
#include "frontends/fleet/protocol/FleetMessages.h"

#include "frontends/fleet/protocol/FleetBase64.h"
#include "frontends/fleet/protocol/FleetIds.h"
#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/FleetTime.h"

namespace vartoki {

using nlohmann::json;

namespace {

// These limits count bytes, not characters, so a title of two-byte letters holds 100 of them.
constexpr std::size_t MaxTitle = 200;
constexpr std::size_t MaxName = 255;
constexpr std::size_t MaxText = 1024;

// Returns false so that a reader can set the reason and leave in one statement.
bool Fail(std::string& reason, std::string text)
{
    reason = std::move(text);
    return false;
}

// A string field of at most maxBytes; a missing one is an error when required.
bool TakeString(const json& doc, const char* key, std::string& out, std::string& reason, bool required = true,
                std::size_t maxBytes = MaxText)
{
    // A missing optional field counts as success and leaves out as it was, so its default is
    // whatever the caller's struct holds. A field that is there is checked even when optional.
    const auto it = doc.find(key);
    if (it == doc.end()) return required ? Fail(reason, std::string("\"") + key + "\" is missing") : true;
    if (!it->is_string()) return Fail(reason, std::string("\"") + key + "\" must be a string");
    if (it->get_ref<const std::string&>().size() > maxBytes)
        return Fail(reason,
                    std::string("\"") + key + "\" is longer than " + std::to_string(maxBytes) + " bytes");
    out = it->get<std::string>();
    return true;
}

bool TakeJobId(const json& doc, std::string& out, std::string& reason)
{
    // TakeString's general limit of 1024 bytes comes first; IsJobId then narrows it to 64 and
    // checks the characters.
    if (!TakeString(doc, "job", out, reason)) return false;
    if (!IsJobId(out))
        return Fail(reason,
                    "\"job\" is not a job id (1 to 64 of A-Z a-z 0-9 . _ -, first a letter or digit)");
    return true;
}

bool TakeRegister(const json& doc, std::string& out, std::string& reason)
{
    if (!TakeString(doc, "register", out, reason)) return false;
    if (!IsRegisterId(out))
        return Fail(reason, "\"register\" is not a register id (1 to 32 of A-Z a-z 0-9 _ -)");
    return true;
}

bool TakeBool(const json& doc, const char* key, bool& out, std::string& reason, bool required)
{
    const auto it = doc.find(key);
    if (it == doc.end()) return required ? Fail(reason, std::string("\"") + key + "\" is missing") : true;
    // Strict about the type: 0, 1 or "true" are refused.
    if (!it->is_boolean()) return Fail(reason, std::string("\"") + key + "\" must be true or false");
    out = it->get<bool>();
    return true;
}

// Accepts a name that can't lead to another directory: no separators, no drive colon, neither .
// nor .. as a whole. The cast to unsigned matters because bytes of UTF-8 letters are negative in a
// signed char and would pass for control characters.
bool BareName(const std::string& name)
{
    if (name.empty() || name.size() > MaxName || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

} // namespace

std::optional<json> ReadFleetObject(std::string_view payload, std::size_t maxBytes, std::string& reason)
{
    // The size is checked before parsing, so an oversized message costs no parse.
    if (payload.size() > maxBytes) {
        reason = "the message is larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    // With exceptions off, bad JSON comes back as a discarded value rather than a throw.
    json doc = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (doc.is_discarded()) {
        reason = "the message is not JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        reason = "the message is not a JSON object";
        return std::nullopt;
    }
    const auto v = doc.find("v");
    // The number must be written as an integer: 1 passes this test, 1.0 and "1" do not.
    if (v == doc.end() || !v->is_number_integer()) {
        reason = "\"v\" is missing or not a number";
        return std::nullopt;
    }
    if (v->get<std::int64_t>() != FleetVersion) {
        reason = "version " + v->dump() + " is not known (this program reads version 1)";
        return std::nullopt;
    }
    return doc;
}

// The job ---------------------------------------------------------------------

std::string WriteFleetJob(const TFleetJob& job)
{
    // Starts from the request, so params or operation end up at the top level beside the job's own
    // fields. Those are set afterwards and replace request fields of the same name.
    json doc = job.Request.is_object() ? job.Request : json::object();
    doc["v"] = FleetVersion;
    doc["job"] = job.Job;
    if (!job.Title.empty()) doc["title"] = job.Title;
    json files = json::array();
    for (const TFleetFile& file : job.Files) {
        json f{{"name", file.Name}};
        switch (file.Kind) {
        case TFleetFile::TKind::Text:
            f["text"] = file.Data;
            break;
        case TFleetFile::TKind::Base64:
            // Data must already be base64 here; it is written as it stands, unlike a result's
            // files, which the writer encodes.
            f["base64"] = file.Data;
            break;
        case TFleetFile::TKind::Blob:
            f["blob"] = file.Blob;
            f["size"] = file.Size;
            break;
        }
        files.push_back(std::move(f));
    }
    if (!files.empty()) doc["files"] = std::move(files);
    // The deadline's text wins when there is one, so a job that was read is written again with the
    // same wording; otherwise it is made from DeadlineUnix.
    doc["deadline"] = job.Deadline.empty() ? FormatFleetTime(job.DeadlineUnix) : job.Deadline;
    // The default dump throws on text that is not valid UTF-8, so titles, names and file texts
    // must be valid before they get here.
    return doc.dump();
}

// Reads a job in two parts: the fleet's own fields go into the struct and are removed from the
// document, and the remainder becomes Request. Removing them last matters, since the checks still
// look them up in the same document.
bool ReadFleetJob(std::string_view payload, TFleetJob& job, std::string& reason)
{
    auto parsed = ReadFleetObject(payload, FleetMaxJob, reason);
    if (!parsed) return false;
    json& doc = *parsed;
    if (!TakeJobId(doc, job.Job, reason)) return false;
    if (!TakeString(doc, "title", job.Title, reason, false, MaxTitle)) return false;
    if (!TakeString(doc, "deadline", job.Deadline, reason)) return false;
    // Parsed once here, so a job that was read has both the text and the Unix time.
    const auto deadline = ParseFleetTime(job.Deadline);
    if (!deadline) return Fail(reason, "\"deadline\" is not a time in UTC such as 2027-01-05T06:00:00Z");
    job.DeadlineUnix = *deadline;
    const bool hasParams = doc.contains("params"), hasOperation = doc.contains("operation");
    // Equal flags mean both or neither, and each case is refused.
    if (hasParams == hasOperation) return Fail(reason, "a job has \"params\" or \"operation\", one of them");
    if (hasParams && !doc["params"].is_string()) return Fail(reason, "\"params\" must be a string");
    if (hasOperation && !doc["operation"].is_string()) return Fail(reason, "\"operation\" must be a string");
    job.Files.clear();
    if (doc.contains("files")) {
        const json& files = doc["files"];
        if (!files.is_array() || files.size() > FleetMaxFiles)
            return Fail(reason,
                        "\"files\" must be an array of at most " + std::to_string(FleetMaxFiles) + " files");
        for (const json& f : files) {
            TFleetFile file;
            if (!f.is_object()) return Fail(reason, "each of \"files\" must be an object");
            // The helper's reason is kept and gets a prefix, so the sender learns that the fault
            // lies in a file and not in the job's own fields.
            if (!TakeString(f, "name", file.Name, reason, true, MaxName))
                return Fail(reason, "files: " + reason);
            if (!BareName(file.Name)) return Fail(reason, "files: \"name\" is not a bare file name");
            // Adds up the kinds present; 0 and 2 or more are refused, so the branches below can
            // take the last kind for granted.
            const int kinds = int(f.contains("text")) + int(f.contains("base64")) + int(f.contains("blob"));
            if (kinds != 1)
                return Fail(reason, "file " + file.Name + ": one of \"text\", \"base64\" or \"blob\"");
            if (f.contains("text")) {
                if (!f["text"].is_string())
                    return Fail(reason, "file " + file.Name + ": \"text\" must be a string");
                file.Data = f["text"].get<std::string>();
                // With name and text both known to be there, a size other than 2 means an extra
                // field.
                if (f.size() != 2)
                    return Fail(reason, "file " + file.Name + ": unknown fields beside \"text\"");
            } else if (f.contains("base64")) {
                if (!f["base64"].is_string())
                    return Fail(reason, "file " + file.Name + ": \"base64\" must be a string");
                file.Kind = TFleetFile::TKind::Base64;
                // Only the type is checked here. The text stays encoded, so base64 that can't be
                // decoded is not noticed by this reader.
                file.Data = f["base64"].get<std::string>();
                if (f.size() != 2)
                    return Fail(reason, "file " + file.Name + ": unknown fields beside \"base64\"");
            } else {
                file.Kind = TFleetFile::TKind::Blob;
                if (!f["blob"].is_string() || !IsBlobId(f["blob"].get_ref<const std::string&>()))
                    return Fail(reason, "file " + file.Name + ": \"blob\" must be 64 lowercase hex digits");
                file.Blob = f["blob"].get<std::string>();
                // The unsigned test comes before the value is fetched, so a negative or fractional
                // size is refused instead of converted. The limit is 16 MiB, 16777216 bytes, and
                // that value itself passes.
                if (!f.contains("size") || !f["size"].is_number_unsigned() ||
                    f["size"].get<std::uint64_t>() > FleetMaxBlob)
                    return Fail(reason, "file " + file.Name + ": \"size\" must be a number of bytes up to " +
                                            std::to_string(FleetMaxBlob));
                file.Size = f["size"].get<std::uint64_t>();
                // Name, blob and size make three.
                if (f.size() != 3)
                    return Fail(reason, "file " + file.Name + ": unknown fields beside \"blob\"");
            }
            job.Files.push_back(std::move(file));
        }
    }
    // What is left is the request as the gateway's POST takes it; the gateway checks its fields.
    for (const char* key : {"v", "job", "title", "deadline", "files"})
        doc.erase(key);
    // These three are refused by name; other unknown fields stay in the request and are left to
    // the gateway.
    for (const char* key : {"request_id", "wait", "trace"})
        if (doc.contains(key))
            return Fail(reason, std::string("\"") + key + "\" is not a field of a fleet job");
    job.Request = std::move(doc);
    return true;
}

// Cancel and resend ------------------------------------------------------------

std::string WriteFleetCancel(const std::string& jobId)
{
    return json{{"v", FleetVersion}, {"job", jobId}}.dump();
}

bool ReadFleetCancel(std::string_view payload, std::string& jobId, std::string& reason)
{
    const auto doc = ReadFleetObject(payload, FleetMaxSmall, reason);
    // A failed ReadFleetObject gives an empty optional, and the && then skips TakeJobId, which
    // needs a document.
    return doc && TakeJobId(*doc, jobId, reason);
}

std::string WriteFleetResend(const std::vector<TFleetJobRef>& jobs)
{
    // Writes as many entries as it gets. The reader takes at most 256, so a longer list has to be
    // split before the call.
    json list = json::array();
    for (const TFleetJobRef& ref : jobs)
        list.push_back({{"job", ref.Job}, {"register", ref.Register}});
    return json{{"v", FleetVersion}, {"jobs", std::move(list)}}.dump();
}

bool ReadFleetResend(std::string_view payload, std::vector<TFleetJobRef>& jobs, std::string& reason)
{
    const auto doc = ReadFleetObject(payload, FleetMaxSmall, reason);
    if (!doc) return false;
    const auto list = doc->find("jobs");
    if (list == doc->end() || !list->is_array() || list->size() > FleetMaxResend)
        return Fail(reason,
                    "\"jobs\" must be an array of at most " + std::to_string(FleetMaxResend) + " jobs");
    // Cleared once the list itself has passed, so earlier contents don't mix with the new entries.
    // An empty array is accepted and gives no jobs.
    jobs.clear();
    for (const json& item : *list) {
        if (!item.is_object()) return Fail(reason, "each of \"jobs\" must be an object");
        TFleetJobRef ref;
        // The || stops at the first failure, so the reason names the field that failed first.
        if (!TakeJobId(item, ref.Job, reason) || !TakeRegister(item, ref.Register, reason))
            return Fail(reason, "jobs: " + reason);
        jobs.push_back(std::move(ref));
    }
    return true;
}

// Events -----------------------------------------------------------------------

std::string WriteFleetEvent(const TFleetEvent& event)
{
    // Bytes that are not valid UTF-8 are replaced rather than thrown on, so odd text in the data
    // can't keep an event from being written.
    return json{{"v", FleetVersion}, {"job", event.Job},   {"register", event.Register},
                {"id", event.Id},    {"type", event.Type}, {"data", event.Data}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ReadFleetEvent(std::string_view payload, TFleetEvent& event, std::string& reason)
{
    const auto doc = ReadFleetObject(payload, FleetMaxSmall, reason);
    if (!doc || !TakeJobId(*doc, event.Job, reason) || !TakeRegister(*doc, event.Register, reason) ||
        !TakeString(*doc, "type", event.Type, reason, true, 32))
        return false;
    const auto id = doc->find("id");
    // Must be a whole number of 0 or more; a negative or fractional id is refused.
    if (id == doc->end() || !id->is_number_unsigned()) return Fail(reason, "\"id\" must be a number");
    event.Id = id->get<std::uint64_t>();
    const auto data = doc->find("data");
    // The data may be any JSON value, not just an object; a missing one becomes an empty object.
    event.Data = data == doc->end() ? json::object() : *data;
    return true;
}

// Results ----------------------------------------------------------------------

bool IsFleetOutcome(std::string_view outcome)
{
    return outcome == "done" || outcome == "failed" || outcome == "cancelled" || outcome == "expired" ||
           outcome == "refused";
}

std::string WriteFleetResult(const TFleetResult& result)
{
    json doc{{"v", FleetVersion},           {"job", result.Job},         {"shop", result.Shop},
             {"register", result.Register}, {"outcome", result.Outcome}, {"record", result.Record}};
    if (!result.Reason.empty()) doc["reason"] = result.Reason;
    json files = json::array();
    // A truncated result lists its files by name alone, taken from FileNames; otherwise names and
    // bytes both come from Files. Whoever fills the struct must fill the list that goes with the
    // flag.
    if (result.FilesTruncated) {
        for (const std::string& name : result.FileNames)
            files.push_back({{"name", name}});
    } else {
        for (const TFleetResultFile& file : result.Files)
            files.push_back({{"name", file.Name}, {"base64", EncodeFleetBase64(file.Bytes)}});
    }
    doc["files"] = std::move(files);
    // Written even when false, though the reader treats it as optional.
    doc["files_truncated"] = result.FilesTruncated;
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ReadFleetResult(std::string_view payload, TFleetResult& result, std::string& reason)
{
    const auto doc = ReadFleetObject(payload, FleetMaxResult, reason);
    // The flag is read before the files, because it decides whether they must carry their bytes.
    if (!doc || !TakeJobId(*doc, result.Job, reason) || !TakeRegister(*doc, result.Register, reason) ||
        !TakeString(*doc, "shop", result.Shop, reason) ||
        !TakeString(*doc, "outcome", result.Outcome, reason) ||
        !TakeString(*doc, "reason", result.Reason, reason, false) ||
        !TakeBool(*doc, "files_truncated", result.FilesTruncated, reason, false))
        return false;
    if (!IsShopId(result.Shop)) return Fail(reason, "\"shop\" is not a shop id");
    if (!IsFleetOutcome(result.Outcome))
        return Fail(reason, "\"outcome\" must be done, failed, cancelled, expired or refused");
    const auto record = doc->find("record");
    if (record != doc->end() && !record->is_object()) return Fail(reason, "\"record\" must be an object");
    // A missing record becomes an empty object, so users of a result can rely on an object being
    // there.
    result.Record = record == doc->end() ? json::object() : *record;
    result.Files.clear();
    result.FileNames.clear();
    const auto files = doc->find("files");
    if (files != doc->end()) {
        if (!files->is_array()) return Fail(reason, "\"files\" must be an array");
        for (const json& f : *files) {
            if (!f.is_object()) return Fail(reason, "each of \"files\" must be an object");
            TFleetResultFile file;
            if (!TakeString(f, "name", file.Name, reason, true, MaxName) || !BareName(file.Name))
                return Fail(reason, "files: \"name\" must be a bare file name");
            // Names are collected in both cases. Without truncation, FileNames and Files therefore
            // have the same length and order; with it, Files stays empty.
            result.FileNames.push_back(file.Name);
            if (result.FilesTruncated) continue;
            std::string text;
            // The limit is raised to the size of a whole result, 8 MiB, because TakeString's usual
            // 1024 bytes would refuse nearly any real file.
            if (!TakeString(f, "base64", text, reason, true, FleetMaxResult) ||
                !DecodeFleetBase64(text, file.Bytes))
                return Fail(reason, "file " + file.Name + ": \"base64\" is missing or not base64");
            result.Files.push_back(std::move(file));
        }
    }
    return true;
}

// Status -----------------------------------------------------------------------

std::string WriteFleetStatus(const TFleetStatus& status)
{
    json registers = json::array();
    for (const TFleetRegisterStatus& r : status.Registers)
        registers.push_back({{"id", r.Id}, {"state", r.State}, {"health", r.Health}});
    // Replaces invalid UTF-8 as well, so text from a register's health can't stop the status from
    // going out.
    return json{{"v", FleetVersion},
                {"shop", status.Shop},
                {"online", status.Online},
                {"session_present", status.SessionPresent},
                {"since", status.Since},
                {"version", status.Version},
                {"registers", std::move(registers)}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string WriteFleetWill(const std::string& shop)
{
    // Holds just what ReadFleetStatus requires, so it reads as a normal status of an offline shop
    // with no registers listed.
    return json{{"v", FleetVersion}, {"shop", shop}, {"online", false}}.dump();
}

bool ReadFleetStatus(std::string_view payload, TFleetStatus& status, std::string& reason)
{
    const auto doc = ReadFleetObject(payload, FleetMaxSmall, reason);
    // Shop and online are required; the others may be missing, as they are in the message
    // WriteFleetWill makes.
    if (!doc || !TakeString(*doc, "shop", status.Shop, reason) ||
        !TakeBool(*doc, "online", status.Online, reason, true) ||
        !TakeBool(*doc, "session_present", status.SessionPresent, reason, false) ||
        !TakeString(*doc, "since", status.Since, reason, false) ||
        !TakeString(*doc, "version", status.Version, reason, false))
        return false;
    if (!IsShopId(status.Shop)) return Fail(reason, "\"shop\" is not a shop id");
    // Cleared before the early return below, so a status without registers leaves none from an
    // earlier read.
    status.Registers.clear();
    const auto registers = doc->find("registers");
    if (registers == doc->end()) return true;
    if (!registers->is_array()) return Fail(reason, "\"registers\" must be an array");
    for (const json& r : *registers) {
        TFleetRegisterStatus reg;
        // One fixed reason covers the whole entry, since a failed IsRegisterId sets none itself. A
        // state may be missing and is limited to 32 bytes.
        if (!r.is_object() || !TakeString(r, "id", reg.Id, reason) || !IsRegisterId(reg.Id) ||
            !TakeString(r, "state", reg.State, reason, false, 32))
            return Fail(reason, "registers: each must be an object with a register \"id\" and a \"state\"");
        const auto health = r.find("health");
        if (health != r.end()) {
            if (!health->is_object()) return Fail(reason, "registers: \"health\" must be an object");
            // Kept as it came; its fields are not checked here.
            reg.Health = *health;
        }
        status.Registers.push_back(std::move(reg));
    }
    return true;
}

} // namespace vartoki
