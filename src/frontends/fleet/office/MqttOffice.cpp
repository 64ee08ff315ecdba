/*
 * Links the head office to its MQTT broker. Open creates the client, connects and waits until its
 * subscriptions are answered; Step then hands incoming messages to the caller's handler, Publish
 * sends, and Flush waits for acknowledgements. What the client reports comes back through handlers
 * that update shared state: the publishes in flight, the pending subscriptions, the last failure
 * and the text of refusals, which Open and Step turn into errors. Open must have succeeded before
 * the other calls, because they use the client it creates.
 */
#include "frontends/fleet/office/MqttOffice.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/MqttClient.h"
#include "frontends/fleet/protocol/PasswordFile.h"

namespace vartoki {

namespace {

using Clock = std::chrono::steady_clock;

// How long the tool tries to reach the broker before it says it cannot.
constexpr auto ConnectPatience = std::chrono::seconds(30);
// Bytes of publishes the tool lets wait for their acknowledgement.
constexpr std::size_t MaxQueuedBytes = 8u << 20;

class TMqttOffice : public IOfficeConnection {
  public:
    explicit TMqttOffice(const TInventory& inventory) : inventory(inventory) {}

    bool Open(std::string& error) override
    {
        const TBrokerSettings& broker = inventory.Broker;
        TMqttSettings settings;
        settings.Broker = broker.Address;
        settings.ClientId = broker.User;
        settings.User = broker.User;
        if (!broker.PasswordFile.empty() &&
            !ReadPasswordFile(broker.PasswordFile, "the head office",
                              "[broker] password_file = of the inventory", settings.Password, error))
            return false;
        settings.CaFile = broker.Ca;
        settings.CertFile = broker.Cert;
        settings.KeyFile = broker.Key;
        // No clean start, together with a session expiry, lets the broker keep this client id's
        // session and queue QoS 1 results between two runs of the tool.
        settings.CleanStart = false;
        settings.SessionExpirySeconds = broker.SessionExpirySeconds;
        settings.KeepaliveSeconds = static_cast<int>(broker.KeepaliveSeconds);
        settings.MaxPacketBytes = static_cast<std::uint32_t>(FleetMaxPacket);
        std::string why;
        auto created = TMqttClient::Create(settings, why);
        if (!created) {
            error = "cannot use the broker settings of the inventory: " + why;
            return false;
        }
        // The handlers below capture this, so the object must stay at one address for as long as
        // the client lives.
        client.emplace(std::move(*created));
        TMqttHandlers handlers;
        // Subscribes again on each connect and ignores the argument, so the subscriptions don't
        // depend on what the broker kept.
        handlers.Connected = [this](bool) { Subscribe(); };
        handlers.AttemptFailed = [this](const std::string& reason) { lastFailure = reason; };
        handlers.Lost = [this](const std::string& reason) {
            // What was on its way is the ledger's to send again.
            lastFailure = reason;
            inFlight.clear();
            inFlightBytes = 0;
        };
        handlers.Message = [this](const TMqttMessage& message) {
            // What comes while the connection is made (a session's queued results, the
            // retained status) waits for the first Step.
            if (onMessage)
                onMessage({message.Topic, message.Payload, message.Retain});
            else
                early.push_back({message.Topic, message.Payload, message.Retain});
        };
        // Settles one publish by its message id. An unknown id is ignored, for instance one whose
        // entry was dropped when the connection was lost, so its bytes are not subtracted twice.
        handlers.Published = [this](int mid, int reasonCode) {
            auto it = inFlight.find(mid);
            if (it == inFlight.end()) return;
            inFlightBytes -= it->second.second;
            // In MQTT 5, reason 16 means the broker took the message but found no matching
            // subscriber, which is no refusal.
            if (reasonCode != 0 && reasonCode != 16)
                refusals += "the broker refused the message on " + it->second.first + " (reason " +
                            std::to_string(reasonCode) + "): check that its ACL lets the user " +
                            inventory.Broker.User + " write there\n";
            inFlight.erase(it);
        };
        handlers.Subscribed = [this](int mid, bool granted) {
            // The entry goes whether granted or not, so that Open's wait ends; a refusal is
            // remembered in refusals instead.
            if (pendingSubscriptions.erase(mid) && !granted)
                refusals +=
                    "the broker refused a subscription of the head office: check its ACL for the user " +
                    inventory.Broker.User + "\n";
        };
        client->SetHandlers(std::move(handlers));
        const auto until = Clock::now() + ConnectPatience;
        while (!(client->Connected() && pendingSubscriptions.empty() && subscribed)) {
            // A failure that mentions "refused" ends the wait at once; others are retried until
            // the 30 seconds are over.
            if (Clock::now() >= until || lastFailure.find("refused") != std::string::npos) {
                error = (lastFailure.empty() ? "cannot reach the broker" : lastFailure) + " (" + broker.Url +
                        " as " + broker.User +
                        "); check the broker is running and [broker] of the inventory: url, user, "
                        "password_file, ca";
                return false;
            }
            client->Step(std::chrono::milliseconds(100));
        }
        // The connection can be up and a subscription still refused, and that fails Open as well.
        // pop_back drops the newline that ends the last refusal.
        if (!refusals.empty()) {
            error = refusals;
            error.pop_back();
            return false;
        }
        lastFailure.clear();
        return true;
    }

    bool Step(int timeoutMs, const std::function<void(const TIncoming&)>& handler,
              std::string& error) override
    {
        onMessage = handler;
        // Set before the early messages are handed over, because their handler may publish too,
        // and Publish must not run the client from inside a handler.
        inStep = true;
        std::vector<TIncoming> waiting;
        // The early messages go first, which keeps the order of arrival. If there were some, the
        // client is then run with a timeout of 0, so the caller gets control back without a
        // further wait.
        waiting.swap(early);
        for (const TIncoming& message : waiting)
            handler(message);
        client->Step(std::chrono::milliseconds(waiting.empty() ? timeoutMs : 0));
        inStep = false;
        // Messages that arrive between Steps, during Flush or Drain, go to early again and wait
        // for the next Step.
        onMessage = nullptr;
        // Refusals are reported once and then cleared; the messages of this Step have been handled
        // by then.
        if (!refusals.empty()) {
            error = refusals;
            error.pop_back();
            refusals.clear();
            return false;
        }
        return true;
    }

    bool Flush(int timeoutMs) override
    {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!inFlight.empty() && client->Connected() && Clock::now() < until)
            client->Step(std::chrono::milliseconds(50));
        return inFlight.empty();
    }

    // Waits until no more than limit bytes are on their way.
    void Drain(std::size_t limit)
    {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (inFlightBytes > limit && client->Connected() && Clock::now() < until)
            client->Step(std::chrono::milliseconds(50));
    }

    bool Publish(const TOutgoing& message) override
    {
        TMqttPublish publish;
        publish.Topic = message.Topic;
        publish.Payload = message.Payload;
        publish.Qos = 1;
        publish.Retain = message.Retain;
        publish.ExpirySeconds = message.ExpirySeconds;
        publish.ResponseTopic = message.ResponseTopic;
        publish.CorrelationData = message.Correlation;
        std::string error;
        int mid = 0;
        if (!client->Publish(publish, error, &mid)) return false;
        inFlight[mid] = {message.Topic, message.Payload.size()};
        // Payload bytes alone are counted. Passing 8 MiB makes Publish wait until 4 MiB or less
        // are left, so the next publishes can go out without a wait each.
        inFlightBytes += message.Payload.size();
        // A fan-out waits for the broker's acknowledgements as it goes, so the copies
        // the client queues stay a few megabytes whatever the number of shops. (Not from
        // inside Step: a catch-up published from a message handler is one shop's.)
        if (!inStep && inFlightBytes > MaxQueuedBytes) Drain(MaxQueuedBytes / 2);
        return true;
    }

  private:
    void Subscribe()
    {
        // Assumes success and takes it back if a subscribe call fails, in which case Open keeps
        // waiting until its time is up.
        subscribed = true;
        std::string error;
        for (const auto& [filter, qos] : {std::pair<const char*, int>{"vartoki/v1/+/status", 1},
                                          {"vartoki/v1/+/+/results", 1},
                                          {"vartoki/v1/+/+/events", 0}}) {
            int mid = 0;
            if (client->Subscribe(filter, qos, error, &mid))
                pendingSubscriptions[mid] = filter;
            else
                subscribed = false;
        }
    }

    // Held by reference: the inventory must outlive the connection.
    const TInventory& inventory;
    std::optional<TMqttClient> client;
    std::function<void(const TIncoming&)> onMessage;
    std::vector<TIncoming> early;
    std::map<int, std::pair<std::string, std::size_t>> inFlight; // topic, bytes
    std::size_t inFlightBytes = 0;
    bool inStep = false;
    std::map<int, std::string> pendingSubscriptions;
    bool subscribed = false;
    std::string lastFailure;
    std::string refusals;
};

} // namespace

// Nothing is connected here; that waits for Open.
std::unique_ptr<IOfficeConnection> MqttOfficeConnection(const TInventory& inventory)
{
    return std::make_unique<TMqttOffice>(inventory);
}

} // namespace vartoki
