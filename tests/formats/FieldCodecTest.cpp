// Field converters: the example rows of every type, length checks and signs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vartoki/formats/FieldCodec.h>

namespace vartoki {
namespace {

// "00 12 3D" to its bytes.
std::string Bytes(std::string_view hex)
{
    // Digits are read in pairs and blanks between them are stepped over. The bound i + 1 makes
    // empty text give no bytes; a lone last digit is dropped without a message.
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return bytes;
}

// Column texts are written with "_" for a blank.
std::string Text(std::string_view written)
{
    std::string text(written);
    for (char& c : text)
        if (c == '_') c = ' ';
    return text;
}

std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // Plain char may be signed, and a byte such as D3 would then shift to a negative index into
    // digits. As unsigned char, 3D picks digits[3] and digits[13].
    for (unsigned char b : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The directions of one example row: a column and its bytes that convert
// into each other, one way only, or an input its converter refuses.
enum TWay { Both, EncodeOnly, DecodeOnly, EncodeFails, DecodeFails };

// Size is the field's length in bytes, Width that of its column in characters. A row that must
// fail fills in the side to be converted and leaves the other one "".
struct TRow {
    TFieldType Type;
    std::uint8_t Size;
    std::uint8_t Width;
    const char* Column; // "_" for a blank
    const char* Bytes;
    TWay Way;
};

void CheckRows(const std::vector<TRow>& rows)
{
    for (const auto& row : rows) {
        const std::string column = Text(row.Column);
        const std::string bytes = Bytes(row.Bytes);
        SCOPED_TRACE(::testing::Message() << "type " << int(row.Type) << " [" << column << "] " << row.Bytes);
        TShortStr out;
        switch (row.Way) {
        case EncodeFails:
            EXPECT_FALSE(EncodeField(row.Type, column, row.Size, row.Width, out));
            // This continue belongs to the for loop, not to the switch, so a refused row never
            // reaches the comparisons below.
            continue;
        case DecodeFails:
            EXPECT_FALSE(DecodeField(row.Type, bytes, row.Size, row.Width, out));
            continue;
        default:
            break;
        }
        if (row.Way != DecodeOnly) {
            // ASSERT leaves CheckRows at once, so after a failure here the remaining rows of the
            // table are not run.
            ASSERT_TRUE(EncodeField(row.Type, column, row.Size, row.Width, out));
            EXPECT_EQ(Hex(out.View()), Hex(bytes));
        }
        if (row.Way != EncodeOnly) {
            ASSERT_TRUE(DecodeField(row.Type, bytes, row.Size, row.Width, out));
            EXPECT_EQ(out.Str(), column);
        }
    }
}

// Three bytes are six nibbles: five digits, then the sign, 0 for none, D for "-", A for "o" and B
// for "u". So "__-123" becomes 00123 and D, 00 12 3D.
TEST(FieldCodec, SignedBcd)
{
    // "012345" and "+12345" both give 12 34 50, so such rows run one way. "123456" is refused
    // because its first digit takes the place of the sign. A sign without digits, a blank after
    // the digits or a digit before the sign fail too.
    CheckRows({
        {ftSignedBcd, 3, 6, "__-123", "00 12 3D", Both},
        {ftSignedBcd, 3, 6, "___123", "00 12 30", Both},
        {ftSignedBcd, 3, 6, "-12345", "12 34 5D", Both},
        {ftSignedBcd, 3, 6, "__o123", "00 12 3A", Both},
        {ftSignedBcd, 3, 6, "__u123", "00 12 3B", Both},
        {ftSignedBcd, 3, 6, "___-50", "00 05 0D", Both},
        {ftSignedBcd, 3, 6, "____-0", "00 00 0D", DecodeOnly},
        {ftSignedBcd, 3, 6, "_____0", "00 00 00", DecodeOnly},
        {ftSignedBcd, 3, 6, "012345", "12 34 50", EncodeOnly},
        {ftSignedBcd, 3, 6, "+12345", "12 34 50", EncodeOnly},
        {ftSignedBcd, 3, 6, "_____5", "00 00 50", EncodeOnly},
        {ftSignedBcd, 3, 6, "____-5", "00 00 5D", EncodeOnly},
        {ftSignedBcd, 1, 2, "-5", "5D", Both},
        {ftSignedBcd, 1, 2, "_5", "50", Both},
        {ftSignedBcd, 3, 6, "123456", "", EncodeFails},
        {ftSignedBcd, 3, 6, "_____-", "", EncodeFails},
        {ftSignedBcd, 3, 6, "__-12_", "", EncodeFails},
        {ftSignedBcd, 3, 6, "_1-234", "", EncodeFails},
        {ftSignedBcd, 3, 6, "______", "", EncodeFails},
        {ftSignedBcd, 3, 6, "__x123", "", EncodeFails},
        {ftSignedBcd, 3, 6, "", "00 12 3C", DecodeFails},
        {ftSignedBcd, 3, 6, "", "00 1A 3D", DecodeFails},
    });
}

// Six bytes hold eleven digits and the sign, and the point adds a character, hence width 13.
// "_____-1234.56" drops its point, is filled to 00000123456 and ends in D: 00 00 01 23 45 6D.
TEST(FieldCodec, SignedDecimals)
{
    // The type fixes the place of the point: 00 12 34 5D is -12.345 for ftSigned3 and -1.2345 for
    // ftSigned4. A comma, a missing decimal or "-" directly before the point is refused.
    CheckRows({
        {ftSigned2, 6, 13, "_____-1234.56", "00 00 01 23 45 6D", Both},
        {ftSigned2, 6, 13, "______1234.56", "00 00 01 23 45 60", Both},
        {ftSigned2, 6, 13, "________-0.05", "00 00 00 00 00 5D", Both},
        {ftSigned2, 6, 13, "_________0.00", "00 00 00 00 00 00", DecodeOnly},
        {ftSigned2, 6, 13, "_999999999.99", "99 99 99 99 99 90", EncodeOnly},
        {ftSigned2, 6, 13, "-123456789.01", "12 34 56 78 90 1D", DecodeOnly},
        {ftSigned2, 6, 13, "_____o1234.56", "00 00 01 23 45 6A", DecodeOnly},
        {ftSigned3, 4, 9, "__-12.345", "00 12 34 5D", Both},
        {ftSigned3, 4, 9, "____1.234", "00 01 23 40", EncodeOnly},
        {ftSigned4, 3, 7, "-1.2345", "12 34 5D", EncodeOnly},
        {ftSigned4, 3, 7, "_1.2345", "12 34 50", EncodeOnly},
        {ftSigned4, 4, 9, "__-1.2345", "00 12 34 5D", DecodeOnly},
        {ftSigned2, 2, 5, "-1.23", "12 3D", DecodeOnly},
        {ftSigned2, 2, 5, "-0.05", "00 5D", DecodeOnly},
        {ftSigned2, 6, 13, "_________-.05", "", EncodeFails},
        {ftSigned2, 6, 13, "9999999999.99", "", EncodeFails},
        {ftSigned2, 6, 13, "______1234,56", "", EncodeFails},
        {ftSigned2, 6, 13, "______1234.5_", "", EncodeFails},
        {ftSigned3, 4, 9, "___12.34_", "", EncodeFails},
    });
}

// No nibble is kept for a sign, so four bytes hold eight digits and D in the last place is an
// error. The bytes 00 12 34 are 1.234 for ftAmount3 but 0.1234 for ftAmount4.
TEST(FieldCodec, UnsignedDecimals)
{
    CheckRows({
        {ftAmount2, 4, 9, "___123.45", "00 01 23 45", Both},
        {ftAmount2, 4, 9, "000123.45", "00 01 23 45", EncodeOnly},
        {ftAmount2, 4, 9, "_____0.05", "00 00 00 05", Both},
        {ftAmount2, 4, 9, "_____0.00", "00 00 00 00", Both},
        {ftAmount2, 4, 9, "______.45", "00 00 00 45", EncodeOnly},
        {ftAmount2, 4, 9, "123456.78", "12 34 56 78", Both},
        {ftAmount3, 3, 7, "__1.234", "00 12 34", Both},
        {ftAmount4, 3, 7, "_0.1234", "00 12 34", Both},
        {ftAmount4, 3, 7, "_1.2345", "01 23 45", Both},
        {ftAmount6, 4, 9, "_0.123456", "00 12 34 56", Both},
        {ftAmount6, 4, 9, "_1.234567", "01 23 45 67", Both},
        {ftAmount2, 4, 9, "__-123.45", "", EncodeFails},
        {ftAmount2, 4, 9, "___123,45", "", EncodeFails},
        {ftAmount2, 4, 9, "_1_123.45", "", EncodeFails},
        {ftAmount2, 4, 9, "", "00 01 23 4D", DecodeFails},
        {ftAmount3, 3, 7, "", "00 A2 34", DecodeFails},
    });
}

// ftBcd blanks the leading zeros but keeps a last 0, while ftCode blanks the first digit and
// leaves the zeros after it, as in "_0000000000057". Blank columns encode to zeros but do not come
// back as blanks.
TEST(FieldCodec, UnsignedBcdAndCode)
{
    CheckRows({
        {ftBcd, 3, 6, "__1234", "00 12 34", Both},
        {ftBcd, 3, 6, "_____0", "00 00 00", Both},
        {ftBcd, 3, 6, "______", "00 00 00", EncodeOnly},
        {ftBcd, 3, 6, "000000", "00 00 00", EncodeOnly},
        {ftBcd, 3, 6, "100000", "10 00 00", Both},
        {ftCode, 7, 14, "_1234567890123", "01 23 45 67 89 01 23", Both},
        {ftCode, 7, 14, "_0000000000057", "00 00 00 00 00 00 57", Both},
        {ftCode, 7, 14, "______________", "00 00 00 00 00 00 00", EncodeOnly},
        {ftBcd, 3, 6, "_12_34", "", EncodeFails},
        {ftBcd, 3, 6, "-12345", "", EncodeFails},
        {ftCode, 1, 2, "1A", "", EncodeFails},
        {ftBcd, 3, 6, "", "00 1A 34", DecodeFails},
        {ftCode, 1, 2, "", "F0", DecodeFails},
    });
}

// Hex digits are taken in capitals only. Bits are written highest first, so the second half of
// "0000000011111110" is FE. A text blank is byte 20.
TEST(FieldCodec, HexBitsAndText)
{
    CheckRows({
        {ftHex, 2, 4, "0A1F", "0A 1F", Both},
        {ftHex, 1, 2, "FF", "FF", Both},
        {ftBits, 1, 8, "10000001", "81", Both},
        {ftBits, 2, 16, "0000000011111110", "00 FE", Both},
        {ftText, 4, 4, "A_b\x01", "41 20 62 01", Both},
        {ftHex, 2, 4, "0a1F", "", EncodeFails},
        {ftHex, 1, 2, "G0", "", EncodeFails},
        {ftBits, 1, 8, "10000002", "", EncodeFails},
        {ftBits, 1, 8, "1000000_", "", EncodeFails},
    });

    // Zero bytes pass through a text field unchanged.
    TShortStr out;
    // The length is given because a string built from the bare literal would end at its first zero
    // byte, as would the char pointers of a row.
    ASSERT_TRUE(DecodeField(ftText, std::string("\0a\0", 3), 3, 3, out));
    EXPECT_EQ(out.View(), std::string_view("\0a\0", 3));
}

// The highest byte comes first: 16909060 is 1 * 16777216 + 2 * 65536 + 3 * 256 + 4, thus 01 02 03
// 04. Width does not follow from Size; one byte may have two or three characters.
TEST(FieldCodec, Binary)
{
    // Decoding fails when the number needs more characters than the column has: FF is 255 and does
    // not fit into two. A blank column is refused, unlike in ftBcd.
    CheckRows({
        {ftBinary, 1, 3, "255", "FF", Both},
        {ftBinary, 1, 2, "_5", "05", EncodeOnly},
        {ftBinary, 1, 2, "99", "63", EncodeOnly},
        {ftBinary, 2, 5, "65535", "FF FF", EncodeOnly},
        {ftBinary, 2, 5, "__256", "01 00", DecodeOnly},
        {ftBinary, 2, 5, "____0", "00 00", DecodeOnly},
        {ftBinary, 4, 9, "_16909060", "01 02 03 04", Both},
        {ftBinary, 1, 3, "256", "", EncodeFails},
        {ftBinary, 1, 2, "__", "", EncodeFails},
        {ftBinary, 2, 5, "65536", "", EncodeFails},
        {ftBinary, 1, 3, "1_5", "", EncodeFails},
        {ftBinary, 1, 2, "", "FF", DecodeFails},
        {ftBinary, 1, 1, "", "0A", DecodeFails},
    });
}

// ftEmpty has a column but no bytes, ftFiller bytes but no column. What the other side cannot hold
// is lost, so "anything" encodes to nothing and 61 62 63 decodes to an empty column.
TEST(FieldCodec, EmptyAndFiller)
{
    CheckRows({
        {ftEmpty, 0, 8, "________", "", Both},
        {ftEmpty, 0, 8, "anything", "", EncodeOnly},
        {ftEmpty, 0, 8, "", "78", DecodeFails},
        {ftFiller, 3, 0, "", "00 00 00", EncodeOnly},
        {ftFiller, 3, 0, "", "61 62 63", DecodeOnly},
        {ftFiller, 3, 0, "a", "", EncodeFails},
        {ftFiller, 3, 0, "", "61 62", DecodeFails},
    });
}

// The sign nibble is read the other way round from ftSigned2: D is positive, 0 negative, A gives
// "u" and B gives "o". A zero amount is shown without a minus for both 0 and D.
TEST(FieldCodec, ReversedSign)
{
    // No encoder: even what the decoder produces is refused.
    CheckRows({
        {ftReversed2, 6, 13, "______1234.56", "00 00 01 23 45 6D", DecodeOnly},
        {ftReversed2, 6, 13, "_____-1234.56", "00 00 01 23 45 60", DecodeOnly},
        {ftReversed2, 6, 13, "_____o1234.56", "00 00 01 23 45 6B", DecodeOnly},
        {ftReversed2, 6, 13, "_____u1234.56", "00 00 01 23 45 6A", DecodeOnly},
        {ftReversed2, 6, 13, "_________0.00", "00 00 00 00 00 0D", DecodeOnly},
        {ftReversed2, 6, 13, "_________0.00", "00 00 00 00 00 00", DecodeOnly},
        {ftReversed2, 6, 13, "________-0.05", "00 00 00 00 00 50", DecodeOnly},
        {ftReversed2, 2, 5, "-1.23", "12 30", DecodeOnly},
        {ftReversed2, 6, 13, "______1234.56", "", EncodeFails},
        {ftReversed2, 6, 13, "_____-1234.56", "", EncodeFails},
        {ftReversed2, 6, 13, "_________0.00", "", EncodeFails},
        {ftReversed2, 2, 5, "-1.23", "", EncodeFails},
        {ftReversed2, 2, 5, "_1.23", "", EncodeFails},
    });
}

TEST(FieldCodec, SignNibblesOtherThanTheFourFail)
{
    struct TSigned {
        TFieldType Type;
        std::uint8_t Size, Width;
    };
    const TSigned types[] = {
        {ftSignedBcd, 3, 6}, {ftSigned2, 3, 7}, {ftSigned3, 3, 7}, {ftSigned4, 3, 7}, {ftReversed2, 3, 7}};
    for (const auto& t : types) {
        for (unsigned nibble = 0; nibble < 16; ++nibble) {
            // The braces make a list of characters, which keeps the leading zero byte. The cast is
            // needed because a list does not allow narrowing from unsigned to char. Nibble D gives
            // 00 12 3D.
            const std::string bytes = {'\x00', '\x12', static_cast<char>(0x30 | nibble)};
            const bool sign = nibble == 0 || nibble == 0xA || nibble == 0xB || nibble == 0xD;
            TShortStr out;
            EXPECT_EQ(DecodeField(t.Type, bytes, t.Size, t.Width, out), sign)
                << "type " << int(t.Type) << " nibble " << nibble;
        }
    }
}

// One valid field of every type with a column and bytes that belong together.
struct TSample {
    TFieldType Type;
    std::uint8_t Size, Width;
    const char* Column;
    const char* Bytes;
};

const TSample Samples[] = {
    {ftHex, 2, 4, "0A1F", "0A 1F"},
    {ftBits, 1, 8, "10000001", "81"},
    {ftText, 3, 3, "abc", "61 62 63"},
    {ftBcd, 3, 6, "__1234", "00 12 34"},
    {ftSignedBcd, 3, 6, "__-123", "00 12 3D"},
    {ftAmount2, 4, 9, "___123.45", "00 01 23 45"},
    {ftSigned2, 6, 13, "_____-1234.56", "00 00 01 23 45 6D"},
    {ftSigned3, 4, 9, "__-12.345", "00 12 34 5D"},
    {ftEmpty, 0, 8, "________", ""},
    {ftSigned4, 4, 9, "__-1.2345", "00 12 34 5D"},
    {ftAmount3, 3, 7, "__1.234", "00 12 34"},
    {ftAmount4, 3, 7, "_1.2345", "01 23 45"},
    {ftAmount6, 4, 9, "_1.234567", "01 23 45 67"},
    {ftBinary, 1, 3, "255", "FF"},
    {ftCode, 7, 14, "_1234567890123", "01 23 45 67 89 01 23"},
    {ftFiller, 2, 0, "", "00 00"},
    {ftReversed2, 6, 13, "______1234.56", "00 00 01 23 45 6D"},
};

// The unchanged sample has to convert first; only then does a refusal after adding or removing one
// character or byte point to the length.
TEST(FieldCodec, ColumnOrBytesOneOffFailForEveryType)
{
    for (const auto& s : Samples) {
        SCOPED_TRACE(::testing::Message() << "type " << int(s.Type));
        const std::string column = Text(s.Column);
        const std::string bytes = Bytes(s.Bytes);
        TShortStr out;
        if (s.Type != ftReversed2) {
            ASSERT_TRUE(EncodeField(s.Type, column, s.Size, s.Width, out));
        }
        ASSERT_TRUE(DecodeField(s.Type, bytes, s.Size, s.Width, out));
        EXPECT_FALSE(EncodeField(s.Type, column + "0", s.Size, s.Width, out));
        EXPECT_FALSE(DecodeField(s.Type, bytes + '\0', s.Size, s.Width, out));
        // substr(1) throws on an empty string, so the empty column of ftFiller is passed over here
        // and the empty bytes of ftEmpty below.
        if (!column.empty()) {
            EXPECT_FALSE(EncodeField(s.Type, column.substr(1), s.Size, s.Width, out));
        }
        if (!bytes.empty()) {
            EXPECT_FALSE(DecodeField(s.Type, bytes.substr(1), s.Size, s.Width, out));
        }
    }
}

TEST(FieldCodec, SizeAndWidthMustBelongTogether)
{
    struct TSizes {
        TFieldType Type;
        std::uint8_t Size, Width;
    };
    // With a point, at least one digit must stand before it. One byte of ftAmount2 is two digits,
    // both decimals, so 1 and 3 are refused although two digits and a point make three characters.
    const TSizes mismatched[] = {
        {ftHex, 2, 3},       {ftBits, 1, 7},    {ftText, 3, 4},    {ftBcd, 3, 5},     {ftSignedBcd, 2, 5},
        {ftSignedBcd, 0, 0}, {ftAmount2, 4, 8}, {ftAmount2, 1, 3}, {ftSigned2, 5, 9}, {ftSigned3, 2, 5},
        {ftEmpty, 1, 8},     {ftSigned4, 2, 5}, {ftAmount3, 1, 3}, {ftAmount4, 2, 5}, {ftAmount6, 3, 7},
        {ftBinary, 5, 9},    {ftBinary, 1, 0},  {ftBinary, 0, 2},  {ftCode, 7, 13},   {ftFiller, 2, 1},
        {ftReversed2, 1, 3},
    };
    for (const auto& m : mismatched) {
        TShortStr out;
        const std::string column(m.Width, '0');
        const std::string bytes(m.Size, '\0');
        EXPECT_FALSE(EncodeField(m.Type, column, m.Size, m.Width, out)) << "type " << int(m.Type);
        EXPECT_FALSE(DecodeField(m.Type, bytes, m.Size, m.Width, out)) << "type " << int(m.Type);
    }
}

TEST(FieldCodec, OutputLongerThanTheLimitFails)
{
    TShortStr out;
    // The last argument limits the length of the output and is inclusive: two bytes need four hex
    // digits, so 3 fails and 4 passes.
    EXPECT_FALSE(DecodeField(ftHex, Bytes("0A 1F"), 2, 4, out, 3));
    EXPECT_TRUE(DecodeField(ftHex, Bytes("0A 1F"), 2, 4, out, 4));
    EXPECT_FALSE(EncodeField(ftBcd, "__1234", 3, 6, out, 2));
    // h99: 99 bytes shown as 198 digits still fit a short string.
    EXPECT_TRUE(DecodeField(ftHex, std::string(99, '\xAB'), 99, 198, out));
    EXPECT_EQ(out.Length(), 198u);
}

TEST(FieldCodec, SkipAndUnknownTypesHaveNoConverter)
{
    TShortStr out;
    EXPECT_FALSE(EncodeField(ftSkip, "12", 1, 2, out));
    EXPECT_FALSE(DecodeField(static_cast<TFieldType>(17), "1", 1, 2, out));
}

// What a decoder writes, its encoder takes back to the same bytes.
TEST(FieldCodec, DecodedColumnsEncodeToTheSameBytes)
{
    struct TKind {
        TFieldType Type;
        std::uint8_t Size, Width;
        bool Signed;
    };
    const TKind kinds[] = {{ftSignedBcd, 2, 4, true}, {ftSigned2, 2, 5, true},  {ftSigned3, 3, 7, true},
                           {ftSigned4, 3, 7, true},   {ftAmount2, 2, 5, false}, {ftAmount3, 2, 5, false},
                           {ftBcd, 2, 4, false},      {ftCode, 2, 4, false},    {ftBinary, 2, 5, false},
                           {ftSigned2, 3, 7, true}};
    const unsigned signs[] = {0x0, 0xA, 0xB, 0xD};
    for (const auto& k : kinds) {
        SCOPED_TRACE(::testing::Message() << "type " << int(k.Type) << " width " << int(k.Width));
        // Two signed bytes leave three digits, which makes limit 1000; three signed bytes leave
        // five, 100000; two unsigned bytes leave four, 10000.
        const unsigned nibbles = 2u * k.Size - (k.Signed ? 1u : 0u);
        unsigned limit = 1;
        for (unsigned i = 0; i < nibbles; ++i)
            limit *= 10;
        if (k.Type == ftBinary) limit = 65536;
        // Every value of the small fields; a spread sample of the five-digit ones, and the largest.
        std::vector<unsigned> values;
        // The step is 37 where limit is above 10000 and 1 otherwise, so a four-digit field is
        // still run in full.
        for (unsigned v = 0; v<limit; v += limit> 10000 ? 37 : 1)
            values.push_back(v);
        // Steps of 37 miss the end, the last one below 100000 being 99974. Fields run in full get
        // their largest value twice.
        values.push_back(limit - 1);
        for (unsigned v : values) {
            for (unsigned s : signs) {
                if (!k.Signed && s != 0) continue;
                std::string bytes(k.Size, '\0');
                if (k.Type == ftBinary) {
                    bytes[0] = static_cast<char>(v >> 8);
                    bytes[1] = static_cast<char>(v);
                } else {
                    // Digits of v, then the sign nibble.
                    unsigned digits = v;
                    std::vector<unsigned> n(2u * k.Size, 0);
                    if (k.Signed) n.back() = s;
                    // Filling from the last digit gives short numbers leading zeros, and i-- > 0
                    // lets the unsigned index reach 0 and stop. With v = 123 and sign D in two
                    // bytes, n is 1, 2, 3, D, packed below to 12 3D.
                    for (unsigned i = nibbles; i-- > 0;) {
                        n[i] = digits % 10;
                        digits /= 10;
                    }
                    for (unsigned i = 0; i < k.Size; ++i)
                        bytes[i] = static_cast<char>(n[2 * i] << 4 | n[2 * i + 1]);
                }
                TShortStr column, back;
                ASSERT_TRUE(DecodeField(k.Type, bytes, k.Size, k.Width, column)) << Hex(bytes);
                ASSERT_EQ(column.Length(), k.Width);
                ASSERT_TRUE(EncodeField(k.Type, column, k.Size, k.Width, back)) << "[" << column.Str() << "]";
                // Zero is run with each sign as well, so a decoded zero must still show whether
                // its last nibble was D, A, B or 0, or the bytes differ here.
                ASSERT_EQ(Hex(back.View()), Hex(bytes)) << "[" << column.Str() << "]";
            }
        }
    }
}

} // namespace
} // namespace vartoki
