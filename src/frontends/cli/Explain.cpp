/*
 * ParseResultCode turns the user's text into a number, and ExplainText describes that number from
 * two sources: the catalogue's Polish message and the English gloss.
 */
#include "frontends/cli/Explain.h"

#include <cstdio>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {

std::optional<std::uint16_t> ParseResultCode(std::string_view text)
{
    // 0x1100 is read as 1100; a bare 0x keeps its x and fails as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // Four digits at most keep the value within FFFF, so the final cast loses nothing.
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        // For 1f the value goes from 1 to 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::string ExplainText(std::uint16_t code, bool& known)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code));
    std::string text = std::string(hex) + " " + ToUtf8(CatalogueText(code), cpLatin2) + "\n";
    const TCodeGloss* gloss = FindCodeGloss(code);
    // The gloss alone decides this, not the catalogue message above.
    known = gloss != nullptr;
    if (!gloss) {
        text += "English: unknown code; the module sets none like it. A code of the register that the "
                "module does not know comes back as it is: see the register's manual.\n";
        return text;
    }
    text += "English: " + std::string(gloss->English) + "\n";
    text += "What to do: " + std::string(gloss->Action) + "\n";
    return text;
}

} // namespace vartoki
