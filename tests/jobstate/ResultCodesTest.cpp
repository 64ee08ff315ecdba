// The named result codes against the catalogue: each code has its message
// and one name only; the location tags shown before 9999 are documented.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/jobstate/Catalogue.h>

namespace vartoki {
namespace {

// A file that cannot be opened gives an empty string rather than an error, so a caller that
// depends on the file must check for that.
std::string ReadSource(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResultCodesTest, EveryNamedCodeHasItsCatalogueEntryAndOneName)
{
    std::ifstream header(VARTOKI_SOURCE_DIR "/src/base/ResultCodes.h");
    ASSERT_TRUE(header) << "src/base/ResultCodes.h";
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    // Reads the header as text, since names of constants cannot be listed at run time. The pattern
    // is strict: one space between the parts and exactly four upper-case hex digits, so a
    // declaration laid out in another way is not seen.
    const std::regex named(R"(constexpr std::uint16_t (\w+) = 0x([0-9A-F]{4});)");
    std::map<unsigned, std::string> names;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), named); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        const unsigned code = static_cast<unsigned>(std::stoul((*it)[2], nullptr, 16));
        // When the code is already there, emplace keeps the earlier entry and returns it, which
        // lets the message give both names.
        auto [other, added] = names.emplace(code, name);
        EXPECT_TRUE(added) << name << " and " << other->second << " name the same code";
        bool listed = false;
        for (const TMessageEntry& entry : Catalogue())
            listed = listed || entry.Code == code;
        bool withoutMessage = false;
        for (std::uint16_t other : CodesWithoutMessage)
            withoutMessage = withoutMessage || other == code;
        // Exactly one of the two must hold: a code is in the catalogue or in CodesWithoutMessage,
        // and being in both or in neither fails.
        EXPECT_NE(listed, withoutMessage)
            << name << (listed ? " has a message after all" : " has no message");
    }
    // Without this floor, a changed layout of the header would match nothing and the loop would
    // pass without a check.
    EXPECT_GT(names.size(), 50u) << "the header's codes were not read";
}

// A tag reaches the operator on the line before "-= 9999 ... =-": the reader of
// docs/result-codes.md must find it there.
TEST(ResultCodesTest, EveryLocationTagOfAnInternalErrorIsDocumented)
{
    const std::string docs = ReadSource(VARTOKI_SOURCE_DIR "/docs/result-codes.md");
    ASSERT_FALSE(docs.empty()) << "docs/result-codes.md";
    // Takes quoted words of at least six capitals followed by digits, such as "UTDNFILE1".
    const std::regex tag(R"re("([A-Z]{6,}[0-9]+)")re");
    std::set<std::string> tags;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VARTOKI_SOURCE_DIR "/src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string source = ReadSource(entry.path());
        // Skips sources that set no error text, where a string of the same shape need not be a
        // tag.
        if (source.find("SetErrorText(") == std::string::npos) continue;
        for (auto it = std::sregex_iterator(source.begin(), source.end(), tag); it != std::sregex_iterator();
             ++it)
            tags.insert((*it)[1]);
    }
    // The tag must stand in a table cell of its own, in backquotes between bars; a mention in
    // running text does not count.
    for (const std::string& name : tags)
        EXPECT_NE(docs.find("| `" + name + "` |"), std::string::npos)
            << name << " is not in docs/result-codes.md";
    EXPECT_GE(tags.size(), 6u) << "the tags of src/ were not read";
}

} // namespace
} // namespace vartoki
