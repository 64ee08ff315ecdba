/*
 * Checks the text forms used between shops and the head office: names, topics, times, blob
 * digests, base64 and JSON messages. Many tests write a value, read it back and compare the two,
 * while others hand malformed text to a reader. The message readers return false and fill a
 * reason, and the tests search that reason for the field or limit at fault. Everything runs in
 * memory, without a broker, a file or the clock.
 */
#include <gtest/gtest.h>

#include "frontends/fleet/protocol/BlobDigest.h"
#include "frontends/fleet/protocol/FleetBase64.h"
#include "frontends/fleet/protocol/FleetIds.h"
#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/FleetMessages.h"
#include "frontends/fleet/protocol/FleetTime.h"
#include "frontends/fleet/protocol/FleetTopics.h"

namespace vartoki {
namespace {

using nlohmann::json;

TEST(FleetIds, RulesOfEachName)
{
    // Shop names become levels of MQTT topics, so the separator "/" and the wildcards "+" and "#"
    // must be refused. 63 characters still pass and 64 do not.
    EXPECT_TRUE(IsShopId("krakow-01"));
    EXPECT_TRUE(IsShopId(std::string(63, 'a')));
    for (const char* bad : {"", "-a", "Shop", "a/b", "a+", "a#", "sklep ł"})
        EXPECT_FALSE(IsShopId(bad)) << bad;
    EXPECT_FALSE(IsShopId(std::string(64, 'a')));
    // Register names may hold capitals and underscores, which shop names may not; 33 characters
    // are too many.
    EXPECT_TRUE(IsRegisterId("Till_1-a"));
    EXPECT_FALSE(IsRegisterId(std::string(33, 'a')));
    EXPECT_FALSE(IsRegisterId("a/b"));
    // A dot is allowed inside a job name but not as its first character, and 65 characters are too
    // many.
    EXPECT_TRUE(IsJobId("prices.2027-01-05_A"));
    for (const char* bad : {"", ".x", "a b", "a/b"})
        EXPECT_FALSE(IsJobId(bad)) << bad;
    EXPECT_FALSE(IsJobId(std::string(65, 'a')));
    // A blob name is exactly 64 lower-case characters. Refusing capitals gives each digest a
    // single spelling, so equal names can be compared as plain strings.
    EXPECT_TRUE(IsBlobId(std::string(64, 'f')));
    EXPECT_FALSE(IsBlobId(std::string(64, 'F')));
    EXPECT_FALSE(IsBlobId(std::string(63, 'f')));
}

TEST(FleetTopics, MadeAndReadBack)
{
    const std::string sha(64, 'a');
    struct {
        std::string topic;
        TFleetTopic kind;
    } cases[] = {{FleetJobsTopic("s1", "till1"), TFleetTopic::Jobs},
                 {FleetCancelTopic("s1", "till1"), TFleetTopic::Cancel},
                 {FleetEventsTopic("s1", "till1"), TFleetTopic::Events},
                 {FleetResultsTopic("s1", "till1"), TFleetTopic::Results},
                 {FleetStatusTopic("s1"), TFleetTopic::Status},
                 {FleetResendTopic("s1"), TFleetTopic::Resend},
                 {FleetBlobTopic("s1", sha), TFleetTopic::Blob}};
    // Each builder's topic must parse back to its own kind and shop, also for the status, resend
    // and blob topics, which carry no register.
    for (const auto& c : cases) {
        const TFleetTopicName name = ParseFleetTopic(c.topic);
        EXPECT_EQ(name.Kind, c.kind) << c.topic;
        EXPECT_EQ(name.Shop, "s1");
    }
    // The literal pins the layout on the wire. Reading back alone would still pass if the builder
    // and the parser changed together, while peers using the old layout would no longer understand
    // the topics.
    EXPECT_EQ(FleetJobsTopic("s1", "till1"), "vartoki/v1/s1/till1/jobs");
    EXPECT_EQ(ParseFleetTopic("vartoki/v1/s1/till1/jobs").Register, "till1");
    EXPECT_EQ(ParseFleetTopic(FleetBlobTopic("s1", sha)).Blob, sha);
    // These differ from good topics by a wrong version, a capital in the shop, an extra level, a
    // short blob name, an unknown last level or missing levels. Each gives Unknown, so a caller
    // has to check Kind before using the other fields.
    for (const char* bad : {"vartoki/v2/s1/status", "vartoki/v1/S1/status", "vartoki/v1/s1/till1/jobs/x",
                            "vartoki/v1/s1/blobs/abc", "vartoki/v1/s1/till1/other", "vartoki/v1/s1", ""})
        EXPECT_EQ(ParseFleetTopic(bad).Kind, TFleetTopic::Unknown) << bad;
}

TEST(FleetTime, FormatsAndParses)
{
    EXPECT_EQ(FormatFleetTime(0), "1970-01-01T00:00:00Z");
    // 2027-01-05 is 20823 days after 1970-01-01; 20823 * 86400 + 6 * 3600 = 1799128800.
    EXPECT_EQ(*ParseFleetTime("2027-01-05T06:00:00Z"), 1799128800);
    EXPECT_EQ(FormatFleetTime(1799128800), "2027-01-05T06:00:00Z");
    // The fraction is accepted but dropped, so .250 gives the same whole second.
    EXPECT_EQ(*ParseFleetTime("2027-01-05T06:00:00.250Z"), 1799128800);
    // Refused are a day that February lacks, an offset in place of Z, a space in place of T, hour
    // 24, a missing zone and plain words.
    for (const char* bad : {"2027-02-30T00:00:00Z", "2027-01-05T06:00:00+01:00", "2027-01-05 06:00:00Z",
                            "2027-01-05T24:00:00Z", "2027-01-05T06:00:00", "tomorrow"})
        EXPECT_FALSE(ParseFleetTime(bad)) << bad;
}

TEST(FleetBlob, DigestAndBase64)
{
    // The digest is written in lower-case hex, the form that IsBlobId accepts.
    EXPECT_EQ(BlobSha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(BlobSha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Lengths 0 to 3 cover every padding: one byte ends in "==", two in "=", three in none. The
    // last value starts with a zero byte, so its length of 3 must be given or the string would
    // come out empty.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\0\xff\x10", 3)}) {
        std::string back;
        ASSERT_TRUE(DecodeFleetBase64(EncodeFleetBase64(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    std::string out;
    // Decoding is strict: it refuses a length that is no multiple of four, data after padding, a
    // lone symbol before padding, a line break and a character outside the alphabet.
    for (const char* bad : {"abc", "ab=c", "a===", "ab\ncd==", "ab*d"})
        EXPECT_FALSE(DecodeFleetBase64(bad, out)) << bad;
}

TEST(FleetJobMessage, RoundTrip)
{
    TFleetJob job;
    job.Job = "prices-1";
    job.Request = {{"operation", "table-send"}, {"table", "31"}, {"file", "art.txt"}};
    job.Title = "Ceny";
    // Only the number is set here. The message carries the deadline as text, and the reader fills
    // both Deadline and DeadlineUnix from it.
    job.DeadlineUnix = 1799128800;
    // The three files cover the three ways to carry content: plain text, base64 ("AAE=" is the
    // bytes 0 and 1), and a blob named by its digest, with its size, whose bytes are not in the
    // message.
    job.Files.push_back({"art.txt", TFleetFile::TKind::Text, "A;1\n", "", 0});
    job.Files.push_back({"b.bin", TFleetFile::TKind::Base64, "AAE=", "", 0});
    job.Files.push_back({"big.txt", TFleetFile::TKind::Blob, "", std::string(64, 'c'), 1000});
    TFleetJob back;
    std::string reason;
    ASSERT_TRUE(ReadFleetJob(WriteFleetJob(job), back, reason)) << reason;
    EXPECT_EQ(back.Job, "prices-1");
    EXPECT_EQ(back.Title, "Ceny");
    EXPECT_EQ(back.Deadline, "2027-01-05T06:00:00Z");
    EXPECT_EQ(back.DeadlineUnix, 1799128800);
    EXPECT_EQ(back.Request, job.Request);
    ASSERT_EQ(back.Files.size(), 3u);
    EXPECT_EQ(back.Files[1].Kind, TFleetFile::TKind::Base64);
    EXPECT_EQ(back.Files[2].Blob, std::string(64, 'c'));
    EXPECT_EQ(back.Files[2].Size, 1000u);
}

TEST(FleetJobMessage, RefusedWithTheField)
{
    // The cases below are variations of this document with a field missing, wrong or added. It
    // must be accepted first, otherwise their refusals could come from something they all share.
    const json good = {{"v", 1}, {"job", "j1"}, {"params", "/XS"}, {"deadline", "2027-01-05T06:00:00Z"}};
    struct {
        json doc;
        std::string reason; // a part of it
    } cases[] = {
        {json{{"v", 2}, {"job", "j1"}, {"params", "/XS"}, {"deadline", "2027-01-05T06:00:00Z"}}, "version 2"},
        {json{{"job", "j1"}, {"params", "/XS"}, {"deadline", "2027-01-05T06:00:00Z"}}, "\"v\""},
        {json{{"v", 1}, {"job", "a b"}, {"params", "/XS"}, {"deadline", "2027-01-05T06:00:00Z"}}, "\"job\""},
        {json{{"v", 1}, {"job", 5}, {"params", "/XS"}, {"deadline", "2027-01-05T06:00:00Z"}}, "\"job\""},
        {json{{"v", 1}, {"job", "j1"}, {"deadline", "2027-01-05T06:00:00Z"}}, "\"params\" or \"operation\""},
        {json{{"v", 1}, {"job", "j1"}, {"params", 3}, {"deadline", "2027-01-05T06:00:00Z"}}, "\"params\""},
        {json{{"v", 1}, {"job", "j1"}, {"params", "/XS"}}, "\"deadline\""},
        {json{{"v", 1}, {"job", "j1"}, {"params", "/XS"}, {"deadline", "soon"}}, "\"deadline\""},
        {json{{"v", 1},
              {"job", "j1"},
              {"params", "/XS"},
              {"deadline", "2027-01-05T06:00:00Z"},
              {"files", {{{"name", "../x"}, {"text", "a"}}}}},
         "bare"},
        {json{{"v", 1},
              {"job", "j1"},
              {"params", "/XS"},
              {"deadline", "2027-01-05T06:00:00Z"},
              {"files", {{{"name", "x"}, {"text", "a"}, {"base64", "YQ=="}}}}},
         "one of"},
        {json{{"v", 1},
              {"job", "j1"},
              {"params", "/XS"},
              {"deadline", "2027-01-05T06:00:00Z"},
              {"files", {{{"name", "x"}, {"blob", "abc"}, {"size", 3}}}}},
         "\"blob\""},
        {json{{"v", 1},
              {"job", "j1"},
              {"params", "/XS"},
              {"deadline", "2027-01-05T06:00:00Z"},
              {"request_id", "x"}},
         "request_id"},
    };
    TFleetJob job;
    std::string reason;
    ASSERT_TRUE(ReadFleetJob(good.dump(), job, reason)) << reason;
    // A file name with a path, two contents for one file and an unknown key such as request_id are
    // refused as well, so a misspelt key is reported instead of silently ignored.
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadFleetJob(c.doc.dump(), job, reason)) << c.doc.dump();
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // Text that is not JSON, an array at the top and a cut-off object are refused. The reason must
    // not repeat the payload, since job contents would then spread to wherever reasons are shown.
    for (const std::string& bad : {std::string("not json"), std::string("[1]"), std::string("{\"v\":1")}) {
        EXPECT_FALSE(ReadFleetJob(bad, job, reason));
        EXPECT_EQ(reason.find(bad), std::string::npos) << "the reason quotes the payload: " << reason;
    }
    std::string huge = good.dump();
    // size() - 1 is the position of the closing brace, so the title goes in before it and the text
    // stays valid JSON. The title alone has FleetMaxJob characters, so the whole is over the limit
    // and size is the ground for refusal.
    huge.insert(huge.size() - 1, ",\"title\":\"" + std::string(FleetMaxJob, 'x') + "\"");
    EXPECT_FALSE(ReadFleetJob(huge, job, reason));
    EXPECT_NE(reason.find("larger than"), std::string::npos) << reason;
}

TEST(FleetSmallMessages, RoundTripAndLimits)
{
    std::string reason, jobId;
    ASSERT_TRUE(ReadFleetCancel(WriteFleetCancel("j1"), jobId, reason)) << reason;
    EXPECT_EQ(jobId, "j1");
    EXPECT_FALSE(ReadFleetCancel(R"({"v":1,"job":"../x"})", jobId, reason));

    std::vector<TFleetJobRef> refs{{"j1", "till1"}, {"j2", "till2"}}, back;
    ASSERT_TRUE(ReadFleetResend(WriteFleetResend(refs), back, reason)) << reason;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Register, "till2");
    // A resend entry needs both the job and the register; one incomplete entry refuses the
    // message.
    EXPECT_FALSE(ReadFleetResend(R"({"v":1,"jobs":[{"job":"j1"}]})", back, reason));

    TFleetEvent event{"j1", "till1", 7, "progress", {{"done", 3}, {"total", 10}}}, eventBack;
    ASSERT_TRUE(ReadFleetEvent(WriteFleetEvent(event), eventBack, reason)) << reason;
    EXPECT_EQ(eventBack.Id, 7u);
    EXPECT_EQ(eventBack.Data["total"], 10);

    TFleetStatus status{
        "s1", true, false, "2027-01-04T20:00:00Z", "1.96", {{"till1", "idle", {{"state", "ok"}}}}};
    TFleetStatus statusBack;
    ASSERT_TRUE(ReadFleetStatus(WriteFleetStatus(status), statusBack, reason)) << reason;
    EXPECT_TRUE(statusBack.Online);
    ASSERT_EQ(statusBack.Registers.size(), 1u);
    EXPECT_EQ(statusBack.Registers[0].Health["state"], "ok");
    // The will, which an MQTT broker publishes for a client that drops off, is read by the same
    // reader as an ordinary status and says offline.
    ASSERT_TRUE(ReadFleetStatus(WriteFleetWill("s1"), statusBack, reason)) << reason;
    EXPECT_FALSE(statusBack.Online);

    // The job name is good and the JSON is valid, so the padding past FleetMaxSmall is what the
    // reason has to name.
    const std::string big = R"({"v":1,"job":"j1","pad":")" + std::string(FleetMaxSmall, 'x') + "\"}";
    EXPECT_FALSE(ReadFleetCancel(big, jobId, reason));
    EXPECT_NE(reason.find("larger than"), std::string::npos);
}

TEST(FleetResultMessage, FilesInlineOrNamed)
{
    TFleetResult result;
    result.Job = "j1";
    result.Shop = "s1";
    result.Register = "till1";
    result.Outcome = "done";
    result.Record = {{"code", 0}, {"message", "OK"}};
    // The zero byte in the middle shows that contents survive as bytes. The explicit length 3
    // keeps the literal from ending at "a".
    result.Files = {{"x.txt", std::string("a\0b", 3)}};
    TFleetResult back;
    std::string reason;
    ASSERT_TRUE(ReadFleetResult(WriteFleetResult(result), back, reason)) << reason;
    ASSERT_EQ(back.Files.size(), 1u);
    EXPECT_EQ(back.Files[0].Bytes, std::string("a\0b", 3));
    EXPECT_EQ(back.Record["code"], 0);

    // Files is still filled from above, yet once the flag is set the reader gets names only and no
    // contents.
    result.FilesTruncated = true;
    result.FileNames = {"x.txt", "y.txt"};
    ASSERT_TRUE(ReadFleetResult(WriteFleetResult(result), back, reason)) << reason;
    EXPECT_TRUE(back.FilesTruncated);
    EXPECT_TRUE(back.Files.empty());
    EXPECT_EQ(back.FileNames.size(), 2u);

    // WriteFleetResult still produces a message for an unknown outcome; it is the reader that
    // refuses it.
    result.Outcome = "maybe";
    EXPECT_FALSE(ReadFleetResult(WriteFleetResult(result), back, reason));
    EXPECT_NE(reason.find("outcome"), std::string::npos);
}

} // namespace
} // namespace vartoki
