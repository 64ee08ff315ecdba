/*
 * Runs a small Telnet server with the RFC 2217 serial port option on the loopback address, for one
 * client at a time. The constructor opens the socket and starts a thread in Serve, which accepts
 * clients and hands each received byte to Take. Take splits plain data from Telnet commands;
 * Command and Subnegotiation record what the client asked for and answer through Send. Tests read
 * the record with State or WaitFor and may send from their own threads. lock guards the record and
 * the client descriptor, sendLock keeps messages whole, and code that needs both takes sendLock
 * first.
 */
#include "support/Rfc2217TestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vartoki {

namespace {

constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr std::uint8_t ComPort = 44;

// Appends byte by byte, so zero bytes stay in the string.
std::string Bytes(std::initializer_list<std::uint8_t> bytes)
{
    std::string out;
    for (std::uint8_t b : bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

} // namespace

TRfc2217TestServer::TRfc2217TestServer(TOptions options) : options(options)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int fds[2];
    // The port in address is still 0, so bind picks a free one and getsockname reads back which.
    // The pipe lets the destructor wake the thread out of poll.
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 4) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(fds) != 0)
        throw std::runtime_error("test server: no listening socket");
    port = ntohs(address.sin_port);
    wakeRead = fds[0];
    wakeWrite = fds[1];
    // Started last, because Serve uses the listening socket and the pipe at once.
    thread = std::thread([this] { Serve(); });
}

TRfc2217TestServer::~TRfc2217TestServer()
{
    char stop = 'x';
    ssize_t ignored = ::write(wakeWrite, &stop, 1);
    (void)ignored;
    // The descriptors may be closed only after the thread has ended, since it polls them until
    // then.
    thread.join();
    if (client >= 0) ::close(client);
    ::close(listenFd);
    ::close(wakeRead);
    ::close(wakeWrite);
}

std::string TRfc2217TestServer::Device() const
{
    return "rfc2217://127.0.0.1:" + std::to_string(port);
}

TRfc2217TestServer::TState TRfc2217TestServer::State() const
{
    std::lock_guard<std::mutex> guard(lock);
    return state;
}

bool TRfc2217TestServer::WaitFor(const std::function<bool(const TState&)>& condition, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before any waiting, so a state already reached returns at once; on a
    // time-out the result is its last value. It runs with lock held and must not call State or a
    // sending method, which take the same lock.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return condition(state); });
}

void TRfc2217TestServer::Send(std::string_view bytes)
{
    std::lock_guard<std::mutex> guard(sendLock);
    int fd;
    {
        // lock is held just to copy the descriptor, so a send that blocks does not hold up State.
        // Serve closes a client only under sendLock, so fd stays open until this loop ends.
        std::lock_guard<std::mutex> stateGuard(lock);
        fd = client;
    }
    while (fd >= 0 && !bytes.empty()) {
        // send may take part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
        // broken connection into an error return instead of a SIGPIPE that would end the test
        // program; the remaining bytes are then dropped.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TRfc2217TestServer::SendRaw(std::string_view bytes)
{
    Send(bytes);
}

void TRfc2217TestServer::SendData(std::string_view bytes)
{
    std::string wire;
    for (char c : bytes) {
        wire.push_back(c);
        // A data byte of 255 is sent twice, or the receiver would take it for the start of a
        // command: 41 FF goes out as 41 FF FF.
        if (static_cast<std::uint8_t>(c) == IAC) wire.push_back(c);
    }
    Send(wire);
}

void TRfc2217TestServer::SetModemState(std::uint8_t bits)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        modem = bits;
    }
    // Called after lock is released, because NotifyModemState takes it again. The message goes out
    // whatever mask the client has set.
    NotifyModemState();
}

void TRfc2217TestServer::NotifyModemState()
{
    std::uint8_t bits;
    {
        std::lock_guard<std::mutex> guard(lock);
        bits = modem;
    }
    Reply(107, Bytes({bits}));
}

void TRfc2217TestServer::Drop()
{
    std::lock_guard<std::mutex> guard(lock);
    // Only shuts the connection down; the thread then sees its end in recv, closes the descriptor
    // and clears Connected.
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
}

void TRfc2217TestServer::Reply(std::uint8_t command, std::string_view value)
{
    std::string wire = Bytes({IAC, SB, ComPort, command});
    for (char c : value) {
        wire.push_back(c);
        if (static_cast<std::uint8_t>(c) == IAC) wire.push_back(c);
    }
    wire += Bytes({IAC, SE});
    // The message goes out in a single Send, so bytes from another thread cannot land inside it.
    Send(wire);
}

void TRfc2217TestServer::Serve()
{
    for (;;) {
        int current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = client;
        }
        pollfd entries[3] = {{wakeRead, POLLIN, 0}, {listenFd, POLLIN, 0}, {current, POLLIN, 0}};
        // Without a client, or while frozen, the third entry is left out; its revents keeps the 0
        // set above, and the receiving part is skipped.
        if (::poll(entries, current >= 0 && !frozen ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (entries[0].revents) return;
        if (entries[1].revents & POLLIN) {
            int accepted = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                int on = 1; // like a port server: small answers go out at once
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard<std::mutex> sendGuard(sendLock);
                std::lock_guard<std::mutex> guard(lock);
                if (client >= 0) ::close(client);
                client = accepted;
                parse = TParse::Data;
                // The count is carried over the reset, so a reconnect shows as 2.
                int connections = state.Connections + 1;
                state = TState{}; // each connection is a fresh port
                state.Connections = connections;
                state.Connected = true;
                modem = 0;
                changed.notify_all();
            }
        }
        if (current >= 0 && (entries[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::uint8_t chunk[1024];
            ssize_t n = ::recv(current, chunk, sizeof chunk, 0);
            if (n <= 0) {
                std::lock_guard<std::mutex> sendGuard(sendLock);
                std::lock_guard<std::mutex> guard(lock);
                ::close(client);
                client = -1;
                state.Connected = false;
                changed.notify_all();
                continue;
            }
            for (ssize_t i = 0; i < n; ++i)
                Take(chunk[i]);
            std::lock_guard<std::mutex> guard(lock);
            // Take has already sent its answers by now, so a test that has seen an answer should
            // use WaitFor before it looks at Raw. The notify below also covers the Data bytes,
            // which Take stores without one.
            state.Raw.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
            changed.notify_all();
        }
    }
}

void TRfc2217TestServer::Take(std::uint8_t b)
{
    // parse, verb and payload are members, so a command cut in two by recv goes on with the next
    // chunk.
    switch (parse) {
    case TParse::Data:
        if (b == IAC) {
            parse = TParse::Iac;
        } else {
            std::lock_guard<std::mutex> guard(lock);
            state.Data.push_back(static_cast<char>(b));
        }
        break;
    case TParse::Iac:
        if (b == IAC) {
            std::lock_guard<std::mutex> guard(lock);
            state.Data.push_back(static_cast<char>(b));
            parse = TParse::Data;
        } else if (b == WILL || b == WONT || b == DO || b == DONT) {
            verb = b;
            parse = TParse::Verb;
        } else if (b == SB) {
            payload.clear();
            parse = TParse::SbData;
        } else {
            // Other commands have no option byte and are skipped.
            parse = TParse::Data;
        }
        break;
    case TParse::Verb:
        Command(verb, b);
        parse = TParse::Data;
        break;
    case TParse::SbData:
        if (b == IAC)
            parse = TParse::SbIac;
        else
            payload.push_back(static_cast<char>(b));
        break;
    case TParse::SbIac:
        if (b == IAC) {
            payload.push_back(static_cast<char>(b));
            parse = TParse::SbData;
        } else {
            // Any byte but SE after IAC drops the collected payload.
            if (b == SE) Subnegotiation(payload);
            parse = TParse::Data;
        }
        break;
    }
}

void TRfc2217TestServer::Command(std::uint8_t what, std::uint8_t option)
{
    // ComPort is not among these, so a client that sends DO for it gets WONT; it is accepted only
    // when the client offers it with WILL. WONT and DONT are neither recorded nor answered.
    bool known = option == 0 || option == 3;
    if (what == WILL) {
        {
            std::lock_guard<std::mutex> guard(lock);
            state.ClientWill.insert(option);
        }
        if (option == ComPort)
            Send(Bytes({IAC, options.RefuseComPort ? DONT : DO, option}));
        else
            Send(Bytes({IAC, known ? DO : DONT, option}));
    } else if (what == DO) {
        {
            std::lock_guard<std::mutex> guard(lock);
            state.ClientDo.insert(option);
        }
        Send(Bytes({IAC, known ? WILL : WONT, option}));
    }
}

void TRfc2217TestServer::Subnegotiation(const std::string& text)
{
    if (text.size() < 2 || static_cast<std::uint8_t>(text[0]) != ComPort) return;
    auto command = static_cast<std::uint8_t>(text[1]);
    std::string value = text.substr(2);
    // -1 stands for a command that came without a value.
    auto first = value.empty() ? -1 : static_cast<int>(static_cast<std::uint8_t>(value[0]));
    // The notification has to wait until lock is released, as NotifyModemState takes it too.
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        switch (command) {
        case 1:
            // The rate comes with its highest byte first: 00 00 25 80 gives 9600.
            state.Baud = 0;
            for (char c : value)
                state.Baud = (state.Baud << 8) | static_cast<std::uint8_t>(c);
            break;
        case 2:
            state.DataSize = first;
            break;
        case 3:
            state.Parity = first;
            break;
        case 4:
            state.StopSize = first;
            break;
        case 5:
            state.Controls.push_back(first);
            if (first == 1) state.FlowControl = first;
            if (first == 8 || first == 9) {
                state.Dtr = first == 8;
                if (options.DsrFollowsDtr) {
                    // 0x20 is DSR itself and 0x02 says that it changed, so the latter is set both
                    // ways: from 0x10, DTR on gives 0x32 and DTR off then gives 0x12.
                    modem = static_cast<std::uint8_t>(state.Dtr ? (modem | 0x22) : ((modem & ~0x20) | 0x02));
                    notify = true;
                }
            }
            if (first == 11 || first == 12) state.Rts = first == 11;
            break;
        case 10:
            state.LineStateMask = first;
            break;
        case 11:
            state.ModemStateMask = first;
            notify = options.SendModemStateOnMask;
            break;
        case 12:
            // Keeps the data received up to the first purge; Data itself is not cleared.
            if (state.Purges.empty()) state.DataBeforePurge = state.Data;
            state.Purges.push_back(first);
            break;
        default:
            break;
        }
        changed.notify_all();
    }
    // Changes just the answer; state.Baud keeps the rate the client asked for.
    if (command == 1 && options.BaudAnswer != 0) {
        std::uint32_t baud = options.BaudAnswer;
        value = Bytes({static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    }
    // An answer carries the command plus 100 and normally the client's own value, so command 3 is
    // answered with 103. With AnswerOnlySettings, commands outside 1 to 4 are recorded but get no
    // answer.
    if (!options.AnswerOnlySettings || (command >= 1 && command <= 4))
        Reply(static_cast<std::uint8_t>(command + 100), value);
    if (notify) NotifyModemState();
}

} // namespace vartoki
