// The service's progress windows on a real X server with a window manager
// (run under xvfb-run through with-wm.sh): two jobs at once, tiled; a send
// with its progress bar and time left; a failure kept on the screen. The
// screenshots stay in the build tree.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "window/ObjectJob.h"
#include "windowscreen/JobGate.h"

namespace vartoki {
namespace {

// A sink beside the window's that holds a send at its 60th line until released.
class THoldSend final : public TKSVDisplay {
  public:
    void ClearDisplay() override {}
    void AddLine(const TShortStr&) override {}
    void SetTitle(const TShortStr&) override {}
    void AddHistory(std::uint16_t) override {}
    void ShowProgress(std::int32_t done, std::int32_t) override { Gate.HoldIf(done >= 60); }

    TJobGate Gate;
};

void Save(const QImage& shot, const std::string& name)
{
    std::filesystem::create_directories(VARTOKI_SCREENSHOT_DIR);
    std::string path = std::string(VARTOKI_SCREENSHOT_DIR) + "/" + name;
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    std::printf("screenshot: %s\n", path.c_str());
}

QImage Grab(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

TEST(ServiceScreenshots, TwoJobsASendAndAKeptFailure)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    int argc = 1;
    char name[] = "test_service_screen";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const std::string file = "service-shots-plu.txt"; // a /F value holds no slash
    {
        std::ofstream plu(file, std::ios::binary);
        for (int i = 1; i <= 200; ++i)
            plu << std::setw(6) << i << ',' << std::setw(6) << i % 50 << ',' << std::setw(6) << i % 20
                << ",     0,     0,     0,\r\n";
    }

    // A status read that only a stop ends, and a send on the machine's clock held at its 60th line.
    TObjectJob endless("sim:nodsr,number=2");
    TObjectJob send(
        "sim", [] { return true; }, 0, true);
    THoldSend hold;
    send.jobDisplay.Add(hold);
    endless.Execute("Status kasy nr 2", "/XS/P1/Y");
    send.Execute("Wysyłka PLU", "/XD/P1/T12/AAB/F" + file);

    QImage both, sending;
    bool stopped = false;
    RunUntilDone({&endless, &send}, [&] {
        // A send that ends before its 60th line lets the status read go on: stop it too.
        if (send.Outcome && !stopped) {
            endless.Form().btStop->click();
            stopped = true;
        }
        if (!hold.Gate.Held() || stopped) return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&send.Form()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&endless.Form()));
        QTest::qWait(2 * TFormCSH::RefreshMs); // two refreshes of each window
        both = send.Form().screen()->grabWindow(0).toImage();
        sending = Grab(send.Form());
        EXPECT_TRUE(send.Form().pbProgress->isVisible());
        EXPECT_EQ(send.Form().pbProgress->value(), 300) << "60 of 200 lines";
        EXPECT_NE(send.Form().lbLeft->text().indexOf(QString::fromUtf8("linia 60 z 200")), -1)
            << send.Form().lbLeft->text().toStdString();
        EXPECT_NE(send.Form().lbLeft->text().indexOf(QString::fromUtf8("pozostało")), -1)
            << send.Form().lbLeft->text().toStdString();
        EXPECT_FALSE(send.Form().frameGeometry().intersects(endless.Form().frameGeometry()))
            << "both windows in sight";
        endless.Form().btStop->click();
        send.Form().btStop->click();
        hold.Gate.Release();
        stopped = true;
    });
    std::filesystem::remove(file);
    ASSERT_FALSE(both.isNull()) << "the send never reached its 60th line: " << send.Outcome->Code << " "
                                << send.Outcome->Message;
    Save(both, "service-two-jobs.png");
    Save(sending, "service-send-progress.png");
    EXPECT_EQ(send.Outcome->Code, 0xFFF1);
    EXPECT_EQ(endless.Outcome->Code, 0xFFF1);

    // A status read of a register that never answers, kept with its failure.
    TObjectJob failing(
        "sim:nodsr,number=3", [] { return true; }, 60000);
    failing.Execute("Status kasy nr 3", "/XS/P1/E3");
    QImage kept;
    RunUntilDone({&failing}, [&] {
        TFormCSH& form = failing.Form();
        if (!failing.Closed || !kept.isNull() || form.btStop->text() != "&Zamknij") return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(TFormCSH::RefreshMs);
        kept = Grab(form);
        EXPECT_EQ(form.lbTitle->text().toStdString(), "1001 " + failing.Outcome->Message);
        form.btStop->click();
    });
    ASSERT_FALSE(kept.isNull());
    Save(kept, "service-kept-failure.png");
    EXPECT_EQ(failing.Modal, 2);
}

} // namespace
} // namespace vartoki
