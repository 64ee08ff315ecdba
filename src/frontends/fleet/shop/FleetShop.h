#pragma once
// The gateway's second front door: one outbound MQTT 5 connection to the
// head office's broker, on a thread of its own. Jobs that arrive there run
// through the same TGateway as those of the HTTP API (the job id is the
// request id, so a job delivered again gives the first job's result); their
// events, results and the shop's status go back the same way. While the
// broker is away the thread waits its backoff and tries again: the HTTP side
// and the running jobs never wait for it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontends/fleet/protocol/FleetMessages.h"
#include "frontends/fleet/protocol/FleetTopics.h"
#include "frontends/fleet/protocol/MqttClient.h"
#include "frontends/fleet/shop/FleetConfig.h"
#include "frontends/gateway/Gateway.h"

namespace vartoki {

class TFleetShop {
  public:
    // log takes lines without the program's name; it never gets a payload or a password.
    TFleetShop(TGateway& gateway, TFleetConfig config, std::function<void(const std::string&)> log);
    ~TFleetShop();
    TFleetShop(const TFleetShop&) = delete;
    TFleetShop& operator=(const TFleetShop&) = delete;

    // Makes the client (the password read) and starts the thread; false with the reason.
    bool Start(std::string& error);
    // Says the shop is offline (retained), disconnects and joins the thread.
    void Stop();

  private:
    // A job that arrived and is not yet in the gateway: it waits for a blob or room in the queue.
    struct TWaiting {
        TFleetJob Job;
        std::string Register;
        std::chrono::steady_clock::time_point NextTry{};
    };
    // A job in the gateway whose events and result go back.
    struct TWatched {
        std::string Job;
        std::string Register;
        std::string GatewayId;
        std::int64_t Deadline = 0;
        std::uint64_t NextEvent = 0;
        int EndedPolls = 0;    // polls since the job ended, waiting for its last events
        bool Expiring = false; // stopped in the queue at its deadline
        std::set<std::string> InputFiles;
        // The latest line, progress and marks not sent yet: these go at most once a
        // second, the others (state, title, end) at once and after them.
        std::map<std::string, TJobEvent> Latest;
        std::chrono::steady_clock::time_point LatestSent{};
    };

    void Run();
    void OnConnected(bool sessionPresent);
    void OnMessage(const TMqttMessage& message);
    void OnJob(const TMqttMessage& message, const TFleetTopicName& topic);
    void OnCancel(const TMqttMessage& message, const TFleetTopicName& topic);
    void OnResend(const TMqttMessage& message);
    void OnBlob(const TMqttMessage& message, const TFleetTopicName& topic);
    // Puts a job into the gateway, or keeps it waiting; true once it is settled.
    bool TrySubmit(TWaiting& waiting);
    // fresh: a job just made, whose events all go; else those from now on.
    void Watch(const TFleetJob& job, const std::string& registerId, const std::string& gatewayId, bool fresh);
    void PollWatched();
    void SendEvent(const TWatched& w, const TJobEvent& event);
    void SendLatest(TWatched& w);
    void PollWaiting();
    void PublishStatus(bool force);
    void SendResult(const TWatched& watched, const nlohmann::json& record);
    void SendRefusal(const std::string& jobId, const std::string& registerId, const std::string& outcome,
                     const std::string& reason);
    void Send(TMqttPublish message, const std::string& kind);
    void Flush();
    void Refused(const std::string& topic, const std::string& reason);
    std::int64_t Now() const;

    TGateway& gateway;
    TFleetConfig config;
    std::function<void(const std::string&)> log;
    std::optional<TMqttClient> client;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // The thread's own, below.
    bool sessionPresent = false;
    std::string since;
    std::string lastStatus;
    std::chrono::steady_clock::time_point nextStatus{};
    std::deque<TWaiting> waiting;
    std::map<std::pair<std::string, std::string>, TWatched> watched; // by (register, job)
    std::map<std::string, std::string> blobs;                        // by SHA-256: the bytes
    std::deque<std::string> blobOrder;                               // oldest first
    std::set<std::string> blobsWanted;                               // subscribed to
    std::deque<std::pair<TMqttPublish, std::string>> outbox;         // results while the broker is away
    std::size_t outboxBytes = 0;
};

} // namespace vartoki
