#pragma once
// The job objects of one front end (the bus service, the network gateway),
// without any toolkit: the shared object every client may use, objects of a
// client's own made on request, the per-client limit, the access rule, and
// one event thread that passes on what the jobs show and how they end.
//
// Clients are named by an owner id chosen by the front end (a unique bus
// name, a session id); the manager compares ids and nothing more.
//
// Contract:
//   Shared()                   the shared object (id SharedJobId), for all.
//   Create(owner, object, user)
//                              a new object for owner; LimitsExceeded when
//                              owner holds MaxObjectsPerClient already, or
//                              the clients of user (a system user that owns
//                              several clients; empty: none) hold
//                              MaxObjectsPerUser together (released objects
//                              whose jobs still end count too); InvalidOwner
//                              for an empty owner; ShuttingDown after
//                              Shutdown.
//   Find(id, caller, object)   NoSuchObject for an id that names none (or a
//                              released one); AccessDenied when the object is
//                              another client's own.
//   Release(id, caller)        the same refusals; the object leaves the list
//                              at once, its running job is stopped and it is
//                              kept until that job has ended.
//   ReleaseOwner(owner)        releases every object of a client that left;
//                              returns their ids.
//   Objects(caller)            the objects a caller may use, the shared one first.
//   Owned()                    how many objects of clients are on the list.
//   AnyBusy()                  a job runs on any object, released ones too.
//   BeginShutdown()            refuses new objects and jobs and stops every
//                              job; returns at once (the ends follow).
//   Shutdown()                 BeginShutdown, then waits until all jobs have
//                              ended and their ends are passed on. The
//                              destructor does the same.
//
// Events: observers and the onEnd of Start are called on the manager's own
// event thread, one call at a time and never under a lock of the manager, so
// they may call the manager and its objects (but must not wait for the event
// thread: Shutdown from an observer is refused as a deadlock would be). For
// each job, in order: JobStarted, then JobShown for everything it shows
// (every FlushIntervalMs while it runs, consecutive marks as one event),
// then its onEnd, then JobFinished. RemoveObserver returns once no call to
// that observer is in progress (called from the event thread itself, it
// returns at once). Objects are handed out as shared pointers: holding one
// keeps the object, never its place on the list.
//
// Thread safety: every call may come from any thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vartoki/frontends/jobs/JobObject.h>

namespace vartoki {

struct TJobLimits {
    std::size_t MaxTitleBytes = 1024;  // a title longer than this is refused
    std::size_t MaxParamsBytes = 4096; // a parameter text longer than this is refused
    std::size_t MaxObjectsPerClient = 64;
    std::size_t MaxObjectsPerUser = 256; // over all clients of one user
};

struct TJobManagerOptions {
    TJobLimits Limits;
    std::string Port;            // the port of every job, also of one without /P; empty: none
    IClock* Clock = nullptr;     // the jobs' clock; null: the real one
    TJobHandOff::TRunner Runner; // empty: RunJob
    std::uint32_t FlushIntervalMs = 200;
};

class IJobObserver {
  public:
    virtual ~IJobObserver() = default;
    // A job has started: caption as JobCaption gives it.
    virtual void JobStarted(TJobObject& object, const std::string& caption) { (void)object, (void)caption; }
    virtual void JobShown(TJobObject& object, const TShownEvent& event) { (void)object, (void)event; }
    // The job has ended; object.Result() holds the outcome already.
    virtual void JobFinished(TJobObject& object, const TJobOutcome& outcome) { (void)object, (void)outcome; }
};

class TJobManager {
  public:
    explicit TJobManager(TJobManagerOptions options = {});
    ~TJobManager();
    TJobManager(const TJobManager&) = delete;
    TJobManager& operator=(const TJobManager&) = delete;

    const TJobLimits& Limits() const { return options.Limits; }
    const std::string& Port() const { return options.Port; }

    std::shared_ptr<TJobObject> Shared() const { return shared; }
    TJobStatus Create(const std::string& owner, std::shared_ptr<TJobObject>& object,
                      const std::string& user = {});
    TJobStatus Find(TJobId id, std::string_view caller, std::shared_ptr<TJobObject>& object) const;
    TJobStatus Release(TJobId id, std::string_view caller);
    std::vector<TJobId> ReleaseOwner(std::string_view owner);
    std::vector<std::shared_ptr<TJobObject>> Objects(std::string_view caller) const;
    std::size_t Owned() const;
    bool AnyBusy() const;
    void BeginShutdown();
    void Shutdown();
    bool ShuttingDown() const;

    void AddObserver(IJobObserver* observer);
    void RemoveObserver(IJobObserver* observer);

  private:
    friend class TJobObject;

    TJobStatus StartJob(const std::shared_ptr<TJobObject>& object, std::string_view title,
                        std::string_view params, TJobEnd onEnd);
    void JobEnded(TJobObject* object); // on the worker, its last act
    void EventLoop();
    void Pass(TJobObject& object);
    void Finish(const std::shared_ptr<TJobObject>& object);
    // Under lock: the objects of an owner, or of a user's clients.
    std::size_t CountOf(std::string_view key, const std::string& (TJobObject::*of)() const) const;
    std::vector<IJobObserver*> ObserversNow() const;

    TJobManagerOptions options;
    IClock& clock;
    std::shared_ptr<TJobObject> shared;

    mutable std::mutex lock; // objects, running, observers, nextId, shuttingDown
    std::map<TJobId, std::shared_ptr<TJobObject>> objects;
    std::set<std::shared_ptr<TJobObject>> running;
    std::vector<IJobObserver*> observers;
    TJobId nextId = SharedJobId + 1;
    bool shuttingDown = false;

    std::mutex deliverLock; // held while observers are called

    std::mutex queueLock; // ended, kicked, quit
    std::condition_variable wake;
    std::vector<TJobObject*> ended;
    bool kicked = false; // a job has started
    bool quit = false;
    std::condition_variable idle; // with lock: running became empty
    std::thread eventThread;
};

} // namespace vartoki
