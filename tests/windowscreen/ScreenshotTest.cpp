// A screenshot of the progress window during a table read from the simulated
// register, taken from a real X server (run under xvfb-run), kept as a PNG in
// the build tree.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "frontends/window/FormCSH.h"
#include "frontends/window/HistoryIcons.h"
#include "frontends/window/demo/DemoJob.h"
#include "windowscreen/JobGate.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/HistoryIcon.h>
#include <vartoki/base/Trace.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {
namespace {

// Holds the job on the register's fifth message until the screenshot is taken.
class TPauseTrace final : public ITrace {
  public:
    void Sent(std::string_view) override {}
    void Line(std::string_view, bool) override {}
    void Note(std::string_view) override {}
    void Received(std::string_view bytes) override
    {
        for (char c : bytes)
            messages += c == '\x02';
        Gate.HoldIf(messages >= 5);
    }
    bool Paused() { return Gate.Held(); }
    void Release() { Gate.Release(); }

    TJobGate Gate;

  private:
    int messages = 0; // the job's thread only
};

TEST(WindowScreenshot, DuringATableRead)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    int argc = 1;
    char name[] = "test_window_screen";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    TVirtualClock clock;
    TFormCSH form;
    TDemoJobRunner runner(form, clock, "sim:synthetic=200,number=1");
    TPauseTrace trace;
    runner.Prepare = [&trace](TJobContext& job) { job.Trace = &trace; };
    form.SetJobStarter(runner.Starter());

    QImage shot;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!trace.Paused() || !shot.isNull()) return;
        poll.stop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(2 * TFormCSH::RefreshMs); // two refreshes of the timer
        QApplication::processEvents();
        shot = form.screen()->grabWindow(form.winId()).toImage();
        trace.Release();
    });
    poll.start();
    std::filesystem::path file = "screenshot-plu.txt"; // a /F value holds no slash
    int modal = form.ExecuteModal("Odczyt tabeli PLU z kasy nr 1", "/XU/P1/T12/AAB/F" + file.string());
    runner.Join();
    std::filesystem::remove(file);
    EXPECT_EQ(modal, 1) << form.ResultMessage;
    ASSERT_FALSE(shot.isNull()) << "the job never reached the fifth message";

    std::filesystem::create_directories(VARTOKI_SCREENSHOT_DIR);
    std::string path = std::string(VARTOKI_SCREENSHOT_DIR) + "/progress-window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    std::printf("screenshot: %s\n", path.c_str());

    EXPECT_EQ(shot.size(), QSize(666, 242));
    // The bar's cells: the marks of the selection and the first messages, then the cursor.
    QPoint bar = form.ImgHistory->pos() + QPoint(form.HistoryMargin(), 0);
    int painted = 0;
    int cursorAt = -1;
    for (int cell = 0; cell < form.HistoryCellCount(); ++cell) {
        QImage drawn = shot.copy(bar.x() + cell * HistoryIconSize, bar.y(), HistoryIconSize, HistoryIconSize)
                           .convertToFormat(QImage::Format_RGB32);
        for (std::size_t icon = 0; icon < form.ILHistory.size(); ++icon) {
            if (drawn != form.ILHistory[icon]) continue;
            if (icon == IconCursor)
                cursorAt = cell;
            else if (cursorAt < 0)
                ++painted;
            break;
        }
    }
    EXPECT_GE(painted, 10) << "cells with an icon before the cursor";
    EXPECT_EQ(cursorAt, painted);
}

} // namespace
} // namespace vartoki
