#pragma once
// A failure of a bus method that becomes a D-Bus error with its own name.

#include <QDBusMessage>
#include <stdexcept>
#include <string>

#include "frontends/automation/BusNames.h"

namespace vartoki {

class TBusError : public std::runtime_error {
  public:
    TBusError(std::string name, const std::string& text) : std::runtime_error(text), Name(std::move(name)) {}
    std::string Name;
};

// Refuses a call whose arguments are not of the types its interface declares.
inline void NeedSignature(const QDBusMessage& call, const char* signature)
{
    if (call.signature() != QLatin1String(signature))
        throw TBusError(ErrorInvalidArgs, call.member().toStdString() + " takes arguments of the type \"" +
                                              signature + "\", not \"" + call.signature().toStdString() +
                                              "\"");
}

} // namespace vartoki
