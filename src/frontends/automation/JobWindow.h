#pragma once
// What an automation object shows of its jobs beside the bus signals: the
// progress window, where there is a display. No toolkit here; the window's
// own code implements it. Everything runs on the service's thread.
//
//   Open(title, params, start)   shows the window for a job; once it is up it
//                                calls start(params), which starts the job
//                                (a later activation starts nothing)
//   Close(code, message)         the job has ended: the window hides, its
//                                result 1 for code 0, 2 for any other
//
// Sink() is fed with everything the job shows (on the job's worker thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vartoki {

class TJobContext;
class TKSVDisplay;

class IJobWindow {
  public:
    using TStart = std::function<void(const std::string& params)>;

    virtual ~IJobWindow() = default;
    virtual TKSVDisplay& Sink() = 0;
    virtual void Open(const std::string& title, const std::string& params, TStart start) = 0;
    virtual void Close(std::int32_t code, const std::string& message) = 0;
};

// Makes the window of one object. jobDisplay is the job's sink: its stop
// request is the one the window's stop button raises; job gives the texts'
// Polish-letter standard.
using TJobWindowFactory =
    std::function<std::unique_ptr<IJobWindow>(TKSVDisplay& jobDisplay, const TJobContext& job)>;

} // namespace vartoki
