/*
 * Turns the body of a job's POST into a TJobRequest, checking one field after another and stopping
 * at the first that does not fit. The parameters are read first, because the code page and the
 * record layout for the files are taken from them. An optional field that is absent leaves the
 * caller's request and wait as they were. On false the request may already be partly filled, so
 * only the error is of use.
 */
#include "frontends/gateway/JobRequest.h"

#include <nlohmann/json.hpp>

#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobRecords.h"
#include "frontends/gateway/NamedJob.h"
#include "frontends/gateway/TextCodec.h"

namespace vartoki {

using nlohmann::json;

namespace {

// A double, since a wait may be a fraction of a second; the message casts it to int to print 300
// and not 300.000000.
constexpr double MaxWaitSeconds = 300;
constexpr std::size_t MaxTitle = 200;
constexpr std::size_t MaxRequestId = 128;
constexpr std::size_t MaxFiles = 64;

// Accepts bytes 0x20 to 0x7E. The cast makes a byte of a UTF-8 letter, such as 0xC5, compare as
// 197 even where char is signed. An empty string passes, so the caller tests for that itself.
bool PrintableAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

} // namespace

bool ReadJobRequest(const std::string& body, TJobRequest& request, double& wait, std::string& error)
{
    json doc;
    try {
        doc = json::parse(body);
    } catch (const json::exception& e) {
        // Also a number beyond a double (out_of_range), which is no parse_error.
        error = std::string("malformed JSON: ") + e.what();
        return false;
    }
    if (!doc.is_object()) {
        error = "the body must be a JSON object with \"params\"";
        return false;
    }
    if (!TakeJobParams(doc, request.Params, error)) return false;
    if (!CheckCallerParams(request.Params, error)) return false;
    if (doc.contains("title")) {
        // The type is tested first, as get would throw on a number or null, outside the try above.
        // The size counts bytes, not letters: 101 letters of two bytes each make 202 and are
        // refused.
        if (!doc["title"].is_string() || doc["title"].get<std::string>().size() > MaxTitle) {
            error = "\"title\" must be a string of at most " + std::to_string(MaxTitle) + " bytes";
            return false;
        }
        request.Title = doc["title"].get<std::string>();
    }
    if (doc.contains("request_id")) {
        const json& id = doc["request_id"];
        if (!id.is_string() || id.get<std::string>().empty() || id.get<std::string>().size() > MaxRequestId ||
            !PrintableAscii(id.get<std::string>())) {
            error = "\"request_id\" must be a string of 1 to " + std::to_string(MaxRequestId) +
                    " printable ASCII characters";
            return false;
        }
        request.RequestId = id.get<std::string>();
    }
    if (doc.contains("trace")) {
        if (!doc["trace"].is_boolean()) {
            error = "\"trace\" must be true or false";
            return false;
        }
        request.Trace = doc["trace"].get<bool>();
    }
    if (doc.contains("wait")) {
        const json& w = doc["wait"];
        if (!w.is_number() || w.get<double>() < 0 || w.get<double>() > MaxWaitSeconds) {
            error = "\"wait\" must be a number of seconds from 0 to " + std::to_string(int(MaxWaitSeconds));
            return false;
        }
        wait = w.get<double>();
    }
    if (doc.contains("files")) {
        const json& files = doc["files"];
        if (!files.is_object() || files.size() > MaxFiles) {
            error = "\"files\" must be an object of at most " + std::to_string(MaxFiles) +
                    " files: {\"NAME\": {\"text\": \"...\"} or {\"base64\": \"...\"}}";
            return false;
        }
        const std::uint8_t codePage = ParamsCodePage(request.Params);
        // json keeps an object's keys unique and sorted, so no name comes twice and the files
        // follow name order, not the order of the body.
        for (const auto& [name, file] : files.items()) {
            // The name later becomes the last part of a path in the job's folder. The rfind from
            // position 0 is a test for a prefix.
            if (!IsBareFileName(name) || name.rfind(".vartoki-", 0) == 0) {
                error = "the file name \"" + name +
                        "\" is not a bare name (no path, \"..\", drive letter or \"\\\")";
                return false;
            }
            std::string bytes;
            // The size of 1 makes the forms exclusive: an object with both "text" and "base64"
            // matches no branch and ends in the error below. Text and records are turned into the
            // code page of the parameters, while base64 gives its bytes unchanged.
            if (file.is_object() && file.size() == 1 && file.contains("text") && file["text"].is_string()) {
                std::string why;
                if (!FromUtf8(file["text"].get_ref<const std::string&>(), codePage, bytes, why)) {
                    error = "file " + name + ": " + why;
                    return false;
                }
            } else if (file.is_object() && file.size() == 1 && file.contains("records")) {
                std::string why;
                if (!RecordsFile(request.Params, file["records"], codePage, bytes, why)) {
                    error = "file " + name + ": " + why;
                    return false;
                }
            } else if (file.is_object() && file.size() == 1 && file.contains("base64") &&
                       file["base64"].is_string()) {
                if (!DecodeBase64(file["base64"].get_ref<const std::string&>(), bytes)) {
                    error = "file " + name + ": \"base64\" is not base64";
                    return false;
                }
            } else {
                error = "file " + name +
                        " must be {\"text\": \"...\"}, {\"base64\": \"...\"} or {\"records\": [...]}";
                return false;
            }
            request.Files.emplace_back(name, std::move(bytes));
        }
    }
    return true;
}

} // namespace vartoki
