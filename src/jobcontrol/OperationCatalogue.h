#pragma once
// The operations a job can run, with named fields: builds a parameter text
// from names and values and explains a parameter text back as names.
//
// The catalogue is constant data. Labels and help are UTF-8 (front ends show
// them as they are); the parameter texts it builds are ASCII when the values are.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vartoki {

enum class TFieldKind {
    fkText,    // any value without a slash
    fkHex,     // hexadecimal digits, either case
    fkDecimal, // decimal digits
    fkRange,   // range characters: digits, A-F, "," and "-"
    fkSwitch,  // the letter alone: present or absent
    fkChoice,  // one of the field's choices
    fkFile     // a data file name on the PC
};

struct TFieldChoice {
    std::string_view Value;
    std::string_view LabelPl;
    std::string_view LabelEn;
};

struct TJobField {
    std::string_view Name; // as in JSON: "table", "groups", "file"
    char Letter;
    TFieldKind Kind;
    std::string_view LabelPl;
    std::string_view LabelEn;
    std::string_view HelpPl;
    std::string_view HelpEn;
    std::string_view Default; // what the module takes when the field is absent; empty: nothing
    bool Required = false;
    std::uint8_t MaxLength = 0; // 0: up to 255
    std::span<const TFieldChoice> Choices = {};
    // The line and the register: a gateway takes them from its registers file.
    bool Line = false;
    std::string_view Example = {}; // a value a form may offer ("artykuly.txt")
};

enum class TDataFlow { dfNone, dfRead, dfSend };

struct TJobOperation {
    std::string_view Name; // "table-read"
    char X;                // the /X letter
    std::string_view LabelPl;
    std::string_view LabelEn;
    std::string_view HelpPl;
    std::string_view HelpEn;
    TDataFlow Flow;
    std::span<const TJobField> Fields; // the operation's own, before the common ones
};

// A register file the docs name, with its groups.
struct TNamedTable {
    std::uint8_t Number;
    std::string_view LabelPl;
    std::string_view LabelEn;
    std::span<const TFieldChoice> Groups; // named groups; the layout may have more
    std::string_view Preset;              // groups of a useful selection, "ADE"
};

// Every operation, in the order a person would look for them.
std::span<const TJobOperation> JobOperations();
// Fields every operation takes after its own (code page, run log, status read, line).
std::span<const TJobField> CommonFields();
std::span<const TNamedTable> NamedTables();

const TJobOperation* FindJobOperation(std::string_view name);
const TNamedTable* FindNamedTable(std::uint8_t number);
// The field of that name in the operation's own fields or the common ones.
const TJobField* FindJobField(const TJobOperation& op, std::string_view name);
// The group letters the register's layout of a file has ("ABCDEGIJ"); empty for
// a file the layout catalogue does not list.
std::string LayoutGroups(std::uint8_t number);

// What a field was given: a text, or for a switch "true"/"false" (empty means true).
using TFieldValues = std::vector<std::pair<std::string, std::string>>;

struct TCatalogueError {
    std::string Field;  // the field's name, or "operation"
    std::string Reason; // English, one line
};

// The parameter text of an operation with these values, in the catalogue's
// order of fields. Refuses an unknown field, a missing required one, a value
// with a slash or outside the field's kind, and (lineAllowed false) any line field.
bool BuildParams(std::string_view operation, const TFieldValues& values, bool lineAllowed,
                 std::string& params, TCatalogueError& error);

struct TExplainedField {
    const TJobField* Field; // null for a letter the operation does not use
    char Letter;
    std::string Value;
};

struct TExplainedParams {
    const TJobOperation* Operation = nullptr; // null: no /X the catalogue knows
    std::vector<TExplainedField> Fields;      // the catalogue's order, then unknown letters
};

// The parameter text read back as an operation and named fields. Table read and
// send, RAM areas and mixed files are told apart by /T as the module does.
TExplainedParams ExplainParams(std::string_view params);

// The operation's name of a parameter text, empty when the catalogue does not know it.
std::string_view OperationName(std::string_view params);

} // namespace vartoki
