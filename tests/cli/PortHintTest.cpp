#include "frontends/cli/PortHint.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace vartoki {
namespace {

TEST(PortHint, OnlyPermissionErrorsGetAHint)
{
    EXPECT_EQ(PermissionHint("/dev/ttyS0", EBUSY), "");
    EXPECT_EQ(PermissionHint("/dev/ttyS0", ENOENT), "");
    EXPECT_EQ(PermissionHint("/dev/ttyS0", 0), "");
}

TEST(PortHint, NamesTheGroupThatOwnsTheDevice)
{
    // /dev/null belongs to root's group on Debian; an unknown path falls back to dialout.
    std::string hint = PermissionHint("/dev/null", EACCES);
    EXPECT_NE(hint.find("/dev/null"), std::string::npos);
    EXPECT_NE(hint.find("group 'root'"), std::string::npos);
    EXPECT_NE(hint.find("usermod -aG root"), std::string::npos);
    EXPECT_NE(PermissionHint("/dev/no-such-port", EACCES).find("group 'dialout'"), std::string::npos);
}

} // namespace
} // namespace vartoki
