#include "frontends/fleet/office/FleetOffice.h"

#include <set>

#include <nlohmann/json.hpp>

#include "frontends/fleet/protocol/FleetMessages.h"
#include "frontends/fleet/protocol/FleetTime.h"
#include "frontends/fleet/protocol/FleetTopics.h"

namespace vartoki {

using nlohmann::json;

namespace {

std::uint32_t SecondsLeft(std::int64_t deadlineMs, std::int64_t nowMs)
{
    const std::int64_t left = (deadlineMs - nowMs + 999) / 1000;
    return left <= 0 ? 0 : static_cast<std::uint32_t>(left);
}

} // namespace

std::string IsoUtc(std::int64_t ms)
{
    return FormatFleetTime(ms / 1000);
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
    TFleetJob message;
    message.Job = job.Id;
    if (!job.Operation.empty()) {
        const json fields = json::parse(job.Fields.empty() ? "{}" : job.Fields, nullptr, false);
        if (fields.is_object()) message.Request = fields;
        message.Request["operation"] = job.Operation;
    } else {
        message.Request = {{"params", job.Params}};
    }
    message.Title = job.Title;
    for (const TJobFile& file : job.Files) {
        TFleetFile f;
        f.Name = file.Name;
        f.Kind = TFleetFile::TKind::Blob;
        f.Blob = file.Sha256;
        f.Size = file.Size;
        message.Files.push_back(std::move(f));
    }
    message.DeadlineUnix = job.DeadlineMs / 1000;
    return WriteFleetJob(message);
}

bool TFleetOffice::Publish(const TLedgerJob& job, const std::vector<TTarget>& targets, std::int64_t nowMs,
                           bool withBlobs)
{
    const std::uint32_t expiry = SecondsLeft(job.DeadlineMs, nowMs);
    if (expiry == 0) return false;
    // One copy of each file in memory, published once to each shop.
    std::vector<std::pair<std::string, std::string>> blobs;
    for (const TJobFile& file : withBlobs ? job.Files : std::vector<TJobFile>{}) {
        std::optional<std::string> bytes = ledger.Blob(file.Sha256);
        if (!bytes) return false;
        blobs.emplace_back(file.Sha256, std::move(*bytes));
    }
    bool ok = true;
    std::set<std::string> blobsSent;
    for (const TTarget& target : targets) {
        if (blobsSent.insert(target.Shop).second)
            for (const auto& [sha, bytes] : blobs)
                ok = link.Publish({FleetBlobTopic(target.Shop, sha), bytes, true, expiry, {}, {}}) && ok;
        if (!link.Publish({FleetJobsTopic(target.Shop, target.Register), JobPayload(job, target.Register),
                           false, expiry, FleetResultsTopic(target.Shop, target.Register), job.Id})) {
            ok = false;
            continue;
        }
        ledger.MarkSent(job.Id, target, nowMs);
        if (Online(target.Shop) != std::optional<bool>(true)) ledger.MarkWaiting(job.Id, target, nowMs);
    }
    return ok;
}

bool TFleetOffice::Send(const std::string& jobId, std::int64_t nowMs, const std::vector<TTarget>& only,
                        bool withBlobs)
{
    TLedgerJob job;
    if (!ledger.FindJob(jobId, job)) return false;
    std::vector<TTarget> targets;
    std::set<TTarget> wanted(only.begin(), only.end());
    for (const TTargetRecord& record : ledger.Targets(jobId))
        if (!IsFinal(record.State) && (wanted.empty() || wanted.count(record.Target)))
            targets.push_back(record.Target);
    return Publish(job, targets, nowMs, withBlobs);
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
        ok = link.Publish({FleetCancelTopic(record.Target.Shop, record.Target.Register),
                           WriteFleetCancel(jobId),
                           false,
                           expiry ? expiry : 60,
                           {},
                           {}}) &&
             ok;
    }
    if (ok) ledger.MarkCancelSent(jobId);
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
    // Back without its session: the broker kept nothing for it from before that connection;
    // what was published before it ("since", to the second) goes again, blobs and all.
    // What was published since reached the new session. (A job published within the same
    // second before the shop connected is left to resend_after, and one not published yet
    // to its first Send.)
    if (status.SessionPresent) return;
    const std::optional<std::int64_t> since = ParseFleetTime(status.Since);
    std::map<std::string, std::vector<TTarget>> byJob;
    for (const TLedger::TOpen& open : ledger.Unfinished(nowMs, status.Shop))
        if (open.SentMs > 0 && (!since || open.SentMs < *since * 1000))
            byJob[open.JobId].push_back(open.Target);
    for (const auto& [jobId, targets] : byJob)
        Send(jobId, nowMs, targets);
}

TLanding TFleetOffice::OnResult(const TResultIn& result, std::int64_t nowMs)
{
    return ledger.RecordResult(result.Job, {result.Shop, result.Register}, result.Outcome, result.Code,
                               result.Message, result.Ended, result.Json, nowMs);
}

void TFleetOffice::OnRunning(const std::string& job, const TTarget& target, std::int64_t nowMs)
{
    ledger.MarkRunning(job, target, nowMs);
}

void TFleetOffice::Tick(std::int64_t nowMs)
{
    const std::int64_t resendMs = static_cast<std::int64_t>(inventory.ResendAfterSeconds) * 1000;
    // Once a second: a fan-out's events come by the thousand, and each check writes.
    if (nowMs - lastResendCheck < 1000) return;
    lastResendCheck = nowMs;
    ledger.ExpireDue(nowMs, resendMs);
    // Cancels another vartoki-fleet asked for while this one holds the connection.
    for (const std::string& jobId : ledger.CancelsAsked())
        Cancel(jobId, nowMs);
    // No result by resend_after: a job not seen running is published again (the shop's
    // request id makes a delivered one answer with its first result); one running gets
    // a resend request for its result.
    std::map<std::string, std::vector<TTarget>> again;
    std::map<std::string, std::vector<TFleetJobRef>> resend;
    for (const TLedger::TOpen& open : ledger.Unfinished(nowMs)) {
        if (nowMs - open.SentMs < resendMs || Online(open.Target.Shop) != std::optional<bool>(true)) continue;
        if (open.State == TTargetState::tsRunning) {
            resend[open.Target.Shop].push_back({open.JobId, open.Target.Register});
            ledger.MarkSent(open.JobId, open.Target, nowMs);
        } else {
            again[open.JobId].push_back(open.Target);
        }
    }
    // With the blobs: a broker that lost the job may have lost its retained blobs too.
    for (const auto& [jobId, targets] : again)
        Send(jobId, nowMs, targets);
    for (const auto& [shop, jobs] : resend)
        link.Publish({FleetResendTopic(shop), WriteFleetResend(jobs), false, 3600, {}, {}});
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
