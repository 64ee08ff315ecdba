#pragma once
// A protocol trace that keeps its events as text, for checks.

#include <string>
#include <vector>

#include <vartoki/base/Trace.h>

namespace vartoki {

class TRecordingTrace final : public ITrace {
  public:
    void Sent(std::string_view bytes) override { Events.push_back("> " + std::string(bytes)); }
    void Received(std::string_view bytes) override { Events.push_back("< " + std::string(bytes)); }
    void Line(std::string_view line, bool on) override
    {
        Events.push_back(std::string(line) + (on ? " on" : " off"));
    }
    void Note(std::string_view text) override { Events.push_back("# " + std::string(text)); }

    std::vector<std::string> Events;
};

} // namespace vartoki
