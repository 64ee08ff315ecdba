/*
 * Checks the conversion between the fixed-width text files a job reads or writes and JSON records,
 * in both directions. The parameter text of the job picks the layout, so RecordsJson and
 * RecordsFile must get the same text for a file to come back unchanged. The round trips take their
 * files from jobs run through the transfer fixture and compare bytes. The other tests use small
 * literal files and records to pin the types, the padding and the wording of refusals.
 */
#include "frontends/gateway/JobRecords.h"

#include <gtest/gtest.h>

#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobcontrol/OperationCatalogue.h>

#include "support/TransferFixture.h"

namespace vartoki::testing {
namespace {

class JobRecordsTest : public TTransferTest {};

// Every named table file of the demonstration register, read with all its
// groups, becomes records and the records become the same file again.
TEST_F(JobRecordsTest, EveryNamedTableReadsAsRecordsAndBack)
{
    for (const TNamedTable& table : NamedTables()) {
        if (table.Number == 0x92 || table.Number == 0x76) continue; // mixed files have their own lines
        // Two hex digits and the closing zero; table 0x31 gives "31" and so "/XU/T31/A", its
        // layout groups and "/Ft.txt".
        char file[3];
        std::snprintf(file, sizeof file, "%02X", table.Number);
        const std::string params =
            "/XU/T" + std::string(file) + "/A" + LayoutGroups(table.Number) + "/Ft.txt";
        // The job gets /P1 in front; both conversions below get the same text without it.
        TSimJobResult r = Run("/P1" + params);
        ASSERT_EQ(r.Code, 0) << params << " " << r.Message;
        const std::string bytes = ReadBytes("t.txt");
        ASSERT_FALSE(bytes.empty()) << params;
        nlohmann::json records;
        std::string error;
        ASSERT_TRUE(RecordsJson(params, bytes, cpWindows, records, error)) << params << ": " << error;
        ASSERT_FALSE(records.empty()) << params;
        std::string back;
        ASSERT_TRUE(RecordsFile(params, records, cpWindows, back, error)) << params << ": " << error << "\n"
                                                                          << records.dump();
        // Compared byte for byte, so padding, separators and line ends must survive the trip
        // through JSON, not just the values.
        EXPECT_EQ(back, bytes) << params << "\n" << records.dump();
    }
}

TEST_F(JobRecordsTest, ArticlesAreTypedByTheirLayout)
{
    // Groups A, D and E are asked for, so a line holds three fields in that order, each closed by
    // a comma.
    const std::string params = "/XU/T31/AADE/Fa.txt";
    nlohmann::json records;
    std::string error;
    // "\xBF" is z-dot in Windows-1250.
    ASSERT_TRUE(RecordsJson(params, " 5901234000017,     4.20,Chleb \xBFytni     ,\r\n\r\n", cpWindows,
                            records, error))
        << error;
    // The padding is gone, the name is now UTF-8, and the code and the price stay strings, which
    // keeps the last zero of 4.20. The empty line at the end of the file made no record.
    EXPECT_EQ(records,
              nlohmann::json::parse(R"([{"A": ["5901234000017"], "D": ["4.20"], "E": ["Chleb żytni"]}])"));
    // Here group A is a whole number: " 1" and "12" become the JSON numbers 1 and 12, where the
    // 13-digit code above stayed a string.
    ASSERT_TRUE(RecordsJson("/XU/T01/AA/Fa.txt", " 1,\r\n12,\r\n", cpWindows, records, error)) << error;
    EXPECT_EQ(records, nlohmann::json::parse(R"([{"A": [1]}, {"A": [12]}])"));
    // The line ends after the price, without the name that group E asks for, so the whole file is
    // refused and the error counts lines from 1.
    EXPECT_FALSE(RecordsJson(params, " 5901234000017,     4.20\r\n", cpWindows, records, error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

TEST_F(JobRecordsTest, RecordsThatDoNotFitAreRefusedWithTheRecordAndTheField)
{
    // Same groups as above, now in the sending direction.
    const std::string params = "/XD/T31/AADE/Fa.txt";
    const std::string good = R"({"A": ["5901234000017"], "D": ["4.20"], "E": ["Chleb"]})";
    // Error holds only the start of the expected text. Records count from 1 and fields within a
    // group from 0, so "record 2, D[0]" is the only price of the second record.
    struct TCase {
        std::string Record;
        const char* Error;
    } cases[] = {
        {R"({"A": ["5901234000017"], "D": ["4.2x"], "E": ["Chleb"]})", "record 2, D[0]:"},
        {R"({"A": ["5901234000017"], "D": [4.2], "E": ["Chleb"]})",
         "record 2, D[0]: give decimals as a string"},
        {R"({"A": ["5901234000017"], "E": ["Chleb"]})", "record 2, D[0]: missing"},
        {R"({"A": ["5901234000017"], "D": ["4.20"], "E": ["A name far too long"]})",
         "record 2, E[0]: longer"},
        {R"({"A": ["5901234000017"], "D": ["4.20"], "E": ["Chleb ☃"]})", "record 2, E[0]:"},
        {R"({"A": ["5901234000017"], "D": ["4.20"], "E": ["Chleb"], "Q": [1]})",
         "record 2: \"Q\" is no group"},
        {R"({"A": ["5901234000017"], "D": ["4.20", "5.00"], "E": ["Chleb"]})",
         "record 2: group D has 1 fields"},
        {R"({"A": [5901234000017], "D": ["4.20"], "E": ["Chleb"]})", "record 2, A[0]: must be a string"},
        {R"("Chleb")", "record 2: must be an object"},
    };
    for (const TCase& c : cases) {
        std::string bytes, error;
        // A good record goes first, which proves that the number in the error is the position of
        // the bad one and not a constant.
        nlohmann::json records = nlohmann::json::parse("[" + good + "," + c.Record + "]");
        EXPECT_FALSE(RecordsFile(params, records, cpWindows, bytes, error)) << c.Record;
        // rfind with position 0 looks only at the start of the text, so this is a prefix test.
        EXPECT_EQ(error.rfind(c.Error, 0), 0U) << c.Record << " → " << error;
    }
    std::string bytes, error;
    ASSERT_TRUE(RecordsFile(params, nlohmann::json::parse("[" + good + "]"), cpWindows, bytes, error))
        << error;
    // Numbers are padded on the left and text on the right: the code takes 14 characters, the
    // price 9 and the name 16. "A name far too long" has 19 and is refused above.
    EXPECT_EQ(bytes, " 5901234000017,     4.20,Chleb           ,\r\n");
    // The array is empty, so this refusal comes from the parameter text and not from a record.
    EXPECT_FALSE(RecordsFile("/XD/T07/AA/Fa.txt", nlohmann::json::array(), cpWindows, bytes, error));
}

// Every RAM area of the demonstration register reads as records and back.
TEST_F(JobRecordsTest, EveryRamAreaReadsAsRecordsAndBack)
{
    int areas = 0;
    for (const TLayoutEntry& entry : LayoutCatalogue()) {
        // Table files sit below FirstRamFile in the catalogue and are left to the table test.
        if (entry.FileNumber < FirstRamFile) continue;
        char area[3];
        std::snprintf(area, sizeof area, "%02X", entry.FileNumber);
        // No /A part here, unlike the tables: the area number alone must be enough to find the
        // layout.
        const std::string params = "/XU/T" + std::string(area) + "/Fr.txt";
        TSimJobResult r = Run("/P1" + params);
        ASSERT_EQ(r.Code, 0) << params << " " << r.Message;
        const std::string bytes = ReadBytes("r.txt");
        nlohmann::json records;
        std::string error;
        ASSERT_TRUE(RecordsJson(params, bytes, cpWindows, records, error)) << params << ": " << error;
        ASSERT_FALSE(records.empty()) << params;
        // RAM records carry their own number, and the first one read is 1, not 0.
        EXPECT_EQ(records[0]["number"], 1) << params;
        std::string back;
        ASSERT_TRUE(RecordsFile(params, records, cpWindows, back, error)) << params << ": " << error;
        EXPECT_EQ(back, bytes) << params;
        ++areas;
    }
    // A fixed count, so that a catalogue that lost its RAM areas cannot pass by looping over
    // nothing. It has to change when an area is added or removed.
    EXPECT_EQ(areas, 20);
}

TEST_F(JobRecordsTest, RamRecordsThatDoNotFitAreRefused)
{
    // The layout is spelled out in the parameters: 64 records, each with one field of 32 hex
    // digits. That is why record 65 and an empty field list are refused below, as is a value
    // ending in G.
    const std::string params = "/XD/TC0/A64(1H32)/Fr.txt";
    struct TCase {
        const char* Records;
        const char* Error;
    } cases[] = {
        {R"([{"number": 1, "fields": ["5D68737E89949FAAB5C0CBD6E1ECF70G"]}])", "record 1, fields[0]:"},
        {R"([{"number": 65, "fields": ["5D68737E89949FAAB5C0CBD6E1ECF702"]}])",
         "record 1, number: the area has no record 65"},
        {R"([{"number": 1, "fields": []}])", "record 1: the record has 1 fields, not 0"},
        {R"([{"number": 1}])", "record 1: must be"},
    };
    for (const TCase& c : cases) {
        std::string bytes, error;
        EXPECT_FALSE(RecordsFile(params, nlohmann::json::parse(c.Records), cpWindows, bytes, error))
            << c.Records;
        EXPECT_EQ(error.rfind(c.Error, 0), 0U) << c.Records << " → " << error;
    }
    std::string bytes, error;
    ASSERT_TRUE(RecordsFile(
        params, nlohmann::json::parse(R"([{"number": 2, "fields": ["5D68737E89949FAAB5C0CBD6E1ECF702"]}])"),
        cpWindows, bytes, error))
        << error;
    // The number goes out as three digits in front of the field. Record 2 can be sent alone;
    // record 1 need not come before it.
    EXPECT_EQ(bytes, "002,5D68737E89949FAAB5C0CBD6E1ECF702,\r\n");
}

} // namespace
} // namespace vartoki::testing
