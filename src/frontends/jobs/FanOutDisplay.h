#pragma once
// A display sink that passes everything the job shows on to several sinks
// (the queue of the bus signals, a window's buffers). Its own flags are the
// job's: the stop request the job polls and the running mark; BeginRun and
// EndRun also run on every sink, so each clears and ends its own output.
// Sinks are added while no job runs; the sink operations run on the worker.

#include <vector>

#include <vartoki/base/Display.h>

namespace vartoki {

class TFanOutDisplay final : public TKSVDisplay {
  public:
    void Add(TKSVDisplay& sink) { sinks.push_back(&sink); }

    void ClearDisplay() override;
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;
    void ShowProgress(std::int32_t done, std::int32_t total) override;
    void BeginRun() override;
    void EndRun() override;

  private:
    std::vector<TKSVDisplay*> sinks;
};

} // namespace vartoki
