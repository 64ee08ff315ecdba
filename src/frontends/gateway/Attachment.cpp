/*
 * Goes over the name byte by byte to make the quoted form, and a second time for the
 * percent-encoded form when a byte of 0x80 or more was seen.
 */
#include "frontends/gateway/Attachment.h"

#include <string_view>

#include "frontends/gateway/HttpProblem.h"
#include <vartoki/formats/CodePage.h>

namespace vartoki {

std::string AttachmentDisposition(const std::string& name, std::uint8_t codePage)
{
    std::string plain;
    bool ascii = true;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) ascii = false;
        // A quote or backslash would end or escape the quoted string. A letter of two UTF-8 bytes
        // becomes two underscores.
        plain += byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' ? '_' : c;
    }
    std::string value = "attachment; filename=\"" + plain + "\"";
    if (ascii) return value;
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : IsUtf8(name) ? name : ToUtf8(name, codePage)) {
        const auto byte = static_cast<unsigned char>(c);
        const bool attrChar = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                              (byte >= '0' && byte <= '9') ||
                              std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
        if (attrChar) {
            encoded += c;
        } else {
            encoded += '%';
            // The high half goes first: the byte 0xC5 is written as %C5.
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return value + "; filename*=UTF-8''" + encoded;
}

} // namespace vartoki
