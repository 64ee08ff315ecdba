/*
 * Reads a job's display lines in order and builds a JSON list from them: framed error lines become
 * errors with their codes, the register's banner becomes a warning, and the result comes last. A
 * failing result already shown as a framed line is not repeated; Hex4 writes codes in the form
 * IsHex4 accepts, so the two can be compared as text.
 */
#include "frontends/gateway/JobMessages.h"

#include <cstdio>

namespace vartoki {

namespace {

bool IsHex4(const std::string& text)
{
    if (text.size() != 4) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string Trimmed(const std::string& text, const char* blanks)
{
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string Hex4(std::int32_t code)
{
    char text[16];
    // Keeps the low 16 bits, so a negative code still gives four digits: -1 becomes FFFF.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    return text;
}

nlohmann::json JobMessages(const std::vector<std::string>& lines, std::int32_t code,
                           const std::string& message)
{
    nlohmann::json messages = nlohmann::json::array();
    bool resultShown = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // "-= 1110 Nieprawidłowe dane w pliku wejściowym =-"
        if (line.size() > 10 && line.rfind("-= ", 0) == 0 && line.compare(line.size() - 3, 3, " =-") == 0) {
            // Longer than 10 means three characters of frame at either end, four of code and
            // something after it. "-= 1110 Bad data =-" gives inner "1110 Bad data", code 1110 and
            // text "Bad data".
            std::string inner = line.substr(3, line.size() - 6);
            std::string hex = inner.substr(0, 4);
            if (IsHex4(hex)) {
                messages.push_back(
                    {{"level", "error"}, {"code", hex}, {"text", Trimmed(inner.substr(4), " ")}});
                resultShown = resultShown || hex == Hex4(code);
                continue;
            }
        }
        // The register's banner when it stops answering: its first line once, as one warning.
        if (line.find("Kasa przestała odpowiadać") != std::string::npos) {
            std::string text = Trimmed(line, "* ");
            if (i + 1 < lines.size()) text += ". " + Trimmed(lines[i + 1], "* ");
            messages.push_back({{"level", "warning"}, {"code", "2301"}, {"text", text}});
        }
    }
    if (code != 0 && !resultShown)
        messages.push_back({{"level", "error"}, {"code", Hex4(code)}, {"text", message}});
    if (code == 0)
        messages.push_back(
            {{"level", "info"}, {"code", "0000"}, {"text", message.empty() ? "Brak błędu" : message}});
    return messages;
}

} // namespace vartoki
