// The HTTP front door's parts: who keeps a connection slot, the head's budget
// on a real socket pair, and the file name of a download.

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "frontends/gateway/Attachment.h"
#include "frontends/gateway/ConnectionTable.h"
#include "frontends/gateway/PeerStream.h"
#include <vartoki/formats/CodePage.h>

namespace vartoki {
namespace {

TEST(ConnectionTable, CapsFollowTheSlots)
{
    struct TCase {
        std::uint32_t Slots, Strangers, PerPeer;
    } cases[] = {{64, 56, 16}, {2, 1, 1}, {8, 7, 2}, {4096, 3584, 1024}};
    for (const TCase& c : cases) {
        const TConnectionCaps caps = ConnectionCapsFor(c.Slots);
        EXPECT_EQ(caps.Strangers, c.Strangers) << c.Slots;
        EXPECT_EQ(caps.PerPeer, c.PerPeer) << c.Slots;
        EXPECT_EQ(caps.Waiting, c.Slots);
    }
}

TEST(ConnectionTable, OnePeersOldestStrangerGivesWayToItsNewest)
{
    TConnectionTable table(ConnectionCapsFor(8)); // 7 strangers, 2 per peer
    std::vector<int> cut;
    const std::uint64_t a1 = table.Admit("a", 1, cut);
    table.Admit("a", 2, cut);
    EXPECT_TRUE(cut.empty());
    table.Admit("a", 3, cut);
    EXPECT_EQ(cut, std::vector<int>{1});
    EXPECT_EQ(table.StrangersOf("a"), 2u);
    // The cut one keeps its place in the count until its thread lets it go.
    EXPECT_EQ(table.Live(), 2u);
    table.Remove(a1);
    EXPECT_EQ(table.Live(), 2u);
}

TEST(ConnectionTable, StrangersNeverTakeTheTrustedSlots)
{
    TConnectionTable table(ConnectionCapsFor(8)); // 7 strangers, 2 per peer
    std::vector<int> cut;
    // Seven peers fill the strangers' slots; the eighth cuts the oldest of the busiest.
    for (int peer = 0; peer < 7; ++peer)
        table.Admit(std::string("p") + std::to_string(peer), 10 + peer, cut);
    EXPECT_TRUE(cut.empty());
    table.Admit("p9", 20, cut);
    EXPECT_EQ(cut, std::vector<int>{10});
    EXPECT_EQ(table.Strangers(), 7u);
    // A client that shows its token is no stranger: it is never cut, and frees a stranger's place.
    cut.clear();
    const std::uint64_t trusted = table.Admit("p9", 21, cut);
    table.Trust(trusted);
    EXPECT_TRUE(table.Trusted(trusted));
    EXPECT_EQ(table.Strangers(), 6u);
    for (int i = 0; i < 20; ++i)
        table.Admit(std::string("x") + std::to_string(i), 100 + i, cut);
    for (int fd : cut)
        EXPECT_NE(fd, 21);
}

TEST(ConnectionTable, FullOfTrustedConnectionsTurnsNewcomersAway)
{
    TConnectionTable table(ConnectionCapsFor(2)); // 2 slots and 2 waiting places
    std::vector<int> cut;
    for (int i = 0; i < 4; ++i)
        table.Trust(table.Admit("a", i, cut));
    EXPECT_EQ(table.Admit("b", 9, cut), 0u);
    EXPECT_TRUE(cut.empty());
}

// A socket pair: the test writes the client's side, the stream reads the gateway's.
class PeerStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0); }
    void TearDown() override
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string Answer()
    {
        char text[4096];
        ssize_t n = ::read(ends[1], text, sizeof text);
        return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    }
    // Reads as the library does a head: a byte at a time up to its end (or a failure).
    std::string ReadHead(TPeerStream& stream)
    {
        std::string head;
        char c = 0;
        while (head.size() < 1 << 20 && stream.read(&c, 1) == 1) {
            head += c;
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
        }
        return head;
    }
    int ends[2] = {-1, -1};
};

TEST_F(PeerStreamTest, TheHeadEndsAtItsBlankLineAndTheBodyFollows)
{
    TPeerStream stream(ends[0], nullptr, THttpLimits{});
    stream.BeginRequest();
    Send("POST /x HTTP/1.1\r\nHost: y\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(ReadHead(stream), "POST /x HTTP/1.1\r\nHost: y\r\nContent-Length: 5\r\n\r\n");
    char body[16];
    ASSERT_EQ(stream.read(body, sizeof body), 5);
    EXPECT_EQ(std::string(body, 5), "hello");
    EXPECT_FALSE(stream.Broken());
}

TEST_F(PeerStreamTest, AHeadPastItsBudgetIsAnswered431)
{
    THttpLimits limits;
    limits.MaxHeadBytes = 1024;
    limits.MaxHeadLines = 10;
    limits.MaxHeaderLine = 200;
    struct TCase {
        std::string Head;
        bool Taken;
    } cases[] = {
        {"GET /" + std::string(500, 'a') + " HTTP/1.1\r\nX: " + std::string(190, 'a') + "\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nX: " + std::string(300, 'a') + "\r\n\r\n", false},
        {"GET / HTTP/1.1\r\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 5; ++i)
                     lines += "X-" + std::to_string(i) + ": " + std::string(180, 'a') + "\r\n";
                 return lines;
             }() +
             "\r\n",
         true},
        {"GET / HTTP/1.1\r\nX: " + std::string(1100, 'a') + "\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: y\r\n\r\n", true},
        {[] {
             std::string many = "GET / HTTP/1.1\r\n";
             for (int i = 0; i < 11; ++i)
                 many += "X: y\r\n";
             return many + "\r\n";
         }(),
         false},
    };
    for (const TCase& c : cases) {
        TearDown();
        SetUp();
        TPeerStream stream(ends[0], nullptr, limits);
        stream.BeginRequest();
        Send(c.Head);
        ::shutdown(ends[1], SHUT_WR);
        const std::string head = ReadHead(stream);
        EXPECT_EQ(head == c.Head, c.Taken) << c.Head.size();
        EXPECT_EQ(stream.Broken(), !c.Taken);
        if (!c.Taken) {
            const std::string answer = Answer();
            EXPECT_EQ(answer.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << answer;
            EXPECT_NE(answer.find("\"status\":431"), std::string::npos);
        }
    }
}

TEST(Attachment, NamesAreSafeAndKeepTheirLetters)
{
    struct TCase {
        std::string Name;
        std::string Disposition;
    } cases[] = {
        {"art.txt", "attachment; filename=\"art.txt\""},
        {"a\"b\\c.txt", "attachment; filename=\"a_b_c.txt\""},
        {"\xC5\xBC\xC3\xB3\xC5\x82w.txt",
         "attachment; filename=\"______w.txt\"; filename*=UTF-8''%C5%BC%C3%B3%C5%82w.txt"},
        // Not UTF-8: the bytes of the job's code page (Windows-1250: 0xBF is ż).
        {"\xBF.txt", "attachment; filename=\"_.txt\"; filename*=UTF-8''%C5%BC.txt"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AttachmentDisposition(c.Name, cpWindows), c.Disposition) << c.Name;
}

} // namespace
} // namespace vartoki
