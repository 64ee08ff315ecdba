// Records of the synthetic register: made from their number, readable in every
// field, with keys that ascend.

#include <gtest/gtest.h>

#include <vartoki/formats/FieldCodec.h>
#include <vartoki/sim/files/SimSynthetic.h>
#include <vartoki/sim/files/SimTables.h>

namespace vartoki::test {
namespace {

// Builds records from their numbers and checks that they have the table's length, decode like the
// empty record and carry ascending keys. FieldText is the shared step: it cuts one field out of
// the record by offset and size, decodes it and reports success through ok. A failed decode gives
// an empty string, so ok is what tells it from an empty field.
std::string FieldText(const TSimField& field, std::string_view record, bool& ok)
{
    TShortStr text;
    ok = DecodeField(field.Type, record.substr(field.Offset, field.Size), field.Size, field.Width, text);
    return std::string(text.Data(), ok ? text.Length() : 0);
}

TEST(SimSynthetic, EveryFieldOfEveryFileDecodes)
{
    TSimTables tables;
    ASSERT_FALSE(tables.Files().empty());
    for (const auto& [number, table] : tables.Files()) {
        std::string previous;
        // The numbers must ascend, because each key is compared with the one before it.
        for (std::uint64_t n : {1u, 2u, 3u, 99999u}) {
            std::string record;
            SimSyntheticRecord(table, n, record);
            ASSERT_EQ(record.size(), table.RecordLength()) << std::hex << int(number);
            for (const TSimField& field : table.Fields()) {
                // The empty record is the measure: a field that does not decode there is expected
                // to fail in the made record as well.
                bool emptyOk = false;
                FieldText(field, table.EmptyRecord(), emptyOk);
                bool ok = false;
                FieldText(field, record, ok);
                EXPECT_EQ(ok, emptyOk) << std::hex << int(number) << " field at " << std::dec << field.Offset;
            }
            if (table.Keyed()) {
                std::string key = record.substr(0, table.Sizes()[0]);
                // previous starts empty, which sorts below the first key, so record 1 needs no
                // special case.
                EXPECT_LT(previous, key) << std::hex << int(number) << " record " << std::dec << n;
                previous = key;
            }
        }
    }
}

TEST(SimSynthetic, ArticleCarriesItsNumberAndIsTheSameEachTime)
{
    TSimTables tables;
    const TSimTable& articles = *tables.Find(0x31);
    std::string first;
    std::string again;
    std::string other;
    SimSyntheticRecord(articles, 42, first);
    SimSyntheticRecord(articles, 42, again);
    SimSyntheticRecord(articles, 43, other);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);

    bool ok = false;
    EXPECT_EQ(FieldText(articles.Fields().front(), first, ok), " 0000000000042");
    std::size_t texts = 0;
    std::size_t filled = 0;
    for (const TSimField& field : articles.Fields()) {
        std::string_view bytes = std::string_view(first).substr(field.Offset, field.Size);
        // Bytes that differ from the empty record count as filled; the total below shows that no
        // field was left out.
        if (bytes != std::string_view(articles.EmptyRecord()).substr(field.Offset, field.Size)) ++filled;
        if (field.Type == ftText) {
            ++texts;
            // Nine characters and seven blanks make up the 16 of the name.
            EXPECT_EQ(FieldText(field, first, ok), "Rekord 42       ");
        }
    }
    EXPECT_EQ(texts, 1u);
    EXPECT_EQ(filled, articles.Fields().size());
}

} // namespace
} // namespace vartoki::test
