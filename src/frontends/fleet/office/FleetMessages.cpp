/*
 * Turns one broker message into at most one of a status, a result or a running notice, or into a
 * reason for refusing it. The topic decides which reader gets the payload, and the shop or
 * register the payload names must match the topic's. A refusal breaks out of the switch to the
 * shared ending that sets Error; the other paths return directly. The two checks at the end
 * forward to shared ones.
 */
#include "frontends/fleet/office/FleetMessages.h"

#include <nlohmann/json.hpp>

#include "frontends/fleet/protocol/FleetMessages.h"
#include "frontends/fleet/protocol/FleetTopics.h"
#include "frontends/gateway/JobParams.h"

namespace vartoki {

using nlohmann::json;

TReadMessage ReadOfficeMessage(const std::string& topic, const std::string& payload)
{
    TReadMessage read;
    const TFleetTopicName name = ParseFleetTopic(topic);
    std::string reason;
    switch (name.Kind) {
    case TFleetTopic::Status: {
        TFleetStatus status;
        if (!ReadFleetStatus(payload, status, reason)) break;
        if (status.Shop != name.Shop) {
            reason = "the status names another shop than its topic";
            break;
        }
        // The whole payload goes along because the status command later reads each register's
        // health from the ledger's copy.
        read.Status = TStatusIn{status.Shop, status.Online, status.SessionPresent, status.Since, payload};
        return read;
    }
    case TFleetTopic::Results: {
        TFleetResult result;
        if (!ReadFleetResult(payload, result, reason)) break;
        if (result.Shop != name.Shop || result.Register != name.Register) {
            reason = "the result names another shop or register than its topic";
            break;
        }
        TResultIn in;
        in.Job = result.Job;
        in.Shop = result.Shop;
        in.Register = result.Register;
        in.Outcome = result.Outcome;
        in.Message = result.Reason;
        const json& record = result.Record;
        if (record.contains("code") && record["code"].is_number_integer())
            in.Code = record["code"].get<int>();
        // The message's own reason wins; the record's message fills in only when that reason is
        // empty.
        if (in.Message.empty() && record.contains("message") && record["message"].is_string())
            in.Message = record["message"].get<std::string>();
        if (record.contains("ended") && record["ended"].is_string())
            in.Ended = record["ended"].get<std::string>();
        // The ledger keeps the result without its files' bytes; they go to the job's folder.
        json kept = json::parse(payload, nullptr, false);
        if (kept.is_object() && kept.contains("files") && kept["files"].is_array())
            for (json& file : kept["files"])
                if (file.is_object()) file.erase("base64");
        // With the replace handler, dump() puts U+FFFD for bytes that are no valid UTF-8 instead
        // of throwing.
        in.Json = kept.dump(-1, ' ', false, json::error_handler_t::replace);
        for (TFleetResultFile& file : result.Files)
            in.Files.emplace_back(file.Name, std::move(file.Bytes));
        read.Result = std::move(in);
        return read;
    }
    case TFleetTopic::Events: {
        TFleetEvent event;
        if (!ReadFleetEvent(payload, event, reason)) break;
        if (event.Register != name.Register) {
            reason = "the event names another register than its topic";
            break;
        }
        // Other event types or states leave Running empty, which is no error. The shop comes from
        // the topic, as only the register was compared with the event.
        if (event.Type == "state" && event.Data.is_object() && event.Data.value("state", "") == "running")
            read.Running = std::make_pair(event.Job, TTarget{name.Shop, name.Register});
        return read;
    }
    default:
        return read;
    }
    read.Error = reason;
    return read;
}

bool CheckOfficeParams(const std::string& params, std::string& error)
{
    return CheckCallerParams(params, error);
}

bool IsBareJobFileName(const std::string& name)
{
    return IsBareFileName(name);
}

} // namespace vartoki
