/*
 * Runs the simulated register on a microsecond clock that moves only when Listen is called. Writes
 * and line changes are stamped with the current time; Listen then advances it, runs the engine up
 * to it and drains the bytes due by then. Say, Select and Reconnect go through Listen, so they
 * also replace the recorded arrival times.
 */
#include "ScriptedPc.h"

#include <gtest/gtest.h>

#include "support/SimHarness.h"

namespace vartoki::test {

std::string Visible(std::string_view bytes)
{
    return SimVisible(bytes);
}

TScriptedPc::TScriptedPc(std::string_view options, std::int64_t byteUs)
{
    TSimOptions parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(options, error)) << error;
    Reg = TSimRegister(parsed);
    InstallStandardHandlers(Handlers, Reg);
    Sim = std::make_unique<TEcrSimulator>(Reg, Handlers);
    Sim->SetByteTime(byteUs);
    Sim->PcSetDtr(true, now);
    Sim->PcSetRts(true, now);
    // 50 ms outlasts the 20 ms DSR takes to follow DTR.
    Listen(50);
}

std::string TScriptedPc::Say(std::string_view bytes, std::int64_t waitMs)
{
    Sim->PcWrite(bytes, now);
    return Listen(waitMs);
}

std::string TScriptedPc::Listen(std::int64_t waitMs)
{
    now += waitMs * 1000;
    Sim->AdvanceTo(now);
    std::string got;
    arrivals.clear();
    std::uint8_t byte = 0;
    std::int64_t at = 0;
    while (Sim->PopOutput(now, byte, at)) {
        got.push_back(static_cast<char>(byte));
        arrivals.push_back(at);
    }
    return got;
}

void TScriptedPc::Select(std::uint32_t number)
{
    ASSERT_EQ(Visible(Say(SimSelection(number ? number : Reg.Number))), "<ACK>");
}

void TScriptedPc::Reconnect()
{
    Sim->PcSetDtr(false, now);
    Listen(200);
    Sim->PcSetDtr(true, now);
    Listen(50);
}

} // namespace vartoki::test
