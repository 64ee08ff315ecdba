/*
 * Converts between bytes and padded base64 through OpenSSL's block functions, adding the strict
 * input check and exact lengths they don't give.
 */
#include "frontends/fleet/protocol/FleetBase64.h"

#include <openssl/evp.h>

namespace vartoki {

std::string EncodeFleetBase64(std::string_view bytes)
{
    // Four characters for each started group of three bytes: 5 bytes give 8. The encoder's closing
    // NUL lands on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    text.resize(length < 0 ? 0 : std::size_t(length));
    return text;
}

bool DecodeFleetBase64(std::string_view text, std::string& bytes)
{
    if (text.size() % 4 != 0) return false;
    // Checked first because OpenSSL's decoder skips blanks around the text. A pad may stand in the
    // last two places, and = in the last but one needs another after it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!letter && !pad) return false;
    }
    bytes.assign(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0) return false;
    // The decoder counts pads as zero bytes: TQ== decodes to 3 bytes, less 2 pads leaves 1.
    std::size_t pads = 0;
    if (!text.empty() && text.back() == '=') pads = text[text.size() - 2] == '=' ? 2 : 1;
    bytes.resize(std::size_t(length) - pads);
    return true;
}

} // namespace vartoki
