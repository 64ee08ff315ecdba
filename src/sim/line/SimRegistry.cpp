// One register per number in the process, so that what one job sends a later
// job of the same process reads back.

#include <map>
#include <mutex>
#include <set>

#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

// Lock guards both containers. They are independent: a number can be marked connected before its
// register has been created.
struct TRegistry {
    std::mutex Lock;
    std::map<std::uint32_t, std::shared_ptr<TSimRegister>> Registers;
    std::set<std::uint32_t> Connected;
};

TRegistry& Registry()
{
    // Built on the first call; the language makes this initialisation thread-safe.
    static TRegistry registry;
    return registry;
}

} // namespace

std::shared_ptr<TSimRegister> SharedSimRegister(std::uint32_t number)
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // operator[] inserts a null pointer for a new number, and the reference lets the code below
    // fill that entry in place.
    std::shared_ptr<TSimRegister>& reg = registry.Registers[number];
    if (!reg) {
        reg = std::make_shared<TSimRegister>();
        reg->Number = number;
    }
    return reg;
}

bool ConnectSimRegister(std::uint32_t number)
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // second is false when the number is already in the set, so a second claim fails until
    // DisconnectSimRegister.
    return registry.Connected.insert(number).second;
}

void DisconnectSimRegister(std::uint32_t number)
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    registry.Connected.erase(number);
}

void ResetSimRegisters()
{
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // Whoever still holds a shared_ptr keeps the old register. Connected is not touched, so
    // numbers in use stay claimed.
    registry.Registers.clear();
}

} // namespace vartoki
