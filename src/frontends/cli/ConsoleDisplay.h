#pragma once
// The command line's display sink: every line and title goes to a stream as it
// happens, converted from the job's Polish-letter standard to UTF-8.

#include <cstdio>
#include <mutex>

#include <vartoki/base/Display.h>

namespace vartoki {

class TJobContext;

class TConsoleDisplay final : public TKSVDisplay {
  public:
    explicit TConsoleDisplay(std::FILE* out) : out(out) {}

    // The job whose code page the texts are in; none: CP852 is assumed.
    void SetJob(const TJobContext* j) { job = j; }

    void ClearDisplay() override {}
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t) override {}

  private:
    void Write(std::string_view prefix, const TShortStr& text);

    std::FILE* out;
    const TJobContext* job = nullptr;
    std::mutex lock;
};

} // namespace vartoki
