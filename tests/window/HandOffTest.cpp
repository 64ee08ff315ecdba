// The window of one job: started on its first activation, result on the window's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "frontends/window/FormCSH.h"
#include "frontends/window/demo/DemoJob.h"
#include <vartoki/base/Clock.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {
namespace {

// A starter that ends each job on a thread of its own with a fixed result.
struct TFixedJob {
    std::int32_t Code = 0;
    std::string Message;
    std::thread Worker;
    std::atomic<int> Starts{0};
    std::string Params;

    TFormCSH::TJobStarter Starter()
    {
        // The starter captures this, so the TFixedJob has to live until its last job is done. Code
        // and Message are read on the worker thread and must be set before the start.
        return [this](const std::string& params, TFormCSH::TJobDone done) {
            ++Starts;
            Params = params;
            // Assigning to a thread that is still joinable terminates the program, so the previous
            // worker is joined first.
            if (Worker.joinable()) Worker.join();
            Worker = std::thread([this, done] { done(Code, Message); });
        };
    }
    ~TFixedJob()
    {
        if (Worker.joinable()) Worker.join();
    }
};

TEST(HandOffTest, ResultCodeGivesModalResultOneOrTwo)
{
    struct TCase {
        std::int32_t Code;
        int Modal;
    };
    for (TCase c : {TCase{0, 1}, TCase{0x1200, 2}, TCase{-1, 2}}) {
        TFormCSH form;
        // Declared after the form and so destroyed before it: the destructor joins the worker
        // while the form that handed out the callback still exists.
        TFixedJob job;
        job.Code = c.Code;
        job.Message = "wiadomość";
        form.SetJobStarter(job.Starter());
        // Zero gives 1, and a positive or a negative code gives 2.
        EXPECT_EQ(form.ExecuteModal("Tytuł", "/XS/P1"), c.Modal) << c.Code;
        EXPECT_EQ(form.ResultCode, c.Code);
        EXPECT_EQ(form.ResultMessage, "wiadomość");
        EXPECT_EQ(job.Params, "/XS/P1");
        EXPECT_EQ(job.Starts, 1);
        EXPECT_TRUE(form.ThreadDone);
        EXPECT_FALSE(form.isVisible()); // hidden after the job
        EXPECT_FALSE(form.tmRefresh->isActive());
    }
}

TEST(HandOffTest, WithoutAStarterTheJobEndsAsNeverStarted)
{
    TFormCSH form;
    // ExecuteModal must return here although no job will ever call back; the code and message
    // below take the place of a job's result.
    EXPECT_EQ(form.ExecuteModal("Tytuł", "/XS/P1"), 2);
    EXPECT_EQ(form.ResultCode, 987654321);
    EXPECT_EQ(form.ResultMessage, "Wystąpił błąd podczas uruchamiania modułu komunikacyjnego.");
}

TEST(HandOffTest, CaptionOfTheJobAndAWindowThatStartsNothingByItself)
{
    TFormCSH form;
    TFixedJob job;
    form.SetJobStarter(job.Starter());
    form.show(); // idle, as the service's main window: the start guard is set
    // Lets the events caused by show(), an activation among them, arrive before the starts are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(job.Starts, 0);
    form.hide();
    form.ExecuteModal("Wysyłanie tabeli PLU do kasy numer 1 (ś)", "/XS/P1");
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Wysyłanie tabeli PLU do kasy n - VARTOKI - VK Soft"));
    EXPECT_EQ(job.Starts, 1);
}

// Answers the next message box with the button.
void AnswerNextQuestion(QMessageBox::StandardButton button, int& asked)
{
    QTimer::singleShot(0, [button, &asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        ++asked;
        box->button(button)->click();
    });
}

TEST(HandOffTest, ClosingWhileClientsHoldTheServiceAsksFirst)
{
    bool clientsHold = true;
    TFormCSH form;
    form.SetClientsHoldReferences([&clientsHold] { return clientsHold; });
    form.show();
    int asked = 0;
    AnswerNextQuestion(QMessageBox::No, asked);
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form.isVisible());

    AnswerNextQuestion(QMessageBox::Yes, asked);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form.isVisible());

    clientsHold = false;
    form.show();
    // No answer is queued this time, so a question would leave the test waiting in the box.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(asked, 2);
}

TEST(HandOffTest, NeitherCloseNorEscapeAbandonsARunningJob)
{
    TFormCSH form;
    std::thread worker;
    TFormCSH::TJobDone finish;
    // This starter just keeps the callback, so the job counts as running until the timer below
    // calls it.
    form.SetJobStarter([&finish](const std::string&, TFormCSH::TJobDone done) { finish = std::move(done); });
    int refused = 0;
    QTimer during;
    during.setInterval(10);
    QObject::connect(&during, &QTimer::timeout, [&] {
        // Waits until the job has started, and does nothing more once the worker that ends it
        // exists.
        if (!finish || worker.joinable()) return;
        // Each refusal adds one: close() returning false, and the form still being visible after
        // reject(), which is what Escape calls. Together they give the 2 expected at the end.
        refused += !form.close();
        form.reject();
        refused += form.isVisible();
        worker = std::thread([&finish] { finish(0, ""); });
    });
    during.start();
    EXPECT_EQ(form.ExecuteModal("Tytuł", "/XS/P1"), 1);
    worker.join();
    EXPECT_EQ(refused, 2);
}

// Runs jobs against the simulated register on a virtual clock.
class WindowJob : public ::testing::Test {
  protected:
    // The simulated registers are shared by the whole program, so the data of an earlier test
    // would otherwise still be there.
    void SetUp() override { ResetSimRegisters(); }
    TVirtualClock clock;
};

TEST_F(WindowJob, TableReadShowsItsLinesTitleAndTraffic)
{
    TFormCSH form;
    TDemoJobRunner runner(form, clock, "sim");
    form.SetJobStarter(runner.Starter());
    std::string file = "window-table.txt"; // a /F value holds no slash: in the working directory
    int modal = form.ExecuteModal("Odczyt PLU", "/XU/P1/T12/AAB/F" + file);
    runner.Join();
    EXPECT_EQ(modal, 1) << form.ResultCode << " " << form.ResultMessage;
    EXPECT_EQ(form.ResultCode, 0);
    EXPECT_EQ(form.lbTitle->text(), "KONIEC");
    // The last line in the memo ends with a full stop, unlike the title.
    EXPECT_TRUE(form.meOutput->toPlainText().endsWith("KONIEC."))
        << form.meOutput->toPlainText().toStdString();
    EXPECT_TRUE(form.btStop->isHidden());
    EXPECT_FALSE(form.Sink().DisplayActive);
    std::remove(file.c_str());
}

TEST_F(WindowJob, StopDuringAJobEndsItAndTheWindowClosesByItself)
{
    TFormCSH form;
    TDemoJobRunner runner(form, clock, "sim:nodsr");
    form.SetJobStarter(runner.Starter());
    int activationsDuringJob = 0;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // Presses while the job is shown and the button is enabled. The click disables the button,
        // so later ticks return here and the counter stays at 1.
        if (!form.Sink().DisplayActive || !form.btStop->isEnabled()) return;
        // A second activation during the job starts nothing.
        QEvent activation(QEvent::ActivationChange);
        form.activateWindow();
        // sendEvent delivers the activation before it returns, so the form has handled it before
        // the stop is pressed.
        QCoreApplication::sendEvent(&form, &activation);
        ++activationsDuringJob;
        form.btStop->click();
        EXPECT_FALSE(form.btStop->isEnabled());
    });
    press.start();
    // Unlimited status attempts: only the stop ends this job.
    int modal = form.ExecuteModal("Status", "/XS/P1/Y");
    runner.Join();
    EXPECT_EQ(activationsDuringJob, 1);
    EXPECT_EQ(modal, 2);
    EXPECT_EQ(form.ResultCode, 0xFFF1);
    // The message is compared byte for byte: ResultMessage keeps the job's encoding and is not
    // turned into UTF-8.
    EXPECT_EQ(form.ResultMessage, "Transmisja przerwana przez u\xBFytkownika"); // Windows-1250
}

} // namespace
} // namespace vartoki
