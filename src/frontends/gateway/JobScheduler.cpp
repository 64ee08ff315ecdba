/*
 * Keeps a queue for each register and picks the waiting job that may start. A job enters at the
 * back of Waiting, moves to Running when TakeNextOnLine chooses it, and becomes Last through
 * Finished. Registers with the same Line block one another until Finished clears Running. A job
 * whose register was never added is ignored.
 */
#include "frontends/gateway/JobScheduler.h"

#include <algorithm>

namespace vartoki {

void TJobScheduler::AddRegister(const std::string& id, const std::string& line)
{
    // The first call creates the queue; a repeated one changes only the line and keeps the jobs.
    queues[id].Line = line;
}

TJobScheduler::TQueue* TJobScheduler::Find(const std::string& id)
{
    auto found = queues.find(id);
    return found == queues.end() ? nullptr : &found->second;
}

const TJobScheduler::TQueue* TJobScheduler::Find(const std::string& id) const
{
    auto found = queues.find(id);
    return found == queues.end() ? nullptr : &found->second;
}

void TJobScheduler::Enqueue(const std::shared_ptr<TGatewayJob>& job)
{
    if (TQueue* queue = Find(job->Register)) queue->Waiting.push_back(job);
}

bool TJobScheduler::Remove(const std::shared_ptr<TGatewayJob>& job)
{
    TQueue* queue = Find(job->Register);
    if (!queue) return false;
    auto at = std::find(queue->Waiting.begin(), queue->Waiting.end(), job);
    if (at == queue->Waiting.end()) return false;
    queue->Waiting.erase(at);
    return true;
}

std::size_t TJobScheduler::Position(const TGatewayJob& job) const
{
    const TQueue* queue = Find(job.Register);
    if (!queue) return 0;
    auto at = std::find_if(queue->Waiting.begin(), queue->Waiting.end(),
                           [&](const auto& waiting) { return waiting.get() == &job; });
    return at == queue->Waiting.end() ? 0 : static_cast<std::size_t>(at - queue->Waiting.begin()) + 1;
}

std::string TJobScheduler::TakeNextOnLine(const std::string& line)
{
    std::map<std::string, TQueue>::iterator next = queues.end();
    for (auto it = queues.begin(); it != queues.end(); ++it) {
        TQueue& queue = it->second;
        if (queue.Line != line) continue;
        // This holds even when a register earlier in the map has already given a candidate.
        if (queue.Running) return {}; // the line is taken
        // Only the fronts are compared, as each queue keeps its own order. With 7 and 9 waiting on
        // one register and 8 on another, the line runs 7, 8, 9.
        if (!queue.Waiting.empty() &&
            (next == queues.end() || queue.Waiting.front()->Seq < next->second.Waiting.front()->Seq))
            next = it;
    }
    if (next == queues.end()) return {};
    TQueue& queue = next->second;
    queue.Running = queue.Waiting.front();
    queue.Waiting.pop_front();
    return next->first;
}

void TJobScheduler::Finished(const std::shared_ptr<TGatewayJob>& job)
{
    TQueue* queue = Find(job->Register);
    if (!queue) return;
    // A job that never ran leaves another running job in place, yet still becomes Last.
    if (queue->Running == job) queue->Running.reset();
    queue->Last = job;
}

void TJobScheduler::Forget(const std::shared_ptr<TGatewayJob>& job)
{
    TQueue* queue = Find(job->Register);
    if (queue && queue->Last == job) queue->Last.reset();
}

std::vector<std::string> TJobScheduler::Lines() const
{
    std::vector<std::string> lines;
    for (const auto& [id, queue] : queues)
        if (std::find(lines.begin(), lines.end(), queue.Line) == lines.end()) lines.push_back(queue.Line);
    return lines;
}

} // namespace vartoki
