#pragma once
// The progress window's display sink: every operation only stores into the
// window's buffers (TFormCSH), under the window's buffer lock, on the job's
// worker thread; the window's refresh shows them.

#include <vartoki/base/Display.h>

namespace vartoki {

class TFormCSH;
class TJobContext;

class TTestKSVDisplay final : public TKSVDisplay {
  public:
    explicit TTestKSVDisplay(TFormCSH& form) : form(form) {}

    // The job whose code page the texts are in; none: CP852 is assumed.
    // Set it before the job starts (the worker reads it).
    void SetJob(const TJobContext* j) { job = j; }

    void ClearDisplay() override;
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;
    void ShowProgress(std::int32_t done, std::int32_t total) override;

  private:
    std::string Utf8(const TShortStr& text) const;

    TFormCSH& form;
    const TJobContext* job = nullptr;
};

} // namespace vartoki
