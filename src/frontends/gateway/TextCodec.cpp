/*
 * Turns uploaded content into the bytes a job's file holds. FromUtf8 looks up each character in
 * reverse tables made from ToUtf8, so both directions agree, while DecodeBase64 yields the bytes
 * with no character conversion. On a false return the output may hold part of a result and must
 * not be used.
 */
#include "frontends/gateway/TextCodec.h"

#include <array>
#include <cstdio>
#include <map>
#include <openssl/evp.h>

#include <vartoki/formats/CodePage.h>

namespace vartoki {

namespace {

// The UTF-8 form of every byte of a standard that reads back as that byte.
std::map<std::string, char> ReverseTable(std::uint8_t codePage)
{
    std::map<std::string, char> table;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        std::string utf8 = ToUtf8(std::string_view(&byte, 1), codePage);
        if (utf8 == "\xEF\xBF\xBD") continue; // U+FFFD: no character
        table.emplace(utf8, byte);            // the first byte wins for a shared character
    }
    return table;
}

// The high bits of the lead byte give the length: 0xC5 matches 110xxxxx and gives 2. A
// continuation byte such as 0x85 gives 0, which the caller takes as not UTF-8.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

} // namespace

bool FromUtf8(std::string_view utf8, std::uint8_t codePage, std::string& bytes, std::string& error)
{
    // Built on the first call and only read afterwards; the language makes other threads wait
    // while a static is being initialized.
    static const std::array<std::map<std::string, char>, 11> tables = [] {
        std::array<std::map<std::string, char>, 11> all;
        for (std::uint8_t i = 0; i < all.size(); ++i)
            all[i] = ReverseTable(i);
        return all;
    }();
    const auto& table = tables[codePage < tables.size() ? codePage : std::uint8_t{cpLatin2}];
    bytes.clear();
    bytes.reserve(utf8.size());
    std::size_t line = 1;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
        // The length is tested before the following bytes are read, so a lone 0xC5 at the end of
        // the text is refused without reading past it.
        bool whole = n != 0 && i + n <= utf8.size();
        for (std::size_t k = 1; whole && k < n; ++k)
            whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            error = "the text is not UTF-8 (line " + std::to_string(line) + ")";
            return false;
        }
        std::string_view sequence = utf8.substr(i, n);
        // Line breaks and tabs go through unchanged, whatever character the table gives for those
        // bytes.
        if (n == 1 && (sequence[0] == '\n' || sequence[0] == '\r' || sequence[0] == '\t')) {
            if (sequence[0] == '\n') ++line;
            bytes += sequence[0];
        } else if (auto found = table.find(std::string(sequence)); found != table.end()) {
            bytes += found->second;
        } else {
            error = "line " + std::to_string(line) + " holds \"" + std::string(sequence) +
                    "\", which the job's Polish-letter standard (/L) cannot write; send the file as base64 "
                    "or choose another /L";
            return false;
        }
        i += n;
    }
    return true;
}

bool DecodeBase64(std::string_view text, std::string& bytes)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean += c;
    if (clean.size() % 4 != 0) return false;
    // Four characters make three bytes. "QUI=" gets room for 3, and its one "=" later cuts the
    // result to the 2 bytes "AB".
    bytes.assign(clean.size() / 4 * 3, '\0');
    if (clean.empty()) return true;
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t pad = 0;
    if (clean.back() == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    bytes.resize(static_cast<std::size_t>(n) - pad);
    return true;
}

} // namespace vartoki
