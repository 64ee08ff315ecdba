// The RFC 2217 client's negotiation and data path against a port server that
// sends fuzzed bytes: a loopback connection (the backend connects by address),
// whose server side writes the input, ends its sending and reads until the
// client closes. The client opens, sets the line, writes, reads, asks for the
// modem lines and sets DTR, with short time-outs.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <vartoki/link/Rfc2217Backend.h>

namespace {

int ListenSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    port = ntohs(address.sin_port);
    return fd;
}

// One connection: the input, the end of sending, then whatever the client says until it closes.
void Serve(int listenFd, const std::uint8_t* data, std::size_t size)
{
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return; // the client gave up before connecting
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char scratch[4096];
    pollfd c{fd, POLLIN, 0};
    while (::poll(&c, 1, 5000) > 0 && ::recv(fd, scratch, sizeof scratch, 0) > 0) {
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 8192) return 0;
    static int port = 0;
    static const int listenFd = ListenSocket(port);
    std::thread server(Serve, listenFd, data, size);
    {
        TRfc2217Options options;
        options.ConnectTimeoutMs = 1000;
        options.NegotiateTimeoutMs = 50;
        options.ReplyTimeoutMs = 20;
        options.ControlSettleMs = 1;
        TPortError error;
        auto backend = TRfc2217Backend::Connect("rfc2217:127.0.0.1:" + std::to_string(port), error, options);
        if (backend) {
            TPortSettings settings;
            TConfigStep step{};
            backend->Configure(settings, step, error);
            const std::uint8_t request[] = {0x02, '0', '1', 0x0D};
            std::size_t written = 0;
            backend->Write(request, sizeof request, written, error);
            std::uint8_t buffer[256];
            std::size_t got = 0;
            backend->Read(buffer, sizeof buffer, got, error);
            TModemStatus status;
            backend->GetModemStatus(status, error);
            backend->SetLine(0, true, error);
            backend->PurgeInput(error);
        }
    }
    server.join();
    return 0;
}
