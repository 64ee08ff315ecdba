// A send of file 92 broken off inside the data file, against vartoki-ecr-sim
// over RFC 2217: the records the register acknowledged stay stored, the ones
// that never left the PC do not.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/SimHarness.h"
#include "support/SimServerProcess.h"
#include <vartoki/base/Clock.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {
namespace {

std::string ReadFile(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SimItemsOverNetwork, ABrokenOffArticleKeepsWhatTheRegisterAcknowledged)
{
    ASSERT_TRUE(SimServerReady());
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    const int port = server.Port();
    ASSERT_GT(port, 0);
    TSimJobSetup setup;
    setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
    setup.Clock = &TRealClock::Instance();
    std::string items;
    setup.Inspect = [&items](TJobContext& job) { items = job.RunLog.ResultText.Str(); };

    ASSERT_EQ(RunSimJob("/XU/P1/T92/AAB/Fitems-net-before.txt", "", setup).Code, 0);
    std::string before = ReadFile("items-net-before.txt");
    std::string article = before.substr(0, before.find("\r\n") + 2);
    ASSERT_NE(article.find("Chleb"), std::string::npos) << article;

    // The name travels in the first message of the article's records, the price
    // in a later one; the kind line on line 2 ends the send before that one.
    std::string edited = Replaced(Replaced(article, "Chleb", "Bulka"), "4.20,", "9.99,");
    {
        std::ofstream file("items-net-edit.txt", std::ios::binary);
        file << edited << "D,0A1B2C,07,\r\n";
    }
    TSimJobResult send = RunSimJob("/XD/P1/T92/AAB/Fitems-net-edit.txt", "", setup);
    EXPECT_EQ(send.Code, 0x1110) << send.Message;
    EXPECT_EQ(items, "WIP=4\r\nWYS=4\r\n");

    ASSERT_EQ(RunSimJob("/XU/P1/T92/AAB/Fitems-net-after.txt", "", setup).Code, 0);
    std::string after = ReadFile("items-net-after.txt");
    EXPECT_EQ(after.substr(0, after.find("\r\n") + 2), Replaced(article, "Chleb", "Bulka"))
        << "the acknowledged name is stored, the price that was never sent is not";
    EXPECT_EQ(after.substr(after.find("\r\n")), before.substr(before.find("\r\n")))
        << "the article's other records and the other articles stay";
    for (const char* name : {"items-net-before.txt", "items-net-edit.txt", "items-net-after.txt"})
        std::remove(name);
}

} // namespace
} // namespace vartoki
