#pragma once
// The gateway's metrics for Prometheus (prometheus-cpp's registry and text
// format): jobs that ended by register, operation and code, their durations,
// the line's counters by register, the queues, and the HTTP side's connections, refusals and event streams.
// The gateway and its server feed it through the calls below; every call may
// come from any thread (the library's metrics are atomic).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace prometheus {
class Registry;
class Counter;
class Gauge;
class Histogram;
template <typename T> class Family;
} // namespace prometheus

namespace vartoki {

struct TGatewayJob;

class TGatewayMetrics {
  public:
    // The registers are known from the start: each has its series at zero before its first job.
    explicit TGatewayMetrics(const std::vector<std::string>& registers);
    ~TGatewayMetrics();
    TGatewayMetrics(const TGatewayMetrics&) = delete;
    TGatewayMetrics& operator=(const TGatewayMetrics&) = delete;

    // A job has ended (done or cancelled).
    void JobEnded(const TGatewayJob& job);
    // A register's jobs waiting and running at the moment of a scrape.
    void Queue(const std::string& registerId, std::size_t waiting, bool running);
    // A register's health at the moment of a scrape (ok, degraded, failing, unreachable).
    void Health(const std::string& registerId, const std::string& health);

    void ConnectionOpened();
    void ConnectionClosed();
    // An answer with this status: 401, 413, 429 and 431 count as refusals, others not.
    void Answered(int status);
    void StreamOpened();
    void StreamClosed();

    // The link to the head office (frontends/fleet/shop): up or down, messages
    // each way by kind (jobs, cancel, resend, blob, events, results, status,
    // refused), and connections made again after a loss.
    void FleetLink(bool up);
    void FleetIn(const std::string& kind);
    void FleetOut(const std::string& kind);
    void FleetReconnected();

    // The exposition in the Prometheus text format.
    std::string Text() const;

  private:
    struct TRegisterSeries {
        prometheus::Histogram* Duration = nullptr;
        prometheus::Gauge* Waiting = nullptr;
        prometheus::Gauge* Running = nullptr;
        std::map<std::string, prometheus::Gauge*> Health; // 1 for the register's health, 0 for the others
        std::vector<prometheus::Counter*> Line;           // the line's counters, as LineStatFields
    };

    std::shared_ptr<prometheus::Registry> registry;
    prometheus::Family<prometheus::Counter>* finished = nullptr;
    std::map<std::string, TRegisterSeries> registers;
    prometheus::Counter* connections = nullptr;
    prometheus::Gauge* connectionsOpen = nullptr;
    std::map<int, prometheus::Counter*> refusals; // by status
    prometheus::Gauge* streamsOpen = nullptr;
    prometheus::Gauge* fleetUp = nullptr;
    prometheus::Family<prometheus::Counter>* fleetIn = nullptr;
    prometheus::Family<prometheus::Counter>* fleetOut = nullptr;
    prometheus::Counter* fleetReconnects = nullptr;
};

// A job's code as the catalogue writes it: four hexadecimal digits ("0000", "1002"), or a negative number.
std::string CodeLabel(std::int32_t code);

} // namespace vartoki
