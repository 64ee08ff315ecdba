/*
 * Keeps one MQTT 5 connection over libmosquitto, driven by the caller's loop and not by a thread
 * of its own. Step() starts an attempt when one is due, waits in poll and lets the library read,
 * write and keep the connection alive. The library reports through TState's static callbacks,
 * which update the link and its counters and pass the news to the handlers. Failed attempts and
 * lost connections meet in TState::Lost(), which sets the time of the next attempt that Step()
 * then waits for.
 */
#include "frontends/fleet/protocol/MqttClient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace vartoki {

using Clock = std::chrono::steady_clock;

namespace {

// How long an attempt may wait for the broker's TCP port to answer.
constexpr int ReachMs = 10000;

// The library must be initialised before its other calls; call_once keeps that to one time even
// when several threads create clients.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Owns a property list while a call is built and frees it on each way out, early returns included.
struct TProperties {
    mosquitto_property* List = nullptr;
    ~TProperties() { mosquitto_property_free_all(&List); }
};

// The library hands out an allocated copy that the caller must free. A missing property reads as
// empty text, so the two cannot be told apart.
std::string ReadString(const mosquitto_property* props, int id)
{
    char* value = nullptr;
    if (!mosquitto_property_read_string(props, id, &value, false) || !value) return {};
    std::string text(value);
    std::free(value);
    return text;
}

std::string ReadBinary(const mosquitto_property* props, int id)
{
    void* value = nullptr;
    std::uint16_t length = 0;
    if (!mosquitto_property_read_binary(props, id, &value, &length, false) || !value) return {};
    // The length is passed on because the bytes may hold zeros, at which a C string would end.
    std::string bytes(static_cast<const char*>(value), length);
    std::free(value);
    return bytes;
}

} // namespace

// Lives on the heap because its address is given to the library as the callbacks' user data:
// moving a TMqttClient moves the pointer and leaves that address valid.
struct TMqttClient::TState {
    TMqttSettings Settings;
    TMqttHandlers Handlers;
    mosquitto* Mosq = nullptr;
    int WakeFd = -1;
    // Connecting lasts from the library's connect call until the broker's answer; Up begins when
    // OnConnect() sees a zero code.
    enum class TLink { Down, Connecting, Up } Link = TLink::Down;
    bool Stopped = false;
    bool EverConnected = false;
    std::uint64_t Reconnects = 0;
    // Failures in a row: Lost() adds one, for a dropped connection too, and a successful connect
    // sets it back to zero.
    std::uint64_t Failures = 0;
    Clock::time_point NextAttempt{};
    // Seeded for each client, so that clients which fail together draw different waits.
    std::minstd_rand Random{std::random_device{}()};

    // Either may still be unset when Create() gives up halfway, hence the checks.
    ~TState()
    {
        if (Mosq) mosquitto_destroy(Mosq);
        if (WakeFd >= 0) close(WakeFd);
    }

    // Ends an attempt or a connection and plans the next one. The Lost handler hears of it only if
    // the link was up; for an attempt that never got there the callers use AttemptFailed.
    void Lost(const std::string& reason)
    {
        const bool wasUp = Link == TLink::Up;
        Link = TLink::Down;
        ++Failures;
        // The cap at 64 keeps the conversion to 32 bits from wrapping. With the default backoff
        // the first failure waits 800 to 1200 ms, and from the seventh on the base stays at 60000
        // ms.
        NextAttempt =
            Clock::now() + Settings.Backoff.Delay(std::uint32_t(std::min<std::uint64_t>(Failures, 64)),
                                                  std::uniform_real_distribution<double>(0, 1)(Random));
        // Called last, so a handler that asks for Connected() or NextAttempt() gets the new state.
        if (wasUp && Handlers.Lost) Handlers.Lost(reason);
    }

    // libmosquitto's MQTT 5 connect waits for the TCP connection as long as
    // the system does (minutes for a host that drops packets): a
    // non-blocking connect first tells, within ReachMs, and Wake() ends it.
    bool Reachable(std::string& why)
    {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(Settings.Broker.Port);
        const int rc = getaddrinfo(Settings.Broker.Host.c_str(), port.c_str(), &hints, &found);
        if (rc != 0) {
            why = gai_strerror(rc);
            return false;
        }
        bool ok = false;
        why = "no address answered";
        // Tries the addresses in the resolver's order until one accepts. ReachMs counts for each
        // address, and why keeps the reason of the last one that failed.
        for (addrinfo* a = found; a && !ok; a = a->ai_next) {
            const int fd =
                socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                ok = true;
            } else if (errno == EINPROGRESS) {
                // WakeFd is watched but not read here, so after a Wake() the polls for the
                // remaining addresses return at once as well, and so does the next one in Step().
                pollfd fds[2] = {{fd, POLLOUT, 0}, {WakeFd, POLLIN, 0}};
                if (poll(fds, 2, ReachMs) > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                    // A writable socket only says that the connect has ended; SO_ERROR tells
                    // whether it succeeded.
                    int error = 0;
                    socklen_t length = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    ok = error == 0;
                    if (!ok) why = std::strerror(error);
                } else {
                    why = "no answer within " + std::to_string(ReachMs / 1000) + " s";
                }
            } else {
                why = std::strerror(errno);
            }
            // The socket was just a probe and is closed on success too; the library opens its own
            // connection.
            close(fd);
        }
        freeaddrinfo(found);
        return ok;
    }

    void TryConnect()
    {
        std::string unreachable;
        if (!Reachable(unreachable)) {
            Link = TLink::Connecting;
            Lost("cannot reach the broker " + Settings.Broker.Host + ":" +
                 std::to_string(Settings.Broker.Port) + ": " + unreachable);
            if (Handlers.AttemptFailed) Handlers.AttemptFailed("cannot reach the broker: " + unreachable);
            return;
        }
        TProperties props;
        mosquitto_property_add_int32(&props.List, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     Settings.SessionExpirySeconds);
        // Zero leaves the property out, which in MQTT 5 means that the client states no limit.
        if (Settings.MaxPacketBytes)
            mosquitto_property_add_int32(&props.List, MQTT_PROP_MAXIMUM_PACKET_SIZE, Settings.MaxPacketBytes);
        const int rc = mosquitto_connect_bind_v5(Mosq, Settings.Broker.Host.c_str(), Settings.Broker.Port,
                                                 Settings.KeepaliveSeconds, nullptr, props.List);
        if (rc != MOSQ_ERR_SUCCESS) {
            const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            Link = TLink::Connecting; // so that Lost() counts it without a Lost handler
            Lost("cannot reach the broker " + Settings.Broker.Host + ":" +
                 std::to_string(Settings.Broker.Port) + ": " + why);
            if (Handlers.AttemptFailed) Handlers.AttemptFailed("cannot reach the broker: " + why);
            return;
        }
        // The broker has not accepted anything yet: OnConnect() brings the link up or counts a
        // refusal.
        Link = TLink::Connecting;
    }

    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*)
    {
        auto* state = static_cast<TState*>(self);
        if (rc != 0) {
            const std::string why = mosquitto_reason_string(rc);
            mosquitto_disconnect(state->Mosq);
            // Sets the link to Down, so a later OnDisconnect() for this same connection is ignored
            // and the refusal counts once.
            state->Lost("the broker refused the connection: " + why);
            if (state->Handlers.AttemptFailed)
                state->Handlers.AttemptFailed("the broker refused the connection: " + why);
            return;
        }
        // Set before the handler runs, since Publish() and Subscribe() refuse unless the link is
        // up and the handler may want to call them.
        state->Link = TLink::Up;
        state->Failures = 0;
        // The first connection is not a reconnect: three successful connects make two.
        if (state->EverConnected) ++state->Reconnects;
        state->EverConnected = true;
        // Bit 0 of the flags is MQTT's "session present": the broker still holds this client's
        // session.
        if (state->Handlers.Connected) state->Handlers.Connected((flags & 1) != 0);
    }

    static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*)
    {
        auto* state = static_cast<TState*>(self);
        // Already Down means that the loss was counted, or that Disconnect() asked for it. Without
        // this check one loss could count twice and lengthen the wait.
        if (state->Link == TLink::Down) return;
        state->Lost(rc == 0 ? std::string("disconnected")
                            : std::string("the connection to the broker was lost: ") +
                                  mosquitto_reason_string(rc));
    }

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property* props)
    {
        auto* state = static_cast<TState*>(self);
        if (!state->Handlers.Message) return;
        // Everything is copied, because the library's message and properties last only for the
        // callback.
        TMqttMessage message;
        message.Topic = m->topic ? m->topic : "";
        if (m->payload && m->payloadlen > 0)
            message.Payload.assign(static_cast<const char*>(m->payload), std::size_t(m->payloadlen));
        message.Qos = m->qos;
        message.Retain = m->retain;
        message.ResponseTopic = ReadString(props, MQTT_PROP_RESPONSE_TOPIC);
        message.CorrelationData = ReadBinary(props, MQTT_PROP_CORRELATION_DATA);
        std::uint32_t expiry = 0;
        // Without the property ExpirySeconds keeps its initial value.
        if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false))
            message.ExpirySeconds = expiry;
        state->Handlers.Message(message);
    }

    // The mid is the one that Publish() gave out, which lets the owner match the outcome to its
    // message.
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
    {
        auto* state = static_cast<TState*>(self);
        if (state->Handlers.Published) state->Handlers.Published(mid, reason);
    }

    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                            const mosquitto_property*)
    {
        auto* state = static_cast<TState*>(self);
        // Granted QoS levels are 0 to 2 and higher codes are refusals. Looking at the first entry
        // is enough because Subscribe() sends one filter at a time.
        const bool ok = count > 0 && granted && granted[0] >= 0 && granted[0] <= 2;
        if (state->Handlers.Subscribed) state->Handlers.Subscribed(mid, ok);
    }
};

TMqttClient::TMqttClient(std::unique_ptr<TState> s) : state(std::move(s)) {}
// Defined here, where TState is complete, as unique_ptr needs that to delete it.
TMqttClient::~TMqttClient() = default;
TMqttClient::TMqttClient(TMqttClient&&) noexcept = default;
TMqttClient& TMqttClient::operator=(TMqttClient&&) noexcept = default;

// Prepares the client without touching the network; the first Step() makes the first attempt. On
// an early return the unique_ptr frees what was made so far, and error holds the reason.
std::optional<TMqttClient> TMqttClient::Create(const TMqttSettings& settings, std::string& error)
{
    InitLibrary();
    auto state = std::make_unique<TState>();
    state->Settings = settings;
    // A broker finds a kept session by its client id, so without an id there is nothing to resume.
    if (settings.ClientId.empty() && !settings.CleanStart) {
        error = "a client without a client id must start clean";
        return std::nullopt;
    }
    state->Mosq = mosquitto_new(settings.ClientId.empty() ? nullptr : settings.ClientId.c_str(),
                                settings.CleanStart, state.get());
    if (!state->Mosq) {
        error = std::string("cannot make an MQTT client: ") + std::strerror(errno);
        return std::nullopt;
    }
    mosquitto* m = state->Mosq;
    // Must come before the connect: the properties and the v5 callbacks rely on protocol version
    // 5.
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!settings.User.empty() || !settings.Password.empty()) {
        const int rc =
            mosquitto_username_pw_set(m, settings.User.empty() ? nullptr : settings.User.c_str(),
                                      settings.Password.empty() ? nullptr : settings.Password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("the MQTT user name or password is not usable: ") + mosquitto_strerror(rc);
            return std::nullopt;
        }
    }
    if (settings.Broker.Tls) {
        const char* caFile = settings.CaFile.empty() ? nullptr : settings.CaFile.c_str();
        // Without a CA file of its own the client takes the system's certificate directory.
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        const bool withCert = !settings.CertFile.empty();
        int rc = mosquitto_tls_set(m, caFile, caPath, withCert ? settings.CertFile.c_str() : nullptr,
                                   withCert ? settings.KeyFile.c_str() : nullptr, nullptr);
        // The 1 demands that the broker's certificate is verified.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(m, 1, "tlsv1.2", nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("the TLS settings are not usable (CA file, certificate, key): ") +
                    (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
            return std::nullopt;
        }
    } else if (!settings.CertFile.empty()) {
        error = "a client certificate needs a broker on mqtts://";
        return std::nullopt;
    }
    // The will travels in the CONNECT packet, so it has to be set before the first attempt. It is
    // sent with QoS 1.
    if (!settings.WillTopic.empty()) {
        const int rc = mosquitto_will_set_v5(m, settings.WillTopic.c_str(), int(settings.WillPayload.size()),
                                             settings.WillPayload.data(), 1, settings.WillRetain, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("the last will is not usable: ") + mosquitto_strerror(rc);
            return std::nullopt;
        }
    }
    mosquitto_connect_v5_callback_set(m, &TState::OnConnect);
    mosquitto_disconnect_v5_callback_set(m, &TState::OnDisconnect);
    mosquitto_message_v5_callback_set(m, &TState::OnMessage);
    mosquitto_publish_v5_callback_set(m, &TState::OnPublish);
    mosquitto_subscribe_v5_callback_set(m, &TState::OnSubscribe);
    // Non-blocking, so neither the write in Wake() nor the read in Step() can hang.
    state->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->WakeFd < 0) {
        error = std::string("cannot make the MQTT client's wake-up: ") + std::strerror(errno);
        return std::nullopt;
    }
    state->NextAttempt = Clock::now();
    return TMqttClient(std::move(state));
}

// Replaces the whole set. The state has no lock, so call this, like the other methods apart from
// Wake(), on the thread that runs Step().
void TMqttClient::SetHandlers(TMqttHandlers handlers)
{
    state->Handlers = std::move(handlers);
}

// Ends a wait in Step() from another thread; it touches nothing but the eventfd. Several calls
// before the next read add up in its counter and are cleared together.
void TMqttClient::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(state->WakeFd, &one, sizeof one);
}

// One turn of the loop: an attempt if due, a wait of at most maxWait, then the library's work, in
// which the handlers run. An attempt is not bounded by maxWait and can use it up.
void TMqttClient::Step(std::chrono::milliseconds maxWait)
{
    TState& s = *state;
    const auto deadline = Clock::now() + maxWait;
    if (s.Link == TState::TLink::Down && !s.Stopped && Clock::now() >= s.NextAttempt) s.TryConnect();
    const int sock = s.Link == TState::TLink::Down ? -1 : mosquitto_socket(s.Mosq);
    // The library has closed its socket although the link still counts as open, so the loss is
    // recorded here.
    if (s.Link != TState::TLink::Down && sock < 0) {
        s.Lost("the connection to the broker was lost");
        return;
    }
    auto until = deadline;
    // Wakes in time for the next attempt; a stopped client has none and waits out maxWait.
    if (s.Link == TState::TLink::Down && !s.Stopped) until = std::min(until, s.NextAttempt);
    // Keepalive: loop_misc at least once a second.
    if (sock >= 0) until = std::min(until, Clock::now() + std::chrono::seconds(1));
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // POLLOUT is asked for only with data waiting, since an idle socket is nearly always writable
    // and poll would return at once each time.
    pollfd fds[2] = {{s.WakeFd, POLLIN, 0},
                     {sock, short(POLLIN | (mosquitto_want_write(s.Mosq) ? POLLOUT : 0)), 0}};
    // A long attempt can leave the wait negative, which poll would take as "for ever"; hence the
    // zero.
    const int ready = poll(fds, sock >= 0 ? 2 : 1, int(std::max<long long>(0, wait)));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        // Reading resets the counter; otherwise each later poll would return immediately.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = read(s.WakeFd, &count, sizeof count);
    }
    if (sock < 0) return;
    auto check = [&](int rc) {
        // With the link already Down a callback has dealt with the loss during the call, so it is
        // not counted again; the link tests below then skip the rest.
        if (rc == MOSQ_ERR_SUCCESS || s.Link == TState::TLink::Down) return true;
        s.Lost(std::string("the connection to the broker was lost: ") +
               (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc)));
        return false;
    };
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)))
        if (!check(mosquitto_loop_read(s.Mosq, 1))) return;
    // Asked afresh after the read, which may have queued replies, run a handler that published, or
    // ended the connection.
    if (s.Link != TState::TLink::Down && mosquitto_socket(s.Mosq) >= 0 && mosquitto_want_write(s.Mosq))
        if (!check(mosquitto_loop_write(s.Mosq, 1))) return;
    if (s.Link != TState::TLink::Down) check(mosquitto_loop_misc(s.Mosq));
}

// True means that the library took the message, not that the broker has it; that comes through the
// Published handler under the same mid.
bool TMqttClient::Publish(const TMqttPublish& message, std::string& error, int* mid)
{
    // Nothing is queued while the link is down: the caller keeps the message and sends it again
    // once connected.
    if (state->Link != TState::TLink::Up) {
        error = "not connected to the broker";
        return false;
    }
    TProperties props;
    if (message.ExpirySeconds)
        mosquitto_property_add_int32(&props.List, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, message.ExpirySeconds);
    if (!message.ResponseTopic.empty())
        mosquitto_property_add_string(&props.List, MQTT_PROP_RESPONSE_TOPIC, message.ResponseTopic.c_str());
    if (!message.CorrelationData.empty())
        mosquitto_property_add_binary(
            &props.List, MQTT_PROP_CORRELATION_DATA, message.CorrelationData.data(),
            std::uint16_t(std::min<std::size_t>(message.CorrelationData.size(), 65535)));
    const int rc = mosquitto_publish_v5(state->Mosq, mid, message.Topic.c_str(), int(message.Payload.size()),
                                        message.Payload.data(), message.Qos, message.Retain, props.List);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("the broker cannot take the message: ") +
                (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        return false;
    }
    return true;
}

// True means that the request was handed over; whether the broker granted it comes through the
// Subscribed handler.
bool TMqttClient::Subscribe(const std::string& filter, int qos, std::string& error, int* mid)
{
    if (state->Link != TState::TLink::Up) {
        error = "not connected to the broker";
        return false;
    }
    const int rc = mosquitto_subscribe_v5(state->Mosq, mid, filter.c_str(), qos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot subscribe: ") + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

// Gives out no mid, and no handler is told of the broker's answer.
bool TMqttClient::Unsubscribe(const std::string& filter, std::string& error)
{
    if (state->Link != TState::TLink::Up) {
        error = "not connected to the broker";
        return false;
    }
    const int rc = mosquitto_unsubscribe_v5(state->Mosq, nullptr, filter.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot unsubscribe: ") + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

// Stopped keeps Step() from connecting again until Resume(). The link goes Down before the library
// is called, so OnDisconnect() returns early and a wanted end neither counts as a failure nor
// reaches the Lost handler.
void TMqttClient::Disconnect()
{
    state->Stopped = true;
    if (state->Link != TState::TLink::Down) {
        state->Link = TState::TLink::Down;
        mosquitto_disconnect_v5(state->Mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
        // Sends the DISCONNECT that the call queued.
        if (mosquitto_socket(state->Mosq) >= 0) mosquitto_loop_write(state->Mosq, 1);
    }
}

// Makes an attempt due at once but keeps the failure count: after three failures, a fourth
// following Resume() still waits around 8000 ms with the default backoff.
void TMqttClient::Resume()
{
    state->Stopped = false;
    state->NextAttempt = Clock::now();
}

bool TMqttClient::Connected() const
{
    return state->Link == TState::TLink::Up;
}
std::uint64_t TMqttClient::Reconnects() const
{
    return state->Reconnects;
}
// Zero while connected.
std::uint64_t TMqttClient::Failures() const
{
    return state->Failures;
}
// Tells of a coming attempt only while the link is down and the client is not stopped; otherwise
// it is left from earlier.
Clock::time_point TMqttClient::NextAttempt() const
{
    return state->NextAttempt;
}

} // namespace vartoki
