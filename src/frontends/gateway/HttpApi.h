#pragma once
// The HTTP side of the gateway: the JSON API under /v1/ (every request with
// a bearer token), the event streams, the jobs' files, /healthz and the web
// console at /. Routes are registered resource by resource.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "frontends/gateway/GatewayOptions.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace vartoki {

class TGateway;
class TGatewayServer;
class TTokenSet;

// The OpenAPI description served at /v1/openapi.json.
extern const char* const OpenApiText;
// The fleet's messages (frontends/fleet/protocol/asyncapi.json), served as /v1/asyncapi.json.
extern const char* const AsyncApiText;

class THttpApi {
  public:
    THttpApi(TGateway& gateway, const TTokenSet& tokens, const TGatewayOptions& options);
    ~THttpApi();
    THttpApi(const THttpApi&) = delete;
    THttpApi& operator=(const THttpApi&) = delete;

    // Binds the address (port 0: any free one); false with a message.
    bool Bind(std::string& error);
    std::uint16_t Port() const { return port; }
    bool Tls() const { return tls; }
    // Serves until Stop; on the calling thread.
    bool Serve();
    void Stop();
    // Serves one connected socket (one end of a socket pair in the process)
    // on the calling thread as the server serves an accepted connection;
    // without Bind, nothing listens. The caller closes fd.
    void ServeSocket(int fd);

  private:
    // Per-token counts of requests that hold a connection while they wait.
    class TPerToken {
      public:
        TPerToken(std::size_t tokens, std::uint32_t each, std::uint32_t all);
        bool Take(int token);
        void Give(int token);

      private:
        std::mutex lock;
        std::vector<std::uint32_t> held;
        std::uint32_t each;
        std::uint32_t all;
        std::uint32_t total = 0;
    };
    struct TResource {
        std::regex Path;
        std::vector<std::string> Methods;
        std::string Allow; // the Allow header: the methods, HEAD beside GET
    };

    // Names a resource's methods: another method on its path gets 405 with Allow.
    void Resource(const char* path, std::initializer_list<const char*> methods);
    const TResource* FindResource(const std::string& path) const;
    // A request that passes the door goes on to its route; else the answer is set.
    bool Door(const httplib::Request& req, httplib::Response& res);

    // The server, its settings and routes; false with a message.
    bool Configure(std::string& error);
    void DoorRoutes();
    void ConsoleRoutes();
    void InfoRoutes();
    void RegisterRoutes();
    void JobRoutes();
    void FileRoutes();
    void EventRoutes();

    void PostJob(const httplib::Request& req, httplib::Response& res, const std::string& body);
    void StopJob(const std::string& id, httplib::Response& res);

    TGateway& gateway;
    const TTokenSet& tokens;
    TGatewayOptions options;
    std::unique_ptr<TGatewayServer> server;
    std::vector<TResource> resources;
    std::uint16_t port = 0;
    bool tls = false;
    std::atomic<bool> served{false}; // Serve has returned
    TPerToken streams;
    TPerToken waits;
};

} // namespace vartoki
