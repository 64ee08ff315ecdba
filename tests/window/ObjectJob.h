#pragma once
// One automation object of the service with its progress window, for the
// window tests: the bus signals' queue and the window behind one job display,
// the hand-off, and the window's result.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "frontends/automation/window/ServiceWindow.h"
#include <vartoki/base/Clock.h>
#include <vartoki/frontends/jobs/FanOutDisplay.h>
#include <vartoki/frontends/jobs/JobHandOff.h>
#include <vartoki/frontends/jobs/QueuedDisplay.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {

// One automation object as the service keeps it: the bus signals' queue and
// the window behind one job display, the hand-off, and the window's result.
// Each has a virtual clock of its own: a job that spins on its time-outs does
// not age another's.
struct TObjectJob {
    // realClock: the job runs on the machine's clock (as in the service) instead of a virtual one.
    explicit TObjectJob(
        std::string port, std::function<bool()> clientsHoldJobs = [] { return true; }, int keepOpenMs = 0,
        bool realClock = false)
        : job(jobDisplay, realClock ? static_cast<IClock&>(TRealClock::Instance()) : clock), handOff(job),
          port(std::move(port))
    {
        queue.SetJob(&job);
        jobDisplay.Add(queue);
        job.PortOpener = [this](const std::string& device, TPortError& error) {
            return OpenSimBackend(device, job.Clock, error);
        };
        TServiceWindowOptions options;
        options.ClientsHoldJobs = std::move(clientsHoldJobs);
        options.KeepOpenMs = keepOpenMs;
        options.Port = this->port;
        window = TServiceWindow::Factory(std::move(options))(jobDisplay, job);
        jobDisplay.Add(window->Sink());
        QObject::connect(&Form(), &QDialog::finished, [this](int result) { Modal = result; });
    }

    TFormCSH& Form() { return static_cast<TServiceWindow&>(*window).Form(); }

    void Execute(const std::string& title, const std::string& params)
    {
        window->Open(title, params, [this](const std::string& shown) {
            ++Starts;
            VisibleAtStart = Form().isVisible();
            handOff.Start(shown, port);
            if (OnStart) OnStart();
        });
    }

    // What the service's loop does between events: takes the queue, collects the end.
    void Poll()
    {
        if (!Outcome && Starts != 0) Outcome = handOff.Wait(0);
        // Once the job has ended its last lines are in the queue.
        for (TShownEvent& event : queue.Take())
            if (event.Kind == TShownEvent::TKind::Line) QueuedLines.push_back(event.Text);
        if (Outcome && !Closed) {
            Closed = true;
            window->Close(Outcome->Code, Outcome->Message);
        }
    }

    TVirtualClock clock;
    TQueuedDisplay queue;
    TFanOutDisplay jobDisplay;
    TJobContext job;
    TJobHandOff handOff;
    std::string port;
    std::unique_ptr<IJobWindow> window;
    int Starts = 0;
    bool VisibleAtStart = false;
    std::function<void()> OnStart; // right after the job's start
    int Modal = -1;
    std::optional<TJobOutcome> Outcome;
    bool Closed = false;
    std::vector<std::string> QueuedLines;
};

// Runs the loop, polling the objects every 10 ms and calling during() too,
// until every window has its result (at most 20 s).
inline void RunUntilDone(std::vector<TObjectJob*> objects, const std::function<void()>& during = {})
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (TObjectJob* object : objects)
            object->Poll();
        if (during) during();
        bool all = true;
        for (TObjectJob* object : objects)
            all = all && object->Modal >= 0;
        if (all) QCoreApplication::exit(0);
    });
    poll.start();
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(QCoreApplication::exec(), 0) << "a job did not end";
}

} // namespace vartoki
