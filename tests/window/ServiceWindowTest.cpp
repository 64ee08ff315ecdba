// The service's window of one object's jobs: opened for each job, which it
// starts once it is up, fed by the job's display beside the bus signals'
// queue, stopping that object's job with its stop button, hidden after.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "base/Clock.h"
#include "frontends/jobs/FanOutDisplay.h"
#include "frontends/jobs/JobHandOff.h"
#include "frontends/jobs/QueuedDisplay.h"
#include "frontends/automation/window/ServiceWindow.h"
#include "jobstate/JobContext.h"
#include "link/SerialPort.h"
#include "sim/SimBackend.h"

namespace vartoki {
namespace {

// One automation object as the service keeps it: the bus signals' queue and
// the window behind one job display, the hand-off, and the window's result.
// Each has a virtual clock of its own: a job that spins on its time-outs does
// not age another's.
struct TObjectJob {
    explicit TObjectJob(
        std::string port, std::function<bool()> clientsHoldJobs = [] { return true; })
        : job(jobDisplay, clock), handOff(job), port(std::move(port))
    {
        queue.SetJob(&job);
        jobDisplay.Add(queue);
        job.PortOpener = [this](const std::string& device, TPortError& error) {
            return OpenSimBackend(device, job.Clock, error);
        };
        window = TServiceWindow::Factory(std::move(clientsHoldJobs))(jobDisplay, job);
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
void RunUntilDone(std::vector<TObjectJob*> objects, const std::function<void()>& during = {})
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

class ServiceWindow : public ::testing::Test {
  protected:
    void SetUp() override { ResetSimRegisters(); }
};

TEST_F(ServiceWindow, ShownWhileItsJobRunsWhichItStartsOnceAndHiddenWithResultOne)
{
    TObjectJob object("sim");
    std::string file = "service-window-table.txt";
    object.Execute("Odczyt tabeli artykułów z kasy numer 1", "/XU/P1/T31/AADE/F" + file);
    EXPECT_TRUE(object.Form().isVisible()); // open at once, not modal
    EXPECT_FALSE(object.Form().isModal());
    EXPECT_EQ(object.Starts, 0); // the job starts once the window is up
    object.OnStart = [&object] {
        QEvent activation(QEvent::ActivationChange);
        object.Form().activateWindow();
        QCoreApplication::sendEvent(&object.Form(), &activation); // starts nothing
    };
    RunUntilDone({&object});
    std::remove(file.c_str());
    EXPECT_TRUE(object.VisibleAtStart);
    EXPECT_EQ(object.Starts, 1);
    ASSERT_TRUE(object.Outcome);
    EXPECT_EQ(object.Outcome->Code, 0) << object.Outcome->Message;
    EXPECT_EQ(object.Modal, 1);
    EXPECT_FALSE(object.Form().isVisible());
    EXPECT_EQ(object.Form().windowTitle(),
              QString::fromUtf8("Odczyt tabeli artykułów z kasy - VARTOKI - VK Soft"));
    // The window and the bus signals' queue both show the whole job.
    EXPECT_EQ(object.Form().lbTitle->text(), "KONIEC");
    EXPECT_TRUE(object.Form().meOutput->toPlainText().endsWith("KONIEC."));
    ASSERT_FALSE(object.QueuedLines.empty());
    EXPECT_EQ(object.QueuedLines.back(), "KONIEC.");

    // The next job of the object opens the window again and ends with result 2.
    object.Outcome.reset();
    object.Closed = false;
    object.Modal = -1;
    object.Execute("Status", "/XS/P1/E7");
    RunUntilDone({&object});
    EXPECT_EQ(object.Starts, 2);
    EXPECT_EQ(object.Outcome->Code, 0x1002);
    EXPECT_EQ(object.Modal, 2);
    EXPECT_FALSE(object.Form().isVisible());
}

TEST_F(ServiceWindow, OneWindowPerRunningJobAndEachStopButtonStopsItsOwnJob)
{
    TObjectJob endless("sim:nodsr,number=2"); // a register of its own
    TObjectJob read("sim");
    // Unlimited status attempts: only a stop ends this job.
    endless.Execute("Status", "/XS/P1/Y");
    read.Execute("Odczyt", "/XU/P1/T31/AADE/Fservice-window-second.txt");
    EXPECT_TRUE(endless.Form().isVisible());
    EXPECT_TRUE(read.Form().isVisible());
    EXPECT_NE(endless.Form().pos(), read.Form().pos()); // side by side, not one over the other
    bool pressed = false;
    RunUntilDone({&endless, &read}, [&] {
        if (pressed || read.Modal < 0) return;
        // The read has ended; the endless job runs on in its window until its stop.
        endless.Form().tmRefreshTimer();
        ASSERT_TRUE(endless.Form().isVisible());
        ASSERT_TRUE(endless.Form().btStop->isEnabled());
        endless.Form().btStop->click();
        pressed = true;
        EXPECT_FALSE(endless.Form().btStop->isEnabled());
    });
    std::remove("service-window-second.txt");
    EXPECT_EQ(read.Outcome->Code, 0) << read.Outcome->Message;
    EXPECT_EQ(read.Modal, 1);
    EXPECT_EQ(endless.Outcome->Code, 0xFFF1);
    EXPECT_EQ(endless.Outcome->Message, "Transmisja przerwana przez użytkownika"); // UTF-8 for the bus
    EXPECT_EQ(endless.Modal, 2);
}

TEST_F(ServiceWindow, AStopThroughTheBusDisablesTheWindowsButton)
{
    TObjectJob object("sim:nodsr");
    object.Execute("Status", "/XS/P1/Y");
    bool stopped = false;
    RunUntilDone({&object}, [&] {
        if (stopped || !object.jobDisplay.DisplayActive) return;
        object.handOff.Stop(); // the Job interface's Stop
        object.Form().tmRefreshTimer();
        EXPECT_FALSE(object.Form().btStop->isEnabled());
        stopped = true;
    });
    EXPECT_EQ(object.Outcome->Code, 0xFFF1);
}

// The question the window asks when it is closed, if it is open.
QMessageBox* OpenQuestion(TFormCSH& form)
{
    for (QMessageBox* box : form.findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

TEST_F(ServiceWindow, ClosingDuringAJobAsksWithoutWaitingAndYesStopsIt)
{
    bool clientsHold = true;
    TObjectJob object("sim:nodsr", [&clientsHold] { return clientsHold; });
    object.Execute("Status", "/XS/P1/Y");
    int step = 0;
    RunUntilDone({&object}, [&] {
        TFormCSH& form = object.Form();
        if (!object.jobDisplay.DisplayActive) return;
        switch (step) {
        case 0: // no clients hold jobs: closing does nothing
            clientsHold = false;
            EXPECT_FALSE(form.close());
            EXPECT_EQ(OpenQuestion(form), nullptr);
            clientsHold = true;
            EXPECT_FALSE(form.close()); // asked, not waited for
            EXPECT_TRUE(form.isVisible());
            ++step;
            break;
        case 1: {
            QMessageBox* box = OpenQuestion(form);
            ASSERT_NE(box, nullptr);
            EXPECT_FALSE(form.close()); // a second close asks no second question
            EXPECT_EQ(form.findChildren<QMessageBox*>().size(), 1);
            box->button(QMessageBox::No)->click();
            ++step;
            break;
        }
        case 2: // No: the job runs on
            EXPECT_EQ(OpenQuestion(form), nullptr);
            EXPECT_FALSE(object.jobDisplay.AbortRequested);
            EXPECT_FALSE(form.close());
            ++step;
            break;
        case 3:
            if (QMessageBox* box = OpenQuestion(form)) {
                box->button(QMessageBox::Yes)->click();
                EXPECT_TRUE(object.jobDisplay.AbortRequested);
                ++step;
            }
            break;
        default:
            break;
        }
    });
    EXPECT_EQ(step, 4);
    EXPECT_EQ(object.Outcome->Code, 0xFFF1);
    EXPECT_EQ(object.Modal, 2);
    EXPECT_FALSE(object.Form().isVisible());
}

} // namespace
} // namespace vartoki
