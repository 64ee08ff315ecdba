#include <vartoki/frontends/jobs/JobObject.h>

#include <vartoki/frontends/jobs/JobManager.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {

namespace {

constexpr std::size_t CaptionTitleLength = 30; // characters of the title in a caption
inline constexpr const char* CaptionTail = " - VARTOKI - Linux";

} // namespace

std::string JobCaption(std::string_view title)
{
    std::size_t end = 0;
    std::size_t characters = 0;
    // Whole UTF-8 characters: a byte that is not a continuation byte starts one.
    while (end < title.size()) {
        if ((static_cast<unsigned char>(title[end]) & 0xC0) != 0x80) {
            if (characters == CaptionTitleLength) break;
            ++characters;
        }
        ++end;
    }
    return std::string(title.substr(0, end)) + CaptionTail;
}

TJobObject::TJobObject(TJobManager& manager, TJobId id, std::string owner, IClock& clock,
                       const TJobHandOff::TRunner& runner)
    : manager(manager), id(id), owner(std::move(owner)), job(fan, clock), handOff(job, runner)
{
    queue.SetJob(&job);
    fan.Add(queue);
    // The simulated registers of the process first, then ttys and RFC 2217 ports.
    job.PortOpener = AnyPortOpener(job.Clock, job.Stop());
    handOff.OnEnded = [this] { this->manager.JobEnded(this); };
}

TJobObject::~TJobObject()
{
    // The worker goes before the sinks it writes to.
    handOff.Shutdown();
}

TJobStatus TJobObject::Start(std::string_view title, std::string_view params, TJobEnd end)
{
    return manager.StartJob(shared_from_this(), title, params, std::move(end));
}

void TJobObject::Stop()
{
    handOff.Stop();
}

bool TJobObject::Busy() const
{
    std::lock_guard<std::mutex> guard(lock);
    return busy;
}

TKSVObj TJobObject::Result() const
{
    std::lock_guard<std::mutex> guard(lock);
    return result;
}

std::string TJobObject::Title() const
{
    std::lock_guard<std::mutex> guard(lock);
    return title;
}

void TJobObject::AddSink(TKSVDisplay& sink)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!busy) fan.Add(sink);
}

TJobObject::TTaken TJobObject::TakeEvents()
{
    std::lock_guard<std::mutex> guard(lock);
    TTaken taken;
    taken.Started = startedPending;
    startedPending = false;
    if (taken.Started) taken.Title = title;
    // Under the lock, so a Start's first events never come before its Started.
    taken.Shown = queue.Take();
    return taken;
}

} // namespace vartoki
