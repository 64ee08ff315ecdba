#pragma once
// The queues of the registers: each register runs one job at a time, in
// order; registers on one line take turns on it, the oldest waiting job first.
// Holds no lock: its owner calls it under its own.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontends/gateway/GatewayJob.h"

namespace vartoki {

class TJobScheduler {
  public:
    struct TQueue {
        std::string Line; // PortLine of the register's port
        std::deque<std::shared_ptr<TGatewayJob>> Waiting;
        std::shared_ptr<TGatewayJob> Running;
        std::shared_ptr<TGatewayJob> Last; // the last finished
    };

    void AddRegister(const std::string& id, const std::string& line);
    // Null for an unknown register.
    TQueue* Find(const std::string& id);
    const TQueue* Find(const std::string& id) const;

    void Enqueue(const std::shared_ptr<TGatewayJob>& job);
    // Takes a waiting job out of its queue; false when it waits in none.
    bool Remove(const std::shared_ptr<TGatewayJob>& job);
    // 1 for the next job of its register, 0 for a job that does not wait.
    std::size_t Position(const TGatewayJob& job) const;

    // The register whose oldest job is next on a line, or empty when one of
    // the line's registers runs a job or none waits. The job moves to Running.
    std::string TakeNextOnLine(const std::string& line);
    // The register's running job has ended (or never started).
    void Finished(const std::shared_ptr<TGatewayJob>& job);
    // A pruned job is no register's last.
    void Forget(const std::shared_ptr<TGatewayJob>& job);

    std::vector<std::string> Lines() const;

  private:
    std::map<std::string, TQueue> queues; // by register id
};

} // namespace vartoki
