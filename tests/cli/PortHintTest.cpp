/*
 * Pins the advice given when a serial device cannot be opened for lack of permission. Two matchers
 * recognise the two accepted forms of the text: one names a group to join, the other falls back on
 * a udev rule and the administrator. Hand-made access records test the choice between them, while
 * /dev/null, a missing path and a temporary file send real paths through the lookup that starts
 * from an error code.
 */
#include "frontends/cli/PortHint.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vartoki {
namespace {

bool NamesGroup(const std::string& hint, const std::string& group)
{
    // The blank after the group in the command keeps a longer group name from passing as this one.
    return hint.find("group '" + group + "' that owns it") != std::string::npos &&
           hint.find("usermod -aG " + group + " ") != std::string::npos;
}

bool SaysNoGroup(const std::string& hint)
{
    return hint.find("usermod") == std::string::npos && hint.find("udev rule") != std::string::npos &&
           hint.find("administrator") != std::string::npos;
}

TEST(PortHint, OnlyPermissionErrorsGetAHint)
{
    EXPECT_EQ(PermissionHint("/dev/ttyS0", EBUSY), "");
    EXPECT_EQ(PermissionHint("/dev/ttyS0", ENOENT), "");
    EXPECT_EQ(PermissionHint("/dev/ttyS0", 0), "");
}

TEST(PortHint, NamesAGroupOnlyWhenItOwnsTheDeviceWithReadAndWrite)
{
    struct TCase {
        const char* what;
        std::optional<TDeviceAccess> access;
        const char* group; // nullptr: no group may be named
    };
    // A group is named only if both bits of 0060 are set, it has a name and it is not root's; each
    // refused row breaks one of these.
    const TCase cases[] = {
        {"dialout, rw", TDeviceAccess{20, S_IFCHR | 0660, "dialout"}, "dialout"},
        {"uucp, rw, others too", TDeviceAccess{14, S_IFCHR | 0666, "uucp"}, "uucp"},
        {"root's group", TDeviceAccess{0, S_IFCHR | 0660, "root"}, nullptr},
        {"group may only read", TDeviceAccess{20, S_IFCHR | 0640, "dialout"}, nullptr},
        {"group may only write", TDeviceAccess{20, S_IFCHR | 0620, "dialout"}, nullptr},
        {"owner only", TDeviceAccess{20, S_IFCHR | 0600, "dialout"}, nullptr},
        {"group without a name", TDeviceAccess{4321, S_IFCHR | 0660, ""}, nullptr},
        {"access unknown", std::nullopt, nullptr},
    };
    for (const TCase& c : cases) {
        std::string hint = PermissionHintFor("/dev/ttyUSB0", c.access);
        EXPECT_NE(hint.find("/dev/ttyUSB0"), std::string::npos) << c.what;
        if (c.group)
            EXPECT_TRUE(NamesGroup(hint, c.group)) << c.what << ": " << hint;
        else
            EXPECT_TRUE(SaysNoGroup(hint)) << c.what << ": " << hint;
    }
}

TEST(PortHint, RealDevicesOfRootNeverSuggestTheRootGroup)
{
    // /dev/null belongs to root:root; a path that does not exist has no known owner.
    for (const char* device : {"/dev/null", "/dev/no-such-port"}) {
        std::string hint = PermissionHint(device, EACCES);
        // The closing quote limits the search to a quoted group name, so the word root may still
        // appear elsewhere.
        EXPECT_EQ(hint.find("root'"), std::string::npos) << hint;
        EXPECT_TRUE(SaysNoGroup(hint)) << hint;
    }
    // A file of our own group without group access names no group either.
    char path[] = "/tmp/vartoki-hint-XXXXXX";
    // mkstemp writes the final name over the X's, so path must be an array and not a pointer to a
    // literal.
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(path, 0600);
    EXPECT_TRUE(SaysNoGroup(PermissionHint(path, EACCES)));
    ::unlink(path);
}

} // namespace
} // namespace vartoki
