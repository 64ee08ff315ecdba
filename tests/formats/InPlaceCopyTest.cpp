// The copy over a data file that must keep its inode: a failure or a kill at
// any of its calls never leaves the file cut.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/RecordingDisplay.h"
#include <vartoki/formats/FileJournal.h>
#include <vartoki/formats/LineReader.h>
#include <vartoki/formats/LineWriter.h>

namespace vartoki {
namespace {

// Counts the calls once armed; the call numbered FailAt fails once, and from the call numbered DieAt
// on nothing happens any more, as when the process is killed (its descriptors still close).
class TStepCalls : public TFileCalls {
  public:
    bool Armed = false;
    long Steps = 0;
    long FailAt = 0;
    long DieAt = 0;

    int Open(const char* path, int flags, mode_t mode) override
    {
        return Step(EIO) ? TFileCalls::Open(path, flags, mode) : -1;
    }
    ssize_t Read(int fd, void* buffer, size_t count) override
    {
        return Step(EIO) ? TFileCalls::Read(fd, buffer, count) : -1;
    }
    ssize_t Write(int fd, const void* data, size_t count) override
    {
        return Step(ENOSPC) ? TFileCalls::Write(fd, data, count) : -1;
    }
    int Fsync(int fd) override { return Step(EIO) ? TFileCalls::Fsync(fd) : -1; }
    int Ftruncate(int fd, off_t size) override { return Step(EIO) ? TFileCalls::Ftruncate(fd, size) : -1; }
    off_t Lseek(int fd, off_t offset, int whence) override
    {
        return Step(EIO) ? TFileCalls::Lseek(fd, offset, whence) : -1;
    }
    int Close(int fd) override
    {
        const bool live = Step(EIO);
        const int result = TFileCalls::Close(fd);
        return live ? result : -1;
    }
    int Fstat(int fd, struct stat* info) override { return Step(EIO) ? TFileCalls::Fstat(fd, info) : -1; }
    int Stat(const char* path, struct stat* info) override
    {
        return Step(EIO) ? TFileCalls::Stat(path, info) : -1;
    }
    int Lstat(const char* path, struct stat* info) override
    {
        return Step(EIO) ? TFileCalls::Lstat(path, info) : -1;
    }
    int Rename(const char* from, const char* to) override
    {
        return Step(EIO) ? TFileCalls::Rename(from, to) : -1;
    }
    int Unlink(const char* path) override { return Step(EIO) ? TFileCalls::Unlink(path) : -1; }
    int Fallocate(int fd, int mode, off_t offset, off_t length) override
    {
        return Step(ENOSPC) ? TFileCalls::Fallocate(fd, mode, offset, length) : -1;
    }
    int Linkat(int fd, int folderFd, const char* name) override
    {
        return Step(ENOSPC) ? TFileCalls::Linkat(fd, folderFd, name) : -1;
    }
    int Flock(int fd, int operation) override { return Step(EIO) ? TFileCalls::Flock(fd, operation) : -1; }
    ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) override
    {
        return Step(EIO) ? TFileCalls::Pread(fd, buffer, count, offset) : -1;
    }
    ssize_t Pwrite(int fd, const void* data, size_t count, off_t offset) override
    {
        return Step(ENOSPC) ? TFileCalls::Pwrite(fd, data, count, offset) : -1;
    }

  private:
    // False when the call must not happen (errno set).
    bool Step(int failure)
    {
        if (!Armed) return true;
        ++Steps;
        if (Steps == FailAt || (DieAt > 0 && Steps >= DieAt)) {
            errno = failure;
            return false;
        }
        return true;
    }
};

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const char* word, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(std::string(word) + " record " + std::to_string(i) + ", with some text of its own");
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

class InPlaceCopy : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vartoki-inplace-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        data = dir + "/data";
        std::filesystem::create_directory(data);
        const char* was = std::getenv("XDG_STATE_HOME");
        if (was) oldState = was;
        hadState = was != nullptr;
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        path = data + "/shop.txt";
    }
    void TearDown() override
    {
        if (hadState)
            ::setenv("XDG_STATE_HOME", oldState.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        std::filesystem::remove_all(dir);
    }

    // The old file with a second name, so that it must keep its inode.
    void Arrange(const std::string& old)
    {
        std::filesystem::remove(path);
        std::filesystem::remove(data + "/other.txt");
        std::ofstream(path, std::ios::binary) << old;
        ASSERT_EQ(::link(path.c_str(), (data + "/other.txt").c_str()), 0);
    }
    // Writes the lines and closes with the calls armed; returns Close's result.
    bool Copy(TStepCalls& calls, const std::vector<std::string>& lines)
    {
        TLineWriter writer(display, pages, true, &calls);
        EXPECT_TRUE(writer.Create(TShortStr(path)));
        EXPECT_FALSE(writer.Replaces());
        for (const std::string& line : lines)
            EXPECT_TRUE(writer.WriteLine(TShortStr(line)));
        calls.Armed = true;
        const bool closed = writer.Close();
        calls.Armed = false;
        if (!closed) {
            EXPECT_FALSE(writer.FailureLine().Str().empty());
        }
        return closed;
    }
    // Nothing of the copy is left: no journal beside the file, none in the journal folder (an entry
    // whose journal is gone, which the next start clears, may stay).
    void ExpectNoLeftovers()
    {
        EXPECT_EQ(Names(data), (std::vector<std::string>{"other.txt", "shop.txt"}));
        for (const std::string& name : Names(dir + "/state/vartoki")) {
            const std::filesystem::path entry = dir + "/state/vartoki/" + name;
            EXPECT_TRUE(std::filesystem::is_symlink(entry) && !std::filesystem::exists(entry)) << name;
        }
    }

    std::string dir;
    std::string data;
    std::string path;
    std::string oldState;
    bool hadState = false;
    testing::TRecordingDisplay display;
    TCodePages pages;
};

struct TSizes {
    const char* Name;
    int OldLines;
    int NewLines;
};

// Longer and shorter than the old content, each over several pieces of the copy.
const TSizes SizeRows[] = {{"longer", 2500, 4000}, {"shorter", 4000, 2500}};

TEST_F(InPlaceCopy, AFailureAtAnyCallLeavesTheOldOrTheNewFileWhole)
{
    for (const TSizes& row : SizeRows) {
        SCOPED_TRACE(row.Name);
        const std::string old = Joined(Lines("old", row.OldLines));
        const std::vector<std::string> lines = Lines("new", row.NewLines);
        const std::string fresh = Joined(lines);
        Arrange(old);
        TStepCalls counting;
        ASSERT_TRUE(Copy(counting, lines));
        ASSERT_TRUE(Contents(path) == fresh);
        const long steps = counting.Steps;
        ASSERT_GT(steps, 20);
        int failed = 0;
        for (long n = 1; n <= steps; ++n) {
            SCOPED_TRACE("failing call " + std::to_string(n));
            Arrange(old);
            TStepCalls calls;
            calls.FailAt = n;
            const bool closed = Copy(calls, lines);
            if (!closed) ++failed;
            EXPECT_TRUE(Contents(path) == (closed ? fresh : old)) << Contents(path).size() << " bytes";
            EXPECT_TRUE(Contents(data + "/other.txt") == Contents(path));
            ExpectNoLeftovers();
        }
        EXPECT_GT(failed, steps / 2);
    }
}

TEST_F(InPlaceCopy, AKillAtAnyCallIsPutRightByTheNextJobOrStart)
{
    for (const TSizes& row : SizeRows) {
        SCOPED_TRACE(row.Name);
        const std::string old = Joined(Lines("old", row.OldLines));
        const std::vector<std::string> lines = Lines("new", row.NewLines);
        const std::string fresh = Joined(lines);
        Arrange(old);
        TStepCalls counting;
        ASSERT_TRUE(Copy(counting, lines));
        const long steps = counting.Steps;
        int putBack = 0;
        for (long n = 1; n <= steps; ++n) {
            SCOPED_TRACE("killed at call " + std::to_string(n));
            Arrange(old);
            TStepCalls calls;
            calls.DieAt = n;
            Copy(calls, lines);
            const std::string left = Contents(path);
            if (left != old && left != fresh) ++putBack;
            // The next job that reads the file, or the next start of a program.
            if (n % 2 == 0) {
                TLineReader reader(display, pages, true);
                bool atEnd = true;
                EXPECT_TRUE(reader.Open(TShortStr(path), atEnd));
                EXPECT_EQ(reader.Line().Str(), Contents(path).substr(0, Contents(path).find('\r')));
                reader.Close();
            } else {
                RecoverDataFiles(TFileCalls::Default());
            }
            const std::string now = Contents(path);
            EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
            EXPECT_TRUE(Contents(data + "/other.txt") == now);
            ExpectNoLeftovers();
        }
        // Kills inside the copy found the file cut, and the journal put it back.
        EXPECT_GT(putBack, 0);
    }
}

// The next writer on a file that a kill left cut puts it back before it writes; without lines it
// then leaves the old content.
TEST_F(InPlaceCopy, TheNextWriterPutsBackFirst)
{
    const std::string old = Joined(Lines("old", 3000));
    const std::vector<std::string> lines = Lines("new", 4000);
    const std::string fresh = Joined(lines);
    Arrange(old);
    TStepCalls counting;
    ASSERT_TRUE(Copy(counting, lines));
    int cut = 0;
    for (long n = 1; n <= counting.Steps; ++n) {
        Arrange(old);
        TStepCalls calls;
        calls.DieAt = n;
        Copy(calls, lines);
        const std::string left = Contents(path);
        if (left == old || left == fresh) continue;
        ++cut;
        TLineWriter writer(display, pages, true);
        ASSERT_TRUE(writer.Create(TShortStr(path)));
        EXPECT_TRUE(Contents(path) == old) << "killed at call " << n;
        EXPECT_TRUE(writer.Close());
        EXPECT_TRUE(Contents(path) == old) << "killed at call " << n;
        ExpectNoLeftovers();
    }
    EXPECT_GT(cut, 0);
}

// A program that starts, or a job that opens the file, while a copy runs leaves that copy's journal
// alone: the live job holds it.
TEST_F(InPlaceCopy, ALiveCopysJournalIsLeftAlone)
{
    class TMeddling : public TFileCalls {
      public:
        std::string Path;
        int Meddled = 0;
        ssize_t Pwrite(int fd, const void* data, size_t count, off_t offset) override
        {
            const ssize_t n = TFileCalls::Pwrite(fd, data, count, offset);
            struct stat written {
            }, file{};
            ::fstat(fd, &written);
            ::stat(Path.c_str(), &file);
            // The second piece copied into the data file.
            if (written.st_ino == file.st_ino && Meddled++ == 1) {
                RecoverDataFiles(TFileCalls::Default());
                RecoverDataFile(TFileCalls::Default(), Path);
            }
            return n;
        }
    } meddling;
    meddling.Path = path;
    const std::string old = Joined(Lines("old", 3000));
    const std::vector<std::string> lines = Lines("new", 4000);
    Arrange(old);
    TLineWriter writer(display, pages, true, &meddling);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    for (const std::string& line : lines)
        ASSERT_TRUE(writer.WriteLine(TShortStr(line)));
    EXPECT_TRUE(writer.Close());
    EXPECT_GT(meddling.Meddled, 2);
    EXPECT_TRUE(Contents(path) == Joined(lines));
    ExpectNoLeftovers();
}

// Space that cannot be reserved for the new content is refused before the old file is touched.
TEST_F(InPlaceCopy, NoRoomForTheNewContentIsRefusedWith28)
{
    class TFull : public TFileCalls {
      public:
        int Fallocate(int, int, off_t, off_t) override
        {
            errno = ENOSPC;
            return -1;
        }
    } full;
    const std::string old = Joined(Lines("old", 100));
    Arrange(old);
    TLineWriter writer(display, pages, true, &full);
    ASSERT_TRUE(writer.Create(TShortStr(path)));
    ASSERT_TRUE(writer.WriteLine("new"));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.FailureLine().Str(), "B\x88\xA5"
                                          "d(28) zapisu pliku " +
                                              path + ". No space left on device");
    EXPECT_TRUE(Contents(path) == old);
    ExpectNoLeftovers();
}

} // namespace
} // namespace vartoki
