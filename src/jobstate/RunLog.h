#pragma once
// Result items of the operation and the optional log file.

#include <cstdint>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TJobContext;

class TRunLog {
  public:
    explicit TRunLog(TJobContext& job);

    void OpenLog();
    void BeginOperation();
    void AddResult(const TShortStr& name, std::int32_t value);
    void EndOperation();
    void CloseLog();

    std::int32_t OpCount = 0;
    bool OpOpen = false;
    TShortStr ResultItems;

    // Items of the last ended operation; survives between jobs.
    TShortStr ResultText;
    // Empty: no file is written. Survives between jobs.
    TShortStr LogFileName;

  private:
    // Shows text, the file name and tail as one display line.
    void ShowFailure(std::string_view text, std::string_view tail);

    TJobContext& job;
};

} // namespace vartoki
