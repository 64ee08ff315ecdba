#pragma once
// A display sink that keeps what the core showed, for checks.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Display.h"

namespace vartoki {

class TRecordingDisplay final : public TKSVDisplay {
  public:
    void ClearDisplay() override {}
    void AddLine(const TShortStr& text) override { Lines.push_back(text.Str()); }
    void SetTitle(const TShortStr& text) override { Title = text.Str(); }
    void AddHistory(std::uint16_t code) override { Marks.push_back(code); }

    void Clear()
    {
        Lines.clear();
        Marks.clear();
    }

    std::vector<std::string> Lines;
    std::vector<std::uint16_t> Marks;
    std::string Title;
};

} // namespace vartoki
