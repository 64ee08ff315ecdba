/*
 * Turns JSON values and error texts into HTTP answers. SendJson and SendProblem set the status,
 * forbid caching and serialise through JsonText; SendProblem first wraps its text with Problem,
 * which takes the title from StatusTitle. SendRetryLater adds its header and leaves the rest to
 * SendProblem.
 */
#include "frontends/gateway/HttpProblem.h"

#include <httplib.h>

namespace vartoki {

using nlohmann::json;

const char* StatusTitle(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 507:
        return "Insufficient Storage";
    default:
        return "Error";
    }
}

std::string JsonText(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool IsUtf8(const std::string& text)
{
    // The JSON library does the check: dump with its default strict handler throws type_error on
    // malformed UTF-8, so the dumped text is thrown away. An empty string passes.
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

json Problem(int status, const std::string& detail)
{
    return json{{"type", "about:blank"},
                {"title", StatusTitle(status)},
                {"status", status},
                {"detail", detail},
                {"error", detail}};
}

void SendJson(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(JsonText(body), "application/json");
}

void SendProblem(httplib::Response& res, int status, const std::string& detail)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(JsonText(Problem(status, detail)), "application/problem+json");
}

void SendRetryLater(httplib::Response& res, int status, const std::string& detail, int seconds)
{
    res.set_header("Retry-After", std::to_string(seconds));
    SendProblem(res, status, detail);
}

} // namespace vartoki
