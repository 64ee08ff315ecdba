#pragma once
// The gateway's answers in JSON: bodies, and errors as problem details
// (RFC 9457, application/problem+json) that say what happened and what to do.

#include <nlohmann/json.hpp>
#include <string>

namespace httplib {
struct Response;
} // namespace httplib

namespace vartoki {

// The status line's reason phrase ("Not Found"); "Error" for a status it does not know.
const char* StatusTitle(int status);

// JSON text in which bytes that are not UTF-8 (a name from a URL, a client's
// text) become U+FFFD instead of failing.
std::string JsonText(const nlohmann::json& value);

bool IsUtf8(const std::string& text);

// The problem details of an error: type, title, status, detail (and "error",
// the detail again, which clients of the first API read).
nlohmann::json Problem(int status, const std::string& detail);

void SendJson(httplib::Response& res, int status, const nlohmann::json& body);
void SendProblem(httplib::Response& res, int status, const std::string& detail);
// A 429 or 503 with the seconds after which to try again.
void SendRetryLater(httplib::Response& res, int status, const std::string& detail, int seconds);

} // namespace vartoki
