#pragma once
// A clock over a virtual one that presses the stop button of a display once
// the time reaches AbortAtMs (it looks whenever the job reads or sleeps on it).

#include <cstdint>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>

namespace vartoki::testing {

class TAbortingClock final : public IClock {
  public:
    TAbortingClock(TVirtualClock& inner, TKSVDisplay& display) : inner(inner), display(display) {}

    std::int32_t TickCount() override
    {
        Check();
        return inner.TickCount();
    }
    void Sleep(std::uint32_t ms) override
    {
        inner.Sleep(ms);
        Check();
    }
    void Check()
    {
        if (AbortAtMs >= 0 && inner.Now() >= AbortAtMs) display.AbortRequested = true;
    }

    std::int64_t AbortAtMs = -1;

  private:
    TVirtualClock& inner;
    TKSVDisplay& display;
};

} // namespace vartoki::testing
