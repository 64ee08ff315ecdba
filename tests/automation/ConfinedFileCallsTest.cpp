// The file calls that keep a front end's files in its folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "frontends/common/ConfinedFileCalls.h"

namespace vartoki::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh tree: the folder the calls are confined to, a sibling directory outside
// it, and links inside the folder that lead both out and back in.
class ConfinedFileCalls : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place and the result is
        // read from it.
        char pattern[] = "/tmp/vartoki-confined.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top = pattern;
        folder = top / "folder";
        fs::create_directories(folder / "sub");
        fs::create_directories(top / "outside");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a test starts.
        std::ofstream(top / "outside" / "secret.txt") << "keep\n";
        std::ofstream(folder / "sub" / "in.txt") << "in\n";
        fs::create_symlink(top / "outside" / "secret.txt", folder / "out-link.txt");
        fs::create_symlink(top / "outside", folder / "out-dir");
        // A relative target is resolved from the link's own directory, so this one ends at
        // folder/sub/in.txt.
        fs::create_symlink("sub/in.txt", folder / "in-link.txt");
    }
    // Removes the links themselves without following them; the outside directory goes because it
    // lies under top too.
    void TearDown() override { fs::remove_all(top); }

    fs::path top;
    fs::path folder;
};

// Admission is judged by where a name leads, not by whether it exists: "missing/deeper/a.txt"
// passes. "sub/../a.txt" climbs back just to the folder and passes, while
// "sub/../../outside/secret.txt" climbs one level higher and is refused.
TEST_F(ConfinedFileCalls, NamesOutOfTheFolderAreRefusedWithTheReason)
{
    TConfinedFileCalls calls(folder.string());
    ASSERT_TRUE(calls.Ready());
    const std::string outside = (top / "outside" / "new.txt").string();
    struct TCase {
        std::string Name;
        // The expected text is a fragment of the message, with non-ASCII letters given as raw
        // bytes.
        const char* Reason; // nullptr: admitted
    } cases[] = {
        {"a.txt", nullptr},
        {"sub/in.txt", nullptr},
        {"sub/new.txt", nullptr},
        {"sub/../a.txt", nullptr},
        {"in-link.txt", nullptr},
        {(folder / "sub" / "in.txt").string(), nullptr},
        {"missing/deeper/a.txt", nullptr},
        {outside, "katalogu g\x88\xA2wnego"},
        {"../outside/new.txt", "\"..\" wychodzi"},
        {"sub/../../outside/secret.txt", "\"..\" wychodzi"},
        {"out-link.txt", "dowi\xA5zanie"},
        {"out-dir/new.txt", "dowi\xA5zanie"},
        {"C:/x.txt", "litera dysku"},
    };
    for (const TCase& c : cases) {
        std::string why;
        const bool admitted = calls.Admits(c.Name.c_str(), why);
        // Admitted names leave here; searching for a null reason below would be undefined.
        if (!c.Reason) {
            EXPECT_TRUE(admitted) << c.Name << ": " << why;
            continue;
        }
        EXPECT_FALSE(admitted) << c.Name;
        EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Name << ": " << why;
        // Whatever the reason, a refusal also has to tell the user what to enter instead.
        EXPECT_NE(why.find(" - podaj nazw\xA9 pliku w tym katalogu"), std::string::npos) << why;
    }
}

TEST_F(ConfinedFileCalls, EveryCallStaysBeneathTheFolder)
{
    TConfinedFileCalls calls(folder.string());
    // Inside: each call works, relative names and absolute ones inside alike.
    int fd = calls.Open("sub/made.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Fatal, since the descriptor is closed next and the rename below needs the file.
    ASSERT_GE(fd, 0) << errno;
    ::close(fd);
    struct stat info {};
    EXPECT_EQ(calls.Stat("in-link.txt", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Stat above followed the link to a regular file; Lstat has to report the link itself.
    EXPECT_EQ(calls.Lstat("in-link.txt", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(calls.Lstat("out-link.txt", &info), 0) << "the link itself is inside";
    // Mixes a relative source with an absolute target to show that both forms work in one call.
    EXPECT_EQ(calls.Rename("sub/made.txt", (folder / "moved.txt").c_str()), 0) << errno;
    EXPECT_TRUE(fs::exists(folder / "moved.txt"));
    EXPECT_EQ(calls.Unlink("moved.txt"), 0);
    // O_TMPFILE opens an unnamed file in the given directory, here the folder itself, so nothing
    // has to be unlinked afterwards.
    fd = calls.Open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << errno;
    if (fd >= 0) ::close(fd);

    // Out: each call fails with EACCES, and nothing outside changes.
    const std::string secret = (top / "outside" / "secret.txt").string();
    for (const std::string& name : {secret, std::string("../outside/secret.txt"), std::string("out-link.txt"),
                                    std::string("out-dir/secret.txt")}) {
        // Cleared so that an EACCES left by an earlier call cannot satisfy the check.
        errno = 0;
        // O_TRUNC would empty the outside file if the open got through, and the content check at
        // the end would show it.
        EXPECT_LT(calls.Open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0), 0) << name;
        EXPECT_EQ(errno, EACCES) << name;
        EXPECT_NE(calls.Stat(name.c_str(), &info), 0) << name;
    }
    // "out-link.txt" is left out here: unlinking or renaming acts on the link, which lies inside
    // the folder, and not on its target.
    for (const std::string& name :
         {secret, std::string("../outside/secret.txt"), std::string("out-dir/secret.txt")}) {
        EXPECT_NE(calls.Unlink(name.c_str()), 0) << name;
        // The two renames try both directions, bringing an outside file in and moving an inside
        // file out.
        EXPECT_NE(calls.Rename(name.c_str(), "taken.txt"), 0) << name;
        EXPECT_NE(calls.Rename("sub/in.txt", name.c_str()), 0) << name;
    }
    EXPECT_LT(calls.Open((top / "outside").c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600), 0);
    // Read with a plain stream rather than through the tested calls, so the check sees the real
    // state of the disk.
    std::ifstream kept(secret);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "keep");
    EXPECT_TRUE(fs::exists(folder / "sub" / "in.txt"));
    EXPECT_FALSE(fs::exists(folder / "taken.txt"));
}

// SetUp does not create "none", so opening it gives ENOENT. The object still exists afterwards,
// and its calls must fail rather than work without a folder.
TEST_F(ConfinedFileCalls, AFolderThatCannotBeOpenedIsNotReady)
{
    TConfinedFileCalls calls((top / "none").string());
    EXPECT_FALSE(calls.Ready());
    EXPECT_EQ(calls.OpenError(), ENOENT);
    EXPECT_LT(calls.Open("a.txt", O_RDONLY, 0), 0);
}

} // namespace
} // namespace vartoki::testing
