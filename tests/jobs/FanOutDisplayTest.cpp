// The job's display that feeds the bus signals' queue and a window at once.

#include <gtest/gtest.h>

#include "support/RecordingDisplay.h"
#include <vartoki/frontends/jobs/FanOutDisplay.h>

namespace vartoki::testing {
namespace {

using TKind = TDisplayEvent::TKind;

TEST(FanOutDisplay, EverySinkSeesTheWholeRunInOrder)
{
    TRecordingDisplay queue;
    TRecordingDisplay window;
    TFanOutDisplay job;
    job.Add(queue);
    job.Add(window);

    job.BeginRun();
    job.SetTitle(TShortStr("Odczyt"));
    job.AddLine(TShortStr("linia 1"));
    job.AddHistory(0x0902);
    job.AddHistory(0x0E06);
    job.EndRun();

    for (TRecordingDisplay* sink : {&queue, &window}) {
        std::vector<TDisplayEvent> events = sink->Snapshot();
        ASSERT_EQ(events.size(), 10u);
        EXPECT_EQ(events[0].Kind, TKind::Clear); // one clear, from BeginRun
        EXPECT_EQ(sink->TitleTexts(), (std::vector<std::string>{"Odczyt", "KONIEC"}));
        EXPECT_EQ(sink->LineTexts(), std::vector<std::string>{"linia 1"});
        EXPECT_EQ(sink->MarkCodes(), (std::vector<std::uint16_t>{0x0902, 0x0E06, 0x20, 0x26, 0x26, 0x20}));
        EXPECT_FALSE(sink->DisplayActive);
    }
    EXPECT_FALSE(job.DisplayActive);
}

TEST(FanOutDisplay, ItsOwnFlagsAreTheJobsAndBeginRunClearsEveryStopRequest)
{
    TRecordingDisplay window;
    TFanOutDisplay job;
    job.Add(window);
    job.AbortRequested = true;
    window.AbortRequested = true;

    job.BeginRun();
    EXPECT_FALSE(job.AbortRequested);
    EXPECT_FALSE(window.AbortRequested);
    EXPECT_TRUE(job.DisplayActive);
    EXPECT_TRUE(window.DisplayActive);

    // A stop of the job (the bus's Stop, the window's button) is the job's flag alone.
    job.AbortRequested = true;
    EXPECT_FALSE(window.AbortRequested);
    job.EndRun();
    EXPECT_TRUE(job.AbortRequested); // stays until the next run
    job.BeginRun();
    EXPECT_FALSE(job.AbortRequested);
}

} // namespace
} // namespace vartoki::testing
