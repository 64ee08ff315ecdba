#include "frontends/simserver/SimServer.h"

#include <algorithm>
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
#include <vector>

#include <vartoki/base/Trace.h>
#include <vartoki/base/TraceFile.h>
#include <vartoki/link/ArrivalTime.h>
#include <vartoki/link/ReadTiming.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/line/SimComPort.h>
#include <vartoki/sim/modem/SimModem.h>
#include <vartoki/sim/state/SimRegister.h>
#include <vartoki/sim/state/SimState.h>

namespace vartoki {

namespace {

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

// What a second client reads before the server closes its connection: the register has one line.
constexpr const char* BusyText = "vartoki-ecr-sim: port in use by another client, try again later\r\n";
// Refused connections kept until their client has closed too (so the refusal is read, not reset).
constexpr std::size_t MaxRefused = 32;
constexpr std::int64_t RefusedLingerUs = 2'000'000;

// What the server keeps for a client before it stops reading from it (a client that
// sends without reading gets no more replies queued), and the most it ever holds.
constexpr std::size_t QueueSoftLimit = 64 * 1024;
constexpr std::size_t QueueHardLimit = 1024 * 1024;
// Reads taken from one client in one turn of the loop, so signals and others are served.
constexpr int ReadsPerTurn = 16;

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
    std::string Queue;         // bytes for the client not yet taken by its socket
    std::int64_t ActiveUs = 0; // when it last sent a byte or took one
    std::int64_t PortUs = 0;   // the latest time handed to Port
    std::int64_t LookUs = 0;   // when its socket was last emptied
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
        std::string problem;
        if (!config.StateFile.empty() && !LoadSimState(reg, config.StateFile, problem)) {
            std::fprintf(stderr,
                         "vartoki-ecr-sim: cannot load the state file %s: %s; mend or remove it (without "
                         "the file the register starts with its demonstration data)\n",
                         config.StateFile.c_str(), problem.c_str());
            return 1;
        }
        InstallStandardHandlers(handlers, reg);
        // A state file that cannot be written is found now, not after the first exchange.
        if (!config.StateFile.empty() && !SaveSimState(reg, config.StateFile, problem)) {
            std::fprintf(stderr,
                         "vartoki-ecr-sim: cannot save the state file %s: %s; give --state a file in a "
                         "folder the server may write\n",
                         config.StateFile.c_str(), problem.c_str());
            return 2;
        }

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
        while (!refused.empty()) {
            CloseRefused(refused.back().Fd);
        }
        Save();
        ::close(listenFd);
        ::close(signalFd);
        return status != 0 ? status : (saveFailed ? 1 : 0);
    }

  private:
    int Loop(int listenFd, int signalFd)
    {
        std::vector<pollfd> fds;
        while (true) {
            // Signals, new connections, the client, then the refused connections still closing.
            short clientEvents = 0;
            if (client) {
                clientEvents = client->Queue.size() < QueueSoftLimit ? POLLIN : 0;
                clientEvents |= client->Queue.empty() ? 0 : POLLOUT;
            }
            fds.assign(
                {{signalFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {client ? client->Fd : -1, clientEvents, 0}});
            for (const TRefused& r : refused) {
                fds.push_back({r.Fd, POLLIN, 0});
            }
            std::int64_t wake = client ? client->Port.NextWakeUs() : SimNever;
            if (client && config.IdleTimeoutUs > 0) {
                wake = std::min(wake, client->ActiveUs + config.IdleTimeoutUs);
            }
            for (const TRefused& r : refused) {
                wake = std::min(wake, r.UntilUs);
            }
            // Woken at the microsecond a byte is due: a paced line keeps its own time.
            timespec timeout{};
            timespec* timeoutPtr = nullptr;
            if (wake != SimNever) {
                timeout = SpanUs(std::clamp<std::int64_t>(wake - Now(), 0, 60'000'000));
                timeoutPtr = &timeout;
            }
            int n = ::ppoll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutPtr, nullptr);
            if (n < 0 && errno != EINTR) {
                std::fprintf(stderr, "vartoki-ecr-sim: ppoll: %s\n", std::strerror(errno));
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
            if (n > 0) {
                ServeRefused(std::vector<pollfd>(fds.begin() + 3, fds.end()));
            }
            ExpireRefused();
            if (client && n > 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                ReadClient();
            }
            if (n > 0 && (fds[1].revents & POLLIN)) {
                if (client) {
                    ReadClient(); // a client that has just left makes room for the next
                }
                if (!client) {
                    Accept(listenFd);
                    continue;
                }
                Refuse(listenFd);
            }
            if (!client) {
                continue;
            }
            client->PortUs = std::max(client->PortUs, Now());
            if (!Queue(client->Port.Poll(client->PortUs))) {
                continue;
            }
            if (config.IdleTimeoutUs > 0 && Now() - client->ActiveUs >= config.IdleTimeoutUs) {
                Disconnect("client idle too long: connection closed");
                continue;
            }
            bool dtr = client->Port.Dtr();
            if (client->Dtr && !dtr) {
                Save(); // DTR dropped: the exchange is over
            }
            client->Dtr = dtr;
        }
    }

    // Adds bytes for the client and sends what its socket takes now; false when it was
    // dropped (gone, or not reading while its queue is full).
    bool Queue(const std::string& bytes)
    {
        client->Queue += bytes;
        while (!client->Queue.empty()) {
            ssize_t n =
                ::send(client->Fd, client->Queue.data(), client->Queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (n < 0) {
                Disconnect("client lost");
                return false;
            }
            client->Queue.erase(0, static_cast<std::size_t>(n));
            client->ActiveUs = Now();
        }
        if (client->Queue.size() > QueueHardLimit) {
            Disconnect("client does not read: connection closed");
            return false;
        }
        return true;
    }

    // Takes in what the client sent, a few reads at most; false when it left.
    bool ReadClient()
    {
        const std::int64_t lookUs = Now();
        for (int i = 0; i < ReadsPerTurn && client->Queue.size() < QueueSoftLimit; ++i) {
            char buffer[4096];
            std::int64_t ageUs = -1;
            ssize_t got = ReceiveWithAge(client->Fd, buffer, sizeof buffer, ageUs);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (got <= 0) {
                Disconnect("client left");
                return false;
            }
            std::int64_t now = Now();
            client->ActiveUs = now;
            // The register hears the bytes from when they came in, not from when we woke.
            client->PortUs = std::max(client->PortUs, ArrivalUs(ageUs, now, client->LookUs));
            std::string reply = client->Port.FromClient(
                std::string_view(buffer, static_cast<std::size_t>(got)), client->PortUs);
            if (!Queue(reply)) {
                return false;
            }
        }
        client->LookUs = lookUs;
        return true;
    }

    // A connection while the line is taken: the text, then the end of the connection.
    void Refuse(int listenFd)
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        if (config.Trace) {
            trace.Note("client " + PeerName(peer, length) + " refused: the line is in use");
        }
        std::string text = BusyText;
        ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        (void)sent;
        // Closing at once would reset a connection with unread input (the client's telnet
        // offer) and could lose the text: end our side and read until the client closes.
        if (refused.size() >= MaxRefused || ::shutdown(fd, SHUT_WR) != 0) {
            ::close(fd);
            return;
        }
        refused.push_back({fd, Now() + RefusedLingerUs});
    }

    void ServeRefused(const std::vector<pollfd>& ready)
    {
        for (const pollfd& entry : ready) {
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char scratch[512];
            ssize_t got;
            do {
                got = ::recv(entry.fd, scratch, sizeof scratch, 0);
            } while (got > 0 || (got < 0 && errno == EINTR));
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                CloseRefused(entry.fd);
            }
        }
    }

    void ExpireRefused()
    {
        std::int64_t now = Now();
        for (std::size_t i = refused.size(); i-- > 0;) {
            if (refused[i].UntilUs <= now) {
                CloseRefused(refused[i].Fd);
            }
        }
    }

    void CloseRefused(int fd)
    {
        for (auto it = refused.begin(); it != refused.end(); ++it) {
            if (it->Fd == fd) {
                ::close(fd);
                refused.erase(it);
                return;
            }
        }
    }

    static std::string PeerName(const sockaddr_storage& peer, socklen_t length)
    {
        char host[NI_MAXHOST] = "";
        char service[NI_MAXSERV] = "";
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
        return std::string(host) + ":" + service;
    }

    void Accept(int listenFd)
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The line's bytes leave at the times the register sends them: a congestion control
        // that paces on its own estimate (BBR) would hold a message's end back by milliseconds.
        static constexpr char Reno[] = "reno";
        ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, Reno, sizeof Reno - 1);
        EnableArrivalTimes(fd);
        KeepAlive(fd);
        client = std::make_unique<TClient>(fd, reg, handlers, config.BaudPacing);
        client->ActiveUs = Now();
        // What the client sent before we took the connection is heard from now on.
        client->PortUs = client->ActiveUs;
        client->LookUs = client->ActiveUs;
        if (config.Trace) {
            client->Engine.Note = [this](std::int64_t, const std::string& text) { trace.Note(text); };
            if (client->Modem) {
                client->Modem->Note = client->Engine.Note;
            }
            client->Port.Trace = &trace;
            trace.Note("client " + PeerName(peer, length));
        }
        (client->Modem ? static_cast<ISimLine&>(*client->Modem) : client->Engine).AdvanceTo(client->PortUs);
        Queue(client->Port.Greeting());
    }

    // A peer that vanished without a word (a cable pulled, a host gone) is found in
    // about a minute and a half even while the line is idle.
    static void KeepAlive(int fd)
    {
        int on = 1;
        int idle = 60;
        int interval = 10;
        int count = 3;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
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
        std::string problem;
        if (!config.StateFile.empty() && !SaveSimState(reg, config.StateFile, problem)) {
            std::fprintf(stderr, "vartoki-ecr-sim: cannot save the state file %s: %s\n",
                         config.StateFile.c_str(), problem.c_str());
            std::fflush(stderr);
            saveFailed = true; // the exit status says so
        }
    }

    std::int64_t Now() const { return MonotonicUs() - startUs; }

    const TServerConfig& config;
    TStderrTrace trace;
    std::int64_t startUs = MonotonicUs();
    TSimRegister reg;
    TSimHandlers handlers;
    std::unique_ptr<TClient> client;
    struct TRefused {
        int Fd;
        std::int64_t UntilUs;
    };
    std::vector<TRefused> refused;
    bool saveFailed = false;
};

} // namespace

int RunSimServer(const TServerConfig& config)
{
    TServer server(config);
    return server.Run();
}

} // namespace vartoki
