#pragma once
// Command handlers of the simulated register. The engine hands each exchange's
// first message text to the handler whose prefix matches best; the handler may
// refuse it or open a session that takes the further messages and answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vartoki {

class TSimRegister;

struct TSimVerdict {
    bool Accept = true;       // false: the register answers the message with EOT
    std::uint16_t Status = 0; // the status word a refusal leaves for the next status read
};

// The verdict that refuses a message with EOT and leaves status for the next status read.
inline TSimVerdict SimRefused(std::uint16_t status)
{
    return {false, status};
}

class ISimSession {
  public:
    virtual ~ISimSession();
    // A further PC message of this exchange.
    virtual TSimVerdict Take(std::string_view text) = 0;
    // After the PC's EOT: message texts the register sends back, empty for none
    // (the default). Sessions that make their answer as it goes override
    // NextAnswer instead.
    virtual std::vector<std::string> Answer() { return {}; }
    // The engine's way to the answer: the next message text, false after the
    // last. The first call comes after the PC's EOT, each further one after
    // the ACK of the message before. By default the messages of Answer().
    virtual bool NextAnswer(std::string& text);
    // Every answer acknowledged.
    virtual void Completed() {}

  private:
    std::vector<std::string> pending;
    std::size_t nextPending = 0;
    bool answered = false;
};

// Called with the first message text of an exchange. Set verdict.Accept = false
// and verdict.Status to refuse it with EOT; return null for no further interest.
using TSimHandler = std::function<std::unique_ptr<ISimSession>(TSimRegister&, std::string_view command,
                                                               TSimVerdict& verdict)>;

class TSimHandlers {
  public:
    // A later Add with the same prefix replaces the earlier one.
    void Add(std::string prefix, TSimHandler handler);
    // The handler with the longest prefix of command, null when none matches.
    const TSimHandler* Find(std::string_view command) const;

  private:
    std::map<std::string, TSimHandler, std::less<>> handlers;
};

// The register's built-in commands: status reads, tables, RAM areas, other commands,
// fiscal memory.
void InstallStandardHandlers(TSimHandlers& handlers, TSimRegister& reg);
void InstallStatusHandlers(TSimHandlers& handlers, TSimRegister& reg);
void InstallTableHandlers(TSimHandlers& handlers, TSimRegister& reg);
// RAM areas on the table file commands; installed after the table handlers, which it wraps.
void InstallRamHandlers(TSimHandlers& handlers, TSimRegister& reg);
void InstallCommandHandlers(TSimHandlers& handlers, TSimRegister& reg);
void InstallFiscalHandlers(TSimHandlers& handlers, TSimRegister& reg);

} // namespace vartoki
