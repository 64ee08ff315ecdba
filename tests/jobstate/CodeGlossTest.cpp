#include <gtest/gtest.h>

#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {
namespace {

// The English table follows the catalogue code for code: none missing, none extra, same order.
TEST(CodeGloss, FollowsTheCatalogueCodeForCode)
{
    std::span<const TMessageEntry> catalogue = Catalogue();
    std::span<const TCodeGloss> glosses = CodeGlosses();
    ASSERT_EQ(glosses.size(), catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(catalogue[i].Code);
        EXPECT_EQ(glosses[i].Code, catalogue[i].Code);
        EXPECT_FALSE(glosses[i].English.empty());
        EXPECT_FALSE(glosses[i].Action.empty());
        // ASCII, so that any terminal and any host shows it as it stands.
        for (std::string_view text : {glosses[i].English, glosses[i].Action})
            for (char c : text)
                EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text;
        // The register's own codes say so in English too.
        EXPECT_EQ(glosses[i].English.starts_with("ECR: "), catalogue[i].Text.starts_with("ECR: "));
        EXPECT_EQ(FindCodeGloss(catalogue[i].Code), &glosses[i]);
    }
}

TEST(CodeGloss, CodesOutsideTheCatalogueHaveNone)
{
    for (std::uint16_t code : {0x0001, 0x1152, 0x1234, 0xFFFE})
        EXPECT_EQ(FindCodeGloss(code), nullptr) << code;
}

} // namespace
} // namespace vartoki
