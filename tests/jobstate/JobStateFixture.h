#pragma once
// A job context on the virtual clock with a recording display.

#include <gtest/gtest.h>

#include <string>

#include "support/RecordingDisplay.h"
#include <vartoki/base/Clock.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {

class JobStateFixture : public ::testing::Test {
  protected:
    JobStateFixture() { job.CodePages.SelectCodePage('W'); }

    // The lines shown so far, as byte strings.
    std::vector<std::string> Shown() const { return display.LineTexts(); }

    TVirtualClock clock;
    TRecordingDisplay display{clock};
    TJobContext job{display, clock};
};

} // namespace vartoki::testing
