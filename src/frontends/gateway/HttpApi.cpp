#include "frontends/gateway/HttpApi.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <strings.h>
#include <thread>

#include "frontends/gateway/Gateway.h"
#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/JobRequest.h"
#include "frontends/gateway/TokenFile.h"
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {

using nlohmann::json;

namespace {

constexpr std::size_t DefaultListLimit = 100;
constexpr std::size_t MaxListLimit = 1000;
// Also how soon a stream whose client has gone is noticed (its write fails).
constexpr auto KeepAliveEvery = std::chrono::seconds(10);

// The console: its own files only, no inline script, no framing.
constexpr const char* ContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void SendJson(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& text)
{
    SendJson(res, status, json{{"error", text}, {"status", status}});
}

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
    default:
        return "request failed";
    }
}

json CatalogueJson()
{
    json list = json::array();
    for (const TMessageEntry& entry : Catalogue()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", entry.Code);
        json item{{"code", entry.Code}, {"hex", hex}, {"message", ToUtf8(entry.Text, cpLatin2)}};
        if (const TCodeGloss* gloss = FindCodeGloss(entry.Code)) {
            item["english"] = gloss->English;
            item["action"] = gloss->Action;
        }
        list.push_back(std::move(item));
    }
    return list;
}

std::string BearerOf(const httplib::Request& req)
{
    std::string auth = req.get_header_value("Authorization");
    if (auth.size() <= 7 || ::strncasecmp(auth.c_str(), "Bearer ", 7) != 0) return {};
    std::size_t start = auth.find_first_not_of(' ', 7);
    return start == std::string::npos ? std::string() : auth.substr(start);
}

bool ParseCount(const std::string& text, std::uint64_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

THttpApi::THttpApi(TGateway& gateway, const TTokenSet& tokens, const TGatewayOptions& options)
    : gateway(gateway), tokens(tokens), options(options), streams(tokens.Size(), 0)
{
    if (!options.TlsCert.empty()) {
        server = std::make_unique<httplib::SSLServer>(options.TlsCert.c_str(), options.TlsKey.c_str());
        tls = true;
    } else {
        server = std::make_unique<httplib::Server>();
    }
}

THttpApi::~THttpApi() = default;

bool THttpApi::Bind(std::string& error)
{
    if (!server->is_valid()) {
        error = "cannot load the TLS certificate " + options.TlsCert + " or its key " + options.TlsKey +
                " (PEM files that match)";
        return false;
    }
    const std::uint32_t connections = options.MaxConnections;
    server->new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    server->set_payload_max_length(options.MaxBodyBytes);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    server->set_keep_alive_timeout(5);
    server->set_keep_alive_max_count(100);
    server->set_tcp_nodelay(true);
    server->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Content-Security-Policy", ContentSecurityPolicy},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"X-Frame-Options", "DENY"}});
    Routes();
    int bound = 0;
    if (options.ListenPort == 0) {
        bound = server->bind_to_any_port(options.ListenHost);
    } else {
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

bool THttpApi::Serve()
{
    bool ok = server->listen_after_bind();
    served = true;
    return ok;
}

void THttpApi::Stop()
{
    // The server's stop ends only a loop that runs: a stop right after the start waits for it to be up.
    while (!served && !server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->stop();
}

bool THttpApi::OpenStream(int token)
{
    std::lock_guard<std::mutex> guard(streamLock);
    if (token < 0 || static_cast<std::size_t>(token) >= streams.size()) return false;
    if (streams[static_cast<std::size_t>(token)] >= options.MaxStreamsPerToken) return false;
    ++streams[static_cast<std::size_t>(token)];
    return true;
}

void THttpApi::CloseStream(int token)
{
    std::lock_guard<std::mutex> guard(streamLock);
    if (token >= 0 && static_cast<std::size_t>(token) < streams.size() &&
        streams[static_cast<std::size_t>(token)])
        --streams[static_cast<std::size_t>(token)];
}

void THttpApi::StopJob(const std::string& id, httplib::Response& res)
{
    TGateway::TStop stop = gateway.Stop(id);
    if (stop == TGateway::TStop::Unknown) return SendError(res, 404, "no job " + id);
    auto view = gateway.JobJson(id);
    if (!view) return SendError(res, 404, "no job " + id);
    if (stop == TGateway::TStop::AlreadyFinished) {
        json body{{"error", "the job has already ended"}, {"status", 409}, {"job", *view}};
        return SendJson(res, 409, body);
    }
    SendJson(res, stop == TGateway::TStop::Stopping ? 202 : 200, *view);
}

void THttpApi::Routes()
{
    using httplib::Request;
    using httplib::Response;
    using THandled = httplib::Server::HandlerResponse;

    server->set_pre_routing_handler([this](const Request& req, Response& res) -> THandled {
        if (req.path != "/v1" && req.path.rfind("/v1/", 0) != 0) return THandled::Unhandled;
        std::string token = BearerOf(req);
        if (token.empty() || tokens.Match(token) < 0) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"vartoki-gateway\"");
            SendError(res, 401,
                      token.empty() ? "no token: send the header Authorization: Bearer TOKEN (a line of the "
                                      "gateway's token file)"
                                    : "the token is not one of the gateway's tokens");
            return THandled::Handled;
        }
        // A POST without a body and its length (curl -X POST): the stop needs none, the others say so.
        if (req.method == "POST" && !req.has_header("Content-Length") &&
            !req.has_header("Transfer-Encoding")) {
            static const std::regex stopPath(R"(/v1/jobs/([0-9]{1,19})/stop)");
            std::smatch match;
            if (std::regex_match(req.path, match, stopPath)) {
                StopJob(match[1], res);
            } else {
                SendError(res, 411,
                          "a POST needs its body and Content-Length, as curl -d '{...}' sends them");
            }
            return THandled::Handled;
        }
        return THandled::Unhandled;
    });
    server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, Response& res) -> THandled {
            if (!res.body.empty()) return THandled::Unhandled;
            SendError(res, res.status, StatusText(res.status));
            return THandled::Handled;
        }));
    server->set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
        std::string text = "internal error";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text += std::string(": ") + e.what();
        } catch (...) {
        }
        SendError(res, 500, text);
    });

    // The console at /, from its folder; the API's paths are never files.
    std::string consoleDir = options.ConsoleDir;
    std::error_code ec;
    if (std::filesystem::is_directory(consoleDir, ec)) {
        server->set_file_extension_and_mimetype_mapping("html", "text/html; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("js", "text/javascript; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("css", "text/css; charset=utf-8");
        server->set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
        server->set_file_extension_and_mimetype_mapping("json", "application/json");
        server->set_mount_point("/", consoleDir);
    } else {
        server->Get("/", [consoleDir](const Request&, Response& res) {
            SendError(res, 404, "the web console is not installed in " + consoleDir + " (--console-dir DIR)");
        });
    }

    server->Get("/v1/openapi.json", [](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(OpenApiText, "application/json");
    });
    server->Get("/v1/catalogue", [](const Request&, Response& res) {
        static const json catalogue = CatalogueJson();
        SendJson(res, 200, catalogue);
    });
    server->Get("/v1/registers",
                [this](const Request&, Response& res) { SendJson(res, 200, gateway.RegistersJson()); });
    server->Get(R"(/v1/registers/([^/]+))", [this](const Request& req, Response& res) {
        auto reg = gateway.RegisterJson(req.matches[1]);
        if (!reg) return SendError(res, 404, "no register \"" + std::string(req.matches[1]) + "\"");
        SendJson(res, 200, *reg);
    });
    server->Post(R"(/v1/registers/([^/]+)/jobs)", [this](const Request& req, Response& res) {
        TJobRequest request;
        request.Register = req.matches[1];
        if (!gateway.KnowsRegister(request.Register))
            return SendError(res, 404,
                             "no register \"" + request.Register + "\"; GET /v1/registers lists them");
        double wait = 0;
        std::string error;
        if (!ReadJobRequest(req.body, request, wait, error)) return SendError(res, 400, error);
        request.Token = BearerOf(req);
        std::string id;
        const TGateway::TSubmit submitted = gateway.Submit(request, id, error);
        switch (submitted) {
        case TGateway::TSubmit::Created:
        case TGateway::TSubmit::Existing:
            break;
        case TGateway::TSubmit::Conflict: {
            auto first = gateway.JobJson(id);
            json body{
                {"error", "the request_id \"" + request.RequestId + "\" of register " + request.Register +
                              " belongs to job " + id +
                              ", which asked for other params, title or files; this request was not run: "
                              "give another job its own request_id"},
                {"status", 409},
                {"job", first ? *first : json(nullptr)},
                {"request",
                 {{"register", request.Register},
                  {"params", request.Params},
                  {"title", request.Title},
                  {"request_id", request.RequestId}}}};
            return SendJson(res, 409, body);
        }
        case TGateway::TSubmit::UnknownRegister:
            return SendError(res, 404, "no register \"" + request.Register + "\"");
        case TGateway::TSubmit::QueueFull:
            return SendError(res, 429,
                             "the queue of register " + request.Register +
                                 " is full (--max-queue); try again later");
        case TGateway::TSubmit::ShuttingDown:
            return SendError(res, 503, "the gateway is shutting down; try again after its restart");
        case TGateway::TSubmit::Failed:
            return SendError(res, 500, error);
        }
        if (wait > 0) gateway.WaitFinished(id, static_cast<std::int64_t>(wait * 1000));
        auto view = gateway.JobJson(id);
        if (!view) return SendError(res, 404, "the job " + id + " is no longer kept");
        res.set_header("Location", "/v1/jobs/" + id);
        // A retried request gets the job it made the first time.
        SendJson(res, submitted == TGateway::TSubmit::Created ? 201 : 200, *view);
    });
    server->Get("/v1/jobs", [this](const Request& req, Response& res) {
        std::string reg = req.get_param_value("register");
        std::string state = req.get_param_value("state");
        std::size_t limit = DefaultListLimit;
        if (!reg.empty() && !gateway.KnowsRegister(reg))
            return SendError(res, 404, "no register \"" + reg + "\"");
        TJobState parsed{};
        if (!state.empty() && !JobStateFromName(state, parsed))
            return SendError(res, 400, "state must be queued, running, done or cancelled");
        if (req.has_param("limit")) {
            std::uint64_t value = 0;
            if (!ParseCount(req.get_param_value("limit"), value) || value < 1 || value > MaxListLimit)
                return SendError(res, 400,
                                 "limit must be a number from 1 to " + std::to_string(MaxListLimit));
            limit = value;
        }
        SendJson(res, 200, gateway.JobsJson(reg, state, limit));
    });
    server->Get(R"(/v1/jobs/([0-9]{1,19}))", [this](const Request& req, Response& res) {
        auto view = gateway.JobJson(req.matches[1]);
        if (!view) return SendError(res, 404, "no job " + std::string(req.matches[1]));
        SendJson(res, 200, *view);
    });
    server->Post(R"(/v1/jobs/([0-9]{1,19})/stop)",
                 [this](const Request& req, Response& res) { StopJob(req.matches[1], res); });
    server->Get(R"(/v1/jobs/([0-9]{1,19})/files/([^/]+))", [this](const Request& req, Response& res) {
        std::string id = req.matches[1];
        std::string name = req.matches[2];
        std::uint8_t codePage = cpWindows;
        std::string folder = gateway.FilesFolder(id, codePage);
        if (folder.empty()) return SendError(res, 404, "no job " + id);
        if (!IsBareFileName(name) || name.rfind(".vartoki-", 0) == 0)
            return SendError(res, 400, "\"" + name + "\" is not a bare file name");
        std::string as = req.get_param_value("as");
        if (!as.empty() && as != "text" && as != "bytes")
            return SendError(res, 400, "as must be text or bytes");
        std::error_code ec;
        std::string path = folder + "/" + name;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
            return SendError(res, 404, "the job " + id + " has no file " + name);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.set_header("Cache-Control", "no-store");
        if (as == "text") {
            res.set_content(ToUtf8(bytes.str(), codePage), "text/plain; charset=utf-8");
        } else {
            res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
            res.set_content(bytes.str(), "application/octet-stream");
        }
    });
    server->Get(R"(/v1/jobs/([0-9]{1,19})/events)", [this](const Request& req, Response& res) {
        std::string id = req.matches[1];
        std::shared_ptr<TJobEvents> events = gateway.Events(id);
        if (!events) return SendError(res, 404, "no job " + id);
        std::uint64_t first = 0;
        std::string last = req.get_header_value("Last-Event-ID");
        if (!last.empty()) {
            std::uint64_t value = 0;
            if (!ParseCount(last, value)) return SendError(res, 400, "Last-Event-ID must be an event's id");
            first = value + 1;
        }
        int token = tokens.Match(BearerOf(req));
        if (!OpenStream(token))
            return SendError(res, 429,
                             "at most " + std::to_string(options.MaxStreamsPerToken) +
                                 " event streams at once for one token; close one (--max-streams)");
        auto next = std::make_shared<std::uint64_t>(first);
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, events, next](std::size_t, httplib::DataSink& sink) {
                bool closed = false;
                std::vector<TJobEvent> batch = events->From(*next, KeepAliveEvery, closed);
                std::string out;
                for (const TJobEvent& event : batch) {
                    out += "id: " + std::to_string(event.Id) + "\nevent: " + event.Name +
                           "\ndata: " + event.Data + "\n\n";
                    *next = event.Id + 1;
                }
                if (out.empty() && !closed) out = ": keep-alive\n\n";
                if (!out.empty() && !sink.write(out.data(), out.size())) return false;
                if (closed || gateway.ShuttingDown()) sink.done();
                return true;
            },
            [this, token](bool) { CloseStream(token); });
    });
}

} // namespace vartoki
