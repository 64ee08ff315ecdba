/*
 * Builds the expected lines in memory, as plain strings without line ends. RamLine joins a record
 * number and finished field texts; RamHexField and RamBits derive field texts from a number, so
 * each call gives the same result. The RamLines functions put these together for one area each,
 * from record 1 upwards without gaps, so the index of a line is its record number less one.
 */
#pragma once
// Data files of whole RAM areas, written as the reading task writes them:
// every record once, in order, every field in its decoded form.

#include <bitset>
#include <cstdio>
#include <string>
#include <vector>

namespace vartoki::testing {

// Every field is followed by a comma, the last one too: record 7 with "0A" and "1F" gives
// "007,0A,1F,".
inline std::string RamLine(int record, const std::vector<std::string>& fields)
{
    char number[8];
    std::snprintf(number, sizeof number, "%03d,", record);
    std::string line = number;
    for (const std::string& f : fields)
        line += f + ",";
    return line;
}

// bytes hex digits of a pattern that differs from record to record.
inline std::string RamHexField(int record, int bytes)
{
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        char digits[3];
        // The mask keeps each value to two digits, which with the closing zero fill the buffer.
        // Record 1 starts 05 08 0B; record 60 starts with 300 & 0xFF, so 2C.
        std::snprintf(digits, sizeof digits, "%02X", (record * 5 + i * 3) & 0xFF);
        text += digits;
    }
    return text;
}

inline std::string RamBits(int value)
{
    // Bit 7 comes first: 17 gives "00010001".
    return std::bitset<8>(static_cast<unsigned long>(value & 0xFF)).to_string();
}

inline std::vector<std::string> RamLinesC0()
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 32; ++n)
        lines.push_back(RamLine(n, {RamHexField(n, 32)}));
    return lines;
}

inline std::vector<std::string> RamLinesE0()
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 140; ++n)
        lines.push_back(RamLine(n, {RamHexField(n, 48)}));
    return lines;
}

// "15(1B08)01(4H02)04(1U04)01(1H021U02)01(1H02)01(1H021U042H02)01(1U02)"
inline std::vector<std::string> RamLinesD1()
{
    std::vector<std::string> lines;
    // Times 17 repeats the record number in both halves of the byte: record 10 gives 170,
    // "10101010".
    for (int n = 1; n <= 15; ++n)
        lines.push_back(RamLine(n, {RamBits(n * 17)}));
    lines.push_back(RamLine(16, {"0A", "1F", "FF", "00"}));
    // Padded on the left with spaces to four characters; the spaces belong to the field.
    const char* bcd[] = {" 987", "1234", "   0", "9999"};
    for (int n = 17; n <= 20; ++n)
        lines.push_back(RamLine(n, {bcd[n - 17]}));
    lines.push_back(RamLine(21, {"7F", " 5"}));
    lines.push_back(RamLine(22, {"C3"}));
    lines.push_back(RamLine(23, {"01", "  42", "02", "03"}));
    lines.push_back(RamLine(24, {"99"}));
    return lines;
}

// "04(2P071B08)04(1P091U021B08)04(1X11)04(1U02)10(1U021B08)03(1P11)01(1P07)"
inline std::vector<std::string> RamLinesD8()
{
    std::vector<std::string> lines = {
        RamLine(1, {"  12.34", "   0.05", "10000001"}),
        RamLine(2, {"9999.99", "   0.00", "00000000"}),
        RamLine(3, {"   1.00", " 100.00", "11111111"}),
        RamLine(4, {"  50.50", "   7.77", "01010101"}),
        RamLine(5, {"  1234.56", "42", "00000001"}),
        RamLine(6, {"999999.99", " 7", "10000000"}),
        RamLine(7, {"     0.01", " 0", "00110011"}),
        RamLine(8, {"   100.00", "10", "11001100"}),
        RamLine(9, {"  12.345678"}),
        RamLine(10, {"9999.999999"}),
        RamLine(11, {"   0.000001"}),
        RamLine(12, {"   1.500000"}),
        RamLine(13, {"99"}),
        RamLine(14, {" 1"}),
        RamLine(15, {" 0"}),
        RamLine(16, {"50"}),
    };
    for (int n = 17; n <= 26; ++n) {
        std::string number = std::to_string(n - 16);
        // The number is padded to two characters, " 1" for record 17 and "10" for record 26, while
        // the bits show the record number itself.
        lines.push_back(RamLine(n, {std::string(2 - number.size(), ' ') + number, RamBits(n)}));
    }
    lines.push_back(RamLine(27, {"  123456.78"}));
    lines.push_back(RamLine(28, {"99999999.99"}));
    lines.push_back(RamLine(29, {"       0.00"}));
    lines.push_back(RamLine(30, {"  99.99"}));
    return lines;
}

} // namespace vartoki::testing
