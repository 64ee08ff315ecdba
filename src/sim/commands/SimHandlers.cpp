/*
 * Picks a command's handler by prefix and hands a session's answer to the engine one message per
 * call.
 */
#include <vartoki/sim/commands/SimHandler.h>

#include <utility>

namespace vartoki {

ISimSession::~ISimSession() = default;

bool ISimSession::NextAnswer(std::string& text)
{
    // The flag makes Answer() run once, on the first call, so anything it changes in the register
    // changes once. Two messages take three calls, the last returning false.
    if (!answered) {
        answered = true;
        pending = Answer();
        nextPending = 0;
    }
    if (nextPending >= pending.size()) {
        pending.clear();
        return false;
    }
    text = std::move(pending[nextPending++]);
    return true;
}

void TSimHandlers::Add(std::string prefix, TSimHandler handler)
{
    handlers[std::move(prefix)] = std::move(handler);
}

const TSimHandler* TSimHandlers::Find(std::string_view command) const
{
    const TSimHandler* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [prefix, handler] : handlers) {
        // substr stops at the end of command, so a prefix longer than the command can't match. The
        // null test lets an empty prefix win when nothing else fits.
        if (command.substr(0, prefix.size()) == prefix && (best == nullptr || prefix.size() > bestLength)) {
            best = &handler;
            bestLength = prefix.size();
        }
    }
    return best;
}

void InstallStandardHandlers(TSimHandlers& handlers, TSimRegister& reg)
{
    InstallStatusHandlers(handlers, reg);
    InstallTableHandlers(handlers, reg);
    InstallRamHandlers(handlers, reg);
    InstallCommandHandlers(handlers, reg);
    InstallFiscalHandlers(handlers, reg);
}

} // namespace vartoki
