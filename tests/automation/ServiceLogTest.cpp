// The services' log lines: where they go, and the plain form on standard error.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "frontends/common/ServiceLog.h"

namespace vartoki::testing {
namespace {

TEST(ServiceLog, TheJournalWhenAskedOrWhenStandardErrorIsItsStream)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string same = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
    struct TCase {
        const char* Log;
        const char* Stream;
        TLogTarget Expected;
    };
    const TCase cases[] = {
        {nullptr, nullptr, TLogTarget::Plain},
        {nullptr, same.c_str(), TLogTarget::Journal},
        // A stream systemd gave the parent, no longer this process's standard error.
        {nullptr, other.c_str(), TLogTarget::Plain},
        {nullptr, "garbage", TLogTarget::Plain},
        {"journal", nullptr, TLogTarget::Journal},
        {"plain", same.c_str(), TLogTarget::Plain},
        {"other", same.c_str(), TLogTarget::Journal},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Log ? c.Log : "-") + " " + (c.Stream ? c.Stream : "-"));
        EXPECT_EQ(ChooseLogTarget(c.Log, c.Stream, fd), c.Expected);
    }
    std::fclose(file);
}

TEST(ServiceLog, APlainLineNamesItsFieldsAfterTheMessage)
{
    SetupServiceLog("vartoki-gateway", TLogTarget::Plain, "shop7");
    EXPECT_EQ(
        PlainLogLine("vartoki-gateway", "job 4 ended with 1002", {"till1", "4", "1002", "order-17", ""}),
        "vartoki-gateway: job 4 ended with 1002 REGISTER=till1 JOB=4 CODE=1002 REQUEST_ID=order-17 "
        "SHOP=shop7");
    // Empty fields are left out; a line stays one line whatever a value holds.
    EXPECT_EQ(PlainLogLine("vartoki-automation", "a\nb", {"", "7", "", "x\r\ny", "own"}),
              "vartoki-automation: a?b JOB=7 REQUEST_ID=x??y SHOP=own");
    SetupServiceLog("vartoki-gateway", TLogTarget::Plain, "");
    EXPECT_EQ(PlainLogLine("vartoki-gateway", "started", {}), "vartoki-gateway: started");
}

} // namespace
} // namespace vartoki::testing
