#pragma once
// The worker thread of one job and the hand-off of its result to the front
// end's own thread (the service's event loop, a window's message loop). No
// toolkit and no bus: a front end plugs its loop in through OnEnded.
//
// Use, on the front end's thread:
//
//   TJobHandOff handOff(job);                 // job: the object's TJobContext
//   handOff.OnEnded = [&] { post "collect" into the front end's loop };
//   handOff.Start(params);                    // BeginRun on the display, worker runs RunJob
//   ... the loop runs; the stop button calls handOff.Stop() ...
//   on "collect" (or from a timer):
//       if (auto outcome = handOff.Wait(1000)) use outcome->Code, ->Message, ->ResultText;
//
// - Start(params, portName): false while the previous worker still runs
//   (nothing happens); an outcome that was not collected is dropped. Otherwise
//   calls BeginRun of the job's display (clears the stop request, marks the job
//   running, clears the output), presets the outcome to UnstartedCode with
//   UnstartedMessage and starts one thread that calls the runner (RunJob by
//   default) with the text and the port name cut to 255 characters. A thread
//   that cannot be created leaves the preset outcome.
// - The worker: an exception that escapes the runner while the code is still 0
//   gives ExceptionCode with the exception's text; otherwise the runner's code
//   and message stand (RunJob itself turns exceptions into -1). Its last act is
//   OnEnded, on the worker thread: it must only post, never block or call back.
// - Wait(maxMs): on the calling thread, waits at most min(maxMs, MaxWaitMs)
//   for the worker. Returns the outcome once, when the worker has ended (it is
//   then joined and its result, the job's message in UTF-8 and the run log's
//   ResultText, copied on this thread), and nothing while it runs. When the wait
//   itself fails, ContinueAfterWaitError is asked with the system's code and
//   text (a window asks its operator); true waits on, false (the default: no
//   one to ask) gives the outcome code = the system code, or WaitFailedCode for
//   0, with the system's text. The worker is then left running: Busy() stays
//   true until a later Wait or the destructor reaps it; its late result is dropped.
// - Stop(): raises the job's stop request (the job ends with 0xFFF1).
// - Shutdown(): raises the stop request and joins a running worker (the job
//   ends where it next looks at the request); the destructor does the same.
//
// The job context is the worker's alone while Busy(); read it only after Wait
// has returned the outcome.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <vartoki/link/LineStats.h>

namespace vartoki {

class TJobContext;

// Codes of the hand-off itself, beside the job's 0..65535 and -1.
constexpr std::int32_t ExceptionCode = 0x10000;    // exception before the job set its code
constexpr std::int32_t UnstartedCode = 987654321;  // the worker never delivered a result
constexpr std::int32_t WaitFailedCode = 123456789; // the wait failed with system error 0
constexpr std::uint32_t MaxWaitMs = 1000;          // longest single wait on the front end's thread
inline constexpr const char* UnstartedMessage = "Wystąpił błąd podczas uruchamiania modułu komunikacyjnego.";

struct TJobOutcome {
    std::int32_t Code = 0;
    std::string Message;    // UTF-8
    std::string ResultText; // the run log's result items (NAME=value CR LF), UTF-8
    TLineStats LineStats;   // what the job's line went through
};

class TJobHandOff {
  public:
    using TRunner = std::function<void(TJobContext& job, std::string_view params, std::int32_t& code,
                                       std::string& message, std::string_view portName)>;

    // runner: empty runs RunJob without a port handle.
    explicit TJobHandOff(TJobContext& job, TRunner runner = {});
    virtual ~TJobHandOff();
    TJobHandOff(const TJobHandOff&) = delete;
    TJobHandOff& operator=(const TJobHandOff&) = delete;

    bool Start(std::string_view params, std::string_view portName = {});
    std::optional<TJobOutcome> Wait(std::uint32_t maxMs);
    void Stop();
    void Shutdown();
    // A worker exists that has not been reaped by Wait.
    bool Busy() const { return worker.joinable(); }

    std::function<void()> OnEnded;
    std::function<bool(int code, const std::string& text)> ContinueAfterWaitError;

  protected:
    // Waits up to ms for the worker's end; true once it has ended. May throw
    // std::system_error when waiting fails.
    virtual bool WaitForEnd(std::uint32_t ms);
    // Starts the worker thread; may throw std::system_error.
    virtual std::thread Launch(std::function<void()> body);

  private:
    void Body(std::string params, std::string portName);
    void Reap();

    TJobContext& job;
    TRunner runner;
    std::thread worker;
    bool pending = false; // an outcome is still to be handed out for the last Start
    TJobOutcome preset;

    std::mutex lock;
    std::condition_variable endedSignal;
    bool ended = false;     // guarded by lock
    bool delivered = false; // the worker stored a result
    bool fromJob = false;   // the message is in the job's Polish-letter standard
    std::int32_t threadCode = 0;
    std::string threadMessage;
};

} // namespace vartoki
