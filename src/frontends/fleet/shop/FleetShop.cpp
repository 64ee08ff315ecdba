/*
 * Takes the shop's jobs from the MQTT broker, hands them to the gateway, and publishes their
 * events, their results and the shop's status. Run() owns the work on one thread: Step() calls the
 * handlers, then the polls move the jobs on. A job passes from OnJob() to TrySubmit(), stays in
 * waiting while a blob or room in the queue is missing, and once the gateway has it sits in
 * watched until PollWatched() sends its result. Results and refusals go through the outbox, which
 * keeps them while the broker is away; events do not.
 */
#include "frontends/fleet/shop/FleetShop.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "frontends/fleet/protocol/BlobDigest.h"
#include "frontends/fleet/protocol/FleetIds.h"
#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/FleetTime.h"
#include "frontends/gateway/JobRequest.h"
#include <vartoki/base/Version.h>

namespace vartoki {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Blobs kept for the registers of the shop that still need them, oldest out first.
constexpr std::size_t MaxBlobBytes = 64u << 20;
constexpr auto StatusEvery = 1s;
constexpr auto QueueRetry = 1s;
constexpr std::size_t MaxWaiting = 1000;
// Send() keeps the outbox within both this count and the bytes below, dropping the oldest entries
// when either would be passed.
constexpr std::size_t MaxOutbox = 10000;
constexpr std::size_t MaxOutboxBytes = 256u << 20;

// Reads a file of at most maxBytes; a larger one sets tooLarge and gives no bytes. tooLarge is
// left untouched when the file cannot be opened, so the caller sets it to false first.
std::string ReadWhole(const std::string& path, std::size_t maxBytes, bool& tooLarge)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    in.seekg(0, std::ios::end);
    const auto size = std::size_t(std::max<std::streamoff>(0, in.tellg()));
    tooLarge = size > maxBytes;
    if (tooLarge) return bytes;
    in.seekg(0);
    bytes.resize(size);
    in.read(bytes.data(), std::streamsize(size));
    // Keeps the bytes actually read, should the file have become shorter since its size was taken.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

} // namespace

TFleetShop::TFleetShop(TGateway& g, TFleetConfig c, std::function<void(const std::string&)> l)
    : gateway(g), config(std::move(c)), log(std::move(l))
{
}

TFleetShop::~TFleetShop()
{
    Stop();
}

// Wall-clock Unix seconds, the form in which jobs carry their deadlines. Retry and status
// intervals use the steady Clock instead, which a change of the system's time does not move.
std::int64_t TFleetShop::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The client and its handlers are in place before the thread starts, since Run() steps the client
// at once. The handlers and the thread hold this, so the object must stay where it is until Stop()
// has joined the thread.
bool TFleetShop::Start(std::string& error)
{
    TMqttSettings settings;
    if (!FleetMqttSettings(config, settings, error)) return false;
    client = TMqttClient::Create(settings, error);
    if (!client) return false;
    TMqttHandlers handlers;
    handlers.Connected = [this](bool present) { OnConnected(present); };
    handlers.Lost = [this](const std::string& reason) {
        gateway.Metrics().FleetLink(false);
        log("fleet: " + reason + "; trying again");
    };
    handlers.AttemptFailed = [this](const std::string& reason) {
        // Once per failure in a row of 1, 2, 4, ...: a broker away for the night fills no log.
        const std::uint64_t failures = client->Failures();
        // A power of two shares no bit with the number below it: 4 & 3 is 0 and is logged, 6 & 5
        // is 4 and is not.
        if ((failures & (failures - 1)) == 0) log("fleet: " + reason + "; trying again");
    };
    handlers.Message = [this](const TMqttMessage& message) { OnMessage(message); };
    client->SetHandlers(std::move(handlers));
    gateway.Metrics().FleetLink(false);
    thread = std::thread([this] { Run(); });
    return true;
}

// The flag is set before Wake(), so the thread finds it when Step() returns. A second call, or one
// without a started thread, does nothing, which lets the destructor call it too. It must not be
// called from the fleet thread, which cannot join itself.
void TFleetShop::Stop()
{
    if (!thread.joinable()) return;
    stopping = true;
    client->Wake();
    thread.join();
}

void TFleetShop::Run()
{
    while (!stopping) {
        client->Step(100ms);
        // Skips the polls once a stop is asked for, so no waiting job is submitted during the
        // shutdown.
        if (stopping) break;
        PollWaiting();
        PollWatched();
        PublishStatus(false);
        Flush();
    }
    if (client->Connected()) {
        // The clean end sends no last will: the shop says itself that it is offline.
        TMqttPublish offline{FleetStatusTopic(config.Shop), WriteFleetWill(config.Shop), 1, true};
        std::string error;
        client->Publish(offline, error);
        // Gives the client one more turn on its socket before the connection is closed.
        client->Step(0ms);
    }
    client->Disconnect();
}

void TFleetShop::OnConnected(bool present)
{
    // Both values are set before PublishStatus() below, which reports them.
    sessionPresent = present;
    since = FormatFleetTime(Now());
    gateway.Metrics().FleetLink(true);
    if (client->Reconnects() > 0) gateway.Metrics().FleetReconnected();
    log(std::string("fleet: connected to ") + config.Url + " as " + config.Shop +
        (present ? " (session found)" : " (no session on the broker: the head office sends its jobs again)"));
    std::string error;
    // The + stands for one topic level, the register: one filter covers the jobs of all the shop's
    // registers. A resend names its registers in the payload, so its topic has no such level.
    const std::string prefix = std::string(FleetPrefix) + "/" + config.Shop;
    for (const std::string& filter : {prefix + "/+/jobs", prefix + "/+/cancel", prefix + "/resend"})
        if (!client->Subscribe(filter, 1, error)) log("fleet: cannot subscribe to " + filter + ": " + error);
    // TrySubmit() may have noted a blob while there was no connection; this is where it gets its
    // subscription.
    for (const std::string& sha : blobsWanted)
        client->Subscribe(FleetBlobTopic(config.Shop, sha), 1, error);
    // Forced even if nothing changed, because the broker may hold the last will as the shop's
    // retained status since the connection was lost.
    PublishStatus(true);
    Flush();
}

// Counts and logs a message that is turned away, but tells the head office nothing. Where the
// job's id is known, OnJob() calls SendRefusal() as well.
void TFleetShop::Refused(const std::string& topic, const std::string& reason)
{
    gateway.Metrics().FleetIn("refused");
    log("fleet: refused a message on " + topic + ": " + reason);
}

void TFleetShop::OnMessage(const TMqttMessage& message)
{
    const TFleetTopicName topic = ParseFleetTopic(message.Topic);
    if (topic.Shop != config.Shop) return Refused(message.Topic, "not a topic of this shop");
    switch (topic.Kind) {
    case TFleetTopic::Jobs:
        return OnJob(message, topic);
    case TFleetTopic::Cancel:
        return OnCancel(message, topic);
    case TFleetTopic::Resend:
        return OnResend(message);
    case TFleetTopic::Blob:
        return OnBlob(message, topic);
    default:
        return Refused(message.Topic, "not a topic the shop takes messages on");
    }
}

void TFleetShop::OnJob(const TMqttMessage& message, const TFleetTopicName& topic)
{
    TWaiting job;
    job.Register = topic.Register;
    std::string reason;
    if (!ReadFleetJob(message.Payload, job.Job, reason)) {
        Refused(message.Topic, reason);
        // A job whose id can be read hears why.
        if (!job.Job.Job.empty() && IsJobId(job.Job.Job))
            SendRefusal(job.Job.Job, topic.Register, "refused", reason);
        return;
    }
    gateway.Metrics().FleetIn("jobs");
    if (!gateway.KnowsRegister(topic.Register)) {
        Refused(message.Topic, "the shop has no register " + topic.Register);
        return SendRefusal(job.Job.Job, topic.Register, "refused",
                           "the shop has no register " + topic.Register);
    }
    // A job the gateway knows (delivered again) gives its first result, never a second run: the
    // gateway tells it from another job of the same id (a conflict). One that was cancelled, or
    // is past its deadline, or waits for a blob, gives its first result as it stands.
    const std::string known = gateway.JobOfRequest(topic.Register, job.Job.Job);
    if (!known.empty()) {
        // A known job with its blobs at hand, time left and no cancellation goes on to
        // TrySubmit(), where Submit() can compare the whole request. The others are watched by
        // their id alone, so an old job does not fetch its blobs again just for that comparison.
        const auto record = gateway.JobJson(known);
        bool blobMissing = false;
        for (const TFleetFile& f : job.Job.Files)
            blobMissing = blobMissing || (f.Kind == TFleetFile::TKind::Blob && !blobs.count(f.Blob));
        if (!record || record->value("state", "") == "cancelled" || blobMissing ||
            Now() >= job.Job.DeadlineUnix)
            return Watch(job.Job, topic.Register, known, false);
    }
    for (const TWaiting& w : waiting)
        if (w.Register == topic.Register && w.Job.Job == job.Job.Job) return;
    // A known job past its deadline was handled above, so only a job new to the gateway is refused
    // as expired here.
    if (known.empty() && Now() >= job.Job.DeadlineUnix)
        return SendRefusal(job.Job.Job, topic.Register, "expired",
                           "the deadline " + job.Job.Deadline + " passed before the job reached the shop");
    if (waiting.size() >= MaxWaiting)
        return SendRefusal(job.Job.Job, topic.Register, "refused",
                           "the shop holds " + std::to_string(MaxWaiting) + " jobs that wait already");
    // A job that has to wait is listed right away: PollWaiting() gives up the wanted blobs that no
    // listed job names.
    if (!TrySubmit(job)) waiting.push_back(std::move(job));
}

// True means the job is settled, whether submitted, refused or left to the head office, and the
// caller drops it. False means it should wait, for a blob or for room in the register's queue.
// Taking w out of waiting is left to the caller.
bool TFleetShop::TrySubmit(TWaiting& w)
{
    const TFleetJob& job = w.Job;
    // Blobs: each fetched once for the shop, whatever the number of its registers that need it.
    bool missing = false;
    for (const TFleetFile& file : job.Files) {
        if (file.Kind != TFleetFile::TKind::Blob || blobs.count(file.Blob)) continue;
        // The loop goes on after the first missing blob, so that all of them are asked for at
        // once.
        missing = true;
        // insert() reports true just for the first job that wants the blob, so a second one adds
        // no subscription. Without a connection the name stays in blobsWanted for OnConnected().
        if (blobsWanted.insert(file.Blob).second) {
            std::string error;
            if (client->Connected()) client->Subscribe(FleetBlobTopic(config.Shop, file.Blob), 1, error);
        }
    }
    if (missing) return false;

    // The request as the HTTP API reads it: the same params rules, named fields and files.
    json body = job.Request;
    if (!job.Title.empty()) body["title"] = job.Title;
    json files = json::object();
    for (const TFleetFile& file : job.Files) {
        // A JSON object holds one value per name, so a second file of the same name would silently
        // replace the first.
        if (files.contains(file.Name)) {
            SendRefusal(job.Job, w.Register, "refused", "file " + file.Name + " is given twice");
            return true;
        }
        if (file.Kind == TFleetFile::TKind::Text) files[file.Name] = {{"text", file.Data}};
        if (file.Kind == TFleetFile::TKind::Base64) files[file.Name] = {{"base64", file.Data}};
        if (file.Kind == TFleetFile::TKind::Blob) files[file.Name] = {{"base64", ""}};
    }
    if (!files.empty()) body["files"] = files;
    TJobRequest request;
    double wait = 0;
    std::string error;
    if (!ReadJobRequest(body.dump(), request, wait, error)) {
        SendRefusal(job.Job, w.Register, "refused", error);
        return true;
    }
    for (auto& [name, bytes] : request.Files)
        for (const TFleetFile& file : job.Files)
            if (file.Name == name && file.Kind == TFleetFile::TKind::Blob) bytes = blobs.at(file.Blob);
    request.Register = w.Register;
    // The head office's job id becomes the request id. JobOfRequest() finds the job by it later,
    // and a job delivered again comes back from Submit() as Existing.
    request.RequestId = job.Job;
    std::string jobId;
    switch (gateway.Submit(request, jobId, error)) {
    case TGateway::TSubmit::Created:
        Watch(job, w.Register, jobId, true);
        return true;
    case TGateway::TSubmit::Existing:
        Watch(job, w.Register, jobId, false);
        return true;
    case TGateway::TSubmit::Conflict:
        SendRefusal(job.Job, w.Register, "refused",
                    "the job id " + job.Job + " was used on " + w.Register + " for another job");
        return true;
    case TGateway::TSubmit::UnknownRegister:
        SendRefusal(job.Job, w.Register, "refused", "the shop has no register " + w.Register);
        return true;
    case TGateway::TSubmit::QueueFull:
        // A full queue is no refusal: the job stays in waiting and is tried again after a second,
        // until its deadline.
        w.NextTry = Clock::now() + QueueRetry;
        return false;
    case TGateway::TSubmit::ShuttingDown:
        // Settled without a word to the head office, since a refusal would be taken as the job's
        // result.
        return true; // the head office sends it again
    case TGateway::TSubmit::Failed:
    case TGateway::TSubmit::NoSpace:
        SendRefusal(job.Job, w.Register, "refused", "the shop could not keep the job: " + error);
        return true;
    }
    return true;
}

void TFleetShop::PollWaiting()
{
    const auto now = Clock::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
        // The deadline comes before the retry, so an expired job is not submitted even if its blob
        // or a place in the queue has just turned up.
        if (Now() >= it->Job.DeadlineUnix) {
            SendRefusal(it->Job.Job, it->Register, "expired",
                        "the deadline " + it->Job.Deadline + " passed before the job could start");
            it = waiting.erase(it);
        } else if (now >= it->NextTry && TrySubmit(*it)) {
            it = waiting.erase(it);
        } else {
            ++it;
        }
    }
    // Blobs no waiting job needs any more are not fetched.
    for (auto it = blobsWanted.begin(); it != blobsWanted.end();) {
        bool needed = false;
        for (const TWaiting& w : waiting)
            for (const TFleetFile& f : w.Job.Files)
                needed = needed || f.Blob == *it;
        if (needed) {
            ++it;
            continue;
        }
        std::string error;
        if (client->Connected()) client->Unsubscribe(FleetBlobTopic(config.Shop, *it), error);
        // Once the name is gone from blobsWanted, OnBlob() ignores a copy that still arrives.
        it = blobsWanted.erase(it);
    }
}

void TFleetShop::OnBlob(const TMqttMessage& message, const TFleetTopicName& topic)
{
    // A blob nobody waits for, or one already held, is dropped without counting as refused.
    if (!blobsWanted.count(topic.Blob) || blobs.count(topic.Blob)) return;
    if (message.Payload.size() > FleetMaxBlob)
        return Refused(message.Topic, "the blob is larger than " + std::to_string(FleetMaxBlob) + " bytes");
    // The digest is computed after the size check, so an oversized payload is not hashed.
    if (BlobSha256(message.Payload) != topic.Blob)
        return Refused(message.Topic, "the blob's SHA-256 is not the one its topic names");
    gateway.Metrics().FleetIn("blob");
    // Every job that names the blob with another size is refused; the others may go.
    for (auto it = waiting.begin(); it != waiting.end();) {
        bool wrongSize = false;
        for (const TFleetFile& f : it->Job.Files)
            wrongSize = wrongSize || (f.Blob == topic.Blob && f.Size != message.Payload.size());
        if (wrongSize) {
            SendRefusal(it->Job.Job, it->Register, "refused",
                        "the blob " + topic.Blob + " has " + std::to_string(message.Payload.size()) +
                            " bytes, not the size the job gives");
            it = waiting.erase(it);
        } else {
            // Clears the retry delay, so the PollWaiting() at the end can try the job at once.
            it->NextTry = {};
            ++it;
        }
    }
    // The new blob counts towards the limit before it is stored. With 30 MB and 30 MB held and 10
    // MB arriving, the total is 70 MB, over 64; the older 30 MB goes and 40 MB remain. A waiting
    // job that still needs a dropped blob makes TrySubmit() ask for it again.
    std::size_t total = message.Payload.size();
    for (const auto& [sha, bytes] : blobs)
        total += bytes.size();
    while (total > MaxBlobBytes && !blobOrder.empty()) {
        total -= blobs[blobOrder.front()].size();
        blobs.erase(blobOrder.front());
        blobOrder.pop_front();
    }
    blobs[topic.Blob] = message.Payload;
    // blobs and blobOrder change together: the order list is what the loop above uses to find the
    // oldest blob.
    blobOrder.push_back(topic.Blob);
    std::string error;
    client->Unsubscribe(message.Topic, error);
    // Removed before PollWaiting(), which would otherwise unsubscribe from the same topic a second
    // time once the jobs are submitted.
    blobsWanted.erase(topic.Blob);
    PollWaiting();
}

void TFleetShop::OnCancel(const TMqttMessage& message, const TFleetTopicName& topic)
{
    std::string jobId, reason;
    if (!ReadFleetCancel(message.Payload, jobId, reason)) return Refused(message.Topic, reason);
    gateway.Metrics().FleetIn("cancel");
    // A job still in waiting never reached the gateway, so it is dropped here and its "cancelled"
    // result is sent directly. The loop ends with the erase, as the iterator is no longer valid
    // after it.
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
        if (it->Register == topic.Register && it->Job.Job == jobId) {
            waiting.erase(it);
            return SendRefusal(jobId, topic.Register, "cancelled",
                               "cancelled before it reached the register");
        }
    const std::string known = gateway.JobOfRequest(topic.Register, jobId);
    if (known.empty()) {
        log("fleet: a cancel for job " + jobId + " on " + topic.Register + ", which the shop does not have");
        return;
    }
    // Watched before it is stopped, so that PollWatched() sees the end and sends the result. A job
    // that had already ended gets its result sent again this way.
    if (!watched.count({topic.Register, jobId})) {
        TFleetJob job;
        job.Job = jobId;
        Watch(job, topic.Register, known, false);
    }
    gateway.Stop(known);
}

void TFleetShop::OnResend(const TMqttMessage& message)
{
    std::vector<TFleetJobRef> jobs;
    std::string reason;
    if (!ReadFleetResend(message.Payload, jobs, reason)) return Refused(message.Topic, reason);
    gateway.Metrics().FleetIn("resend");
    for (const TFleetJobRef& ref : jobs) {
        const std::string known = gateway.JobOfRequest(ref.Register, ref.Job);
        if (known.empty()) {
            log("fleet: a resend of job " + ref.Job + " on " + ref.Register +
                ", which the shop does not have");
            continue;
        }
        if (watched.count({ref.Register, ref.Job})) continue; // its result goes when it ends
        TFleetJob job;
        job.Job = ref.Job;
        // Watching the job again is enough: if it has ended, the next polls build the result anew
        // from the gateway's record.
        Watch(job, ref.Register, known, false);
    }
}

void TFleetShop::Watch(const TFleetJob& job, const std::string& registerId, const std::string& gatewayId,
                       bool fresh)
{
    // The key is the register and the job id together, so the same id on two registers is two
    // jobs. An entry that exists is kept as it is, with its place in the events.
    auto [it, added] = watched.try_emplace({registerId, job.Job});
    if (!added) return;
    TWatched& w = it->second;
    w.Job = job.Job;
    w.Register = registerId;
    w.GatewayId = gatewayId;
    w.Deadline = job.DeadlineUnix;
    for (const TFleetFile& file : job.Files)
        w.InputFiles.insert(file.Name);
    // A job the gateway had sends only its events from now on.
    if (const auto events = fresh ? nullptr : gateway.Events(gatewayId)) {
        bool closed = false;
        const auto all = events->From(1, 0ms, closed);
        // With events 1 to 40 on record, the first one sent will be 41.
        if (!all.empty()) w.NextEvent = all.back().Id + 1;
    }
}

void TFleetShop::SendEvent(const TWatched& w, const TJobEvent& event)
{
    TFleetEvent out{w.Job, w.Register, event.Id, event.Name, json::parse(event.Data, nullptr, false)};
    // Data that is not valid JSON parses to a discarded value, with no exception; an empty object
    // is sent in its place.
    if (out.Data.is_discarded()) out.Data = json::object();
    std::string text = WriteFleetEvent(out);
    // An event over the limit is left out. Events go at QoS 0 and past the outbox, so one that
    // cannot be sent now is not sent later either.
    if (text.size() > FleetMaxSmall) return;
    Send({FleetEventsTopic(config.Shop, w.Register), std::move(text), 0}, "events");
}

void TFleetShop::SendLatest(TWatched& w)
{
    if (w.Latest.empty()) return;
    // A 1 MB send shows tens of thousands of lines; the head office needs where the job stands.
    std::vector<const TJobEvent*> due;
    for (const auto& [name, event] : w.Latest)
        due.push_back(&event);
    std::sort(due.begin(), due.end(), [](const TJobEvent* a, const TJobEvent* b) { return a->Id < b->Id; });
    for (const TJobEvent* event : due)
        SendEvent(w, *event);
    // Cleared after the sending, because due points into this map.
    w.Latest.clear();
    w.LatestSent = Clock::now();
}

void TFleetShop::PollWatched()
{
    for (auto it = watched.begin(); it != watched.end();) {
        TWatched& w = it->second;
        const auto events = gateway.Events(w.GatewayId);
        if (!events) {
            it = watched.erase(it); // pruned
            continue;
        }
        bool closed = false;
        for (const TJobEvent& event : events->From(w.NextEvent, 0ms, closed)) {
            // Moves on even without a connection, so events from an outage are skipped and not
            // sent late.
            w.NextEvent = event.Id + 1;
            if (!client->Connected()) continue; // events are live only
            if (event.Name == "line" || event.Name == "progress" || event.Name == "marks") {
                w.Latest[event.Name] = event;
                continue;
            }
            // The held events are older than this one, so they go first and the ids still rise for
            // the receiver.
            SendLatest(w);
            SendEvent(w, event);
        }
        if (Clock::now() - w.LatestSent >= 1s) SendLatest(w);
        const auto record = gateway.JobJson(w.GatewayId);
        if (!record) {
            it = watched.erase(it);
            continue;
        }
        const std::string state = record->value("state", "");
        // The deadline applies to a job that is still queued; a running one is left to finish.
        // Expiring makes sure the stop is asked for once, and tells SendResult() why the job was
        // cancelled.
        if (state == "queued" && w.Deadline > 0 && Now() >= w.Deadline && !w.Expiring) {
            w.Expiring = true;
            gateway.Stop(w.GatewayId);
        }
        // The result after the job's last event (or a few polls after its end, should the events stay open).
        if ((state == "done" || state == "cancelled") && (closed || ++w.EndedPolls > 20)) {
            // With events that stay open, this is reached on the 21st poll after the end, about
            // two seconds at most when each Step() waits its full 100 ms.
            SendResult(w, *record);
            it = watched.erase(it);
        } else {
            ++it;
        }
    }
}

void TFleetShop::SendResult(const TWatched& w, const json& record)
{
    TFleetResult result;
    result.Job = w.Job;
    result.Shop = config.Shop;
    result.Register = w.Register;
    result.Record = record;
    const std::string state = record.value("state", "");
    // A missing code, or one that is not a number, does not count as success.
    const bool ok = record.contains("code") && record["code"].is_number() && record["code"].get<int>() == 0;
    const bool neverStarted = record.value("started", json()).is_null();
    // A job that began before the stop reached it has a start time, so it is reported as cancelled
    // and not as expired.
    if (state == "cancelled" && w.Expiring && neverStarted) {
        result.Outcome = "expired";
        result.Reason = "the deadline passed while the job waited in the register's queue";
    } else if (state == "cancelled" || record.value("stopped_by", json()) == "user") {
        result.Outcome = "cancelled";
    } else {
        result.Outcome = ok ? "done" : "failed";
    }
    // The files the job made (not those it was sent), inline up to the limit, else their names.
    std::uint8_t codePage = 0;
    const std::string folder = gateway.FilesFolder(w.GatewayId, codePage);
    std::size_t total = 0;
    for (const json& file : record.value("files", json::array())) {
        const std::string name = file.value("name", "");
        if (name.empty() || w.InputFiles.count(name)) continue;
        // The name is listed before the file is read, so the list is complete even when the
        // contents are left out.
        result.FileNames.push_back(name);
        if (result.FilesTruncated) continue;
        bool tooLarge = false;
        std::string bytes =
            ReadWhole(folder + "/" + name, config.ResultFilesBytes - std::min(total, config.ResultFilesBytes),
                      tooLarge);
        if (tooLarge) {
            // The contents go inline together or not at all. With a limit of 4 MB and files of 3
            // MB and 2 MB, 1 MB is left for the second, which is too large, so the first one's
            // bytes are removed too and both are given by name.
            result.FilesTruncated = true;
            result.Files.clear();
            continue;
        }
        total += bytes.size();
        result.Files.push_back({name, std::move(bytes)});
    }
    TMqttPublish message{FleetResultsTopic(config.Shop, w.Register), WriteFleetResult(result), 1};
    // The job id travels with the message, and Send() also uses it to name a result it has to
    // drop.
    message.CorrelationData = w.Job;
    Send(std::move(message), "results");
}

// Reports a job that has no record to send, on the same topic and QoS as a real result, so the
// head office gets an answer in either case. Of the outcomes, only "refused" is logged here.
void TFleetShop::SendRefusal(const std::string& jobId, const std::string& registerId,
                             const std::string& outcome, const std::string& reason)
{
    TFleetResult result;
    result.Job = jobId;
    result.Shop = config.Shop;
    result.Register = registerId;
    result.Outcome = outcome;
    result.Reason = reason;
    if (outcome == "refused") log("fleet: job " + jobId + " on " + registerId + " refused: " + reason);
    TMqttPublish message{FleetResultsTopic(config.Shop, registerId), WriteFleetResult(result), 1};
    message.CorrelationData = jobId;
    Send(std::move(message), "results");
}

void TFleetShop::Send(TMqttPublish message, const std::string& kind)
{
    if (message.Qos > 0) {
        // In order, after those that wait for the broker.
        // Bounded: the oldest goes first (the head office asks for it again).
        while (!outbox.empty() &&
               (outbox.size() >= MaxOutbox || outboxBytes + message.Payload.size() > MaxOutboxBytes)) {
            log("fleet: too many results wait for the broker; the oldest, of job " +
                outbox.front().first.CorrelationData + ", is dropped (the head office asks for it again)");
            // The byte count is lowered before the entry goes, as its size is read from the entry.
            // The loop also stops at an empty outbox, so a single payload over the limit is still
            // taken.
            outboxBytes -= outbox.front().first.Payload.size();
            outbox.pop_front();
        }
        // Counted before the move below empties the message.
        outboxBytes += message.Payload.size();
        outbox.emplace_back(std::move(message), kind);
        return Flush();
    }
    std::string error;
    if (client->Connected() && client->Publish(message, error)) gateway.Metrics().FleetOut(kind);
}

void TFleetShop::Flush()
{
    while (!outbox.empty() && client->Connected()) {
        std::string error;
        // An entry leaves the outbox only after Publish() has taken it. A failure ends the loop
        // with the entry still in front, so results keep their order and a later Flush() starts
        // with the same one.
        if (!client->Publish(outbox.front().first, error)) return;
        gateway.Metrics().FleetOut(outbox.front().second);
        outboxBytes -= outbox.front().first.Payload.size();
        outbox.pop_front();
    }
}

void TFleetShop::PublishStatus(bool force)
{
    if (!client->Connected()) return;
    const auto now = Clock::now();
    // Run() calls this after each Step(), which can be many times a second; the registers are read
    // at most once a second unless forced.
    if (!force && now < nextStatus) return;
    nextStatus = now + StatusEvery;
    TFleetStatus status;
    status.Shop = config.Shop;
    status.Online = true;
    status.SessionPresent = sessionPresent;
    status.Since = since;
    status.Version = ProgramVersion;
    for (const json& reg : gateway.RegistersJson()) {
        TFleetRegisterStatus r;
        r.Id = reg.value("id", "");
        r.State = reg.value("state", "");
        // The register's health and its reason, as GET /v1/registers gives them.
        for (const char* key : {"health", "reason"})
            if (reg.contains(key)) r.Health[key] = reg[key];
        status.Registers.push_back(std::move(r));
    }
    std::string text = WriteFleetStatus(status);
    // Compares the text about to be sent with the last one, so a quiet shop publishes nothing.
    if (!force && text == lastStatus) return;
    lastStatus = text;
    std::string error;
    // Retained, so a head office that subscribes later gets the current status at once.
    if (client->Publish({FleetStatusTopic(config.Shop), text, 1, true}, error))
        gateway.Metrics().FleetOut("status");
}

} // namespace vartoki
