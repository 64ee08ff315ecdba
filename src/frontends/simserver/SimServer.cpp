#include "frontends/simserver/SimServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Trace.h"
#include "base/TraceFile.h"
#include "sim/EcrSimulator.h"
#include "sim/SimBackend.h"
#include "sim/SimComPort.h"
#include "sim/SimHandler.h"
#include "sim/SimModem.h"
#include "sim/SimRegister.h"
#include "sim/SimState.h"

namespace vartoki {

namespace {

std::int64_t MonotonicUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The register's trace on standard error, in the format of vartoki --trace:
// RX what the register heard, TX what it sent.
class TStderrTrace final : public ITrace {
  public:
    explicit TStderrTrace(std::int64_t startUs) : startUs(startUs) {}
    void Sent(std::string_view bytes) override { Put(TTraceFile::FormatBytes(Elapsed(), "TX", bytes)); }
    void Received(std::string_view bytes) override { Put(TTraceFile::FormatBytes(Elapsed(), "RX", bytes)); }
    void Line(std::string_view line, bool on) override { Put(TTraceFile::FormatLine(Elapsed(), line, on)); }
    void Note(std::string_view text) override { Put(TTraceFile::FormatNote(Elapsed(), text)); }

  private:
    std::uint32_t Elapsed() const { return static_cast<std::uint32_t>((MonotonicUs() - startUs) / 1000); }
    static void Put(const std::string& text)
    {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    std::int64_t startUs;
};

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int Listen(const TServerConfig& config, std::string& shown)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(config.Port);
    int rc = ::getaddrinfo(config.Host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        std::fprintf(stderr, "vartoki-ecr-sim: cannot resolve %s: %s\n", config.Host.c_str(),
                     ::gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
            lastErrno = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        std::fprintf(stderr, "vartoki-ecr-sim: cannot listen on %s:%u: %s\n", config.Host.c_str(),
                     static_cast<unsigned>(config.Port), std::strerror(lastErrno));
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    ::getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV);
    shown = std::string(host) + ":" + service;
    return fd;
}

// One connected client: a fresh cable to the same register.
struct TClient {
    TClient(int fd, TSimRegister& reg, const TSimHandlers& handlers, bool pacing)
        : Fd(fd), Engine(reg, handlers), Modem(MakeSimModem(reg.Options(), Engine)),
          Port(Modem ? static_cast<ISimLine&>(*Modem) : Engine, pacing)
    {
    }
    ~TClient() { ::close(Fd); }
    int Fd;
    TEcrSimulator Engine;
    std::unique_ptr<TSimModem> Modem; // with the "modem" option, in front of the register
    TSimComPort Port;
    bool Dtr = false;
};

class TServer {
  public:
    explicit TServer(const TServerConfig& config) : config(config), trace(MonotonicUs()) {}

    int Run()
    {
        TSimOptions options;
        std::string error;
        if (!options.Parse(config.Options, error) || !ValidateSimOptions(options, error)) {
            std::fprintf(stderr, "vartoki-ecr-sim: %s\n", error.c_str());
            return 2;
        }
        reg = TSimRegister(options);
        if (!config.StateFile.empty() && !LoadSimState(reg, config.StateFile)) {
            std::fprintf(stderr, "vartoki-ecr-sim: cannot load the state file %s\n",
                         config.StateFile.c_str());
            return 1;
        }
        InstallStandardHandlers(handlers, reg);

        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
        int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
        if (signalFd < 0) {
            std::fprintf(stderr, "vartoki-ecr-sim: signalfd: %s\n", std::strerror(errno));
            return 1;
        }
        std::string shown;
        int listenFd = Listen(config, shown);
        if (listenFd < 0) {
            ::close(signalFd);
            return 1;
        }
        std::fprintf(stderr, "vartoki-ecr-sim: register %06u listening on %s\n",
                     static_cast<unsigned>(reg.Number), shown.c_str());
        std::fflush(stderr);

        int status = Loop(listenFd, signalFd);
        client.reset();
        Save();
        ::close(listenFd);
        ::close(signalFd);
        return status;
    }

  private:
    int Loop(int listenFd, int signalFd)
    {
        while (true) {
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {client ? client->Fd : listenFd, POLLIN, 0}};
            int timeout = -1;
            if (client) {
                std::int64_t wake = client->Port.NextWakeUs();
                if (wake != SimNever) {
                    std::int64_t waitUs = wake - Now();
                    timeout = waitUs <= 0 ? 0 : static_cast<int>((waitUs + 999) / 1000);
                }
            }
            int n = ::poll(fds, 2, timeout);
            if (n < 0 && errno != EINTR) {
                std::fprintf(stderr, "vartoki-ecr-sim: poll: %s\n", std::strerror(errno));
                return 1;
            }
            if (n > 0 && (fds[0].revents & POLLIN)) {
                signalfd_siginfo info{};
                ssize_t got = ::read(signalFd, &info, sizeof info);
                (void)got;
                if (config.Trace) {
                    trace.Note("signal " + std::to_string(info.ssi_signo) + ": stopping");
                }
                return 0;
            }
            if (!client) {
                if (n > 0 && (fds[1].revents & POLLIN)) {
                    Accept(listenFd);
                }
                continue;
            }
            if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[4096];
                ssize_t got = ::recv(client->Fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    if (got < 0 && errno == EINTR) {
                        continue;
                    }
                    Disconnect("client left");
                    continue;
                }
                std::string reply =
                    client->Port.FromClient(std::string_view(buffer, static_cast<std::size_t>(got)), Now());
                if (!WriteAll(client->Fd, reply)) {
                    Disconnect("client lost");
                    continue;
                }
            }
            if (!WriteAll(client->Fd, client->Port.Poll(Now()))) {
                Disconnect("client lost");
                continue;
            }
            bool dtr = client->Port.Dtr();
            if (client->Dtr && !dtr) {
                Save(); // DTR dropped: the exchange is over
            }
            client->Dtr = dtr;
        }
    }

    void Accept(int listenFd)
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[NI_MAXHOST] = "";
        char service[NI_MAXSERV] = "";
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV);
        client = std::make_unique<TClient>(fd, reg, handlers, config.BaudPacing);
        if (config.Trace) {
            client->Engine.Note = [this](std::int64_t, const std::string& text) { trace.Note(text); };
            if (client->Modem) {
                client->Modem->Note = client->Engine.Note;
            }
            client->Port.Trace = &trace;
            trace.Note(std::string("client ") + host + ":" + service);
        }
        (client->Modem ? static_cast<ISimLine&>(*client->Modem) : client->Engine).AdvanceTo(Now());
        if (!WriteAll(fd, client->Port.Greeting())) {
            Disconnect("client lost");
        }
    }

    void Disconnect(const char* why)
    {
        if (config.Trace) {
            trace.Note(why);
        }
        client.reset();
        Save();
    }

    void Save()
    {
        if (!config.StateFile.empty() && !SaveSimState(reg, config.StateFile)) {
            std::fprintf(stderr, "vartoki-ecr-sim: cannot save the state file %s\n",
                         config.StateFile.c_str());
        }
    }

    std::int64_t Now() const { return MonotonicUs() - startUs; }

    const TServerConfig& config;
    TStderrTrace trace;
    std::int64_t startUs = MonotonicUs();
    TSimRegister reg;
    TSimHandlers handlers;
    std::unique_ptr<TClient> client;
};

} // namespace

int RunSimServer(const TServerConfig& config)
{
    TServer server(config);
    return server.Run();
}

} // namespace vartoki
