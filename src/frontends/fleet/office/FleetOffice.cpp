#include "frontends/fleet/office/FleetOffice.h"

#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

namespace vartoki {

using nlohmann::json;

namespace {

const std::string Prefix = "vartoki/v1/";

std::uint32_t SecondsLeft(std::int64_t deadlineMs, std::int64_t nowMs)
{
    const std::int64_t left = (deadlineMs - nowMs + 999) / 1000;
    return left <= 0 ? 0 : static_cast<std::uint32_t>(left);
}

} // namespace

std::string IsoUtc(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool ParseIsoUtc(const std::string& text, std::int64_t& ms)
{
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!end) return false;
    if (*end == '.') {
        ++end;
        while (*end >= '0' && *end <= '9')
            ++end;
    }
    if (std::string(end) != "Z" && std::string(end) != "+00:00") return false;
    ms = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    return true;
}

TFleetOffice::TFleetOffice(const TInventory& inventory, TLedger& ledger, IOfficeLink& link)
    : inventory(inventory), ledger(ledger), link(link)
{
    for (const TShopStatus& status : ledger.ShopStatuses())
        online[status.Shop] = status.Online;
}

std::optional<bool> TFleetOffice::Online(const std::string& shop) const
{
    auto it = online.find(shop);
    if (it == online.end()) return std::nullopt;
    return it->second;
}

std::string TFleetOffice::JobPayload(const TLedgerJob& job, const std::string&) const
{
    json message{{"v", 1}, {"job", job.Id}};
    if (!job.Operation.empty()) {
        message["operation"] = job.Operation;
        const json fields = json::parse(job.Fields.empty() ? "{}" : job.Fields, nullptr, false);
        if (fields.is_object())
            for (const auto& [name, value] : fields.items())
                message[name] = value;
    } else {
        message["params"] = job.Params;
    }
    if (!job.Title.empty()) message["title"] = job.Title;
    json files = json::array();
    for (const TJobFile& file : job.Files)
        files.push_back({{"name", file.Name}, {"blob", file.Sha256}, {"size", file.Size}});
    message["files"] = files;
    message["deadline"] = IsoUtc(job.DeadlineMs);
    return message.dump();
}

bool TFleetOffice::Publish(const TLedgerJob& job, const std::vector<TTarget>& targets, std::int64_t nowMs)
{
    const std::uint32_t expiry = SecondsLeft(job.DeadlineMs, nowMs);
    if (expiry == 0) return false;
    // One copy of each file in memory, published once to each shop.
    std::vector<std::pair<std::string, std::string>> blobs;
    for (const TJobFile& file : job.Files) {
        std::optional<std::string> bytes = ledger.Blob(file.Sha256);
        if (!bytes) return false;
        blobs.emplace_back(file.Sha256, std::move(*bytes));
    }
    bool ok = true;
    std::set<std::string> blobsSent;
    for (const TTarget& target : targets) {
        const std::string shopTopic = Prefix + target.Shop + "/";
        if (blobsSent.insert(target.Shop).second)
            for (const auto& [sha, bytes] : blobs)
                ok = link.Publish({shopTopic + "blobs/" + sha, bytes, true, expiry, {}, {}}) && ok;
        const std::string regTopic = shopTopic + target.Register + "/";
        if (!link.Publish({regTopic + "jobs", JobPayload(job, target.Register), false, expiry,
                           regTopic + "results", job.Id})) {
            ok = false;
            continue;
        }
        ledger.MarkSent(job.Id, target, nowMs);
        if (Online(target.Shop) != std::optional<bool>(true)) ledger.MarkWaiting(job.Id, target, nowMs);
    }
    return ok;
}

bool TFleetOffice::Send(const std::string& jobId, std::int64_t nowMs, const std::vector<TTarget>& only)
{
    TLedgerJob job;
    if (!ledger.FindJob(jobId, job)) return false;
    std::vector<TTarget> targets;
    std::set<TTarget> wanted(only.begin(), only.end());
    for (const TTargetRecord& record : ledger.Targets(jobId))
        if (!IsFinal(record.State) && (wanted.empty() || wanted.count(record.Target)))
            targets.push_back(record.Target);
    return Publish(job, targets, nowMs);
}

bool TFleetOffice::Cancel(const std::string& jobId, std::int64_t nowMs)
{
    TLedgerJob job;
    if (!ledger.FindJob(jobId, job)) return false;
    ledger.MarkCancelAsked(jobId);
    const std::uint32_t expiry = SecondsLeft(job.DeadlineMs, nowMs);
    bool ok = true;
    for (const TTargetRecord& record : ledger.Targets(jobId)) {
        if (IsFinal(record.State)) continue;
        if (record.Sends == 0) {
            // Never published: nothing at the shop to stop.
            ledger.MarkCancelled(jobId, record.Target, nowMs);
            continue;
        }
        const std::string topic = Prefix + record.Target.Shop + "/" + record.Target.Register + "/cancel";
        ok = link.Publish(
                 {topic, json{{"v", 1}, {"job", jobId}}.dump(), false, expiry ? expiry : 60, {}, {}}) &&
             ok;
    }
    return ok;
}

void TFleetOffice::OnStatus(const TStatusIn& status, std::int64_t nowMs)
{
    if (!inventory.FindShop(status.Shop)) return;
    ledger.SetShopStatus(
        {status.Shop, status.Online, status.SessionPresent, status.Since, status.Json, nowMs});
    online[status.Shop] = status.Online;
    if (!status.Online) {
        ledger.MarkShopAway(status.Shop, nowMs);
        return;
    }
    ledger.MarkShopBack(status.Shop, nowMs);
    // Back without its session: the broker kept nothing for it; it gets every unfinished job again.
    if (status.SessionPresent) return;
    std::map<std::string, std::vector<TTarget>> byJob;
    for (const TLedger::TOpen& open : ledger.Unfinished(nowMs, status.Shop))
        byJob[open.JobId].push_back(open.Target);
    for (const auto& [jobId, targets] : byJob)
        Send(jobId, nowMs, targets);
}

bool TFleetOffice::OnResult(const TResultIn& result, std::int64_t nowMs)
{
    return ledger.RecordResult(result.Job, {result.Shop, result.Register}, result.Outcome, result.Code,
                               result.Message, result.Ended, result.Json, nowMs) != TLanding::lUnknown;
}

void TFleetOffice::OnRunning(const std::string& job, const TTarget& target, std::int64_t nowMs)
{
    ledger.MarkRunning(job, target, nowMs);
}

void TFleetOffice::Tick(std::int64_t nowMs)
{
    const std::int64_t resendMs = static_cast<std::int64_t>(inventory.ResendAfterSeconds) * 1000;
    ledger.ExpireDue(nowMs, resendMs);
    if (nowMs - lastResendCheck < 1000) return;
    lastResendCheck = nowMs;
    // No result by resend_after: a job not seen running is published again (the shop's
    // request id makes a delivered one answer with its first result); one running gets
    // a resend request for its result.
    std::map<std::string, std::vector<TTarget>> again;
    std::map<std::string, json> resend;
    for (const TLedger::TOpen& open : ledger.Unfinished(nowMs)) {
        if (nowMs - open.SentMs < resendMs || Online(open.Target.Shop) != std::optional<bool>(true)) continue;
        if (open.State == TTargetState::tsRunning) {
            json& list = resend[open.Target.Shop];
            if (list.is_null()) list = json::array();
            list.push_back({{"job", open.JobId}, {"register", open.Target.Register}});
            ledger.MarkSent(open.JobId, open.Target, nowMs);
        } else {
            again[open.JobId].push_back(open.Target);
        }
    }
    for (const auto& [jobId, targets] : again)
        Send(jobId, nowMs, targets);
    for (const auto& [shop, jobs] : resend)
        link.Publish({Prefix + shop + "/resend", json{{"v", 1}, {"jobs", jobs}}.dump(), false, 3600, {}, {}});
}

TProgress TFleetOffice::Progress(const std::string& jobId) const
{
    return JobProgress(ledger, jobId);
}

TProgress JobProgress(const TLedger& ledger, const std::string& jobId)
{
    const TLedger::TCounts counts = ledger.Counts(jobId);
    auto count = [&](TTargetState state) {
        auto it = counts.States.find(state);
        return it == counts.States.end() ? std::size_t{0} : it->second;
    };
    TProgress p;
    p.Done = count(TTargetState::tsDone);
    p.Failed = count(TTargetState::tsFailed);
    p.Cancelled = count(TTargetState::tsCancelled);
    p.NotRun = count(TTargetState::tsNotRun);
    p.Waiting = count(TTargetState::tsWaiting);
    p.Running = count(TTargetState::tsRunning);
    p.Sent = count(TTargetState::tsSent);
    p.Total = p.Done + p.Failed + p.Cancelled + p.NotRun + p.Waiting + p.Running + p.Sent;
    p.OfflineShops = counts.WaitingShops;
    return p;
}

} // namespace vartoki
