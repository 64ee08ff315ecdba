#pragma once
// cpp-httplib's server with the gateway's own connection handling: the
// library parses requests and calls the routes, while the gateway accepts
// (the strangers' caps of TConnectionTable), serves each connection on a
// bounded set of threads, and reads and writes it through a TPeerStream
// (the head's and the body's deadlines, the head's budget, TLS).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <openssl/ssl.h>
#include <string>
#include <thread>
#include <vector>

#include "frontends/gateway/ConnectionTable.h"
#include "frontends/gateway/PeerStream.h"

namespace vartoki {

class TGatewayMetrics;

class TGatewayServer final : public httplib::Server {
  public:
    // metrics: counts the connections and the refusals the server answers itself (431); may be null.
    TGatewayServer(const THttpLimits& limits, std::uint32_t maxConnections,
                   TGatewayMetrics* metrics = nullptr);
    ~TGatewayServer() override;

    // Serves TLS with a certificate chain and its private key (PEM files); false with a message.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    // The connection whose request this thread handles carries a valid token.
    void TrustCaller();
    // The connection whose request this thread handles ends after this answer (its body may be unread).
    void CloseCallerAfterAnswer(httplib::Response& res);
    // Serves one connected socket on the calling thread as an accepted
    // connection is served (admitted, its stream, keep-alive, the routes),
    // without a listening socket; the caller closes fd.
    void ServeSocket(int fd);

  private:
    struct TPending {
        std::uint64_t Id = 0;
        int Fd = -1;
    };
    class TAcceptQueue;

    // Called on the accepting thread for each new connection (see TAcceptQueue).
    bool process_and_close_socket(socket_t sock) override;
    void Work();
    void ServeConnection(const TPending& pending);
    void StopWorkers();

    THttpLimits limits;
    TGatewayMetrics* metrics;
    std::uint32_t slots;
    SSL_CTX* tlsContext = nullptr;
    std::mutex lock;
    std::condition_variable ready;
    TConnectionTable table;
    std::deque<TPending> pending;
    std::vector<std::thread> workers;
    std::size_t idleWorkers = 0;
    bool stopping = false;
};

} // namespace vartoki
