#pragma once
// What one end of a simulated line will do by itself, by the time it is due:
// actions in time order, those due at the same time in the order they came.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include <vartoki/sim/line/SimWire.h>

namespace vartoki {

class TSimAgenda {
  public:
    using TAction = std::function<void()>;

    void Add(std::int64_t atUs, TAction action) { actions.emplace(atUs, std::move(action)); }
    // When the next action is due, SimNever when none is.
    std::int64_t NextUs() const { return actions.empty() ? SimNever : actions.begin()->first; }
    // Takes the next action off and runs it; only while NextUs() is not SimNever.
    void RunNext();
    void Clear() { actions.clear(); }

  private:
    std::multimap<std::int64_t, TAction> actions;
};

} // namespace vartoki
