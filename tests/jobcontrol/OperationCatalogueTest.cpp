/*
 * Exercises the catalogue that turns a named operation and its field values into a parameter text
 * and back. BuildParams checks the values and writes the text, or names the field it refuses;
 * ExplainParams reads a text and points to the matching operation and fields. The two are first
 * run against each other for every listed operation, then apart on fixed texts, refusals and
 * letters an operation does not take. Table numbers matter in both directions, because operations
 * that share a letter are told apart by them.
 */
#include <vartoki/jobcontrol/OperationCatalogue.h>

#include <gtest/gtest.h>

#include <set>

#include <vartoki/jobcontrol/OperationTable.h>
#include <vartoki/jobstate/Param.h>

namespace vartoki {
namespace {

// A value that suits a field of the operation, for the round trip.
std::string SampleValue(const TJobOperation& op, const TJobField& field)
{
    // The order matters: a switch carries no value, a choice must be one of its list, and a
    // field's own example goes before the general sample of its kind.
    if (field.Kind == TFieldKind::fkSwitch) return "";
    if (field.Kind == TFieldKind::fkChoice) return std::string(field.Choices.back().Value);
    if (!field.Example.empty()) return std::string(field.Example);
    switch (field.Kind) {
    case TFieldKind::fkHex:
        // /XU serves several operations and the number decides between them. With 1F for a RAM
        // area the text would belong to a table operation, and the round trip would not come back
        // to op.
        return op.Name.starts_with("ram") ? "D2" : "1F";
    case TFieldKind::fkDecimal:
        return "12";
    case TFieldKind::fkRange:
        return "1-3,5";
    case TFieldKind::fkFile:
        return "dane " + std::string(field.Name) + ".txt";
    default: {
        std::string text = "x-" + std::string(field.Name);
        if (field.MaxLength != 0) text.resize(field.MaxLength);
        return text;
    }
    }
}

TEST(OperationCatalogue, EveryOperationOfTheModuleIsListedOnceWithItsLetter)
{
    std::set<std::string_view> names;
    std::set<char> letters;
    for (const TJobOperation& op : JobOperations()) {
        // Names must be unique, while letters may repeat: table-read and ram-read both use U.
        // Hence only the name's insertion is checked.
        EXPECT_TRUE(names.insert(op.Name).second) << op.Name;
        letters.insert(op.X);
        EXPECT_NE(FindOperation(op.X), nullptr) << op.Name;
    }
    for (char x : std::string_view("DFJMOPSU"))
        EXPECT_TRUE(letters.count(x)) << x;
}

// Every field of every operation, given at once, is read back by name with its value.
TEST(OperationCatalogue, EveryOperationRoundTripsThroughItsParameterText)
{
    for (const TJobOperation& op : JobOperations()) {
        TFieldValues values;
        std::set<char> used;
        auto give = [&](const TJobField& f) {
            // Letters are claimed in the order of the lists, so the first of two fields with one
            // letter wins, and the operation's own fields go before the common ones. The test for
            // '2' sees only an '8' claimed earlier; it keeps the pair apart as long as '8' is
            // listed first.
            if (!used.insert(f.Letter).second) return; // the report's two forms of /S
            // A name width is one switch or the other.
            if (f.Letter == '2' && used.count('8')) return;
            values.emplace_back(std::string(f.Name), SampleValue(op, f));
        };
        for (const TJobField& f : op.Fields)
            give(f);
        for (const TJobField& f : CommonFields())
            give(f);
        std::string params;
        TCatalogueError error;
        ASSERT_TRUE(BuildParams(op.Name, values, true, params, error))
            << op.Name << ": " << error.Field << " " << error.Reason;
        EXPECT_EQ(OperationName(params), op.Name) << params;
        TExplainedParams explained = ExplainParams(params);
        // Compared by address: the explained operation has to be the entry of the table being
        // walked, not an equal copy.
        ASSERT_EQ(explained.Operation, &op) << params;
        // Equal counts, together with the search by name below, show that no field was lost and
        // none was added.
        ASSERT_EQ(explained.Fields.size(), values.size()) << params;
        for (const auto& [name, value] : values) {
            // Field is null for a letter the operation does not take, so it is tested before its
            // name is read.
            auto it =
                std::find_if(explained.Fields.begin(), explained.Fields.end(),
                             [&name](const TExplainedField& f) { return f.Field && f.Field->Name == name; });
            ASSERT_NE(it, explained.Fields.end()) << op.Name << " " << name;
            EXPECT_EQ(it->Value, value) << op.Name << " " << name;
        }
    }
}

TEST(OperationCatalogue, BuildsTheTextsTheDocsShow)
{
    // The text follows the catalogue's order, not that of the values: the second case gives the
    // file first, yet /F comes last. A switch is on with "true", "yes" or an empty value, and
    // "false" leaves its letter out. The code page p is written as P, while the area c0 keeps its
    // case.
    struct TCase {
        std::string_view Operation;
        TFieldValues Values;
        std::string_view Params;
    } cases[] = {
        {"table-read", {{"table", "31"}, {"groups", "ADE"}, {"file", "art.txt"}}, "/XU/T31/AADE/Fart.txt"},
        {"table-read",
         {{"file", "t.txt"}, {"range", "1-3"}, {"groups", "AB"}, {"table", "31"}},
         "/XU/T31/AAB/R1-3/Ft.txt"},
        {"ram-read",
         {{"area", "c0"}, {"layout", "64(1H32)"}, {"file", "ram64.txt"}},
         "/XU/Tc0/A64(1H32)/Fram64.txt"},
        {"mixed-read", {{"table", "92"}, {"groups", "AB"}, {"file", "kody.txt"}}, "/XU/T92/AAB/Fkody.txt"},
        {"mixed-send", {{"table", "92"}, {"groups", "AB"}, {"file", "k.txt"}}, "/XD/T92/AAB/Fk.txt"},
        {"report",
         {{"report", "5"}, {"form-30", "true"}, {"number-g", "12"}, {"number-n", "300"}},
         "/XJ/J5/S/G12/N300"},
        {"report", {{"report", "1"}, {"form-30", "false"}}, "/XJ/J1"},
        {"standard-parameters", {{"file", "p.txt"}, {"group-sizes", ""}}, "/XF/S/Fp.txt"},
        {"fiscal-read", {{"command", "1"}, {"file", "f.txt"}, {"code-page", "p"}}, "/XP/M1/Ff.txt/LP"},
        {"status", {{"no-status", "yes"}}, "/XS/*"},
        {"status", {{"port", "1"}, {"speed", "9600"}}, "/XS/P1/B9600"},
    };
    for (const TCase& c : cases) {
        std::string params;
        TCatalogueError error;
        EXPECT_TRUE(BuildParams(c.Operation, c.Values, true, params, error))
            << c.Params << ": " << error.Reason;
        EXPECT_EQ(params, c.Params);
    }
}

TEST(OperationCatalogue, RefusalsNameTheField)
{
    // A table number is refused when it is not hex (3G), too long (131) or belongs to another
    // operation: C0 is a RAM area and 92 a mixed table. 76 is refused for mixed-send because
    // sending it is a table-send, although reading it is a mixed-read. A file name with a slash
    // cannot be a value, since a slash starts the next parameter.
    struct TCase {
        std::string_view Operation;
        TFieldValues Values;
        // When false, the fields that choose the line are refused, as port and register are below;
        // when true, the same port 1 is accepted.
        bool LineAllowed;
        std::string_view Field;
    } cases[] = {
        {"table-reed", {}, true, "operation"},
        {"table-read", {{"groups", "ADE"}, {"file", "a.txt"}}, true, "table"},
        {"table-read",
         {{"table", "31"}, {"groups", "ADE"}, {"file", "a.txt"}, {"colour", "red"}},
         true,
         "colour"},
        {"table-read", {{"table", "3G"}, {"groups", "ADE"}, {"file", "a.txt"}}, true, "table"},
        {"table-read", {{"table", "131"}, {"groups", "ADE"}, {"file", "a.txt"}}, true, "table"},
        {"table-read", {{"table", "31"}, {"groups", "ADE"}, {"file", "../a/b.txt"}}, true, "file"},
        {"table-read", {{"table", "31"}, {"groups", "ADE"}, {"file", ""}}, true, "file"},
        {"table-read", {{"table", "31"}, {"groups", "A "}, {"file", "a.txt"}}, true, "groups"},
        {"table-read", {{"table", "C0"}, {"groups", "A"}, {"file", "a.txt"}}, true, "table"},
        {"table-read", {{"table", "92"}, {"groups", "AB"}, {"file", "a.txt"}}, true, "table"},
        {"ram-read", {{"area", "31"}, {"file", "a.txt"}}, true, "area"},
        {"table-send",
         {{"table", "31"}, {"groups", "ADE"}, {"file", "a.txt"}, {"records-per-message", "1e3"}},
         true,
         "records-per-message"},
        {"mixed-send", {{"table", "76"}, {"groups", "AB"}, {"file", "a.txt"}}, true, "table"},
        {"status", {{"code-page", "X"}}, true, "code-page"},
        {"status", {{"quiet", "maybe"}}, true, "quiet"},
        {"status", {{"port", "1"}}, false, "port"},
        {"status", {{"register", "2"}}, false, "register"},
        {"report", {{"report", "1"}, {"form-30", ""}, {"command", "/30-"}}, true, "command"},
        {"report", {{"report", "1"}, {"form-30", ""}, {"command", "30-00"}}, true, "command"},
        {"mail", {{"file", std::string(300, 'm')}}, true, "file"},
    };
    for (const TCase& c : cases) {
        std::string params;
        TCatalogueError error;
        EXPECT_FALSE(BuildParams(c.Operation, c.Values, c.LineAllowed, params, error))
            << c.Operation << " " << params;
        EXPECT_EQ(error.Field, c.Field) << c.Operation << ": " << error.Reason;
        EXPECT_FALSE(error.Reason.empty());
    }
}

TEST(OperationCatalogue, ExplainsWhatTheModuleWouldRun)
{
    // The letter alone does not settle the operation: /XU is table-read with 12 or 1f, ram-read
    // with c0 and mixed-read with 76, while /XD with 76 is table-send. "/XDU" matches nothing
    // although it begins with a known letter.
    struct TCase {
        std::string_view Params;
        std::string_view Operation; // empty: none the catalogue knows
    } cases[] = {
        {"/XU/P1/T12/AAB/Fdane.txt", "table-read"},
        {"/XU/T1f/AA/Fa.txt", "table-read"},
        {"/XU/Tc0/Fram.txt", "ram-read"},
        {"/XU/T76/AAB/Fp.txt", "mixed-read"},
        {"/XD/T76/AAB/Fp.txt", "table-send"},
        {"/XD/T92/AAB/Fp.txt", "mixed-send"},
        {"/XP/M1/Ff.txt", "fiscal-read"},
        {"/XS", "status"},
        {"/X D/P1", ""},
        {"/XDU", ""},
        {"/XQ", ""},
        {"", ""},
    };
    for (const TCase& c : cases) {
        TExplainedParams explained = ExplainParams(c.Params);
        if (c.Operation.empty())
            EXPECT_EQ(explained.Operation, nullptr) << c.Params;
        else {
            ASSERT_NE(explained.Operation, nullptr) << c.Params;
            EXPECT_EQ(explained.Operation->Name, c.Operation) << c.Params;
        }
    }
    // A letter the operation does not take is kept, unnamed, in the text's order.
    TExplainedParams status = ExplainParams("/XS/P1/T31/q7/E3");
    // Named fields come before unnamed ones: /E3 is last in the text but entry 1 here, while /T31
    // and /q7 follow as entries 2 and 3.
    ASSERT_EQ(status.Fields.size(), 4U);
    EXPECT_EQ(status.Fields[0].Field->Name, "port");
    EXPECT_EQ(status.Fields[1].Field->Name, "register");
    EXPECT_EQ(status.Fields[2].Field, nullptr);
    EXPECT_EQ(status.Fields[2].Letter, 'T');
    EXPECT_EQ(status.Fields[3].Letter, 'q');
    EXPECT_EQ(status.Fields[3].Value, "7");
    // The report's /S: empty is the other form, a text is the command itself.
    EXPECT_EQ(ExplainParams("/XJ/J1/S").Fields[1].Field->Name, "form-30");
    EXPECT_EQ(ExplainParams("/XJ/J1/S30-00-01").Fields[1].Field->Name, "command");
}

TEST(OperationCatalogue, NamedTablesHaveGroupsOfTheirLayout)
{
    // Letters offered for a table, in its preset or as choices, have to exist in its layout; for
    // 0x31, for instance, F and H do not.
    for (const TNamedTable& table : NamedTables()) {
        std::string groups = LayoutGroups(table.Number);
        ASSERT_FALSE(groups.empty()) << int(table.Number);
        for (char g : table.Preset)
            EXPECT_NE(groups.find(g), std::string::npos) << int(table.Number) << g;
        for (const TFieldChoice& g : table.Groups)
            EXPECT_NE(groups.find(g.Value), std::string::npos);
    }
    EXPECT_EQ(LayoutGroups(0x31), "ABCDEGIJ");
    // A number without a layout gives an empty text, which is what the assertion in the loop rules
    // out for named tables.
    EXPECT_EQ(LayoutGroups(0x07), "");
}

} // namespace
} // namespace vartoki
