#include <vartoki/frontends/jobs/JobManager.h>

#include <algorithm>
#include <chrono>

#include <vartoki/base/Clock.h>
#include <vartoki/jobcontrol/PortItem.h>

namespace vartoki {

// The clock is chosen from the member options, as opts has been moved from by then; this needs
// options to stay declared before clock.
TJobManager::TJobManager(TJobManagerOptions opts)
    : options(std::move(opts)), clock(options.Clock ? *options.Clock : TRealClock::Instance())
{
    shared = std::make_shared<TJobObject>(*this, SharedJobId, std::string(), clock, options.Runner);
    eventThread = std::thread([this] { EventLoop(); });
}

TJobManager::~TJobManager()
{
    // Comes before quit is set, so the event thread is still there to finish the jobs this call
    // waits for.
    Shutdown();
    {
        std::lock_guard<std::mutex> guard(queueLock);
        quit = true;
    }
    wake.notify_all();
    if (eventThread.joinable()) eventThread.join();
}

TJobStatus TJobManager::Create(const std::string& owner, std::shared_ptr<TJobObject>& object,
                               const std::string& user)
{
    std::lock_guard<std::mutex> guard(lock);
    if (shuttingDown)
        return TJobStatus::Refused(TJobError::ShuttingDown,
                                   "the service is ending; try again once it has restarted");
    if (owner.empty())
        return TJobStatus::Refused(TJobError::InvalidOwner,
                                   "an object of one's own needs the id of its client");
    std::size_t limit = options.Limits.MaxObjectsPerClient;
    if (CountOf(owner, &TJobObject::Owner) >= limit)
        return TJobStatus::Refused(TJobError::LimitsExceeded,
                                   "this client holds " + std::to_string(limit) +
                                       " objects, the most it may; release one before creating another");
    std::size_t userLimit = options.Limits.MaxObjectsPerUser;
    if (!user.empty() && CountOf(user, &TJobObject::User) >= userLimit)
        return TJobStatus::Refused(TJobError::LimitsExceeded,
                                   "the clients of this user hold " + std::to_string(userLimit) +
                                       " objects together, the most they may; release one (or end a "
                                       "client that holds some) before creating another");
    TJobId id = nextId++;
    object = std::make_shared<TJobObject>(*this, id, owner, clock, options.Runner);
    object->user = user;
    objects.emplace(id, object);
    return {};
}

TJobStatus TJobManager::Find(TJobId id, std::string_view caller, std::shared_ptr<TJobObject>& object) const
{
    // The shared object is set once in the constructor and is not in the map, so it needs neither
    // lock nor access check.
    if (id == SharedJobId) {
        object = shared;
        return {};
    }
    std::lock_guard<std::mutex> guard(lock);
    auto found = objects.find(id);
    if (found == objects.end())
        return TJobStatus::Refused(TJobError::NoSuchObject, "there is no object " + std::to_string(id));
    if (!found->second->MayUse(caller))
        return TJobStatus::Refused(TJobError::AccessDenied,
                                   "the object " + std::to_string(id) +
                                       " belongs to another client; only its creator may use it");
    object = found->second;
    return {};
}

TJobStatus TJobManager::Release(TJobId id, std::string_view caller)
{
    // Declared outside the block so that, if this is the last reference, the object is destroyed
    // after lock is let go; its destructor may join a worker.
    std::shared_ptr<TJobObject> object;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = objects.find(id);
        if (found == objects.end())
            return TJobStatus::Refused(TJobError::NoSuchObject,
                                       "there is no object " + std::to_string(id) + " to release");
        if (!found->second->MayUse(caller))
            return TJobStatus::Refused(TJobError::AccessDenied,
                                       "the object " + std::to_string(id) +
                                           " belongs to another client; only its creator may release it");
        object = found->second;
        objects.erase(found);
        // Set in the same hold of lock as the erase, so CountOf sees a running object either on
        // the list or as released, never as both or neither.
        std::lock_guard<std::mutex> objectGuard(object->lock);
        object->released = true;
    }
    object->Stop();
    return {};
}

std::vector<TJobId> TJobManager::ReleaseOwner(std::string_view owner)
{
    // The ids are gathered first because Release takes lock itself and erases from the map walked
    // here.
    std::vector<TJobId> ids;
    if (owner.empty()) return ids;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [id, object] : objects)
            if (object->Owner() == owner) ids.push_back(id);
    }
    for (TJobId id : ids)
        Release(id, owner);
    return ids;
}

std::vector<std::shared_ptr<TJobObject>> TJobManager::Objects(std::string_view caller) const
{
    std::vector<std::shared_ptr<TJobObject>> list{shared};
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [id, object] : objects)
        if (object->MayUse(caller)) list.push_back(object);
    return list;
}

std::size_t TJobManager::Owned() const
{
    std::lock_guard<std::mutex> guard(lock);
    return objects.size();
}

bool TJobManager::AnyBusy() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !running.empty();
}

bool TJobManager::ShuttingDown() const
{
    std::lock_guard<std::mutex> guard(lock);
    return shuttingDown;
}

std::size_t TJobManager::CountOf(std::string_view key, const std::string& (TJobObject::*of)() const) const
{
    std::size_t count = 0;
    for (const auto& [id, object] : objects)
        if ((object.get()->*of)() == key) ++count;
    // Released objects whose jobs still end hold a thread and a port.
    for (const auto& object : running) {
        if ((object.get()->*of)() != key) continue;
        std::lock_guard<std::mutex> objectGuard(object->lock);
        if (object->released) ++count;
    }
    return count;
}

void TJobManager::BeginShutdown()
{
    std::vector<std::shared_ptr<TJobObject>> now;
    {
        // The flag and the copy share one hold of lock with StartJob's check: a job is either in
        // the copy and gets stopped, or is refused. Its BeginRun is also over by then, so it
        // cannot clear the stop request again.
        std::lock_guard<std::mutex> guard(lock);
        shuttingDown = true;
        now.assign(running.begin(), running.end());
    }
    for (const auto& object : now)
        object->Stop();
}

void TJobManager::Shutdown()
{
    BeginShutdown();
    // From an observer the event thread would wait for itself.
    if (std::this_thread::get_id() == eventThread.get_id()) return;
    {
        // An empty running is not the end yet: Finish empties it before calling onEnd and the
        // observers. This guard must be gone before deliverLock is taken, since Finish takes the
        // two in the opposite order.
        std::unique_lock<std::mutex> guard(lock);
        idle.wait(guard, [this] { return running.empty(); });
    }
    // The last end is passed on while deliverLock is held.
    std::lock_guard<std::mutex> delivered(deliverLock);
}

void TJobManager::AddObserver(IJobObserver* observer)
{
    std::lock_guard<std::mutex> guard(lock);
    observers.push_back(observer);
}

void TJobManager::RemoveObserver(IJobObserver* observer)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    }
    // The event thread holds deliverLock while it calls observers, so locking it again here would
    // block for good.
    if (std::this_thread::get_id() == eventThread.get_id()) return;
    // A call to it in progress ends before this returns.
    std::lock_guard<std::mutex> delivered(deliverLock);
}

std::vector<IJobObserver*> TJobManager::ObserversNow() const
{
    // A copy lets observers be called without lock, so they can add or remove observers meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    return observers;
}

TJobStatus TJobManager::StartJob(const std::shared_ptr<TJobObject>& object, std::string_view title,
                                 std::string_view params, TJobEnd onEnd)
{
    // Sizes first: nothing of an oversized text is copied.
    if (title.size() > options.Limits.MaxTitleBytes)
        return TJobStatus::Refused(TJobError::TooLong,
                                   "the title is " + std::to_string(title.size()) + " bytes long; at most " +
                                       std::to_string(options.Limits.MaxTitleBytes) + " are accepted");
    if (params.size() > options.Limits.MaxParamsBytes)
        return TJobStatus::Refused(TJobError::TooLong,
                                   "the parameter text is " + std::to_string(params.size()) +
                                       " bytes long; at most " +
                                       std::to_string(options.Limits.MaxParamsBytes) + " are accepted");
    bool unstarted = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (shuttingDown)
            return TJobStatus::Refused(TJobError::ShuttingDown,
                                       "the service is ending; try again once it has restarted");
        std::lock_guard<std::mutex> objectGuard(object->lock);
        if (object->busy)
            return TJobStatus::Refused(
                TJobError::JobRunning,
                "a job is running on this object; wait for it to end, or use an object "
                "of your own");
        if (!object->handOff.Start(WithPortItem(params, options.Port), options.Port))
            return TJobStatus::Refused(TJobError::JobRunning,
                                       "the object's last job has not ended yet; try again");
        object->busy = true;
        object->startedPending = true;
        object->title.assign(title);
        object->onEnd = std::move(onEnd);
        running.insert(object);
        // No worker could be started: its preset result is ready at once.
        unstarted = !object->handOff.Busy();
    }
    if (unstarted) {
        JobEnded(object.get());
    } else {
        std::lock_guard<std::mutex> guard(queueLock);
        kicked = true;
    }
    wake.notify_all();
    return {};
}

void TJobManager::JobEnded(TJobObject* object)
{
    {
        // Takes queueLock alone: StartJob may join this worker while it holds lock and the
        // object's lock, and needing either here would deadlock.
        std::lock_guard<std::mutex> guard(queueLock);
        ended.push_back(object);
    }
    wake.notify_all();
}

void TJobManager::EventLoop()
{
    const auto interval = std::chrono::milliseconds(options.FlushIntervalMs);
    for (;;) {
        std::vector<TJobObject*> endedNow;
        // Read before queueLock is taken. A job that starts just after it leaves kicked set, so
        // even the untimed wait returns at once.
        bool anyRunning = AnyBusy();
        {
            std::unique_lock<std::mutex> guard(queueLock);
            auto due = [this] { return quit || kicked || !ended.empty(); };
            // Idle, it sleeps until a job starts; while jobs run it passes their events on each interval.
            if (anyRunning)
                wake.wait_for(guard, interval, due);
            else
                wake.wait(guard, due);
            // Ends already queued are finished before the thread leaves.
            if (quit && ended.empty()) return;
            kicked = false;
            endedNow.swap(ended);
        }
        std::vector<std::shared_ptr<TJobObject>> now;
        {
            // Copied after ended was taken over: the other way round, a job started and ended in
            // between would be missing here and its end lost. The copies also keep the objects
            // alive through Finish.
            std::lock_guard<std::mutex> guard(lock);
            now.assign(running.begin(), running.end());
        }
        for (const auto& object : now) {
            std::lock_guard<std::mutex> delivering(deliverLock);
            Pass(*object);
        }
        for (TJobObject* done : endedNow) {
            auto found =
                std::find_if(now.begin(), now.end(), [done](const auto& o) { return o.get() == done; });
            if (found != now.end()) Finish(*found);
        }
    }
}

void TJobManager::Pass(TJobObject& object)
{
    // Called with deliverLock held. Started and the events are taken in one step, and each event
    // goes to all observers before the next one.
    TJobObject::TTaken taken = object.TakeEvents();
    if (!taken.Started && taken.Shown.empty()) return;
    std::vector<IJobObserver*> list = ObserversNow();
    if (taken.Started) {
        std::string caption = JobCaption(taken.Title);
        for (IJobObserver* observer : list)
            observer->JobStarted(object, caption);
    }
    for (const TShownEvent& event : taken.Shown)
        for (IJobObserver* observer : list)
            observer->JobShown(object, event);
}

void TJobManager::Finish(const std::shared_ptr<TJobObject>& object)
{
    // The worker has ended (its last act queued it): the wait returns at once.
    std::optional<TJobOutcome> outcome;
    // Done before deliverLock is taken, so a slow wait holds up no RemoveObserver. Wait gives each
    // outcome once, so a second Finish for the same start would loop forever.
    while (!outcome)
        outcome = object->handOff.Wait(MaxWaitMs);
    std::lock_guard<std::mutex> delivering(deliverLock);
    // Takes what the job showed since the loop's own Pass, so that all of it comes before the end.
    Pass(*object);
    TJobEnd end;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::lock_guard<std::mutex> objectGuard(object->lock);
        // Stored in the same hold as busy is cleared: whoever sees Busy() false reads the new
        // result.
        object->result.SetResult(*outcome);
        object->busy = false;
        // Moved out and called only after both locks are released, so it may start the next job on
        // this object without its new onEnd being overwritten.
        end = std::move(object->onEnd);
        object->onEnd = nullptr;
        running.erase(object);
    }
    idle.notify_all();
    if (end) end(*outcome);
    for (IJobObserver* observer : ObserversNow())
        observer->JobFinished(*object, *outcome);
}

} // namespace vartoki
