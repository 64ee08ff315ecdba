#include "frontends/fleet/office/FleetMessages.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "frontends/fleet/office/Inventory.h"
#include "frontends/gateway/JobParams.h"

namespace vartoki {

using nlohmann::json;

namespace {

constexpr std::size_t MaxMessageBytes = 16u << 20;

std::vector<std::string> TopicParts(const std::string& topic)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = topic.find('/', start);
        parts.push_back(topic.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string StringOf(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

TReadMessage ReadOfficeMessage(const std::string& topic, const std::string& payload)
{
    TReadMessage read;
    const std::vector<std::string> parts = TopicParts(topic);
    if (parts.size() < 4 || parts[0] != "vartoki" || parts[1] != "v1") return read;
    const std::string& shop = parts[2];
    const std::string kind = parts.back();
    const bool status = parts.size() == 4 && kind == "status";
    const bool perRegister = parts.size() == 5 && (kind == "results" || kind == "events");
    if (!status && !perRegister) return read;
    if (!IsShopId(shop) || (perRegister && !IsFleetRegisterId(parts[3]))) {
        read.Error = "the topic names no valid shop or register";
        return read;
    }
    if (payload.size() > (kind == "results" ? MaxMessageBytes : 64u << 10)) {
        read.Error = "the message is larger than the limit of its topic";
        return read;
    }
    const json message = json::parse(payload, nullptr, false);
    if (!message.is_object()) {
        read.Error = "the message is no JSON object";
        return read;
    }
    auto version = message.find("v");
    if (version == message.end() || !version->is_number_integer() || version->get<int>() != 1) {
        read.Error = "the message is of no version this program reads (\"v\": 1)";
        return read;
    }
    if (status) {
        if (!message.contains("online") || !message["online"].is_boolean() ||
            (message.contains("shop") && StringOf(message, "shop") != shop)) {
            read.Error = "a status needs \"online\" and the shop of its topic";
            return read;
        }
        TStatusIn in;
        in.Shop = shop;
        in.Online = message["online"].get<bool>();
        in.SessionPresent = message.contains("session_present") && message["session_present"].is_boolean()
                                ? message["session_present"].get<bool>()
                                : true;
        in.Since = StringOf(message, "since");
        in.Json = payload;
        read.Status = std::move(in);
        return read;
    }
    const std::string job = StringOf(message, "job");
    if (job.empty()) {
        read.Error = "the message has no \"job\"";
        return read;
    }
    const TTarget target{shop, parts[3]};
    if (kind == "events") {
        if (StringOf(message, "type") != "state") return read;
        auto data = message.find("data");
        if (data != message.end() && data->is_object() && StringOf(*data, "state") == "running")
            read.Running = std::make_pair(job, target);
        return read;
    }
    if ((message.contains("shop") && StringOf(message, "shop") != shop) ||
        (message.contains("register") && StringOf(message, "register") != parts[3])) {
        read.Error = "the result names another shop or register than its topic";
        return read;
    }
    TResultIn in;
    in.Job = job;
    in.Shop = shop;
    in.Register = parts[3];
    in.Outcome = StringOf(message, "outcome");
    if (in.Outcome != "done" && in.Outcome != "failed" && in.Outcome != "cancelled" &&
        in.Outcome != "expired" && in.Outcome != "refused") {
        read.Error = "the result's \"outcome\" is none of done, failed, cancelled, expired, refused";
        return read;
    }
    in.Message = StringOf(message, "reason");
    auto record = message.find("record");
    if (record != message.end() && record->is_object()) {
        auto code = record->find("code");
        if (code != record->end() && code->is_number_integer()) in.Code = code->get<int>();
        if (in.Message.empty()) in.Message = StringOf(*record, "message");
        in.Ended = StringOf(*record, "ended");
    }
    // The files come with the result; the ledger keeps the record without their bytes.
    json kept = message;
    if (kept.contains("files") && kept["files"].is_array())
        for (json& file : kept["files"])
            if (file.is_object()) file.erase("base64");
    in.Json = kept.dump(-1, ' ', false, json::error_handler_t::replace);
    read.Result = std::move(in);
    return read;
}

bool CheckOfficeParams(const std::string& params, std::string& error)
{
    if (!CheckCallerParams(params, error)) return false;
    return true;
}

bool IsBareJobFileName(const std::string& name)
{
    return IsBareFileName(name);
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

} // namespace vartoki
