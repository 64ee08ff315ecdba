// The seventeen pairs of field converters.

#include <vartoki/formats/FieldCodec.h>

#include <algorithm>
#include <cstring>

#include <vartoki/formats/Numbers.h>

namespace vartoki {

namespace {

// Converts one field of a record between its text column and its packed bytes, in both directions,
// with one converter per field type. EncodeField and DecodeField check the type and use it as an
// index into FieldEncoders and FieldDecoders, so both tables must follow the numbering of
// TFieldType. A converter first checks that byte size, column width and input length agree, then
// builds the result, and it answers false for input the type cannot hold. The packed decimal types
// share one path: column to digit characters, to nibbles, to bytes, and the same way back. Nothing
// is kept between calls.
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t NoNibble = 0xFF;

// Hex digit values of the text side: "0".."9" and "A".."F" only.
constexpr std::array<std::uint8_t, 256> HexNibbles = [] {
    std::array<std::uint8_t, 256> t{};
    // The fill has to come first: an entry left at zero would read as the digit 0. Lower-case
    // letters keep NoNibble, so a hexadecimal column with "a" in it is refused.
    t.fill(NoNibble);
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i)
        t['A' + i] = static_cast<std::uint8_t>(10 + i);
    return t;
}();

// Sign nibble to its text mark; 0 marks a nibble that is no sign.
constexpr std::array<char, 16> SignMarks = {' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'o', 'u', 0, '-', 0, 0};

// The sign nibble a column character stands for, NoNibble for a digit or anything else.
constexpr std::uint8_t SignNibbleOf(char c)
{
    switch (c) {
    case '+':
    // A leading zero stands for plus, so a column padded with zeros is taken too: "0012" gives the
    // digits 0, 1, 2 and the sign 0, packed as 01 20.
    case '0':
        return 0x0;
    case '-':
        return 0xD;
    case 'o':
        return 0xA;
    case 'u':
        return 0xB;
    default:
        return NoNibble;
    }
}

// Room for any column a byte-sized width describes.
constexpr std::size_t MaxDigits = 256;

bool Fits(std::size_t length, std::size_t maxLength)
{
    // SetLength and Assign of TShortStr cut at 255 without a sign of it, so a length has to pass
    // here before anything is stored.
    return length <= std::min(maxLength, TShortStr::MaxLength);
}

// Packs count digit or sign nibbles (count even) into count / 2 bytes.
void PackNibbles(const std::uint8_t* nibbles, std::size_t count, TShortStr& out)
{
    out.SetLength(0);
    out.SetLength(count / 2);
    char* dst = out.Data();
    // The first nibble of each pair is the high half of its byte: 0, 1, 2, 0 become 01 20. An odd
    // count would read one nibble past the end.
    for (std::size_t i = 0; i < count; i += 2)
        dst[i / 2] = static_cast<char>((nibbles[i] << 4) | nibbles[i + 1]);
}

// Unpacks bytes into digit characters; false when a nibble is no decimal digit.
// The last nibble is left out when skipLast is set (the sign).
bool UnpackDigits(std::string_view bytes, char* text, bool skipLast)
{
    // With skipLast the bytes must not be empty, or the unsigned count would wrap round. The
    // signed types keep to this because their smallest width means at least one byte.
    const std::size_t count = bytes.size() * 2 - (skipLast ? 1 : 0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i / 2]);
        const std::uint8_t nibble = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        if (nibble > 9) return false;
        text[i] = static_cast<char>('0' + nibble);
    }
    return true;
}

// Leading "0" among the first count characters become blanks.
void BlankLeadingZeros(char* text, std::size_t count)
{
    // Callers pass a count that stops short of the units digit, so that a zero value still shows
    // one "0".
    for (std::size_t i = 0; i < count && text[i] == '0'; ++i)
        text[i] = ' ';
}

// Leading blanks among the first count characters become "0".
void ZeroLeadingBlanks(char* text, std::size_t count)
{
    // Stops at the first character that is not blank. A blank after a digit stays as it is, and
    // the digit check that follows refuses the column.
    for (std::size_t i = 0; i < count && text[i] == ' '; ++i)
        text[i] = '0';
}

// Digit characters to nibble values; false for any other character.
bool DigitNibbles(const char* text, std::size_t count, std::uint8_t* nibbles)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsDecDigit(text[i])) return false;
        nibbles[i] = static_cast<std::uint8_t>(text[i] - '0');
    }
    return true;
}

// Signed column of width w (even, at least 2) to w nibbles, the last the sign.
bool SignedColumnNibbles(const char* column, std::size_t w, std::uint8_t* nibbles)
{
    // Refusing a blank in the last position turns away an empty column and also gives the loop
    // below its end, since that loop has no bound of its own.
    if (w < 2 || column[w - 1] == ' ') return false;
    char text[MaxDigits];
    std::memcpy(text, column, w);
    std::size_t i = 0;
    while (text[i] == ' ')
        text[i++] = '0';
    std::uint8_t sign = 0;
    // Just the last position is left, and it must be a digit: "   5" is 5 with the sign 0, while a
    // lone "-" has no number behind it.
    if (i == w - 1) {
        if (!IsDecDigit(text[i])) return false;
    } else {
        // The first character after the blanks is either a sign or already a digit. For "  -5" the
        // sign becomes 0xD and its place "0", which leaves "0005" and packs to 00 5D. For " 125"
        // there is no sign character, so the sign stays 0 and the bytes are 12 50.
        const std::uint8_t mark = SignNibbleOf(text[i]);
        if (mark != NoNibble) {
            sign = mark;
            text[i++] = '0';
        } else if (i == 0) {
            return false; // the number would take every position
        }
    }
    // Everything before i is "0" now; the first position is dropped.
    if (!DigitNibbles(text + 1, w - 1, nibbles)) return false;
    // The sign takes the last nibble, which is why a column of w positions carries w - 1 digits at
    // most.
    nibbles[w - 1] = sign;
    return true;
}

// Signed field bytes to a blank and the digits (2 * size - 1 of them); the sign mark comes back.
bool SignedDigits(std::string_view bytes, char* text, char& mark)
{
    // The reverse of SignNibbleOf: 0 comes back as a blank, so a "+" or "0" given as the sign is
    // not shown again. The other nibbles without a mark make the field unreadable. The bytes must
    // not be empty here.
    mark = SignMarks[static_cast<std::uint8_t>(bytes.back()) & 0x0F];
    if (mark == 0) return false;
    // The blank keeps a place in front of the digits, so a sign fits even when the first digit is
    // not zero.
    text[0] = ' ';
    return UnpackDigits(bytes, text + 1, true);
}

// Zeros among positions from..to become blanks; the mark goes just before the
// first other digit, or to fallback when all were zeros.
void FloatSign(char* text, std::size_t from, std::size_t to, std::size_t fallback, char mark)
{
    // The range must start at 1 or later, because the mark goes to the position before the digit
    // found. With the mark "-", " 012" becomes " -12" and " 125" becomes "-125".
    for (std::size_t i = from; i <= to; ++i) {
        if (text[i] != '0') {
            text[i - 1] = mark;
            return;
        }
        text[i] = ' ';
    }
    // The fallback is the place right before the digit that must stay: " 005" with "-" gives "
    // -5". It also serves an empty range, as for a column of two, where " 5" becomes "-5".
    text[fallback] = mark;
}

bool Emit(const char* data, std::size_t length, std::size_t maxLength, TShortStr& out)
{
    if (!Fits(length, maxLength)) return false;
    out.Assign(std::string_view(data, length));
    return true;
}

// Hexadecimal, H and h.

bool EncodeHex(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
               TShortStr& out)
{
    if (width != 2u * size || in.size() != width || !Fits(size, maxLength)) return false;
    out.SetLength(0);
    // The output is zeroed here, before the input is read, so the input must not be a view of the
    // output's own bytes.
    out.SetLength(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t hi = HexNibbles[static_cast<std::uint8_t>(in[2 * i])];
        const std::uint8_t lo = HexNibbles[static_cast<std::uint8_t>(in[2 * i + 1])];
        // The output may already hold part of the result at this point. Callers may use it just
        // when the answer is true.
        if (hi == NoNibble || lo == NoNibble) return false;
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return true;
}

bool DecodeHex(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
               TShortStr& out)
{
    if (width != 2u * size || in.size() != size || !Fits(width, maxLength)) return false;
    out.SetLength(0);
    out.SetLength(width);
    for (std::size_t i = 0; i < size; ++i) {
        // The byte goes through an unsigned type first: a negative char would give an index
        // outside HexDigits.
        const auto b = static_cast<std::uint8_t>(in[i]);
        out[2 * i] = HexDigits[b >> 4];
        out[2 * i + 1] = HexDigits[b & 0x0F];
    }
    return true;
}

// Bits, B.

bool EncodeBits(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                TShortStr& out)
{
    if (width != 8u * size || in.size() != width || !Fits(size, maxLength)) return false;
    out.SetLength(0);
    out.SetLength(size);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned b = 0;
        // The first character is the highest bit: "10000001" becomes 0x81. DecodeBits walks the
        // mask in the same order.
        for (std::size_t k = 0; k < 8; ++k) {
            const char c = in[8 * i + k];
            if (c != '0' && c != '1') return false;
            b = (b << 1) | static_cast<unsigned>(c - '0');
        }
        out[i] = static_cast<char>(b);
    }
    return true;
}

bool DecodeBits(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                TShortStr& out)
{
    if (width != 8u * size || in.size() != size || !Fits(width, maxLength)) return false;
    out.SetLength(0);
    out.SetLength(width);
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        for (std::size_t k = 0; k < 8; ++k)
            out[8 * i + k] = (b & (0x80u >> k)) ? '1' : '0';
    }
    return true;
}

// Text, A: the bytes pass unchanged.

bool EncodeText(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                TShortStr& out)
{
    if (width != size || in.size() != width) return false;
    return Emit(in.data(), in.size(), maxLength, out);
}

bool DecodeText(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                TShortStr& out)
{
    if (width != size || in.size() != size) return false;
    return Emit(in.data(), in.size(), maxLength, out);
}

// Unsigned BCD, U and K.

bool EncodeBcd(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
               TShortStr& out)
{
    if (width != 2u * size || in.size() != width || !Fits(size, maxLength)) return false;
    char text[MaxDigits];
    std::copy_n(in.data(), width, text);
    // A wholly blank column reads as zero here, while a signed column in that state is refused.
    ZeroLeadingBlanks(text, width);
    std::uint8_t nibbles[MaxDigits];
    if (!DigitNibbles(text, width, nibbles)) return false;
    PackNibbles(nibbles, width, out);
    return true;
}

// Code chooses how leading zeros show. The bytes 00 12 read "  12" when it is false, with every
// leading zero but the last position blanked, and " 012" when it is true, with just the first
// position blanked. Encoding is the same for both.
template <bool Code>
bool DecodeBcd(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
               TShortStr& out)
{
    if (width != 2u * size || in.size() != size || !Fits(width, maxLength)) return false;
    char text[MaxDigits];
    if (!UnpackDigits(in, text, false)) return false;
    // For a field of no bytes the text array holds nothing yet, and width - 1u would wrap round to
    // a huge count.
    if (width != 0) {
        if constexpr (Code) {
            if (text[0] == '0') text[0] = ' ';
        } else {
            BlankLeadingZeros(text, width - 1u);
        }
    }
    return Emit(text, width, maxLength, out);
}

// Signed BCD, S.

bool EncodeSignedBcd(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                     TShortStr& out)
{
    if (width != 2u * size || width < 2 || in.size() != width || !Fits(size, maxLength)) return false;
    std::uint8_t nibbles[MaxDigits];
    if (!SignedColumnNibbles(in.data(), width, nibbles)) return false;
    PackNibbles(nibbles, width, out);
    return true;
}

bool DecodeSignedBcd(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                     TShortStr& out)
{
    if (width != 2u * size || width < 2 || in.size() != size || !Fits(width, maxLength)) return false;
    char text[MaxDigits];
    char mark = 0;
    if (!SignedDigits(in, text, mark)) return false;
    // The range ends one short of the last digit, so that digit stays even when it is zero: 00 00
    // reads "   0".
    FloatSign(text, 1, width - 2u, width - 2u, mark);
    return Emit(text, width, maxLength, out);
}

// The decimal types: width odd and at least Minimum, Decimals after a point
// at a fixed column, (width - 1) / 2 bytes.

template <unsigned Minimum> bool DecimalSizes(std::uint8_t size, std::uint8_t width)
{
    // Two digits to a byte and one more position for the point: 2 bytes need 5 columns. The
    // minimum keeps the position of the point, worked out by subtracting the decimals from the
    // width, from falling below zero.
    return width >= Minimum && width == 2u * size + 1u;
}

template <unsigned Decimals, unsigned Minimum>
bool EncodeAmount(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (!DecimalSizes<Minimum>(size, width) || in.size() != width || !Fits(size, maxLength)) return false;
    const std::size_t point = width - Decimals - 1u;
    if (in[point] != '.') return false;
    char text[MaxDigits];
    std::copy_n(in.data(), point, text);
    // The point is left out, so the digits stand together: with two decimals "12.34" becomes
    // "1234" and packs to 12 34.
    std::copy_n(in.data() + point + 1, Decimals, text + point);
    const std::size_t digits = width - 1u;
    // The blanks are counted over the joined digits and may run on past the point: with two
    // decimals "  . 5" is read as 0.05.
    ZeroLeadingBlanks(text, digits);
    std::uint8_t nibbles[MaxDigits];
    if (!DigitNibbles(text, digits, nibbles)) return false;
    PackNibbles(nibbles, digits, out);
    return true;
}

// The digits of a decimal field with the point put in before the last Decimals.
template <unsigned Decimals>
bool EmitWithPoint(const char* digits, std::uint8_t width, std::size_t maxLength, TShortStr& out)
{
    char text[MaxDigits];
    // One character more comes out than goes in: the input has width - 1 digits, and the point
    // makes up the width.
    const std::size_t point = width - Decimals - 1u;
    std::memcpy(text, digits, point);
    text[point] = '.';
    std::memcpy(text + point + 1, digits + point, Decimals);
    return Emit(text, width, maxLength, out);
}

template <unsigned Decimals, unsigned Minimum>
bool DecodeAmount(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (!DecimalSizes<Minimum>(size, width) || in.size() != size || !Fits(width, maxLength)) return false;
    char digits[MaxDigits];
    if (!UnpackDigits(in, digits, false)) return false;
    // The count stops before the digit in front of the point: with two decimals 00 05 reads "
    // 0.05", not "  .05".
    BlankLeadingZeros(digits, width - 2u - Decimals);
    return EmitWithPoint<Decimals>(digits, width, maxLength, out);
}

template <unsigned Decimals, unsigned Minimum>
bool EncodeSigned(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (!DecimalSizes<Minimum>(size, width) || in.size() != width || !Fits(size, maxLength)) return false;
    const std::size_t point = width - Decimals - 1u;
    // The digits on both sides of the point are checked while it is still there. Once it is taken
    // out, "  .-5" would close up to "  -5" and pass as a valid number.
    if (in[point] != '.' || !IsDecDigit(in[point - 1])) return false;
    for (std::size_t i = point + 1; i < width; ++i)
        if (!IsDecDigit(in[i])) return false;
    char text[MaxDigits];
    std::copy_n(in.data(), point, text);
    std::copy_n(in.data() + point + 1, Decimals, text + point);
    std::uint8_t nibbles[MaxDigits];
    // With two decimals "-1.25" is passed on as "-125" and packs to 12 5D. "12.34" fails, although
    // an unsigned amount of the same width takes it, because the first position is kept for the
    // sign.
    if (!SignedColumnNibbles(text, width - 1u, nibbles)) return false;
    PackNibbles(nibbles, width - 1u, out);
    return true;
}

// The digits of a signed decimal field with its floating sign, before the point goes in.
template <unsigned Decimals, unsigned Minimum>
bool SignedDecimalDigits(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                         char* text)
{
    if (!DecimalSizes<Minimum>(size, width) || in.size() != size || !Fits(width, maxLength)) return false;
    char mark = 0;
    if (!SignedDigits(in, text, mark)) return false;
    // With two positions or fewer before the point there are no zeros to blank, and the sign goes
    // to the first position.
    if (Decimals + 2u >= width - 1u) {
        text[0] = mark;
    } else {
        // Two positions before the point, so the digit in front of it stays: at width 7 with two
        // decimals, 00 00 5D gives "  -005" here and "  -0.05" once the point is in.
        const std::size_t lastFloating = width - Decimals - 3u;
        FloatSign(text, 1, lastFloating, lastFloating, mark);
    }
    return true;
}

template <unsigned Decimals, unsigned Minimum>
bool DecodeSigned(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    char text[MaxDigits];
    if (!SignedDecimalDigits<Decimals, Minimum>(in, size, width, maxLength, text)) return false;
    return EmitWithPoint<Decimals>(text, width, maxLength, out);
}

// Reversed sign, n: read as type 2 and shown with the opposite sign.

bool EncodeReversed2(std::string_view, std::uint8_t, std::uint8_t, std::size_t, TShortStr&)
{
    // This type can be read but not written: no column is accepted, whatever its sizes.
    return false;
}

bool DecodeReversed2(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                     TShortStr& out)
{
    char text[MaxDigits];
    if (!SignedDecimalDigits<2, 5>(in, size, width, maxLength, text)) return false;
    // The width serves as the mark for no blank yet, since 0 is a real position.
    std::size_t lastBlank = width; // none yet
    for (std::size_t i = 0; i + 1 < width; ++i) {
        const char c = text[i];
        // The sign stands before the digits, so it is met first and ends the search: 12 5D reads "
        // 1.25". A negative zero loses its minus as well.
        if (c == '-') {
            text[i] = ' ';
            break;
        }
        if (c == 'u' || c == 'o') {
            text[i] = c == 'u' ? 'o' : 'u';
            break;
        }
        // A digit other than zero before any sign mark means a plus, and the minus goes into the
        // last blank passed: 12 50 reads "-1.25" and 00 50 reads "-0.05". A zero value gets no
        // minus, since no such digit turns up.
        if (c >= '1' && c <= '9') {
            if (lastBlank == width) return false;
            text[lastBlank] = '-';
            break;
        }
        if (c == ' ') lastBlank = i;
    }
    return EmitWithPoint<2>(text, width, maxLength, out);
}

// Binary, D: a big-endian unsigned integer of 1 to 4 bytes, 1 to 9 digits.

bool BinarySizes(std::uint8_t size, std::uint8_t width)
{
    // Nine digits are the room of the text arrays below. Four bytes can hold a value of ten
    // digits, so decoding may still fail with sizes that pass here.
    return size >= 1 && size <= 4 && width >= 1 && width <= 9;
}

bool EncodeBinary(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (!BinarySizes(size, width) || in.size() != width || !Fits(size, maxLength)) return false;
    char text[9];
    std::copy_n(in.data(), width, text);
    // The last position is left out, so a blank column is refused instead of being read as zero.
    ZeroLeadingBlanks(text, width - 1u);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (!IsDecDigit(text[i])) return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // The value must fit its bytes: in one byte "255" passes and "256" leaves a 1 after the shift.
    // The 64-bit type keeps the shift by 32 defined for four bytes.
    if (value >> (8u * size) != 0) return false;
    out.SetLength(0);
    out.SetLength(size);
    // The highest byte goes first: 300 in two bytes is 01 2C.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(value >> (8u * (size - 1u - i)));
    return true;
}

bool DecodeBinary(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (!BinarySizes(size, width) || in.size() != size || !Fits(width, maxLength)) return false;
    std::uint64_t value = 0;
    // The cast stops a byte of 0x80 or more from being widened as a negative number, which would
    // set all the higher bits.
    for (char b : in)
        value = (value << 8) | static_cast<std::uint8_t>(b);
    char text[9];
    // The digits are taken from the right, so the column comes out full of leading zeros: 300 at
    // width 5 is "00300" and then "  300". For 1000 at width 3 a 1 is left over.
    for (std::size_t i = width; i-- > 0;) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    if (value != 0) return false; // needs more digits than the column has
    BlankLeadingZeros(text, width - 1u);
    return Emit(text, width, maxLength, out);
}

// Empty, E: a column without bytes.

bool EncodeEmpty(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t, TShortStr& out)
{
    // Just the length of the column is checked. Its contents are dropped, and decoding gives
    // blanks in their place.
    if (size != 0 || in.size() != width) return false;
    out.Clear();
    return true;
}

bool DecodeEmpty(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                 TShortStr& out)
{
    if (size != 0 || !in.empty() || !Fits(width, maxLength)) return false;
    out.SetLength(0);
    out.SetLength(width);
    std::memset(out.Data(), ' ', width);
    return true;
}

// Filler, ".": bytes without a column.

bool EncodeFiller(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t maxLength,
                  TShortStr& out)
{
    if (width != 0 || !in.empty() || !Fits(size, maxLength)) return false;
    // Shrinking to 0 first is what makes the bytes zero: SetLength clears just what lies beyond
    // the old length, so earlier contents of the output would otherwise stay in the filler.
    out.SetLength(0);
    out.SetLength(size);
    return true;
}

bool DecodeFiller(std::string_view in, std::uint8_t size, std::uint8_t width, std::size_t, TShortStr& out)
{
    // The bytes are not looked at, so a filler holding other values than zero becomes zeros when
    // the record is encoded again.
    if (width != 0 || in.size() != size) return false;
    out.Clear();
    return true;
}

} // namespace

// The position in the list is the field type's number, so a new type needs its entry at the same
// place in both tables. The second template argument is the smallest column width the type
// accepts.
const std::array<TFieldConverter, FieldTypeCount> FieldEncoders = {
    EncodeHex,                                  // ftHex
    EncodeBits,                                 // ftBits
    EncodeText,                                 // ftText
    EncodeBcd,                                  // ftBcd
    EncodeSignedBcd,                            // ftSignedBcd
    EncodeAmount<AmountDecimals(ftAmount2), 5>, // ftAmount2
    EncodeSigned<AmountDecimals(ftSigned2), 5>, // ftSigned2
    EncodeSigned<AmountDecimals(ftSigned3), 7>, // ftSigned3
    EncodeEmpty,                                // ftEmpty
    EncodeSigned<AmountDecimals(ftSigned4), 7>, // ftSigned4
    EncodeAmount<AmountDecimals(ftAmount3), 5>, // ftAmount3
    EncodeAmount<AmountDecimals(ftAmount4), 7>, // ftAmount4
    EncodeAmount<AmountDecimals(ftAmount6), 9>, // ftAmount6
    EncodeBinary,                               // ftBinary
    EncodeBcd,                                  // ftCode
    EncodeFiller,                               // ftFiller
    EncodeReversed2,                            // ftReversed2
};

// ftBcd and ftCode part here though they share an encoder, and ftReversed2 has a working converter
// in this table alone.
const std::array<TFieldConverter, FieldTypeCount> FieldDecoders = {
    DecodeHex,                                  // ftHex
    DecodeBits,                                 // ftBits
    DecodeText,                                 // ftText
    DecodeBcd<false>,                           // ftBcd
    DecodeSignedBcd,                            // ftSignedBcd
    DecodeAmount<AmountDecimals(ftAmount2), 5>, // ftAmount2
    DecodeSigned<AmountDecimals(ftSigned2), 5>, // ftSigned2
    DecodeSigned<AmountDecimals(ftSigned3), 7>, // ftSigned3
    DecodeEmpty,                                // ftEmpty
    DecodeSigned<AmountDecimals(ftSigned4), 7>, // ftSigned4
    DecodeAmount<AmountDecimals(ftAmount3), 5>, // ftAmount3
    DecodeAmount<AmountDecimals(ftAmount4), 7>, // ftAmount4
    DecodeAmount<AmountDecimals(ftAmount6), 9>, // ftAmount6
    DecodeBinary,                               // ftBinary
    DecodeBcd<true>,                            // ftCode
    DecodeFiller,                               // ftFiller
    DecodeReversed2,                            // ftReversed2
};

bool EncodeField(TFieldType type, std::string_view text, std::uint8_t byteSize, std::uint8_t textWidth,
                 TShortStr& bytes, std::size_t maxLength)
{
    // Checked before the lookup, because a larger number would index past the table. On false the
    // output may be partly written.
    if (type >= FieldTypeCount) return false;
    return FieldEncoders[type](text, byteSize, textWidth, maxLength, bytes);
}

bool DecodeField(TFieldType type, std::string_view bytes, std::uint8_t byteSize, std::uint8_t textWidth,
                 TShortStr& text, std::size_t maxLength)
{
    // The sizes keep their meaning in both directions, byteSize for the packed side and textWidth
    // for the column. Here the input is measured against byteSize and the limit applies to the
    // text.
    if (type >= FieldTypeCount) return false;
    return FieldDecoders[type](bytes, byteSize, textWidth, maxLength, text);
}

} // namespace vartoki
