/*
 * Serves HTTP connections on the gateway's own threads in place of the library's pool. The
 * accepting thread passes each socket to process_and_close_socket, which asks the connection table
 * for a place and queues it; a worker in Work takes it, runs its requests in ServeConnection, then
 * removes and closes it. One lock guards the table, the queue, the worker list and the stopping
 * flag, and is not held while requests are handled. StopWorkers ends it all and joins the workers.
 */
#include "frontends/gateway/GatewayServer.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frontends/gateway/GatewayMetrics.h"
#include "frontends/gateway/HttpProblem.h"

namespace vartoki {

namespace {

// The connection whose request the calling thread handles.
thread_local std::uint64_t callerConnection = 0;
// Set by a handler through CloseCallerAfterAnswer and read by ServeConnection after the request;
// this works because both run on the same thread.
thread_local bool closeCaller = false;

// A short answer to a connection turned away at once; a full send buffer drops it.
void TurnAway(int fd)
{
    const std::string body = JsonText(Problem(503, "the gateway serves as many connections as it takes "
                                                   "(--max-connections); try again later"));
    const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/problem+json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\n\r\n" + body;
    // MSG_DONTWAIT keeps a slow client from holding up the accepting thread, and MSG_NOSIGNAL
    // stops a closed peer from raising SIGPIPE.
    [[maybe_unused]] ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

} // namespace

// The library's accept loop hands each connection to its task queue; this
// one runs it at once on the accepting thread, where process_and_close_socket
// admits it to the gateway's own workers.
class TGatewayServer::TAcceptQueue final : public httplib::TaskQueue {
  public:
    explicit TAcceptQueue(TGatewayServer& server) : server(server) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    // The library calls this when its accept loop ends, so the workers are joined before listening
    // returns.
    void shutdown() override { server.StopWorkers(); }

  private:
    TGatewayServer& server;
};

TGatewayServer::TGatewayServer(const THttpLimits& limits, std::uint32_t maxConnections,
                               TGatewayMetrics* metrics)
    : limits(limits), metrics(metrics), slots(ConnectionCapsFor(maxConnections).Slots),
      table(ConnectionCapsFor(maxConnections))
{
    // The library takes ownership of the queue it gets from here and deletes it.
    new_task_queue = [this] { return new TAcceptQueue(*this); };
}

TGatewayServer::~TGatewayServer()
{
    // Workers may still be using the TLS context, so they are joined before it is freed. A second
    // stop finds no threads left and does no harm.
    StopWorkers();
    if (tlsContext) SSL_CTX_free(tlsContext);
}

// Builds and checks a complete new context before replacing the old one, so a failure leaves the
// former setup in place. Call it before serving starts: ServeConnection reads tlsContext without
// the lock.
bool TGatewayServer::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        error = "cannot set up TLS";
        return false;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // On a non-blocking socket a write may be partial or have to be repeated; these modes let the
    // repeat come from another buffer address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context);
        error = "cannot load the TLS certificate " + certFile + " or its key " + keyFile +
                " (PEM files that match)";
        return false;
    }
    if (tlsContext) SSL_CTX_free(tlsContext);
    tlsContext = context;
    return true;
}

// Has to run on the thread handling the request, since the connection id is kept per thread, and
// without holding the lock.
void TGatewayServer::TrustCaller()
{
    std::lock_guard<std::mutex> guard(lock);
    table.Trust(callerConnection);
}

void TGatewayServer::CloseCallerAfterAnswer(httplib::Response& res)
{
    closeCaller = true;
    res.set_header("Connection", "close");
}

bool TGatewayServer::process_and_close_socket(socket_t sock)
{
    const std::string peer = PeerAddress(sock);
    std::unique_lock<std::mutex> guard(lock);
    std::vector<int> cut;
    // An id of 0 means no place. Admit may also name connections to cut in favour of this one.
    const std::uint64_t id = stopping ? 0 : table.Admit(peer, sock, cut);
    // Under the lock: a cut connection's socket is not closed and reused meanwhile.
    for (int fd : cut)
        ::shutdown(fd, SHUT_RDWR);
    if (id == 0) {
        guard.unlock();
        TurnAway(sock);
        return false;
    }
    pending.push_back(TPending{id, sock});
    // A woken worker stays counted as idle until it gets the lock, so the count is compared with
    // the queue length: with one idle worker and two waiting connections, a second worker starts.
    // At the limit of slots the connection waits.
    if (idleWorkers < pending.size() && workers.size() < slots) workers.emplace_back([this] { Work(); });
    ready.notify_one();
    return true;
}

// Serves a socket on the calling thread, under the same admission as the others. Unlike Work it
// does not close fd, which stays with the caller.
void TGatewayServer::ServeSocket(int fd)
{
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> cut;
        id = stopping ? 0 : table.Admit(PeerAddress(fd), fd, cut);
        for (int other : cut)
            ::shutdown(other, SHUT_RDWR);
    }
    if (id == 0) return;
    ServeConnection(TPending{id, fd});
    std::lock_guard<std::mutex> guard(lock);
    table.Remove(id);
}

void TGatewayServer::Work()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        ++idleWorkers;
        ready.wait(guard, [this] { return stopping || !pending.empty(); });
        --idleWorkers;
        // Reached with an empty queue only when stopping, so connections already queued are still
        // taken first.
        if (pending.empty()) return;
        const TPending next = pending.front();
        pending.pop_front();
        guard.unlock();
        ServeConnection(next);
        guard.lock();
        // The entry goes before the descriptor is closed, both under the lock; otherwise the
        // number could be reused and a later cut would shut down a stranger's socket.
        table.Remove(next.Id);
        ::close(next.Fd);
    }
}

void TGatewayServer::ServeConnection(const TPending& connection)
{
    callerConnection = connection.Id;
    const int fd = connection.Fd;
    if (metrics) metrics->ConnectionOpened();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL* ssl = nullptr;
    if (tlsContext) {
        ssl = SSL_new(tlsContext);
        if (!ssl || SSL_set_fd(ssl, fd) != 1) {
            if (ssl) SSL_free(ssl);
            return;
        }
    }
    TPeerStream stream(fd, ssl, limits);
    if (!ssl || stream.Handshake()) {
        for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
            if (!stream.WaitForRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
            // The final permitted request is announced as last, so the library can tell the client
            // that the connection closes.
            bool last = count == 1;
            {
                std::lock_guard<std::mutex> guard(lock);
                last = last || stopping;
            }
            stream.BeginRequest();
            bool closed = false;
            // Cleared for each request so that a wish left by an earlier one on this thread does
            // not end this connection.
            closeCaller = false;
            if (!process_request(stream, last, closed, nullptr) || closed || last || closeCaller ||
                stream.Broken())
                break;
        }
    }
    if (metrics) {
        metrics->Answered(stream.RefusedStatus());
        metrics->ConnectionClosed();
    }
    if (ssl) {
        // OpenSSL does not allow SSL_shutdown after a fatal error on the connection, so a broken
        // stream is only freed.
        if (!stream.Broken()) SSL_shutdown(ssl);
        SSL_free(ssl);
        // The error queue belongs to the thread, and leftovers would confuse the next connection
        // it serves.
        ERR_clear_error();
    }
    callerConnection = 0;
}

// Sets stopping under the lock, so no new worker can start, and joins outside it, because workers
// need the lock to finish. It must not be called from a worker, which would then wait for itself.
void TGatewayServer::StopWorkers()
{
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        // Idle and half-read connections end now; a request being answered ends after its answer.
        for (int fd : table.Handles())
            ::shutdown(fd, SHUT_RD);
        running.swap(workers);
    }
    ready.notify_all();
    for (std::thread& worker : running)
        worker.join();
}

} // namespace vartoki
