// The named result codes against the catalogue: each code has its message
// and one name only.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/jobstate/Catalogue.h>

namespace vartoki {
namespace {

// Reads the header as text, because the names of constants cannot be listed at run time.
TEST(ResultCodesTest, EveryNamedCodeHasItsCatalogueEntryAndOneName)
{
    std::ifstream header(VARTOKI_SOURCE_DIR "/src/base/ResultCodes.h");
    ASSERT_TRUE(header) << "src/base/ResultCodes.h";
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    // A constant must keep exactly this form, with four upper-case hex digits, to be checked at
    // all.
    const std::regex named(R"(constexpr std::uint16_t (\w+) = 0x([0-9A-F]{4});)");
    std::map<unsigned, std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), named); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        const unsigned code = static_cast<unsigned>(std::stoul((*it)[2], nullptr, 16));
        // On a repeated code emplace keeps the first name, and other points to it for the message.
        auto [other, added] = names.emplace(code, name);
        EXPECT_TRUE(added) << name << " and " << other->second << " name the same code";
        bool listed = false;
        for (const TMessageEntry& entry : Catalogue())
            listed = listed || entry.Code == code;
        bool withoutMessage = false;
        for (std::uint16_t other : CodesWithoutMessage)
            withoutMessage = withoutMessage || other == code;
        // Exactly one must hold: a catalogue entry or a place in CodesWithoutMessage. Both or
        // neither fails.
        EXPECT_NE(listed, withoutMessage)
            << name << (listed ? " has a message after all" : " has no message");
    }
    // Without this floor, a pattern that matched nothing would let the test pass with no code
    // checked.
    EXPECT_GT(names.size(), 50u) << "the header's codes were not read";
}

} // namespace
} // namespace vartoki
