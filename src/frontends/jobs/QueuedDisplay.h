#pragma once
// A display sink that queues what the job shows, converted to UTF-8, for the
// front end's thread to take and pass on (as bus signals, into a window).
// The job calls it on its worker thread; Take may be called from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vartoki/base/Display.h>

namespace vartoki {

class TJobContext;

struct TShownEvent {
    enum class TKind { Clear, Line, Title, History };
    TKind Kind = TKind::Clear;
    std::string Text;                 // Line and Title, UTF-8
    std::vector<std::uint16_t> Codes; // History: marks in the order shown
};

class TQueuedDisplay final : public TKSVDisplay {
  public:
    // The job whose Polish-letter standard the texts are in.
    void SetJob(const TJobContext* j) { job = j; }

    void ClearDisplay() override;
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;

    // Everything shown since the last Take; consecutive marks come as one event.
    std::vector<TShownEvent> Take();

  private:
    void Push(TShownEvent::TKind kind, const TShortStr& text);

    const TJobContext* job = nullptr;
    std::mutex lock;
    std::vector<TShownEvent> events;
};

} // namespace vartoki
