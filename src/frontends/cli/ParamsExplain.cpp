/*
 * Describes a parameter text in Polish and English without running the job. ExplainParams splits
 * the text and looks up the operation; ExplainParamsText then writes a heading and one aligned
 * line for each field, with Meaning and GroupNames adding what a value stands for. Fields are
 * listed even when no operation is found.
 */
#include "frontends/cli/ParamsExplain.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <vartoki/jobcontrol/OperationCatalogue.h>

namespace vartoki {

namespace {

// Labels that are the same in both languages are printed once.
std::string Both(std::string_view pl, std::string_view en)
{
    return pl == en ? std::string(pl) : std::string(pl) + std::string(" · ") + std::string(en);
}

// What a value means beyond itself: a named file, named groups, a choice.
std::string Meaning(const TJobField& field, const std::string& value)
{
    if (field.Kind == TFieldKind::fkSwitch) return "";
    if (field.Kind == TFieldKind::fkChoice) {
        // Sizes are compared first because this form of std::equal expects the second range to be
        // at least as long as the first.
        for (const TFieldChoice& c : field.Choices) {
            if (value.size() == c.Value.size() &&
                std::equal(value.begin(), value.end(), c.Value.begin(),
                           [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
                return Both(c.LabelPl, c.LabelEn);
        }
        return "";
    }
    if (field.Letter == 'T' && field.Kind == TFieldKind::fkHex) {
        const TNamedTable* table =
            FindNamedTable(static_cast<std::uint8_t>(std::strtoul(value.c_str(), nullptr, 16)));
        return table != nullptr ? Both(table->LabelPl, table->LabelEn) : "";
    }
    return "";
}

// The named groups of the text's table file, "A kod · code, D cena · price".
std::string GroupNames(const TExplainedParams& explained, const std::string& groups)
{
    const TNamedTable* table = nullptr;
    // There is no break, so with several known /T fields the last one decides the table.
    for (const TExplainedField& f : explained.Fields) {
        if (f.Field != nullptr && f.Letter == 'T')
            table = FindNamedTable(static_cast<std::uint8_t>(std::strtoul(f.Value.c_str(), nullptr, 16)));
    }
    if (table == nullptr) return "";
    std::string names;
    // Groups are compared by exact case, unlike the choices in Meaning. A letter the table does
    // not name is left out.
    for (char g : groups) {
        for (const TFieldChoice& c : table->Groups) {
            if (c.Value.size() == 1 && c.Value[0] == g)
                names += (names.empty() ? "" : ", ") + std::string(1, g) + " " + Both(c.LabelPl, c.LabelEn);
        }
    }
    return names;
}

} // namespace

std::string ExplainParamsText(std::string_view params, bool& known)
{
    TExplainedParams explained = ExplainParams(params);
    known = explained.Operation != nullptr;
    std::string text;
    if (explained.Operation == nullptr) {
        text = "Brak operacji · no operation: /X must be one of D F J M O P S U (see vartoki --help)\n";
    } else {
        const TJobOperation& op = *explained.Operation;
        text = std::string(op.Name) + ": " + Both(op.LabelPl, op.LabelEn) + " (/X" + op.X + ")\n";
    }
    // The longest item in bytes: slash, letter and value. With /T31 and /Fdane.txt it is 10; items
    // are padded to 11, so /T31 gets seven blanks.
    std::size_t width = 0;
    for (const TExplainedField& f : explained.Fields)
        width = std::max(width, f.Value.size() + 2);
    for (const TExplainedField& f : explained.Fields) {
        std::string item = std::string("/") + std::string(1, f.Letter) + f.Value;
        item.resize(width + 1, ' ');
        text += "  " + item;
        // Without a Field there are no labels, and the continue keeps the null pointer from being
        // used below.
        if (f.Field == nullptr) {
            text += known ? std::string("ignored: the operation takes no /") + std::string(1, f.Letter) + "\n"
                          : std::string("/") + std::string(1, f.Letter) + "\n";
            continue;
        }
        text += std::string(f.Field->Name) + ": " + Both(f.Field->LabelPl, f.Field->LabelEn);
        std::string meaning = known ? Meaning(*f.Field, f.Value) : "";
        // Group names depend on the /T of the same text, which Meaning does not see, so they
        // replace its result.
        if (f.Field->Name == "groups") meaning = GroupNames(explained, f.Value);
        if (!meaning.empty()) text += " = " + meaning;
        text += "\n";
    }
    return text;
}

} // namespace vartoki
