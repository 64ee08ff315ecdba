// What a display sink costs the job's worker: one history mark and one line,
// while another thread takes the sink's lock every millisecond (the front ends
// take it every 200 ms). A byte at 19200 baud takes 520 microseconds on the wire.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frontends/cli/PanelDisplay.h"
#ifdef VARTOKI_HAVE_WINDOW
#include <QApplication>

#include "frontends/window/FormCSH.h"
#endif

namespace vartoki {
namespace {

// Calls copy every millisecond until destroyed.
class TCopier {
  public:
    template <typename F>
    explicit TCopier(F copy)
        : thread([this, copy] {
              while (!stop) {
                  copy();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~TCopier()
    {
        stop = true;
        thread.join();
    }

  private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

const TShortStr Line("  42.3%   1234,    34,    14,     0,     0,     0,");

void BM_PanelMark(benchmark::State& state)
{
    TPanelDisplay display(65);
    TCopier copier([&display] { benchmark::DoNotOptimize(display.Snapshot()); });
    std::uint16_t code = 0x0902;
    for (auto _ : state)
        display.AddHistory(code ^= 0x0704);
}
BENCHMARK(BM_PanelMark);

void BM_PanelLine(benchmark::State& state)
{
    TPanelDisplay display(65);
    TCopier copier([&display] { benchmark::DoNotOptimize(display.Snapshot()); });
    for (auto _ : state)
        display.AddLine(Line);
}
BENCHMARK(BM_PanelLine);

#ifdef VARTOKI_HAVE_WINDOW
// The window's buffers; the copy takes the same lock as its refresh.
void BM_WindowMark(benchmark::State& state)
{
    TFormCSH form;
    TCopier copier([&form] { benchmark::DoNotOptimize(form.HistoryRingAt(0)); });
    std::uint16_t code = 0x0902;
    for (auto _ : state)
        form.Sink().AddHistory(code ^= 0x0704);
}
BENCHMARK(BM_WindowMark);

void BM_WindowLine(benchmark::State& state)
{
    TFormCSH form;
    TCopier copier([&form] { benchmark::DoNotOptimize(form.HistoryRingAt(0)); });
    for (auto _ : state)
        form.Sink().AddLine(Line);
}
BENCHMARK(BM_WindowLine);
#endif

} // namespace
} // namespace vartoki

int main(int argc, char** argv)
{
#ifdef VARTOKI_HAVE_WINDOW
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
