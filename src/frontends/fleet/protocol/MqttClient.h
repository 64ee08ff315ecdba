#pragma once
// One MQTT 5 connection (libmosquitto) that runs inside its caller's loop:
// Step() connects, reads, writes and keeps the connection alive until its
// deadline, and after a loss waits its backoff and connects again. No thread
// of its own: every call but Wake() comes from the one thread that steps it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frontends/fleet/protocol/MqttBackoff.h"
#include "frontends/fleet/protocol/MqttUrl.h"

namespace vartoki {

struct TMqttSettings {
    TMqttUrl Broker;
    std::string ClientId;
    std::string User;     // empty: none
    std::string Password; // read from a file by the caller; never logged
    std::string CaFile;   // empty with TLS: the system's certificates
    std::string CertFile; // a client certificate and its key, instead of or beside a password
    std::string KeyFile;
    bool CleanStart = false;
    std::uint32_t SessionExpirySeconds = 7 * 24 * 3600;
    int KeepaliveSeconds = 30;
    // The largest packet the broker may send (it keeps larger ones back).
    std::uint32_t MaxPacketBytes = 0;
    // The last will, published by the broker when the connection is lost.
    std::string WillTopic;
    std::string WillPayload;
    bool WillRetain = true;
    TMqttBackoff Backoff;
};

struct TMqttMessage {
    std::string Topic;
    std::string Payload;
    int Qos = 0;
    bool Retain = false;
    std::string ResponseTopic;
    std::string CorrelationData;
    std::optional<std::uint32_t> ExpirySeconds; // what is left of the Message Expiry
};

struct TMqttPublish {
    std::string Topic;
    std::string Payload;
    int Qos = 1;
    bool Retain = false;
    std::uint32_t ExpirySeconds = 0; // 0: the message does not expire
    std::string ResponseTopic;
    std::string CorrelationData;
};

// Called from Step(). Connected: the broker took the connection (and had the
// session when sessionPresent). AttemptFailed: an attempt to connect failed, the broker unreachable or its
// CONNACK saying no (the reason in words). Lost: the connection ended (the reason in words).
struct TMqttHandlers {
    std::function<void(bool sessionPresent)> Connected;
    std::function<void(const std::string& reason)> AttemptFailed;
    std::function<void(const std::string& reason)> Lost;
    std::function<void(const TMqttMessage& message)> Message;
    // A QoS 1 publish acknowledged; a reasonCode of 0 or 16 (no subscribers)
    // is success, others (135: not authorized) a refusal.
    std::function<void(int mid, int reasonCode)> Published;
    std::function<void(int mid, bool granted)> Subscribed;
};

class TMqttClient {
  public:
    // A client for these settings, not yet connected; nullopt with the
    // reason when libmosquitto refuses them.
    static std::optional<TMqttClient> Create(const TMqttSettings& settings, std::string& error);
    ~TMqttClient();
    TMqttClient(TMqttClient&&) noexcept;
    TMqttClient& operator=(TMqttClient&&) noexcept;
    TMqttClient(const TMqttClient&) = delete;
    TMqttClient& operator=(const TMqttClient&) = delete;

    // What Step() calls; set before the first Step().
    void SetHandlers(TMqttHandlers handlers);

    // Runs the connection for up to maxWait: waits on its socket (and Wake())
    // and returns after the first I/O or at the deadline.
    void Step(std::chrono::milliseconds maxWait);
    // From any thread: makes a waiting Step() return.
    void Wake();

    // false with the reason when not connected or refused at once; mid is the message's id.
    bool Publish(const TMqttPublish& message, std::string& error, int* mid = nullptr);
    bool Subscribe(const std::string& filter, int qos, std::string& error, int* mid = nullptr);
    bool Unsubscribe(const std::string& filter, std::string& error);
    // Ends the connection cleanly (the will is not sent) and stops reconnecting.
    void Disconnect();
    // Connects again on the next Step() after Disconnect().
    void Resume();

    bool Connected() const;
    std::uint64_t Reconnects() const; // connections made after the first
    std::uint64_t Failures() const;   // attempts that failed, in a row
    // When the next attempt is due (while not connected).
    std::chrono::steady_clock::time_point NextAttempt() const;

    struct TState;

  private:
    explicit TMqttClient(std::unique_ptr<TState> state);
    std::unique_ptr<TState> state;
};

} // namespace vartoki
