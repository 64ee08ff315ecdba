#pragma once
// One client connection as cpp-httplib reads and writes it, with the
// gateway's own limits: the whole request head within a deadline and a byte
// and line budget (408 or 431, answered here and the connection closed), each
// body within its deadline, every wait for the peer bounded. Plain TCP or TLS
// on a non-blocking socket.

#include <array>
#include <chrono>
#include <cstddef>
#include <httplib.h>
#include <openssl/ssl.h>
#include <string>

namespace vartoki {

struct THttpLimits {
    std::chrono::milliseconds HeadTime{10000}; // from a request's first byte to the end of its head
    std::chrono::milliseconds BodyTime{60000}; // from the end of the head to the end of the body
    std::chrono::milliseconds IoTime{10000};   // any one wait for the peer to send or take bytes
    std::size_t MaxHeadBytes = 64 * 1024;      // request line and headers
    std::size_t MaxHeadLines = 100;
    std::size_t MaxHeaderLine = 8192; // one header line (the request line has the library's 414)
};

class TPeerStream final : public httplib::Stream {
  public:
    // ssl: null for plain TCP; the stream neither frees it nor closes fd.
    TPeerStream(int fd, SSL* ssl, const THttpLimits& limits);

    // The TLS handshake within the head's time; false when it fails or lasts too long.
    bool Handshake();
    // Waits up to idle for the next request's first byte; false when the peer is gone or silent.
    bool WaitForRequest(std::chrono::milliseconds idle);
    // A request starts: its head is timed and counted from here.
    void BeginRequest();
    // The stream answered and gave up on its own (408, 431) or lost its peer.
    bool Broken() const { return broken; }
    // The status the stream refused a request with (408, 431); 0 when it refused none.
    int RefusedStatus() const { return refusedStatus; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd; }

  private:
    using TClock = std::chrono::steady_clock;
    enum class TPhase { Head, Body };

    bool Fill();
    // Counts head bytes of buffer[begin, begin + n): how many of them belong to the head.
    std::size_t TakeHead(std::size_t n);
    bool WaitFor(short events, TClock::time_point until) const;
    void Refuse(int status, const std::string& detail);
    bool SendAll(const char* data, std::size_t size);

    int fd;
    SSL* ssl;
    THttpLimits limits;
    TPhase phase = TPhase::Head;
    TClock::time_point deadline;
    std::size_t headBytes = 0;
    std::size_t headLines = 0;
    std::size_t lineBytes = 0;
    char last[2] = {0, 0};
    bool answered = false; // bytes of a response went out in this request
    bool broken = false;
    int refusedStatus = 0;
    std::array<char, 16384> buffer{};
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The peer's address of a connected socket as text; empty when unknown.
std::string PeerAddress(int fd, int* port = nullptr);

} // namespace vartoki
