#pragma once
// vartoki-fleet's commands: run, status, results, retry, cancel.
//
// Exit status: 0 every register done with code 0 (status: every shop online);
// 1 a register failed, was cancelled or did not run (status: a shop offline);
// 2 a usage error; 3 the inventory, the ledger or a file could not be used;
// 4 the broker could not be reached or refused the login; 5 the job is still
// open (--wait ran out, or the tool was interrupted): it goes on, see results.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/fleet/office/FleetOffice.h"
#include "frontends/fleet/office/Inventory.h"

namespace vartoki {

enum TFleetExit {
    feOk = 0,
    feNotAllDone = 1,
    feUsage = 2,
    feSetup = 3,
    feBroker = 4,
    feStillOpen = 5,
};

struct TIncoming {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
};

// The office's connection to the broker, subscribed to the shops' status,
// results and events.
class IOfficeConnection : public IOfficeLink {
  public:
    // false with a message that says what happened and what to do.
    virtual bool Open(std::string& error) = 0;
    // Waits up to timeoutMs for messages and hands each over; false when the
    // connection is lost for good (error says why).
    virtual bool Step(int timeoutMs, const std::function<void(const TIncoming&)>& onMessage,
                      std::string& error) = 0;
    // Waits until what was published is acknowledged, up to timeoutMs.
    virtual bool Flush(int timeoutMs) = 0;
};

using TConnectionFactory = std::function<std::unique_ptr<IOfficeConnection>(const TInventory&)>;

int RunFleetTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const TConnectionFactory& connect);

// Set from a signal handler: the tool leaves its wait (the job goes on).
void InterruptFleetTool();

} // namespace vartoki
