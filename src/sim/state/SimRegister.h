#pragma once
// The register's own state as command handlers see it: the status word, the
// power state of its interface, its number, its options and its files.

#include <cstdint>
#include <memory>

#include <vartoki/sim/state/SimOptions.h>

namespace vartoki {

class TSimRam;
class TSimTables;

// The status word left by a command the register does not know (command error).
constexpr std::uint16_t SimStatusBadCommand = 0x0101;

class TSimRegister {
  public:
    TSimRegister() = default;
    explicit TSimRegister(TSimOptions options);

    // The word the next status read reports: a refusal sets it; a status read
    // reports it and then it returns to 0000.
    std::uint16_t Status = 0;
    // The register number it answers selections for.
    std::uint32_t Number = 1;
    // The register's table files (defined with the table handlers).
    std::shared_ptr<TSimTables> Tables;
    // Its RAM areas (defined with the RAM handlers).
    std::shared_ptr<TSimRam> Ram;

    // Refuses the command at hand: the next status read reports code.
    void Refuse(std::uint16_t code) { Status = code; }
    // Status reads report code until Now() + forMs, then 0000 (a report still running).
    void SetTimedStatus(std::uint16_t code, std::int64_t forMs);
    // The word a status read reports now; clears a plain refusal.
    std::uint16_t TakeStatus();

    // No DSR until the next connection starts (DTR dropped and raised again)
    // or until forMs passes; forMs < 0 means only the next connection.
    void PowerOff(std::int64_t forMs);
    bool PoweredOff() const;

    // Busy with a report for forMs: selections go unanswered, as when the
    // register prints and cannot talk.
    void SetBusy(std::int64_t forMs) { busyUntil = now + forMs; }
    bool Busy() const { return now < busyUntil; }
    // When a timed power-off ends, -1 when none is running.
    std::int64_t PowerBackAt() const { return powerOff && now < powerOffUntil ? powerOffUntil : -1; }
    // The engine reports a new connection (DTR raised after a drop).
    void ConnectionStarted();

    // The engine's current time in milliseconds.
    std::int64_t Now() const { return now; }
    void SetNow(std::int64_t ms) { now = ms; }

    const TSimOptions& Options() const { return options; }
    TSimOptions& MutableOptions() { return options; }

  private:
    TSimOptions options;
    std::int64_t now = 0;
    std::uint16_t timedStatus = 0;
    std::int64_t timedUntil = 0;
    bool timedActive = false;
    bool powerOff = false;
    std::int64_t powerOffUntil = -1; // -1: until the next connection only
    std::int64_t busyUntil = 0;
};

} // namespace vartoki
