/*
 * Checks how the lines a job displayed, its result code and its result text become JSON messages:
 * the code gives the closing message, and a box of starred lines adds a warning before it.
 */
#include "frontends/gateway/JobMessages.h"

#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(JobMessages, ErrorsWarningsAndTheResultFromTheDisplayLines)
{
    // The "-= 1110" line and the code passed in tell of one error, so one message comes out, not
    // two.
    std::vector<std::string> refused = {"Plik: zly.txt", "      1  5901234000017,    4.2x,Chleb razowy    ,",
                                        "-= 1110 Nieprawidłowe dane w pliku wejściowym =-", "KONIEC."};
    EXPECT_EQ(
        JobMessages(refused, 0x1110, "Nieprawidłowe dane w pliku wejściowym"),
        nlohmann::json::parse(
            R"([{"level": "error", "code": "1110", "text": "Nieprawidłowe dane w pliku wejściowym"}])"));

    std::vector<std::string> stuck = {
        "************************** Kasa przestała odpowiadać **************************",
        "*                       Prawdopodobnie zabrakło papieru.                      *", "KONIEC."};
    // The starred lines lose their stars and padding and join into one text; 2301 stands in
    // neither the lines nor the arguments.
    nlohmann::json messages = JobMessages(stuck, 0xFFF1, "Przerwane");
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0]["level"], "warning");
    EXPECT_EQ(messages[0]["code"], "2301");
    EXPECT_EQ(messages[0]["text"], "Kasa przestała odpowiadać. Prawdopodobnie zabrakło papieru.");
    EXPECT_EQ(messages[1],
              nlohmann::json::parse(R"({"level": "error", "code": "FFF1", "text": "Przerwane"})"));

    // With code 0 the closing message is an info with its own text, though the text passed in is
    // empty.
    EXPECT_EQ(JobMessages({"-= 12 short =-", "KONIEC."}, 0, ""),
              nlohmann::json::parse(R"([{"level": "info", "code": "0000", "text": "Brak błędu"}])"));
}

} // namespace
} // namespace vartoki
