#include <vartoki/sim/line/SimAgenda.h>

#include <utility>

namespace vartoki {

void TSimAgenda::RunNext()
{
    // Off the agenda first: the action may add to it.
    TAction action = std::move(actions.begin()->second);
    actions.erase(actions.begin());
    action();
}

} // namespace vartoki
