/*
 * Checks that one ReadByte on a silent line returns -1 within its time window, if asked with a
 * SIGUSR1 sent to the reading thread midway. A scoped helper installs a counting handler, sends
 * the signal from a second thread and puts the old action back; the shared counter then proves
 * that the signal really came.
 */
#include "SilentRead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <pthread.h>
#include <thread>

#include <vartoki/link/SerialPort.h>

namespace vartoki {

namespace {

std::atomic<int> signalsSeen{0};

void CountSignal(int)
{
    signalsSeen.fetch_add(1);
}

// SIGUSR1 for the creating thread, delayMs after construction; the old action comes back at the end.
class TSignalLater {
  public:
    explicit TSignalLater(int delayMs)
    {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        ::sigaction(SIGUSR1, &action, &previous);
        pthread_t target = ::pthread_self();
        sender = std::thread([target, delayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::pthread_kill(target, SIGUSR1);
        });
    }
    ~TSignalLater()
    {
        // Joined first: a signal sent after the old action is back could meet the default one,
        // which ends the process.
        sender.join();
        ::sigaction(SIGUSR1, &previous, nullptr);
    }
    TSignalLater(const TSignalLater&) = delete;
    TSignalLater& operator=(const TSignalLater&) = delete;

  private:
    struct sigaction previous {};
    std::thread sender;
};

} // namespace

void ExpectSilentReadGivesUp(TSerialPort& port, int interruptAfterMs)
{
    int seenBefore = signalsSeen.load();
    std::int64_t elapsed = 0;
    {
        std::optional<TSignalLater> signal;
        if (interruptAfterMs >= 0) signal.emplace(interruptAfterMs);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(port.ReadByte(), -1);
        // Taken before the helper is destroyed, whose join could add to the time.
        elapsed = ElapsedMs(start);
    }
    if (interruptAfterMs >= 0) {
        EXPECT_EQ(signalsSeen.load() - seenBefore, 1) << "the signal did not come";
    }
    // 20 ms less than the nominal 350 still pass.
    EXPECT_GE(elapsed, 330);
    EXPECT_LT(elapsed, 1500);
}

} // namespace vartoki
