/*
 * Registers the gateway's Prometheus series once, in the constructor, and afterwards changes them
 * through raw pointers that the registry keeps valid. Series for the registers passed in are built
 * up front and looked up by id, while those labelled by operation and code, or by message kind,
 * appear when first counted. The maps of registers and refusals do not change after construction,
 * so the calls can search them from several threads without a lock. Queue and Health store values
 * the caller supplies, so they have to run before Text for a scrape to show the current state.
 */
#include "frontends/gateway/GatewayMetrics.h"

#include <cstdio>
#include <iterator>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include "frontends/gateway/GatewayJob.h"
#include <vartoki/jobcontrol/OperationCatalogue.h>

namespace vartoki {

namespace {

// From a quick status read to a long transfer of a big file.
const prometheus::Histogram::BucketBoundaries DurationBuckets{0.5, 1, 2, 5, 10, 30, 60, 120, 300, 600, 1800};
// The constructor makes one refusal series for each of these, and Answered ignores a status that
// is not among them.
constexpr int RefusedStatuses[] = {401, 413, 429, 431};
// Health compares its argument with these exact names; another spelling would leave all four
// gauges of the register at 0.
constexpr const char* Healths[] = {"ok", "degraded", "failing", "unreachable"};

// Describes one line counter: JobEnded multiplies the job's raw count by Scale before adding it,
// so 2500 at a scale of 0.001 adds 2.5 to a metric in seconds.
struct TLineMetric {
    const char* Name;
    const char* Help;
    double Scale; // of the counter's unit to the metric's
};

// In the order of LineStatFields.
constexpr TLineMetric LineMetrics[] = {
    {"vartoki_gateway_line_repeats_total", "Selections, messages and EOTs the PC sent again", 1},
    {"vartoki_gateway_line_naks_sent_total", "Messages of the register the PC refused with NAK", 1},
    {"vartoki_gateway_line_naks_received_total", "Selections and messages the register answered with NAK", 1},
    {"vartoki_gateway_line_bad_checksums_total", "Messages of the register with a wrong check sum", 1},
    {"vartoki_gateway_line_selections_ignored_total", "Selections the register left unanswered", 1},
    {"vartoki_gateway_line_timeouts_dsr_total", "Jobs whose register never raised DSR", 1},
    {"vartoki_gateway_line_timeouts_ack_total", "Messages of the PC not acknowledged in time", 1},
    {"vartoki_gateway_line_timeouts_enq_total", "Answers the register did not announce with ENQ in time", 1},
    {"vartoki_gateway_line_timeouts_message_total",
     "Messages of the register that did not come whole in time", 1},
    {"vartoki_gateway_line_bytes_sent_total", "Bytes the PC sent to the register", 1},
    {"vartoki_gateway_line_bytes_received_total", "Bytes the PC received from the register", 1},
    {"vartoki_gateway_line_wait_seconds_total", "Time the PC waited for the register's answers", 0.001},
};
// JobEnded uses one index for both tables, so a row missing from either would read out of range or
// pair wrong counters. This compares only the lengths; the order has to be kept by hand.
static_assert(std::size(LineMetrics) == std::size(LineStatFields));

} // namespace

// Makes the code label of the finished-jobs counter: 0 gives "0000", 4098 gives "1002" and -3
// stays "-3". The width of four is a minimum, so 70000 gives the five digits "11170".
std::string CodeLabel(std::int32_t code)
{
    if (code < 0) return std::to_string(code);
    // A 32-bit value needs at most eight hexadecimal digits and the closing zero, which fits.
    char hex[12];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code));
    return hex;
}

// Families are registered once here and their addresses kept; the registry is made first because
// each builder registers with it.
TGatewayMetrics::TGatewayMetrics(const std::vector<std::string>& ids)
    : registry(std::make_shared<prometheus::Registry>())
{
    using namespace prometheus;
    // Kept as a family, not a series, because the operation and code labels are known only when a
    // job ends.
    finished = &BuildCounter()
                    .Name("vartoki_gateway_jobs_finished_total")
                    .Help("Jobs that ended, by register, operation and result code (hexadecimal)")
                    .Register(*registry);
    auto& duration = BuildHistogram()
                         .Name("vartoki_gateway_job_duration_seconds")
                         .Help("Time from a job's start on its register to its end")
                         .Register(*registry);
    auto& waiting = BuildGauge()
                        .Name("vartoki_gateway_queue_depth")
                        .Help("Jobs waiting in a register's queue")
                        .Register(*registry);
    auto& running = BuildGauge()
                        .Name("vartoki_gateway_jobs_running")
                        .Help("Jobs running on a register")
                        .Register(*registry);
    auto& health =
        BuildGauge()
            .Name("vartoki_gateway_register_health")
            .Help("1 for a register's health (ok, degraded, failing, unreachable), 0 for the others")
            .Register(*registry);
    // Filled in the order of LineMetrics, which gives each register's Line vector the same order
    // and lets JobEnded address it by index.
    std::vector<Family<Counter>*> line;
    for (const TLineMetric& metric : LineMetrics)
        line.push_back(&BuildCounter().Name(metric.Name).Help(metric.Help).Register(*registry));
    for (const std::string& id : ids) {
        TRegisterSeries& series = registers[id];
        for (Family<Counter>* family : line)
            series.Line.push_back(&family->Add({{"register", id}}));
        // The bucket bounds belong to each series, not to the family, so passing the same ones
        // here keeps the registers comparable.
        series.Duration = &duration.Add({{"register", id}}, DurationBuckets);
        series.Waiting = &waiting.Add({{"register", id}});
        series.Running = &running.Add({{"register", id}});
        for (const char* name : Healths)
            series.Health[name] = &health.Add({{"register", id}, {"health", name}});
    }
    // Adding an empty label set creates the single series at once, so it is exported as 0 before
    // the first connection.
    connections = &BuildCounter()
                       .Name("vartoki_gateway_connections_total")
                       .Help("HTTP connections the gateway accepted")
                       .Register(*registry)
                       .Add({});
    connectionsOpen = &BuildGauge()
                           .Name("vartoki_gateway_connections_open")
                           .Help("HTTP connections open now")
                           .Register(*registry)
                           .Add({});
    auto& refused = BuildCounter()
                        .Name("vartoki_gateway_refusals_total")
                        .Help("Requests refused, by the answer's status (401 no or wrong token, 413 body too "
                              "large, 429 too many at once, 431 headers too large)")
                        .Register(*registry);
    // The label is called "reason" but holds the status as text, for example "429".
    for (int status : RefusedStatuses)
        refusals[status] = &refused.Add({{"reason", std::to_string(status)}});
    streamsOpen = &BuildGauge()
                       .Name("vartoki_gateway_event_streams_open")
                       .Help("Event streams of jobs open now")
                       .Register(*registry)
                       .Add({});
    fleetUp = &BuildGauge()
                   .Name("vartoki_gateway_fleet_link_up")
                   .Help("1 while the link to the head office's broker is up, 0 while it is down or not set")
                   .Register(*registry)
                   .Add({});
    // The kinds are not listed in advance: FleetIn and FleetOut add a series for a kind with its
    // first message.
    fleetIn = &BuildCounter()
                   .Name("vartoki_gateway_fleet_messages_in_total")
                   .Help("Messages from the head office's broker, by kind (refused: malformed or too large)")
                   .Register(*registry);
    fleetOut = &BuildCounter()
                    .Name("vartoki_gateway_fleet_messages_out_total")
                    .Help("Messages to the head office's broker, by kind")
                    .Register(*registry);
    fleetReconnects = &BuildCounter()
                           .Name("vartoki_gateway_fleet_reconnects_total")
                           .Help("Connections to the head office's broker made again after a loss")
                           .Register(*registry)
                           .Add({});
}

// Releases the registry, which owns the families and series; the raw pointers beside it own
// nothing and need no delete.
TGatewayMetrics::~TGatewayMetrics() = default;

// Counts the job first, even for a register the constructor was not given; duration and line
// counters need that register's prepared series. Each call adds again, so it must run once per
// ended job.
void TGatewayMetrics::JobEnded(const TGatewayJob& job)
{
    std::string operation(OperationName(job.Params));
    // Keeps jobs whose parameters name no operation together under one label value instead of an
    // empty one.
    if (operation.empty()) operation = "unknown";
    // Add returns the existing series when these labels were used before, so repeated results
    // raise one counter.
    finished->Add({{"register", job.Register}, {"operation", operation}, {"code", CodeLabel(job.Code)}})
        .Increment();
    auto found = registers.find(job.Register);
    // A job cancelled while queued can still have StartedMs at 0, which would count as decades.
    // The times are wall-clock times, so an end before the start is left out too. A start at 1000
    // and an end at 3500 is observed as 2.5 seconds.
    if (found != registers.end() && job.StartedMs > 0 && job.EndedMs >= job.StartedMs)
        found->second.Duration->Observe(static_cast<double>(job.EndedMs - job.StartedMs) / 1000.0);
    if (found == registers.end()) return;
    // The index picks the job's field, the register's counter and the scale together; zero counts
    // are skipped because they would change nothing.
    for (std::size_t i = 0; i < std::size(LineStatFields); ++i)
        if (std::uint64_t n = job.LineStats.*LineStatFields[i].Member)
            found->second.Line[i]->Increment(static_cast<double>(n) * LineMetrics[i].Scale);
}

void TGatewayMetrics::Queue(const std::string& registerId, std::size_t waiting, bool running)
{
    auto found = registers.find(registerId);
    if (found == registers.end()) return;
    found->second.Waiting->Set(static_cast<double>(waiting));
    found->second.Running->Set(running ? 1 : 0);
}

// Rewrites all the register's health gauges, so the previous state falls back to 0 when a new one
// is set.
void TGatewayMetrics::Health(const std::string& registerId, const std::string& health)
{
    auto found = registers.find(registerId);
    if (found == registers.end()) return;
    for (auto& [name, gauge] : found->second.Health)
        gauge->Set(name == health ? 1 : 0);
}

void TGatewayMetrics::ConnectionOpened()
{
    connections->Increment();
    connectionsOpen->Increment();
}

// Lowers only the gauge; the total from ConnectionOpened keeps growing, as a Prometheus counter
// must.
void TGatewayMetrics::ConnectionClosed()
{
    connectionsOpen->Decrement();
}

// Takes any status, so the caller need not sort refusals from ordinary answers first.
void TGatewayMetrics::Answered(int status)
{
    auto found = refusals.find(status);
    if (found != refusals.end()) found->second->Increment();
}

void TGatewayMetrics::StreamOpened()
{
    streamsOpen->Increment();
}

void TGatewayMetrics::StreamClosed()
{
    streamsOpen->Decrement();
}

void TGatewayMetrics::FleetLink(bool up)
{
    fleetUp->Set(up ? 1 : 0);
}

void TGatewayMetrics::FleetIn(const std::string& kind)
{
    fleetIn->Add({{"kind", kind}}).Increment();
}

void TGatewayMetrics::FleetOut(const std::string& kind)
{
    fleetOut->Add({{"kind", kind}}).Increment();
}

void TGatewayMetrics::FleetReconnected()
{
    fleetReconnects->Increment();
}

// Collect reads the current values of every registered family, and the serializer turns that
// snapshot into text.
std::string TGatewayMetrics::Text() const
{
    return prometheus::TextSerializer().Serialize(registry->Collect());
}

} // namespace vartoki
