#pragma once
// The HTTP side of the gateway: the JSON API under /v1/ (every request with
// a bearer token), the event streams, the jobs' files and the web console at /.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontends/gateway/GatewayOptions.h"

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace vartoki {

class TGateway;
class TTokenSet;

// The OpenAPI description served at /v1/openapi.json.
extern const char* const OpenApiText;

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

  private:
    void Routes();
    void StopJob(const std::string& id, httplib::Response& res);
    bool OpenStream(int token);
    void CloseStream(int token);

    TGateway& gateway;
    const TTokenSet& tokens;
    TGatewayOptions options;
    std::unique_ptr<httplib::Server> server;
    std::uint16_t port = 0;
    bool tls = false;
    std::atomic<bool> served{false}; // Serve has returned
    std::mutex streamLock;
    std::vector<std::uint32_t> streams; // open event streams by token
};

} // namespace vartoki
