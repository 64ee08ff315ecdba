// The job manager: objects, the access rule, the per-client limit, jobs that
// start at once and end through the event thread. Jobs run on a virtual clock;
// waits are for the event a test expects, each with a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include <vartoki/base/Clock.h>
#include <vartoki/frontends/jobs/JobManager.h>

namespace vartoki::testing {
namespace {

// Covers a manager that keeps job objects for their owners, starts a job without blocking the
// caller and tells observers of its start, its display events and its end. Most tests replace the
// real job with THeldRunner, which keeps running until it is released or stopped, while TRecorder
// gathers what observers hear. The usual order is to create an object, start it, wait until the
// runner has begun, release it and wait for the finished event. An observer declared after the
// manager is destroyed before it, so it is removed first. This deadline makes a lost event fail a
// test instead of hanging it.
constexpr auto Deadline = std::chrono::seconds(20);

// Records what the observers are told, in order.
class TRecorder final : public IJobObserver {
  public:
    void JobStarted(TJobObject& object, const std::string& caption) override
    {
        Add(object, "started " + caption);
    }
    void JobShown(TJobObject& object, const TShownEvent& event) override
    {
        // Indexed by the numeric value of Kind, so the names must keep the order of that enum and
        // a new kind needs an entry. An event without text still gets the blank, as in "clear ".
        static const char* kinds[] = {"clear", "line", "title", "history"};
        Add(object, std::string(kinds[static_cast<int>(event.Kind)]) + " " + event.Text);
    }
    void JobFinished(TJobObject& object, const TJobOutcome& outcome) override
    {
        // Busy is read during the callback, so a test can check that the object is already free
        // when its end is announced. Codes appear in decimal: 0xFFF1 gives "finished 65521
        // busy=0".
        Add(object, "finished " + std::to_string(outcome.Code) + " busy=" + (object.Busy() ? "1" : "0"));
    }

    // Waits until an event of the object ends with text; false at the deadline.
    bool WaitFor(TJobId id, const std::string& text)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate is checked before the first sleep, so an event recorded earlier counts as
        // well. The whole text has to be equal, and an older match from the same object also
        // satisfies it.
        return changed.wait_for(guard, Deadline, [&] {
            for (const auto& [objectId, event] : events)
                if (objectId == id && event == text) return true;
            return false;
        });
    }
    // Copies the object's events under the lock, so the caller can compare them while new ones are
    // still being added.
    std::vector<std::string> Of(TJobId id)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> list;
        for (const auto& [objectId, event] : events)
            if (objectId == id) list.push_back(event);
        return list;
    }

  private:
    void Add(TJobObject& object, std::string text)
    {
        {
            // The inner block gives up the lock before notify_all, so a woken waiter does not run
            // straight into it.
            std::lock_guard<std::mutex> guard(lock);
            events.emplace_back(object.Id(), std::move(text));
        }
        changed.notify_all();
    }

    // Guards events, which the callbacks extend while the test's thread searches it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<TJobId, std::string>> events;
};

// A runner that holds its job until released (or stopped) and reports what it got.
struct THeldRunner {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // Set it before the job starts, as the test writes it without the lock.
    bool ignoreStop = false; // a job that takes its time to notice a stop request
    int started = 0;
    // What the latest job was given. Read these after WaitStarted has returned and while no other
    // job can start on this runner.
    std::string lastParams, lastPort;

    // The lambda captures this, so the THeldRunner has to outlive the manager that runs it; the
    // tests declare it first. Several jobs can share one runner, because each gives up the lock
    // while it waits.
    TJobHandOff::TRunner Runner()
    {
        return [this](TJobContext& job, std::string_view params, std::int32_t& code, std::string& message,
                      std::string_view port) {
            std::unique_lock<std::mutex> guard(lock);
            ++started;
            lastParams = params;
            lastPort = port;
            changed.notify_all();
            job.DisplayLine(TShortStr("working"));
            // Polls its stop request as a job does between its steps.
            auto until = std::chrono::steady_clock::now() + Deadline;
            // Leaves on release, on a stop request unless ignoreStop is set, or at the deadline.
            // The short wait is needed because a stop request does not notify changed, so only
            // polling finds it.
            while (!released && !(job.AbortRequested() && !ignoreStop) &&
                   std::chrono::steady_clock::now() < until)
                changed.wait_for(guard, std::chrono::milliseconds(5));
            // Goes by the stop flag and not by what ended the loop: a job that ignored its stop
            // and was then released still reports 0xFFF1.
            code = job.AbortRequested() ? 0xFFF1 : 0;
            message = code ? "stopped" : "";
            job.DisplayFinish();
        };
    }
    // Counts all runs since the runner was made, not those in progress. The runner fills in
    // lastParams and lastPort under the same lock hold as started, so they are set when this
    // returns true.
    bool WaitStarted(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, Deadline, [&] { return started >= count; });
    }
    // The release is permanent: later jobs on the same runner pass straight through.
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(JobManager, AccessRuleAndLookups)
{
    TJobManager manager;
    std::shared_ptr<TJobObject> own;
    ASSERT_TRUE(manager.Create(":1.7", own).Ok());
    EXPECT_NE(own->Id(), SharedJobId);
    EXPECT_EQ(own->Owner(), ":1.7");

    // The shared object is found for each caller tried, even one without a name. An id nobody
    // holds, here the one after the only created object, gives NoSuchObject, while another
    // client's object gives AccessDenied.
    struct TCase {
        TJobId id;
        const char* caller;
        TJobError error;
    } cases[] = {
        {SharedJobId, ":1.7", TJobError::None},
        {SharedJobId, ":1.8", TJobError::None},
        {SharedJobId, "", TJobError::None},
        {own->Id(), ":1.7", TJobError::None},
        {own->Id(), ":1.8", TJobError::AccessDenied},
        {own->Id(), "", TJobError::AccessDenied},
        {own->Id() + 1, ":1.7", TJobError::NoSuchObject},
    };
    for (const TCase& c : cases) {
        std::shared_ptr<TJobObject> found;
        TJobStatus status = manager.Find(c.id, c.caller, found);
        EXPECT_EQ(status.Error, c.error) << c.id << " " << c.caller << ": " << status.Message;
        EXPECT_EQ(found != nullptr, c.error == TJobError::None);
    }

    EXPECT_EQ(manager.Objects(":1.7").size(), 2u);
    EXPECT_EQ(manager.Objects(":1.8").size(), 1u) << "another client sees only the shared object";
    // A refused release must leave the object in place, as the owner's own release two lines on
    // still has to succeed. The shared object cannot be released, even by a caller who may use it.
    EXPECT_EQ(manager.Release(own->Id(), ":1.8").Error, TJobError::AccessDenied);
    EXPECT_EQ(manager.Release(SharedJobId, ":1.7").Error, TJobError::NoSuchObject);
    EXPECT_TRUE(manager.Release(own->Id(), ":1.7").Ok());
    std::shared_ptr<TJobObject> found;
    EXPECT_EQ(manager.Find(own->Id(), ":1.7", found).Error, TJobError::NoSuchObject);
    EXPECT_EQ(manager.Create("", found).Error, TJobError::InvalidOwner);
}

TEST(JobManager, PerClientLimitCountsObjectsWhoseJobsStillEnd)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Limits.MaxObjectsPerClient = 3;
    options.Runner = held.Runner();
    TJobManager manager(options);
    std::vector<std::shared_ptr<TJobObject>> mine(3);
    for (auto& object : mine)
        ASSERT_TRUE(manager.Create("a", object).Ok());
    std::shared_ptr<TJobObject> extra;
    TJobStatus refused = manager.Create("a", extra);
    EXPECT_EQ(refused.Error, TJobError::LimitsExceeded);
    EXPECT_NE(refused.Message.find("holds 3 objects"), std::string::npos) << refused.Message;
    EXPECT_TRUE(manager.Create("b", extra).Ok()) << "other clients have limits of their own";

    // A released object whose job has not ended still holds its place.
    TRecorder recorder;
    manager.AddObserver(&recorder);
    // A job that obeyed the stop could end before the next Create and free its place. Ignoring it
    // keeps the job running until held.Release().
    held.ignoreStop = true;
    ASSERT_TRUE(mine[0]->Start("t", "/XS").Ok());
    ASSERT_TRUE(held.WaitStarted(1));
    ASSERT_TRUE(manager.Release(mine[0]->Id(), "a").Ok());
    std::shared_ptr<TJobObject> replacement;
    EXPECT_EQ(manager.Create("a", replacement).Error, TJobError::LimitsExceeded);
    held.Release();
    // Releasing the object asked its job to stop, hence 65521 (0xFFF1) although the runner was let
    // go. The place has to be free once this event is out, since Create follows at once.
    ASSERT_TRUE(recorder.WaitFor(mine[0]->Id(), "finished 65521 busy=0"));
    EXPECT_TRUE(manager.Create("a", replacement).Ok()) << "free once its job has ended";
    manager.RemoveObserver(&recorder);
    // Full again: mine[1], mine[2] and the replacement take the three places.
    ASSERT_TRUE(manager.Create("a", extra).Error == TJobError::LimitsExceeded);
    ASSERT_TRUE(manager.Release(mine[1]->Id(), "a").Ok());
    EXPECT_TRUE(manager.Create("a", replacement).Ok());
    // The three are mine[2] and both replacements. The first replacement still counts although the
    // test's pointer to it was overwritten, because the manager holds its objects until they are
    // released.
    EXPECT_EQ(manager.ReleaseOwner("a").size(), 3u);
    EXPECT_EQ(manager.Owned(), 1u) << "b's object stays";
}

TEST(JobManager, PerUserLimitCountsTheObjectsOfAllItsClients)
{
    TJobManagerOptions options;
    options.Limits.MaxObjectsPerClient = 2;
    options.Limits.MaxObjectsPerUser = 5;
    TJobManager manager(options);
    std::shared_ptr<TJobObject> object;
    // Five objects fill the user's limit while :1.3 has used one of its two places, so the next
    // refusal can come only from the user limit.
    for (const char* client : {":1.1", ":1.1", ":1.2", ":1.2", ":1.3"})
        ASSERT_TRUE(manager.Create(client, object, "1000").Ok()) << client;
    TJobStatus refused = manager.Create(":1.3", object, "1000");
    EXPECT_EQ(refused.Error, TJobError::LimitsExceeded);
    EXPECT_NE(refused.Message.find("clients of this user hold 5 objects"), std::string::npos)
        << refused.Message;
    EXPECT_EQ(manager.Create(":1.4", object, "1000").Error, TJobError::LimitsExceeded) << "a new client too";
    EXPECT_TRUE(manager.Create(":1.5", object, "1001").Ok()) << "another user has a limit of its own";
    // Client :1.1 already holds two objects, and naming another user does not give it more.
    EXPECT_EQ(manager.Create(":1.1", object, "1001").Error, TJobError::LimitsExceeded)
        << "the client's own limit stands";
    // Takes user 1000 from five objects down to three, which lets :1.4 in.
    EXPECT_EQ(manager.ReleaseOwner(":1.2").size(), 2u);
    EXPECT_TRUE(manager.Create(":1.4", object, "1000").Ok()) << "a client that left makes room";
}

TEST(JobManager, ReleasedObjectsAreDestroyed)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    TJobManager manager(options);
    TRecorder recorder;
    manager.AddObserver(&recorder);
    // Weak pointers watch the objects without keeping them alive. The test's own pointer has to be
    // reset too, or the last object could never expire.
    std::vector<std::weak_ptr<TJobObject>> made;
    std::shared_ptr<TJobObject> object;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(manager.Create("a", object).Ok());
        made.push_back(object);
    }
    ASSERT_TRUE(object->Start("t", "/XS").Ok());
    ASSERT_TRUE(held.WaitStarted(1));
    TJobId running = object->Id();
    object.reset();
    ASSERT_TRUE(manager.Release(made[0].lock()->Id(), "a").Ok());
    EXPECT_TRUE(made[0].expired()) << "released: gone";
    // Counts the object whose job is still running: it leaves its owner now but lives on until
    // that job's end has been passed on.
    EXPECT_EQ(manager.ReleaseOwner("a").size(), 2u);
    EXPECT_TRUE(made[1].expired()) << "its client left: gone";
    EXPECT_FALSE(made[2].expired()) << "kept while its job ends";
    held.Release();
    ASSERT_TRUE(recorder.WaitFor(running, "finished 65521 busy=0"));
    manager.RemoveObserver(&recorder);
    // The event thread lets go of it once it has passed the end on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!made[2].expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(made[2].expired()) << "gone once its job has ended";
}

TEST(JobManager, StartReturnsAtOnceAndTheEndFollowsInOrder)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    options.Port = "sim:number=3";
    TJobManager manager(options);
    TRecorder recorder;
    manager.AddObserver(&recorder);
    std::shared_ptr<TJobObject> object;
    ASSERT_TRUE(manager.Create("a", object).Ok());

    // The callback captures this promise by reference, so it must still exist when the job ends.
    std::promise<TJobOutcome> ended;
    std::string title = "Odczyt artykułów ze wszystkich kas sklepu"; // more than 30 characters
    ASSERT_TRUE(object->Start(title, "/XS/P1", [&](const TJobOutcome& o) { ended.set_value(o); }).Ok());
    ASSERT_TRUE(held.WaitStarted(1));
    EXPECT_TRUE(object->Busy());
    EXPECT_TRUE(manager.AnyBusy());
    EXPECT_EQ(held.lastParams, "/XS/P1");
    EXPECT_EQ(held.lastPort, "sim:number=3");
    EXPECT_EQ(object->Title(), title);
    TJobStatus second = object->Start("t", "/XS");
    EXPECT_EQ(second.Error, TJobError::JobRunning);
    ASSERT_TRUE(recorder.WaitFor(object->Id(), "line working")) << "events pass while the job runs";

    held.Release();
    // The future may be taken after the release: a promise keeps a value that was set before
    // anyone asked for it.
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(future.get().Code, 0);
    // The callback and the observers are told of the end separately, so the observer's event has
    // to be awaited before the whole list is compared.
    ASSERT_TRUE(recorder.WaitFor(object->Id(), "finished 0 busy=0"));
    // The caption keeps the first 30 characters of the title, which here end exactly after
    // "wszystkich", while Title() returns the full text.
    EXPECT_EQ(recorder.Of(object->Id()),
              (std::vector<std::string>{"started Odczyt artykułów ze wszystkich - VARTOKI - Linux", "clear ",
                                        "line working", "title KONIEC", "history ", "finished 0 busy=0"}));
    EXPECT_FALSE(manager.AnyBusy());
    EXPECT_EQ(object->Result().LastCode, 0);
    manager.RemoveObserver(&recorder);
}

// The manager's port supplies /P as vartoki --port does: "/XS" runs as "/XS/P", not 1200.
TEST(JobManager, ItsPortSuppliesAMissingPortItem)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    options.Port = "sim";
    TJobManager manager(options);
    std::promise<void> ended;
    ASSERT_TRUE(manager.Shared()->Start("t", "/XS", [&](const TJobOutcome&) { ended.set_value(); }).Ok());
    ASSERT_TRUE(held.WaitStarted(1));
    // Only a bare /P is added to the parameters; the device itself reaches the runner as the
    // separate port argument.
    EXPECT_EQ(held.lastParams, "/XS/P");
    EXPECT_EQ(held.lastPort, "sim");
    held.Release();
    ASSERT_EQ(ended.get_future().wait_for(Deadline), std::future_status::ready);
}

TEST(JobManager, RealJobsOnTheSimulatedRegisterKeepTheirResults)
{
    // The manager gets a pointer to the clock, so the clock is declared first and outlives it. No
    // runner is set, so the real job runs.
    TVirtualClock clock;
    TJobManagerOptions options;
    options.Clock = &clock;
    TJobManager manager(options);
    std::shared_ptr<TJobObject> a, b;
    ASSERT_TRUE(manager.Create("a", a).Ok());
    ASSERT_TRUE(manager.Create("b", b).Ok());
    // Runs one job and waits for its end.
    auto run = [](TJobObject& object, const char* params) {
        // Each run needs a new promise, as a promise takes its value only once. The result is
        // false if the deadline passes first.
        std::promise<void> ended;
        EXPECT_TRUE(object.Start("T", params, [&](const TJobOutcome&) { ended.set_value(); }).Ok());
        return ended.get_future().wait_for(Deadline) == std::future_status::ready;
    };
    ASSERT_TRUE(run(*a, "/XU/Psim:number=71/E71/T31/AADE/Fjobs_a.txt"));
    // Fails on purpose between a's two jobs: the options name no port, so nothing supplies the
    // missing /P. The checks below show that a's result is untouched by it.
    ASSERT_TRUE(run(*b, "/XS"));
    ASSERT_TRUE(run(*a, "/XD/Psim:number=71/E71/T31/AADE/Fjobs_a.txt"));
    std::remove("jobs_a.txt"); // in the folder the test runs in
    TKSVObj ra = a->Result(), rb = b->Result();
    EXPECT_EQ(ra.LastCode, 0);
    EXPECT_EQ(ra.GetLogInt(1, "WYS"), 14);
    EXPECT_EQ(rb.LastCode, 0x1200);
    EXPECT_EQ(rb.GetErrorMessage(), "Brak obowiązkowego parametru /P");
    EXPECT_EQ(manager.Shared()->Result().LastCode, 0) << "the shared object saw none of it";
}

TEST(JobManager, TextsOverTheirLimitsAreRefusedBeforeAJobStarts)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    options.Limits.MaxTitleBytes = 8;
    options.Limits.MaxParamsBytes = 16;
    TJobManager manager(options);
    auto shared = manager.Shared();
    // Each limit is exceeded by one byte in turn, 9 over 8 and 17 over 16, then both are met
    // exactly. The accepted case has to come last: its job stays busy, and a later Start would be
    // refused as JobRunning instead of TooLong.
    struct TCase {
        std::size_t title, params;
        bool ok;
    } cases[] = {{9, 1, false}, {1, 17, false}, {8, 16, true}};
    for (const TCase& c : cases) {
        TJobStatus status = shared->Start(std::string(c.title, 't'), std::string(c.params, 'p'));
        EXPECT_EQ(status.Ok(), c.ok) << c.title << " " << c.params;
        if (!c.ok) {
            EXPECT_EQ(status.Error, TJobError::TooLong);
            EXPECT_NE(status.Message.find("at most"), std::string::npos) << status.Message;
            EXPECT_FALSE(shared->Busy());
        }
    }
    // The accepted case did start a job; this lets it end by itself.
    held.Release();
}

TEST(JobManager, ShutdownStopsEveryJobAndRefusesNewWork)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    TJobManager manager(options);
    TRecorder recorder;
    manager.AddObserver(&recorder);
    std::shared_ptr<TJobObject> a, b;
    ASSERT_TRUE(manager.Create("a", a).Ok());
    ASSERT_TRUE(manager.Create("b", b).Ok());
    ASSERT_TRUE(a->Start("A", "/XS").Ok());
    ASSERT_TRUE(b->Start("B", "/XS").Ok());
    ASSERT_TRUE(held.WaitStarted(2));
    // Releasing a running object stops its job; Stop stops the other.
    ASSERT_TRUE(manager.Release(a->Id(), "a").Ok());
    b->Stop();
    // The runner is never released here, so both jobs can end only through their stop requests,
    // and both report 0xFFF1.
    manager.Shutdown();
    EXPECT_FALSE(manager.AnyBusy());
    // The manager has already released a, but the test's shared pointer keeps the object and its
    // result readable.
    EXPECT_EQ(a->Result().LastCode, 0xFFF1);
    EXPECT_EQ(b->Result().LastCode, 0xFFF1);
    EXPECT_EQ(recorder.Of(b->Id()).back(), "finished 65521 busy=0")
        << "ends are passed on before Shutdown returns";
    std::shared_ptr<TJobObject> c;
    EXPECT_EQ(manager.Create("c", c).Error, TJobError::ShuttingDown);
    // The shared object is still handed out after the shutdown; it is its Start that is refused.
    EXPECT_EQ(manager.Shared()->Start("S", "/XS").Error, TJobError::ShuttingDown);
    manager.RemoveObserver(&recorder);
}

TEST(JobManager, ObserversMayCallTheManagerFromTheEventThread)
{
    THeldRunner held;
    TJobManagerOptions options;
    options.Runner = held.Runner();
    TJobManager manager(options);
    // Released before the first start, so each job of the chain runs through without waiting.
    held.Release();
    // A chain: each end starts the next job, until three have run.
    struct TChain final : IJobObserver {
        TJobManager* manager = nullptr;
        std::promise<void> done;
        // Touched only in JobFinished, which runs on the event thread, so it needs no lock.
        int finished = 0;
        void JobFinished(TJobObject& object, const TJobOutcome&) override
        {
            if (++finished == 3) {
                // Must come before set_value, which lets the test's thread go on and destroy the
                // chain.
                manager->RemoveObserver(this); // returns at once on the event thread
                done.set_value();
                return;
            }
            // Works only because the object is no longer busy when its end is announced; otherwise
            // Start would answer JobRunning.
            EXPECT_TRUE(object.Start("again", "/XS").Ok());
        }
    } chain;
    chain.manager = &manager;
    manager.AddObserver(&chain);
    auto done = chain.done.get_future();
    ASSERT_TRUE(manager.Shared()->Start("first", "/XS").Ok());
    ASSERT_EQ(done.wait_for(Deadline), std::future_status::ready);
    EXPECT_EQ(held.started, 3);
}

// The limit counts characters, not bytes: 29 x and "ł" make 30 characters in 31 bytes, so "ł"
// stays whole and "ż" is dropped. An empty title leaves just the suffix.
TEST(JobManager, CaptionKeepsWholeCharacters)
{
    EXPECT_EQ(JobCaption(""), " - VARTOKI - Linux");
    EXPECT_EQ(JobCaption(std::string(31, 'x')), std::string(30, 'x') + " - VARTOKI - Linux");
    EXPECT_EQ(JobCaption(std::string(29, 'x') + "łż"), std::string(29, 'x') + "ł - VARTOKI - Linux");
}

} // namespace
} // namespace vartoki::testing
