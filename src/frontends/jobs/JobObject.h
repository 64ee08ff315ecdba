#pragma once
// One job object of a TJobManager: its own job context (Params, ErrorState,
// run log and the job-wide values that outlive a job), the worker hand-off,
// the last result and the queue of what the running job shows. It runs one
// job at a time; objects run their jobs at the same time.
//
// Contract (every call may come from any thread):
//   Start(title, params, onEnd)  begins a job and returns at once; refused
//                                with TooLong (before any copy of the texts),
//                                JobRunning or ShuttingDown. onEnd and the
//                                observers' JobFinished follow on the
//                                manager's event thread once it has ended.
//   Stop()                       raises the running job's stop request (the
//                                job ends with FFF1); nothing when idle.
//   Busy()                       true from an accepted Start until its result
//                                is stored, just before onEnd runs.
//   Result()                     a copy of the last result (code 0 and empty
//                                before the first job).
//   Title()                      the title of the running or the last job.
//
// Front ends that show a job themselves (a progress window) add a sink with
// AddSink while no job has run yet, and read JobDisplay (its stop request is
// the job's) and Context (its Polish-letter standard); the job calls those
// sinks on its worker thread. The context is the worker's while Busy().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/frontends/jobs/FanOutDisplay.h>
#include <vartoki/frontends/jobs/JobHandOff.h>
#include <vartoki/frontends/jobs/JobStatus.h>
#include <vartoki/frontends/jobs/KSVObj.h>
#include <vartoki/frontends/jobs/QueuedDisplay.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

class IClock;
class TJobManager;

using TJobId = std::uint64_t;
constexpr TJobId SharedJobId = 0; // the object every client may use

// Called on the manager's event thread with the outcome of the job it was given to.
using TJobEnd = std::function<void(const TJobOutcome& outcome)>;

// The caption of a job's progress: the first 30 characters of the title
// (UTF-8), " - VARTOKI - Linux".
std::string JobCaption(std::string_view title);

class TJobObject final : public std::enable_shared_from_this<TJobObject> {
  public:
    // Made by TJobManager only.
    TJobObject(TJobManager& manager, TJobId id, std::string owner, IClock& clock,
               const TJobHandOff::TRunner& runner);
    ~TJobObject();
    TJobObject(const TJobObject&) = delete;
    TJobObject& operator=(const TJobObject&) = delete;

    TJobId Id() const { return id; }
    // The client that created it; empty for the shared object.
    const std::string& Owner() const { return owner; }
    bool IsShared() const { return owner.empty(); }
    // The system user of the client, as the front end names it; empty when not known.
    const std::string& User() const { return user; }
    // The access rule: a client's own object is for its owner only, the shared one for all.
    bool MayUse(std::string_view caller) const { return owner.empty() || caller == owner; }

    TJobStatus Start(std::string_view title, std::string_view params, TJobEnd onEnd = {});
    void Stop();
    bool Busy() const;
    TKSVObj Result() const;
    std::string Title() const;

    void AddSink(TKSVDisplay& sink);
    TKSVDisplay& JobDisplay() { return fan; }
    const TJobContext& Context() const { return job; }

  private:
    friend class TJobManager;

    struct TTaken {
        bool Started = false;
        std::string Title;
        std::vector<TShownEvent> Shown;
    };
    // On the event thread: what is to be passed on since the last call.
    TTaken TakeEvents();

    TJobManager& manager;
    const TJobId id;
    const std::string owner;
    std::string user; // set by the manager before the object is handed out
    TQueuedDisplay queue;
    TFanOutDisplay fan; // the queue and any sink a front end adds
    TJobContext job;
    TJobHandOff handOff;

    mutable std::mutex lock; // guards the fields below
    bool busy = false;
    bool startedPending = false; // Started still to be passed on
    bool released = false;       // off the manager's list, kept while its job ends
    std::string title;
    TJobEnd onEnd;
    TKSVObj result;
};

} // namespace vartoki
