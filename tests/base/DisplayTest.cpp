/*
 * Checks the run and stop states of the display base through a recording display, which keeps each
 * output call as an event to be compared in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordingDisplay.h"
#include <vartoki/base/Display.h>

namespace vartoki::testing {
namespace {

using TKind = TDisplayEvent::TKind;

TEST(DisplayTest, BeginRunForgetsAStopRequestAndClearsTheOutput)
{
    TRecordingDisplay display;
    display.AbortRequested = true; // the operator pressed stop twice after the last job
    display.AbortAtOnce = true;
    display.BeginRun();
    EXPECT_FALSE(display.AbortRequested);
    EXPECT_FALSE(display.AbortAtOnce);
    EXPECT_TRUE(display.DisplayActive);
    // Clearing is the one output of BeginRun; resetting the flags must show nothing.
    ASSERT_EQ(display.Events.size(), 1u);
    EXPECT_EQ(display.Events[0].Kind, TKind::Clear);
}

TEST(DisplayTest, FirstStopAsksToStopAndAnyFurtherOneToStopAtOnce)
{
    TRecordingDisplay display;
    display.BeginRun();
    display.RequestStop();
    EXPECT_TRUE(display.AbortRequested);
    EXPECT_FALSE(display.AbortAtOnce);
    display.RequestStop();
    // The third request must change nothing: both flags stay up until the next BeginRun.
    display.RequestStop();
    EXPECT_TRUE(display.AbortRequested);
    EXPECT_TRUE(display.AbortAtOnce);
}

TEST(DisplayTest, EndRunSetsTheTitleThenFourMarksAndEndsTheJob)
{
    TRecordingDisplay display;
    display.BeginRun();
    display.AddLine("KONIEC.");
    display.SetTitle("KONIEC.");
    // Drops the events recorded so far, so that the five counted below come from EndRun alone.
    display.Forget();
    display.EndRun();
    EXPECT_FALSE(display.DisplayActive);
    const std::vector<TDisplayEvent>& events = display.Events;
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].Kind, TKind::Title);
    // The job's own title ended in a full stop; EndRun sets its title anew, without one.
    EXPECT_EQ(events[0].Text, "KONIEC");
    std::vector<std::uint16_t> marks;
    // Event 0 is the title, so the marks start at 1.
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].Kind, TKind::History);
        marks.push_back(events[i].Code);
    }
    EXPECT_EQ(marks, (std::vector<std::uint16_t>{0x20, 0x26, 0x26, 0x20}));
}

} // namespace
} // namespace vartoki::testing
