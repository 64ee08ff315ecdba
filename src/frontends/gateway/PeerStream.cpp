/*
 * Carries one client connection over a non-blocking socket, plain or TLS, with a time limit on
 * each wait. The owner calls Handshake for TLS, then WaitForRequest and BeginRequest before each
 * request. Reads go through one buffer that Fill loads; while the phase is Head, TakeHead counts
 * the bytes handed out and switches to Body at the blank line, which also renews the deadline. A
 * breach of a limit ends in Refuse, which answers the client itself and sets broken, after which
 * reads and writes fail.
 */
#include "frontends/gateway/PeerStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "frontends/gateway/HttpProblem.h"

namespace vartoki {

namespace {

// An address family other than IPv4 and IPv6 gives an empty text and leaves the port untouched.
std::string AddressText(const sockaddr_storage& address, int* port)
{
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        if (port) *port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        if (port) *port = ntohs(v6.sin6_port);
    }
    return text;
}

} // namespace

std::string PeerAddress(int fd, int* port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return AddressText(address, port);
}

TPeerStream::TPeerStream(int fd, SSL* ssl, const THttpLimits& limits) : fd(fd), ssl(ssl), limits(limits)
{
    // Gives is_readable and Fill a bound even before the first BeginRequest.
    deadline = TClock::now() + limits.HeadTime;
}

bool TPeerStream::WaitFor(short events, TClock::time_point until) const
{
    for (;;) {
        // Rounding up keeps a remainder of 0.4 ms as a wait of 1 ms; rounding down would make it 0
        // and report a timeout too early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now()).count();
        if (left <= 0) return false;
        pollfd one{fd, events, 0};
        // The cap keeps the count within the int that poll takes; a longer wait continues in the
        // next round.
        int ready = ::poll(&one, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready > 0) return true;
        // A signal only restarts the loop. As until is a fixed point in time, the time already
        // waited is not granted again.
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool TPeerStream::Handshake()
{
    deadline = TClock::now() + limits.HeadTime;
    for (;;) {
        int done = SSL_accept(ssl);
        if (done == 1) return true;
        // The TLS layer may need to read or to write before it can go on, whichever call was made,
        // so the direction to wait for comes from its error code.
        short want = 0;
        switch (SSL_get_error(ssl, done)) {
        case SSL_ERROR_WANT_READ:
            want = POLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            want = POLLOUT;
            break;
        default:
            return false;
        }
        if (!WaitFor(want, deadline)) return false;
    }
}

bool TPeerStream::WaitForRequest(std::chrono::milliseconds idle)
{
    if (broken) return false;
    // Bytes of a following request may already lie in the buffer or inside the TLS layer. poll
    // sees only the socket and would wait for them in vain.
    if (begin < end || (ssl && SSL_pending(ssl) > 0)) return true;
    return WaitFor(POLLIN, TClock::now() + idle);
}

void TPeerStream::BeginRequest()
{
    // The buffer is left alone, since it may already hold the start of this request. broken stays
    // set as well: a connection given up is not revived.
    phase = TPhase::Head;
    deadline = TClock::now() + limits.HeadTime;
    headBytes = 0;
    headLines = 0;
    lineBytes = 0;
    // Clearing the last two characters keeps the end of the previous request from completing a
    // blank line in this one.
    last[0] = last[1] = 0;
    answered = false;
}

bool TPeerStream::Fill()
{
    // Discards whatever the buffer holds, so it may be called only once everything in it has been
    // handed out.
    begin = end = 0;
    for (;;) {
        short want = POLLIN;
        if (ssl) {
            int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0) {
                end = static_cast<std::size_t>(n);
                return true;
            }
            int why = SSL_get_error(ssl, n);
            if (why == SSL_ERROR_WANT_WRITE)
                want = POLLOUT;
            else if (why != SSL_ERROR_WANT_READ)
                return false;
        } else {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                end = static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        const TClock::time_point now = TClock::now();
        // The wait ends at the nearer of two limits. With the defaults, a body that falls silent
        // for 10 s ends here without an answer, as its 60 s are not over; only passing the
        // deadline itself brings the 408.
        if (!WaitFor(want, std::min(deadline, now + limits.IoTime))) {
            if (TClock::now() >= deadline) {
                if (phase == TPhase::Head)
                    Refuse(408, "the request's head did not arrive within " +
                                    std::to_string(limits.HeadTime.count() / 1000) + " s");
                else
                    Refuse(408, "the request's body did not arrive within " +
                                    std::to_string(limits.BodyTime.count() / 1000) + " s");
            }
            return false;
        }
    }
}

std::size_t TPeerStream::TakeHead(std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char c = buffer[begin + i];
        ++headBytes;
        ++lineBytes;
        if (c == '\n') {
            ++headLines;
            lineBytes = 0;
        }
        // The first line is exempt, as headLines is still 0 until its line feed; it counts only
        // towards the total of the head.
        if (headLines > 0 && lineBytes > limits.MaxHeaderLine) {
            Refuse(431, "a header line is longer than the gateway takes (" +
                            std::to_string(limits.MaxHeaderLine / 1024) + " KiB)");
            return 0;
        }
        if (headBytes > limits.MaxHeadBytes || headLines > limits.MaxHeadLines) {
            Refuse(431, "the request's headers are larger than the gateway takes (" +
                            std::to_string(limits.MaxHeadLines) + " lines, " +
                            std::to_string(limits.MaxHeadBytes / 1024) + " KiB)");
            return 0;
        }
        // A line of its own that is only CR LF ends the head.
        const bool ends = last[0] == '\n' && last[1] == '\r' && c == '\n';
        // last holds the two characters before c. In "\r\n\r\n" the final line feed finds "\n\r"
        // there, which marks the empty line.
        last[0] = last[1];
        last[1] = c;
        if (ends) {
            phase = TPhase::Body;
            deadline = TClock::now() + limits.BodyTime;
            // Bytes after the blank line are not consumed: they stay in the buffer for the next
            // read, which treats them as body.
            return i + 1;
        }
    }
    return n;
}

ssize_t TPeerStream::read(char* ptr, size_t size)
{
    if (broken) return -1;
    // A refusal during the fill is an error, -1; a closed or silent peer without one reads as the
    // end of the data, 0.
    if (begin >= end && !Fill()) return broken ? -1 : 0;
    std::size_t n = std::min(size, end - begin);
    if (phase == TPhase::Head) {
        n = TakeHead(n);
        // Must come before the copy, as Refuse may have overwritten the buffer with the bytes it
        // drops.
        if (broken) return -1;
    }
    std::memcpy(ptr, buffer.data() + begin, n);
    begin += n;
    return static_cast<ssize_t>(n);
}

bool TPeerStream::SendAll(const char* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        short want = POLLOUT;
        if (ssl) {
            int n =
                SSL_write(ssl, data + sent, static_cast<int>(std::min<std::size_t>(size - sent, 1 << 30)));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            // After a want-read or want-write sent is unchanged, so the next round repeats
            // SSL_write with the same data, as OpenSSL requires.
            int why = SSL_get_error(ssl, n);
            if (why == SSL_ERROR_WANT_READ)
                want = POLLIN;
            else if (why != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the process.
            ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        }
        // Each wait gets a full IoTime, so a slow peer that keeps taking bytes is not cut off by a
        // total limit.
        if (!WaitFor(want, TClock::now() + limits.IoTime)) return false;
    }
    return true;
}

ssize_t TPeerStream::write(const char* ptr, size_t size)
{
    if (broken) return -1;
    // An interim 100 Continue still leaves the final answer to come.
    if (size < 12 || std::memcmp(ptr, "HTTP/1.1 100", 12) != 0) answered = true;
    if (!SendAll(ptr, size)) {
        broken = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void TPeerStream::Refuse(int status, const std::string& detail)
{
    broken = true;
    // Once a response has begun, a second one would be read as part of it; the connection is just
    // given up and refusedStatus stays 0.
    if (answered) return;
    refusedStatus = status;
    const std::string body = JsonText(Problem(status, detail));
    const std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + StatusTitle(status) +
        "\r\nContent-Type: application/problem+json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (!SendAll(head.data(), head.size()) || !SendAll(body.data(), body.size())) return;
    // The peer reads the answer before the close: what it still sends is read and dropped for a
    // moment, as unread bytes at the close would reset the connection under the answer.
    if (ssl)
        SSL_shutdown(ssl);
    else
        ::shutdown(fd, SHUT_WR);
    // The dropping ends after one second or 1 MiB, whichever comes first, so a peer that keeps
    // sending cannot hold the connection.
    const TClock::time_point until = TClock::now() + std::chrono::seconds(1);
    std::size_t dropped = 0;
    while (dropped < (1u << 20) && WaitFor(POLLIN, until)) {
        // Read straight from the socket even under TLS: the bytes are thrown away, so they need no
        // decrypting.
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        if (n > 0) dropped += static_cast<std::size_t>(n);
    }
    // The buffer now holds dropped bytes, which must not pass for request data.
    begin = end = 0;
}

bool TPeerStream::is_readable() const
{
    if (broken) return false;
    if (begin < end || (ssl && SSL_pending(ssl) > 0)) return true;
    return WaitFor(POLLIN, std::min(deadline, TClock::now() + limits.IoTime));
}

bool TPeerStream::is_writable() const
{
    return !broken && WaitFor(POLLOUT, TClock::now() + limits.IoTime);
}

void TPeerStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    // When the peer is unknown, ip becomes empty and port keeps the caller's value.
    ip = PeerAddress(fd, &port);
}

void TPeerStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        ip = AddressText(address, &port);
}

} // namespace vartoki
