/*
 * Turns HTTP requests into calls on the gateway and its replies into JSON, problem documents,
 * files or an event stream. Configure builds the server and its routes the first time Bind or
 * ServeSocket needs them; Serve then runs the accept loop on a port that Bind has opened. A
 * request meets Door before its route: Door checks the token, then the path and method against the
 * table that Resource fills, so an API route added without its Resource entry is answered 404. The
 * handlers share two per-token counters, one for open event streams and one for posts that wait
 * for their job, and a slot taken from either has to be given back.
 */
#include "frontends/gateway/HttpApi.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <thread>

#include "frontends/gateway/Attachment.h"
#include "frontends/gateway/Gateway.h"
#include "frontends/gateway/GatewayServer.h"
#include "frontends/gateway/HttpProblem.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobRecords.h"
#include "frontends/gateway/JobRequest.h"
#include "frontends/gateway/NamedJob.h"
#include "frontends/gateway/TokenFile.h"
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>
#include <vartoki/jobstate/OperatorAction.h>

namespace vartoki {

using nlohmann::json;

namespace {

constexpr std::size_t DefaultListLimit = 100;
// The list handler asks the gateway for one job more than the limit, so up to 1001 at once.
constexpr std::size_t MaxListLimit = 1000;
// Also how soon a stream whose client has gone is noticed (its write fails).
constexpr auto KeepAliveEvery = std::chrono::seconds(10);
// Goes to SendRetryLater with the 429 and 503 answers, which a client may simply repeat later.
constexpr int RetryAfterSeconds = 5;

// The console: its own files only, no inline script, no framing.
constexpr const char* ContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// The wording for an answer whose status is known but which no handler has explained: the error
// handler uses it for empty bodies, Door for its 404, and the body readers for the library's
// refusals. A status without a case here reads "request failed".
std::string StatusText(int status)
{
    switch (status) {
    case 400:
        return "the request is not valid HTTP";
    case 404:
        return "no such resource; the API is under /v1/ (see /v1/openapi.json)";
    case 405:
        return "method not allowed here";
    case 413:
        return "the request body is larger than the gateway takes (--max-body)";
    case 414:
        return "the request line is too long";
    case 415:
        return "the body's encoding is not one the gateway reads; send JSON as it is "
               "(Content-Type: application/json)";
    case 416:
        return "the range is not one the gateway serves";
    default:
        return "request failed";
    }
}
// Makes one item per catalogue entry. The text is converted from Latin-2 because JSON strings must
// be UTF-8. The keys "english" and "action" come together and "operator" comes on its own, each
// only where a lookup finds something, so a reader of the list must take them as optional.
json CatalogueJson()
{
    json list = json::array();
    for (const TMessageEntry& entry : Catalogue()) {
        char hex[8];
        // Pads to at least four digits, so a code of 26 gives "001A"; snprintf keeps within the
        // buffer whatever the code's width.
        std::snprintf(hex, sizeof hex, "%04X", entry.Code);
        json item{{"code", entry.Code}, {"hex", hex}, {"message", ToUtf8(entry.Text, cpLatin2)}};
        if (const TCodeGloss* gloss = FindCodeGloss(entry.Code)) {
            item["english"] = gloss->English;
            item["action"] = gloss->Action;
        }
        if (const TOperatorAction* action = FindOperatorAction(entry.Code))
            item["operator"] = {{"pl", action->Polish}, {"en", action->English}};
        list.push_back(std::move(item));
    }
    return list;
}

// Gives the token of the Authorization header, or an empty string when the header is missing,
// names another scheme or holds nothing after the scheme. Callers treat empty as "no token".
std::string BearerOf(const httplib::Request& req)
{
    std::string auth = req.get_header_value("Authorization");
    // Seven characters are "Bearer " alone, which carries no token, hence <= and not <. The scheme
    // is compared without regard to case, so "bearer abc" gives "abc" too.
    if (auth.size() <= 7 || ::strncasecmp(auth.c_str(), "Bearer ", 7) != 0) return {};
    std::size_t start = auth.find_first_not_of(' ', 7);
    return start == std::string::npos ? std::string() : auth.substr(start);
}

// Accepts a text only if all of it is one decimal number that fits 64 bits: "12" passes, while "",
// "+5", "-1", " 7" and "12x" fail, and so does a number past 18446744073709551615. After a false
// the value must not be used: "12x" has already stored 12.
bool ParseCount(const std::string& text, std::uint64_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A key that others may read is no secret: refused like a token file others may read.
bool CheckKeyFile(const std::string& path, std::string& error)
{
    struct stat info {};
    // stat follows a symbolic link, so the mode tested below is that of the key itself and not of
    // a link to it.
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read the TLS key " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mask keeps the group's and the others' bits: 0640 & 077 is 040 and is refused, 0600 &
    // 077 is 0 and passes. The owner's own bits are not looked at.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = "the TLS key " + path + " may be read or written by others (mode " + mode +
                "); make it the owner's alone: chmod 600 " + path;
        return false;
    }
    return true;
}

} // namespace

// Keeps one count per token, indexed by the number that Match gives. The first limit holds for a
// single token, the second for the sum over all of them.
THttpApi::TPerToken::TPerToken(std::size_t tokens, std::uint32_t each, std::uint32_t all)
    : held(tokens, 0), each(each), all(all)
{
}

// True means that a slot was taken and that the caller owes one Give with the same token. With
// limits of 2 each and 3 in all, a token holding 2 is refused, and so is a token holding none once
// the others hold 3. An index out of range, such as the negative one for an unknown token, gets
// nothing.
bool THttpApi::TPerToken::Take(int token)
{
    std::lock_guard<std::mutex> guard(lock);
    if (token < 0 || static_cast<std::size_t>(token) >= held.size()) return false;
    // Both limits are tested before either count moves, so a refusal leaves nothing to undo.
    if (held[static_cast<std::size_t>(token)] >= each || total >= all) return false;
    ++held[static_cast<std::size_t>(token)];
    ++total;
    return true;
}

// Undoes one Take. Both counts fall together, which keeps the total equal to the sum of the
// tokens' counts; a token that holds nothing is ignored, since an unsigned count would wrap round
// below zero.
void THttpApi::TPerToken::Give(int token)
{
    std::lock_guard<std::mutex> guard(lock);
    if (token >= 0 && static_cast<std::size_t>(token) < held.size() &&
        held[static_cast<std::size_t>(token)]) {
        --held[static_cast<std::size_t>(token)];
        --total;
    }
}

// Event streams are limited per token only, as UINT32_MAX in all is no real bound. For the waiting
// posts, 100 connections allow 25 per token and 50 in all; with 3 connections the divisions give 0
// and 1, and the floor of 1 keeps waiting possible.
THttpApi::THttpApi(TGateway& gateway, const TTokenSet& tokens, const TGatewayOptions& options)
    : gateway(gateway), tokens(tokens), options(options),
      streams(tokens.Size(), options.MaxStreamsPerToken, UINT32_MAX),
      // Waiting requests leave most connections free: a quarter per token, half in all.
      waits(tokens.Size(), std::max<std::uint32_t>(1, options.MaxConnections / 4),
            std::max<std::uint32_t>(1, options.MaxConnections / 2))
{
}

// Defined here, where TGatewayServer is a complete type, as deleting the server through its smart
// pointer requires.
THttpApi::~THttpApi() = default;

// Builds the server from the options: time limits, TLS, the library's settings, then the hooks and
// routes. False comes with a message and only from the TLS step, before any route exists.
bool THttpApi::Configure(std::string& error)
{
    THttpLimits limits;
    limits.HeadTime = std::chrono::milliseconds(options.HeadTimeoutMs);
    limits.BodyTime = std::chrono::milliseconds(options.BodyTimeoutMs);
    server = std::make_unique<TGatewayServer>(limits, options.MaxConnections, &gateway.Metrics());
    // An empty certificate option means plain HTTP. The key's mode is checked before the key is
    // loaded, and the short circuit leaves the message of whichever step failed first.
    if (!options.TlsCert.empty()) {
        if (!CheckKeyFile(options.TlsKey, error) || !server->UseTls(options.TlsCert, options.TlsKey, error))
            return false;
        tls = true;
    }
    server->set_payload_max_length(options.MaxBodyBytes);
    server->set_keep_alive_timeout(5);
    server->set_keep_alive_max_count(100);
    // Set on the server and not in the handlers, so that a new route gets these headers without a
    // line of its own.
    server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", ContentSecurityPolicy},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"X-Frame-Options", "DENY"}});
    // Answers are counted by status in this one place; a handler that counted its own as well
    // would count it twice.
    server->set_logger([this](const httplib::Request&, const httplib::Response& res) {
        gateway.Metrics().Answered(res.status);
    });
    // The patterns of the routes below match whole paths and their groups stop at a slash, so no
    // two of them take the same path and method, and the order of these calls does not decide
    // which one answers.
    DoorRoutes();
    ConsoleRoutes();
    InfoRoutes();
    RegisterRoutes();
    JobRoutes();
    FileRoutes();
    EventRoutes();
    return true;
}

// Opens the port but serves nothing until Serve. The configuration comes first, so a refused TLS
// key is reported without a port having been opened.
bool THttpApi::Bind(std::string& error)
{
    if (!server && !Configure(error)) return false;
    int bound = 0;
    if (options.ListenPort == 0) {
        bound = server->bind_to_any_port(options.ListenHost);
    } else {
        // Brings both ways of binding to one form, the port or -1, so that a single test below
        // covers them. With a ListenPort of 0 the system picks the port, and the number it picked
        // is what gets stored.
        bound = server->bind_to_port(options.ListenHost, options.ListenPort) ? options.ListenPort : -1;
    }
    if (bound <= 0) {
        error = "cannot listen on " + options.ListenHost + ":" + std::to_string(options.ListenPort) + ": " +
                std::strerror(errno);
        return false;
    }
    port = static_cast<std::uint16_t>(bound);
    return true;
}

// Needs neither Bind nor Serve. If the configuration fails, the call returns with nothing served;
// fd stays the caller's to close in either case.
void THttpApi::ServeSocket(int fd)
{
    std::string error;
    if (!server && !Configure(error)) return;
    server->ServeSocket(fd);
}

// Blocks for as long as the accept loop runs, so Stop has to come from another thread.
bool THttpApi::Serve()
{
    bool ok = server->listen_after_bind();
    // Set only after the loop has ended: from then on Stop must not wait for a running server,
    // because there will be none.
    served = true;
    return ok;
}

// Call it only where Serve has been called or is about to be on another thread, for the wait below
// ends only when the loop is up or already over.
void THttpApi::Stop()
{
    // The server's stop ends only a loop that runs: a stop right after the start waits for it to be up.
    while (!served && !server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->stop();
}

// Enters a path in the table that Door consults; the handler itself is registered separately, with
// the same pattern. {"GET"} gives the Allow text "GET, HEAD" but only "GET" in Methods, because
// Door looks a HEAD up as a GET.
void THttpApi::Resource(const char* path, std::initializer_list<const char*> methods)
{
    TResource resource{std::regex(path), {}, {}};
    for (const char* method : methods) {
        if (!resource.Allow.empty()) resource.Allow += ", ";
        resource.Allow += method;
        if (std::strcmp(method, "GET") == 0) resource.Allow += ", HEAD";
        resource.Methods.emplace_back(method);
    }
    resources.push_back(std::move(resource));
}

// Matches the whole path, so "/v1/jobs/7/stop" is not taken by the entry for a single job. The
// pointer leads into the table, which grows only while Configure runs; an entry added while
// requests are served could leave it dangling.
const THttpApi::TResource* THttpApi::FindResource(const std::string& path) const
{
    for (const TResource& resource : resources)
        if (std::regex_match(path, resource.Path)) return &resource;
    return nullptr;
}

// True lets the library go on to the route; false means that res already holds the answer. The
// token is checked before the path, so a caller without one gets 401 under /v1/ whether the
// resource exists or not.
bool THttpApi::Door(const httplib::Request& req, httplib::Response& res)
{
    // The metrics tell what the registers do: they take a token as the API does.
    const bool api = req.path == "/v1" || req.path.rfind("/v1/", 0) == 0 || req.path == "/metrics";
    if (api) {
        std::string token = BearerOf(req);
        if (token.empty() || tokens.Match(token) < 0) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"vartoki-gateway\"");
            // Its body, if any, is not read: the connection ends with the answer.
            server->CloseCallerAfterAnswer(res);
            SendProblem(res, 401,
                        token.empty()
                            ? "no token: send the header Authorization: Bearer TOKEN (a line of the "
                              "gateway's token file)"
                            : "the token is not one of the gateway's tokens");
            return false;
        }
        // Comes only after a token has matched, and before the path and method checks, so a caller
        // with a good token is marked even if this request ends in 404 or 405. Requests outside
        // the API never reach this line.
        server->TrustCaller();
    }
    if (const TResource* resource = FindResource(req.path)) {
        // The library answers HEAD through the GET handlers, so the table need not list it.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        if (std::find(resource->Methods.begin(), resource->Methods.end(), method) ==
            resource->Methods.end()) {
            res.set_header("Allow", resource->Allow);
            // Body bytes left unread on a kept connection would be taken for the start of the next
            // request.
            server->CloseCallerAfterAnswer(res);
            SendProblem(res, 405,
                        req.method + " is not one of this resource's methods (" + resource->Allow + ")");
            return false;
        }
    } else if (api) {
        // Answered before any body is read: the library would read it, with its own limits, to find no route.
        server->CloseCallerAfterAnswer(res);
        SendProblem(res, 404, StatusText(404));
        return false;
    }
    // A POST without a body and its length (curl -X POST): the stop needs none, the others say so.
    if (api && req.method == "POST" && !req.has_header("Content-Length") &&
        !req.has_header("Transfer-Encoding")) {
        // Nineteen digits at most, so the number always fits an unsigned 64-bit integer. A stop
        // path with any other id falls to the 411 below. The pattern is static so that it is
        // compiled once.
        static const std::regex stopPath(R"(/v1/jobs/([0-9]{1,19})/stop)");
        std::smatch match;
        if (std::regex_match(req.path, match, stopPath)) {
            // The stop is carried out here and Door then returns false, so the route's own handler
            // does not run and the job is not stopped twice.
            StopJob(match[1], res);
        } else {
            SendProblem(res, 411, "a POST needs its body and Content-Length, as curl -d '{...}' sends them");
        }
        return false;
    }
    return true;
}

void THttpApi::DoorRoutes()
{
    using httplib::Request;
    using httplib::Response;
    using THandled = httplib::Server::HandlerResponse;

    // Handled tells the library that the answer is complete, and no route is tried; Unhandled lets
    // the routing go on.
    server->set_pre_routing_handler([this](const Request& req, Response& res) -> THandled {
        return Door(req, res) ? THandled::Unhandled : THandled::Handled;
    });
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, Response& res) -> THandled {
            // The library calls this for answers with an error status, those of the handlers
            // included. A body means that the handler has explained itself, and replacing it would
            // lose that text; only an empty answer gets the general wording.
            if (!res.body.empty()) return THandled::Unhandled;
            SendProblem(res, res.status, StatusText(res.status));
            return THandled::Handled;
        }));
    server->set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
        std::string text = "internal error";
        try {
            // An exception_ptr can be read only by throwing it again. Something thrown that is not
            // a std::exception has no text to add, so the answer stays "internal error".
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text += std::string(": ") + e.what();
        } catch (...) {
        }
        SendProblem(res, 500, text);
    });
}

// Whether the console exists is decided once, while the server is configured: a folder created
// later is not served until the gateway starts again.
void THttpApi::ConsoleRoutes()
{
    using httplib::Request;
    using httplib::Response;
    // The console at /, from its folder; the API's paths are never files.
    std::string consoleDir = options.ConsoleDir;
    std::error_code ec;
    // With the error code argument a missing or unreadable folder gives false instead of an
    // exception.
    if (std::filesystem::is_directory(consoleDir, ec)) {
        // The types must be right, not merely present: with the default header "nosniff" browsers
        // refuse a script or a style sheet sent under another type.
        server->set_file_extension_and_mimetype_mapping("html", "text/html; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("js", "text/javascript; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("css", "text/css; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
        server->set_file_extension_and_mimetype_mapping("json", "application/json");
        server->set_mount_point("/", consoleDir);
    } else {
        server->Get("/", [consoleDir](const Request&, Response& res) {
            SendProblem(res, 404,
                        "the web console is not installed in " + consoleDir + " (--console-dir DIR)");
        });
    }
}

void THttpApi::InfoRoutes()
{
    using httplib::Request;
    using httplib::Response;
    // Whether the gateway serves, for a load balancer or a monitor: no token, nothing else.
    Resource("/healthz", {"GET"});
    // The path lies outside /v1/, which is why Door lets it through without a token. During a
    // shutdown it turns to 503, so a load balancer can stop sending work here.
    server->Get("/healthz", [this](const Request&, Response& res) {
        if (gateway.ShuttingDown())
            return SendRetryLater(res, 503, "the gateway is shutting down", RetryAfterSeconds);
        SendJson(res, 200, json{{"status", "serving"}});
    });
    Resource("/metrics", {"GET"});
    server->Get("/metrics", [this](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(gateway.MetricsText(), "text/plain; version=0.0.4; charset=utf-8");
    });
    Resource("/v1/openapi.json", {"GET"});
    server->Get("/v1/openapi.json", [](const Request&, Response& res) {
        // Built by the first request and kept. The language runs a static's initializer once even
        // when several threads arrive together, and runs it again on a later request if it threw.
        static const std::string text = WithOperationSchemas(json::parse(OpenApiText)).dump(2);
        res.set_header("Cache-Control", "no-store");
        res.set_content(text, "application/json");
    });
    Resource("/v1/asyncapi.json", {"GET"});
    server->Get("/v1/asyncapi.json", [](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(AsyncApiText, "application/json");
    });
    Resource("/v1/operations", {"GET"});
    server->Get("/v1/operations", [](const Request&, Response& res) {
        static const json operations = OperationsJson();
        SendJson(res, 200, operations);
    });
    Resource("/v1/catalogue", {"GET"});
    server->Get("/v1/catalogue", [](const Request&, Response& res) {
        // Made on first use and then shared by all requests, which only read it.
        static const json catalogue = CatalogueJson();
        SendJson(res, 200, catalogue);
    });
}

void THttpApi::RegisterRoutes()
{
    using httplib::Request;
    using httplib::Response;
    Resource("/v1/registers", {"GET"});
    server->Get("/v1/registers",
                [this](const Request&, Response& res) { SendJson(res, 200, gateway.RegistersJson()); });
    Resource(R"(/v1/registers/([^/]+))", {"GET"});
    server->Get(R"(/v1/registers/([^/]+))", [this](const Request& req, Response& res) {
        auto reg = gateway.RegisterJson(req.matches[1]);
        if (!reg) return SendProblem(res, 404, "no register \"" + std::string(req.matches[1]) + "\"");
        SendJson(res, 200, *reg);
    });
    Resource(R"(/v1/registers/([^/]+)/jobs)", {"POST"});
    // Taking a ContentReader leaves the body unread until the handler asks for it, so a form can
    // be refused without receiving it and the size can be watched as the pieces arrive.
    server->Post(R"(/v1/registers/([^/]+)/jobs)", [this](const Request& req, Response& res,
                                                         const httplib::ContentReader& content) {
        if (req.is_multipart_form_data()) {
            server->CloseCallerAfterAnswer(res);
            return SendProblem(res, 415,
                               "the body is a form; send the job as JSON, as it is "
                               "(Content-Type: application/json; curl -d or --data-binary, not -F)");
        }
        // Whatever its Content-Type says, the body is read as JSON, up to --max-body.
        std::string body;
        bool tooLarge = false;
        const bool whole = content([&](const char* data, std::size_t size) {
            // Tested before the append, so the body never grows past the limit: with a limit of 10
            // and 8 bytes held, a piece of 3 is refused. Returning false ends the reading, and the
            // flag tells this case from a connection that broke off.
            if (body.size() + size > options.MaxBodyBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (!whole) {
            // The library's own refusals (a length past --max-body, an encoding it lacks) keep their status.
            const int status = tooLarge ? 413 : res.status >= 400 ? res.status : 400;
            server->CloseCallerAfterAnswer(res);
            return SendProblem(
                res, status, status == 400 ? "the request's body did not arrive whole" : StatusText(status));
        }
        PostJob(req, res, body);
    });
}

// Checks everything that can be checked before Submit, so a refusal up to there has made no job.
// Register, body and waiting slot come in that order; after Submit the outcome alone decides the
// status.
void THttpApi::PostJob(const httplib::Request& req, httplib::Response& res, const std::string& body)
{
    TJobRequest request;
    request.Register = req.matches[1];
    // Asked before the body is parsed, so an unknown register gets 404 even with a faulty body.
    // Submit may still report it unknown, and that case is answered below.
    if (!gateway.KnowsRegister(request.Register))
        return SendProblem(res, 404,
                           "no register \"" + request.Register + "\"; GET /v1/registers lists them");
    double wait = 0;
    std::string error;
    if (!ReadJobRequest(body, request, wait, error)) return SendProblem(res, 400, error);
    request.Token = BearerOf(req);
    // A request that waits holds its connection: a token gets its share, the others and the stop theirs.
    const int token = tokens.Match(BearerOf(req));
    std::shared_ptr<void> waitSlot;
    if (wait > 0) {
        if (!waits.Take(token))
            return SendRetryLater(
                res, 429,
                "this token has as many requests waiting for their jobs as it may; no job was "
                "made: try again later, or post without \"wait\" and follow the job's events",
                RetryAfterSeconds);
        // The pointer is null on purpose: a shared_ptr runs its deleter even then. The slot thus
        // goes back on each way out of this method, the early returns and an exception included.
        waitSlot = std::shared_ptr<void>(nullptr, [this, token](void*) { waits.Give(token); });
    }
    std::string id;
    const TGateway::TSubmit submitted = gateway.Submit(request, id, error);
    switch (submitted) {
    case TGateway::TSubmit::Created:
    case TGateway::TSubmit::Existing:
        break;
    // On a conflict id names the earlier job. The answer shows that job beside the request as it
    // was understood, so the client can see what differs; "job" is null if the earlier one is no
    // longer kept.
    case TGateway::TSubmit::Conflict: {
        auto first = gateway.JobJson(id);
        json problem =
            Problem(409, "the request_id \"" + request.RequestId + "\" of register " + request.Register +
                             " belongs to job " + id +
                             ", which asked for other params, title or files; this request was not run: "
                             "give another job its own request_id");
        problem["job"] = first ? *first : json(nullptr);
        problem["request"] = {{"register", request.Register},
                              {"params", request.Params},
                              {"title", request.Title},
                              {"request_id", request.RequestId}};
        res.status = 409;
        res.set_header("Cache-Control", "no-store");
        res.set_content(JsonText(problem), "application/problem+json");
        return;
    }
    case TGateway::TSubmit::UnknownRegister:
        return SendProblem(res, 404, "no register \"" + request.Register + "\"");
    case TGateway::TSubmit::QueueFull:
        return SendRetryLater(
            res, 429, "the queue of register " + request.Register + " is full (--max-queue); try again later",
            RetryAfterSeconds);
    case TGateway::TSubmit::ShuttingDown:
        return SendRetryLater(res, 503, "the gateway is shutting down; try again after its restart",
                              RetryAfterSeconds);
    case TGateway::TSubmit::Failed:
        return SendProblem(res, 500, error);
    case TGateway::TSubmit::NoSpace:
        return SendProblem(res, 507,
                           error + "; no job was made: free room in the gateway's state folder (or remove "
                                   "old jobs with a lower --keep-jobs), then post again");
    }
    // The wait is in seconds, so 1.5 becomes 1500 ms. The job need not have ended when the call
    // returns: the view below is read afterwards and shows whatever state the job is in by then.
    if (wait > 0) gateway.WaitFinished(id, static_cast<std::int64_t>(wait * 1000));
    auto view = gateway.JobJson(id);
    // Even a job just submitted can be gone at this point, since old jobs are removed.
    if (!view) return SendProblem(res, 404, "the job " + id + " is no longer kept");
    res.set_header("Location", "/v1/jobs/" + id);
    // A retried request gets the job it made the first time.
    SendJson(res, submitted == TGateway::TSubmit::Created ? 201 : 200, *view);
}

// Serves both the route and Door's shortcut for a POST without a body. It answers 202 while the
// job is still stopping, 200 when the stop has already taken effect, 409 with the job's view when
// it had ended before, and 404 when it is unknown.
void THttpApi::StopJob(const std::string& id, httplib::Response& res)
{
    TGateway::TStop stop = gateway.Stop(id);
    if (stop == TGateway::TStop::Unknown) return SendProblem(res, 404, "no job " + id);
    // Read after the stop so that the view shows its effect; the job may have been dropped between
    // the two calls, hence the second 404.
    auto view = gateway.JobJson(id);
    if (!view) return SendProblem(res, 404, "no job " + id);
    if (stop == TGateway::TStop::AlreadyFinished) {
        json body = Problem(409, "the job has already ended");
        body["job"] = *view;
        res.status = 409;
        res.set_header("Cache-Control", "no-store");
        res.set_content(JsonText(body), "application/problem+json");
        return;
    }
    SendJson(res, stop == TGateway::TStop::Stopping ? 202 : 200, *view);
}

void THttpApi::JobRoutes()
{
    using httplib::Request;
    using httplib::Response;
    Resource("/v1/jobs", {"GET"});
    server->Get("/v1/jobs", [this](const Request& req, Response& res) {
        std::string reg = req.get_param_value("register");
        std::string state = req.get_param_value("state");
        std::size_t limit = DefaultListLimit;
        if (!reg.empty() && !gateway.KnowsRegister(reg))
            return SendProblem(res, 404, "no register \"" + reg + "\"");
        // Used only to check the name: the query below gets the state as the client wrote it, with
        // empty meaning no filter.
        TJobState parsed{};
        if (!state.empty() && !JobStateFromName(state, parsed))
            return SendProblem(res, 400, "state must be queued, running, done or cancelled");
        if (req.has_param("limit")) {
            std::uint64_t value = 0;
            // The range is checked on the 64-bit value, before it is stored in a size_t.
            if (!ParseCount(req.get_param_value("limit"), value) || value < 1 || value > MaxListLimit)
                return SendProblem(res, 400,
                                   "limit must be a number from 1 to " + std::to_string(MaxListLimit));
            limit = value;
        }
        // Zero is what the gateway gets when no cursor was sent, so a client's "before=0" is
        // refused and not read as the first page.
        std::uint64_t before = 0;
        if (req.has_param("before") && (!ParseCount(req.get_param_value("before"), before) || before < 1))
            return SendProblem(res, 400,
                               "before must be a job's id, as the Link of the page before gives it");
        // One more than the page shows whether a next page follows; its Link is the cursor.
        json page = gateway.JobsJson(reg, state, limit + 1, before);
        // With limit=2 up to three jobs come back. The third is only the sign that more exist: it
        // is dropped, and the cursor becomes the id of the second, the last one shown. The limit
        // is at least 1, so a job remains for back().
        if (page.size() > limit) {
            page.erase(page.size() - 1);
            std::string next = "/v1/jobs?limit=" + std::to_string(limit);
            // The filters travel in the link, or the next page would list jobs of other registers
            // and states.
            if (!reg.empty()) next += "&register=" + reg;
            if (!state.empty()) next += "&state=" + state;
            next += "&before=" + page.back()["id"].get<std::string>();
            res.set_header("Link", "<" + next + ">; rel=\"next\"");
        }
        SendJson(res, 200, page);
    });
    Resource(R"(/v1/jobs/([^/]+))", {"GET"});
    server->Get(R"(/v1/jobs/([^/]+))", [this](const Request& req, Response& res) {
        auto view = gateway.JobJson(req.matches[1]);
        if (!view) return SendProblem(res, 404, "no job " + std::string(req.matches[1]));
        SendJson(res, 200, *view);
    });
    Resource(R"(/v1/jobs/([^/]+)/stop)", {"POST"});
    // The stop takes no body: one that comes is read and dropped (up to --max-body), whatever its type.
    server->Post(R"(/v1/jobs/([^/]+)/stop)", [this](const Request& req, Response& res,
                                                    const httplib::ContentReader& content) {
        // A form's body is left unread (the library would parse it): the connection ends.
        const bool form = req.is_multipart_form_data();
        if (form) server->CloseCallerAfterAnswer(res);
        // Reading the body to its end leaves the connection fit for another request. If the body
        // breaks off the job is not stopped, whereas a form, left unread, still stops it.
        if (!form && !content([](const char*, std::size_t) { return true; })) {
            const int status = res.status >= 400 ? res.status : 400;
            server->CloseCallerAfterAnswer(res);
            return SendProblem(
                res, status, status == 400 ? "the request's body did not arrive whole" : StatusText(status));
        }
        StopJob(req.matches[1], res);
    });
}

void THttpApi::FileRoutes()
{
    using httplib::Request;
    using httplib::Response;
    Resource(R"(/v1/jobs/([^/]+)/files/([^/]+))", {"GET"});
    server->Get(R"(/v1/jobs/([^/]+)/files/([^/]+))", [this](const Request& req, Response& res) {
        std::string id = req.matches[1];
        std::string name = req.matches[2];
        // Goes to FilesFolder along with the id; afterwards it serves to convert the file's text,
        // its records and the name in the download header.
        std::uint8_t codePage = cpWindows;
        std::string folder = gateway.FilesFolder(id, codePage);
        if (folder.empty()) return SendProblem(res, 404, "no job " + id);
        // The name becomes part of a path, so anything but a bare file name is refused before the
        // disk is touched. Names that begin with ".vartoki-" are not served even if such a file
        // exists.
        if (!IsBareFileName(name) || name.rfind(".vartoki-", 0) == 0)
            return SendProblem(res, 400, "\"" + name + "\" is not a bare file name");
        std::string as = req.get_param_value("as");
        if (!as.empty() && as != "text" && as != "bytes" && as != "records")
            return SendProblem(res, 400, "as must be text, bytes or records");
        std::error_code ec;
        std::string path = folder + "/" + name;
        // symlink_status does not follow the link, so a symbolic link in the folder counts as no
        // file and cannot lead out of it. An error leaves a type that is not a regular file and
        // ends in the same 404.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
            return SendProblem(res, 404, "the job " + id + " has no file " + name);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        // The file is held in memory whole, because the records and the text conversion work on a
        // complete string.
        bytes << in.rdbuf();
        res.set_header("Cache-Control", "no-store");
        if (as == "records") {
            auto view = gateway.JobJson(id);
            json records;
            std::string why;
            // The records are read with the help of the job's own params, so the job must still be
            // kept. Bytes that do not fit give 422, as the request itself was well formed.
            if (!view ||
                !RecordsJson((*view)["params"].get<std::string>(), bytes.str(), codePage, records, why))
                return SendProblem(res, 422, "the file " + name + " has no records: " + why);
            SendJson(res, 200, records);
        } else if (as == "text") {
            res.set_content(ToUtf8(bytes.str(), codePage), "text/plain; charset=utf-8");
        } else {
            // Sent as an attachment of a neutral type, so a browser saves the bytes and does not
            // try to show them.
            res.set_header("Content-Disposition", AttachmentDisposition(name, codePage));
            res.set_content(bytes.str(), "application/octet-stream");
        }
    });
}

void THttpApi::EventRoutes()
{
    using httplib::Request;
    using httplib::Response;
    Resource(R"(/v1/jobs/([^/]+)/events)", {"GET"});
    server->Get(R"(/v1/jobs/([^/]+)/events)", [this](const Request& req, Response& res) {
        std::string id = req.matches[1];
        // The provider below holds this pointer too, so the events outlive the handler for as long
        // as the stream is open.
        std::shared_ptr<TJobEvents> events = gateway.Events(id);
        if (!events) return SendProblem(res, 404, "no job " + id);
        std::uint64_t first = 0;
        std::string last = req.get_header_value("Last-Event-ID");
        if (!last.empty()) {
            std::uint64_t value = 0;
            // The largest value is refused because adding 1 would wrap to 0 and replay the stream
            // from its start.
            if (!ParseCount(last, value) || value == UINT64_MAX)
                return SendProblem(res, 400, "Last-Event-ID must be an event's id");
            // The client names the last event it has seen: after 41 the stream goes on with 42.
            first = value + 1;
        }
        int token = tokens.Match(BearerOf(req));
        // Taken after the other checks, so none of their refusals has a slot to return. From here
        // on the releaser at the end gives it back.
        if (!streams.Take(token))
            return SendRetryLater(res, 429,
                                  "at most " + std::to_string(options.MaxStreamsPerToken) +
                                      " event streams at once for one token; close one (--max-streams)",
                                  RetryAfterSeconds);
        gateway.Metrics().StreamOpened();
        // The library calls the provider again and again, so the position must live outside a
        // single call; being shared, it is also the same for any copy of the lambda.
        auto next = std::make_shared<std::uint64_t>(first);
        res.set_header("Cache-Control", "no-store");
        // Asks a reverse proxy that honours this header to pass events on at once instead of
        // collecting them.
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [events, next](std::size_t, httplib::DataSink& sink) {
                bool closed = false;
                std::vector<TJobEvent> batch = events->From(*next, KeepAliveEvery, closed);
                std::string out;
                for (const TJobEvent& event : batch) {
                    // The blank line ends an event. Data goes out as a single "data:" line, so it
                    // must hold no line break.
                    out += "id: " + std::to_string(event.Id) + "\nevent: " + event.Name +
                           "\ndata: " + event.Data + "\n\n";
                    *next = event.Id + 1;
                }
                // A line that starts with a colon is a comment in an event stream: clients skip
                // it, but writing it shows whether the connection still lives. A closed stream
                // needs none.
                if (out.empty() && !closed) out = ": keep-alive\n\n";
                // Written before done(), so events that arrive together with the close still reach
                // the client. A failed write returns false, which ends the stream.
                if (!out.empty() && !sink.write(out.data(), out.size())) return false;
                if (closed) sink.done();
                return true;
            },
            [this, token](bool) {
                // Runs when the library lets go of the provider, whether the stream ended well or
                // not, hence the unnamed argument. It is the counterpart of Take and StreamOpened
                // above; without it the token would run out of streams.
                streams.Give(token);
                gateway.Metrics().StreamClosed();
            });
    });
}

} // namespace vartoki
