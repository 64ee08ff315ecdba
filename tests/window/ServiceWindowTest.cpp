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

#include "frontends/automation/window/ServiceWindow.h"
#include "window/ObjectJob.h"
#include <vartoki/base/Clock.h>
#include <vartoki/frontends/jobs/FanOutDisplay.h>
#include <vartoki/frontends/jobs/JobHandOff.h>
#include <vartoki/frontends/jobs/QueuedDisplay.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {
namespace {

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
            EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Tak");
            EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Nie");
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

TEST_F(ServiceWindow, AKeptWindowShowsTheFailureUntilItsCloseButton)
{
    TObjectJob object(
        "sim:nodsr", [] { return true; }, 60000);
    // No DSR and no retries: the job fails at once and its window stays.
    object.Execute("Status", "/XS/P1");
    bool clicked = false;
    RunUntilDone({&object}, [&] {
        TFormCSH& form = object.Form();
        // The end reaches the window through its event queue.
        if (!object.Closed || clicked || form.btStop->text() != "&Zamknij") return;
        ASSERT_EQ(object.Modal, -1) << "the window waits for its Close button";
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.btStop->isVisible());
        EXPECT_TRUE(form.btStop->isEnabled());
        EXPECT_EQ(form.lbTitle->text().toStdString(), "1001 " + object.Outcome->Message);
        EXPECT_NE(form.meOutput->toPlainText().indexOf(QStringLiteral("-= ")), -1) << "the error line";
        EXPECT_NE(form.lbLine->text().indexOf(QString::fromUtf8("kasa 1")), -1);
        form.btStop->click();
        clicked = true;
    });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(object.Modal, 2);
    EXPECT_FALSE(object.Form().isVisible());
}

TEST(ServiceWindowPlace, TilesLeaveEveryWindowInSight)
{
    const QRect area(0, 0, 1400, 900);
    const QSize size(666, 274);
    struct TCase {
        std::vector<QPoint> Taken;
        QPoint Place;
    };
    // Two columns of 674 px centred in 1400 (26 px to spare, 18 at each side... 26/2 = 13 + 4).
    const int left = (1400 - 2 * 674 + 8) / 2;
    const TCase cases[] = {
        {{}, {left, 0}},
        {{{left, 0}}, {left + 674, 0}},
        {{{left + 674, 0}}, {left, 0}},
        {{{left, 0}, {left + 674, 0}}, {left, 282}},
        {{{left, 0}, {left + 674, 0}, {left, 282}, {left + 674, 282}, {left, 564}, {left + 674, 564}},
         {left, 0}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TServiceWindow::TilePlace(area, size, c.Taken), c.Place) << c.Taken.size();
    // One window larger than the screen still goes to its corner.
    EXPECT_EQ(TServiceWindow::TilePlace(QRect(10, 20, 300, 200), size, {}), QPoint(10, 20));
}

} // namespace
} // namespace vartoki
