/*
 * Holds constant tables of the operations a job can run and the fields each takes, and translates
 * between named field values and the parameter text, such as /XU/T31/AADE/Fdane.txt. BuildParams
 * goes from names to text: it looks the operation up, checks the values, then writes their letters
 * in table order. ExplainParams goes back from text to named fields. Both rely on OperationName,
 * which works out the operation from /X and, for reads and sends, from /T; BuildParams uses it as
 * its last check on its own text. The functions here change no shared state, so they may be called
 * in any order.
 */
#include <vartoki/jobcontrol/OperationCatalogue.h>

#include <algorithm>
#include <array>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/Param.h>

namespace vartoki {

namespace {

// Each value is one letter because the code-page field allows one character. A choice is matched
// without regard to case and written in upper case, so "w" is accepted and becomes /LW.
constexpr TFieldChoice CodePages[] = {
    {"W", "Windows-1250 (domyślny)", "Windows-1250 (default)"},
    {"L", "CP852 (IBM Latin-2)", "CP852 (IBM Latin-2)"},
    {"P", "ISO 8859-2", "ISO 8859-2"},
    {"M", "Mazovia", "Mazovia"},
    {"S", "Kody kasy", "The register's own codes"},
    {"D", "Standard D", "Standard D"},
    {"V", "Standard V", "Standard V"},
    {"G", "Standard G", "Standard G"},
    {"I", "Standard I", "Standard I"},
    {"C", "Standard C", "Standard C"},
    {"K", "Standard K", "Standard K"},
};

constexpr TFieldChoice MixedFiles[] = {
    {"92", "92: artykuły według kodu", "92: articles by code"},
    {"76", "76: pozycje według numeru", "76: items by number"},
};

// Sending offers 92 alone, while reading offers 92 and 76. OperationName keeps the same split: /XD
// with /T76 counts as table-send, so adding 76 here would make BuildParams refuse it for
// mixed-send until that function changes too.
constexpr TFieldChoice MixedSendFiles[] = {
    {"92", "92: artykuły według kodu", "92: articles by code"},
};

// A field of a data file: read into it, or sent from it.
constexpr TJobField FileOut(std::string_view example)
{
    // The reading operations share this entry and differ only in the example name, so a function
    // builds it; the sending ones use the constant FileIn, which gives no example. Pass a string
    // literal, since the tables live as long as the program.
    return {"file",
            'F',
            TFieldKind::fkFile,
            "Plik danych",
            "data file",
            "Plik na PC, do którego trafią rekordy.",
            "The file on the PC that receives the records.",
            "",
            true,
            0,
            {},
            false,
            example};
}

constexpr TJobField FileIn{"file",
                           'F',
                           TFieldKind::fkFile,
                           "Plik danych",
                           "data file",
                           "Plik na PC z rekordami do wysłania.",
                           "The file on the PC whose records are sent.",
                           "",
                           true};

// Shared field constants like this one are copied into the field arrays below. The lookups return
// pointers to the array elements, not to this constant, so a comparison with &TableField would
// never match.
constexpr TJobField TableField{"table",
                               'T',
                               TFieldKind::fkHex,
                               "Plik kasy",
                               "register file",
                               "Numer pliku kasy (szesnastkowo), np. 31: artykuły.",
                               "The register's file number (hexadecimal), e.g. 31: articles.",
                               "",
                               true,
                               2,
                               {},
                               false,
                               "31"};

constexpr TJobField GroupsField{"groups",
                                'A',
                                TFieldKind::fkText,
                                "Grupy pól",
                                "field groups",
                                "Litery grup w kolejności, np. ADE: kod, cena, nazwa.",
                                "Group letters in order, e.g. ADE: code, price, name.",
                                "",
                                true,
                                0,
                                {},
                                false,
                                "ADE"};

constexpr TJobField RangeField{"range",
                               'R',
                               TFieldKind::fkRange,
                               "Zakres",
                               "range",
                               "Zakres rekordów, np. 1-3 albo 1,5.",
                               "Range of records, e.g. 1-3 or 1,5.",
                               ""};

// A digit serves as the letter here: the switch turned on writes a bare /8, and turned off it
// writes nothing.
constexpr TJobField NameWidth8{"names-8",
                               '8',
                               TFieldKind::fkSwitch,
                               "Nazwy 8 znaków",
                               "names of 8 characters",
                               "Pola nazw mają 8 znaków zamiast 16.",
                               "Name fields have 8 characters instead of 16.",
                               ""};

constexpr TJobField NameWidth12{"names-12",
                                '2',
                                TFieldKind::fkSwitch,
                                "Nazwy 12 znaków",
                                "names of 12 characters",
                                "Pola nazw mają 12 znaków zamiast 16.",
                                "Name fields have 12 characters instead of 16.",
                                ""};

// Two entries use the letter S: form-30 stands for an empty /S and command for an /S with text.
// BuildParams therefore refuses both together as a duplicate letter, and ExplainParams picks
// between them by name, so renaming either one means changing that function as well.
constexpr TJobField ReportFields[] = {
    {"report",
     'J',
     TFieldKind::fkHex,
     "Numer raportu",
     "report number",
     "Numer raportu w kasie (szesnastkowo).",
     "The report's number in the register (hexadecimal).",
     "",
     true,
     4,
     {},
     false,
     "1"},
    {"first-field", 'M', TFieldKind::fkHex, "Pierwsze pole", "first field",
     "Liczba szesnastkowa w pierwszym polu polecenia.", "Hexadecimal number in the command's first field.",
     "0"},
    {"command-field", 'C', TFieldKind::fkDecimal, "Pole polecenia", "command field", "Pole C polecenia /32-.",
     "Field C of the /32- command.", ""},
    {"range", 'R', TFieldKind::fkRange, "Zakres", "range", "Zakres raportów.", "Range of reports.", "0"},
    {"extra-field", 'd', TFieldKind::fkText, "Pole dodatkowe", "extra field", "Ostatnie pole polecenia.",
     "The command's last field.", "00", false, 2},
    {"form-30", 'S', TFieldKind::fkSwitch, "Forma /30-", "the /30- form",
     "Polecenie /30-MM/JJJJ/GG/NNNN/RRRR/dd/ zamiast /32-.",
     "The command /30-MM/JJJJ/GG/NNNN/RRRR/dd/ instead of /32-.", ""},
    {"command", 'S', TFieldKind::fkText, "Polecenie", "command", "Tekst wysłany jako polecenie raportu.",
     "A text sent as the report command itself.", ""},
    {"number-g", 'G', TFieldKind::fkDecimal, "Pole G", "field G", "Pole G formy /30- (wymagane w niej).",
     "Field G of the /30- form (required there).", ""},
    {"number-n", 'N', TFieldKind::fkDecimal, "Pole N", "field N", "Pole N formy /30-.",
     "Field N of the /30- form.", ""},
};

// The order of the array is the order of the text. Whatever order the values arrive in, table 31,
// groups ADE, range 1-3 and the file give /T31/AADE/R1-3/Fdane.txt; moving an entry changes the
// text produced.
constexpr TJobField TableReadFields[] = {
    TableField,
    GroupsField,
    RangeField,
    FileOut("tabela.txt"),
    {"group-bits", 'Z', TFieldKind::fkText, "Grupy w poleceniu", "groups in the command",
     "Litery grup zapisane w polu bitowym polecenia.", "Group letters written as a bit field of the command.",
     ""},
    {"omit-field", 'o', TFieldKind::fkSwitch, "Bez pola polecenia", "without a command field",
     "Pomija jedno pole polecenia odczytu.", "Leaves one field of the read command out.", ""},
    {"command-field", 'C', TFieldKind::fkDecimal, "Pole polecenia", "command field",
     "Pole polecenia odczytu.", "A field of the read command.", ""},
    NameWidth8,
    NameWidth12,
};

// A letter's meaning depends on its case and on the operation: r is the number of records per
// message here, while R is a range in other tables, and N is the header count here but field N in
// a report.
constexpr TJobField TableSendFields[] = {
    TableField,
    GroupsField,
    FileIn,
    {"records-per-message", 'r', TFieldKind::fkDecimal, "Rekordy w wiadomości", "records per message",
     "Ile rekordów w jednej wiadomości (puste: 1).", "How many records go in one message (empty: 1).",
     "1000"},
    {"header-count", 'N', TFieldKind::fkDecimal, "Pole C nagłówka", "header count",
     "Pole C nagłówka /HDR1/ pliku.", "Count field C of the file's /HDR1/ header.", "5"},
    {"check-number", 'C', TFieldKind::fkDecimal, "Liczba kontrolna", "checked number",
     "Liczba sprawdzana z układem pliku.", "A number checked against the file's layout.", "1"},
    NameWidth8,
    NameWidth12,
};

// The area uses the same letter T as a register file number, so only the value separates the two.
// BuildParams looks this field up by the name "area" when an operation's name begins with "ram",
// so the two names must stay in step.
constexpr TJobField RamArea{"area",
                            'T',
                            TFieldKind::fkHex,
                            "Obszar RAM",
                            "RAM area",
                            "Obszar pamięci kasy, od C0 do F9.",
                            "The register's memory area, C0 to F9.",
                            "",
                            true,
                            2,
                            {},
                            false,
                            "C0"};

constexpr TJobField RamLayout{"layout",
                              'A',
                              TFieldKind::fkText,
                              "Układ rekordów",
                              "record layout",
                              "Układ obszaru zamiast katalogowego, np. 64(1H32).",
                              "The area's layout instead of the catalogue's, e.g. 64(1H32).",
                              ""};

constexpr TJobField RamReadFields[] = {RamArea, RamLayout, FileOut("ram.txt")};
constexpr TJobField RamSendFields[] = {RamArea, RamLayout, FileIn};

constexpr TJobField MixedGroups{"groups",
                                'A',
                                TFieldKind::fkText,
                                "Grupy",
                                "groups",
                                "A: wiersze główne, B: także wiersze dalszych rekordów.",
                                "A: main lines, B: the further records' lines too.",
                                "",
                                true,
                                0,
                                {},
                                false,
                                "AB"};

// The file number is a choice here and not free hexadecimal, so a value such as 31 is refused with
// "takes one of 92, 76" before any text is built.
constexpr TJobField MixedReadFields[] = {
    {"table", 'T', TFieldKind::fkChoice, "Plik mieszany", "mixed file", "Plik 92 albo 76.", "File 92 or 76.",
     "", true, 2, MixedFiles},
    MixedGroups,
    FileOut("mieszany.txt"),
};

constexpr TJobField MixedSendFields[] = {
    {"table", 'T', TFieldKind::fkChoice, "Plik mieszany", "mixed file", "Plik 92 (wiersze główne).",
     "File 92 (main lines).", "", true, 2, MixedSendFiles},
    MixedGroups,
    FileIn,
};

// M is required here and holds the command number; in the report and mail tables the same letter
// is an optional first field.
constexpr TJobField FiscalFields[] = {
    {"command",
     'M',
     TFieldKind::fkHex,
     "Polecenie",
     "command",
     "Numer polecenia /80-MM/ (szesnastkowo).",
     "The number MM of the command /80-MM/ (hexadecimal).",
     "",
     true,
     2,
     {},
     false,
     "1"},
    {"range", 'R', TFieldKind::fkRange, "Zakres", "range", "Numery raportów dobowych, np. 0001-0010.",
     "Numbers of the daily records, e.g. 0001-0010.", ""},
    FileOut("fiskalna.txt"),
};

// The operation's letter follows /X and does not compete with the field letters, so
// /XF/Fparametry.txt holds operation F and file field F side by side.
constexpr TJobField StdParamFields[] = {
    {"group-sizes", 'S', TFieldKind::fkSwitch, "Rozmiary grup", "group sizes",
     "Po każdej literze grupy jej rozmiar (?NNN).", "Each group letter followed by its size (?NNN).", ""},
    FileOut("parametry.txt"),
};

constexpr TJobField MailFields[] = {
    {"first-field", 'M', TFieldKind::fkHex, "Pierwsze pole", "first field",
     "Liczba szesnastkowa w pierwszym polu polecenia.", "Hexadecimal number in the command's first field.",
     "0"},
    {"file", 'F', TFieldKind::fkFile, "Plik poczty", "mail file", "Plik z tekstem poczty.",
     "The file with the mail.", ""},
};

// Names are the keys for lookup, and OperationName spells six of them out as literals, so a
// renamed entry must be changed there too. The letters U and D are each shared by three operations
// that /T tells apart. Any other letter is resolved to the first entry that has it, so a second
// operation on such a letter would need its own branch in OperationName.
constexpr TJobOperation Operations[] = {
    {"status",
     'S',
     "Stan kasy",
     "status",
     "Odczyt stanu kasy.",
     "Reads the register's status.",
     TDataFlow::dfNone,
     {}},
    {"report", 'J', "Raport", "report", "Uruchamia raport w kasie.", "Starts a report in the register.",
     TDataFlow::dfNone, ReportFields},
    {"table-read", 'U', "Odczyt tabeli", "table read", "Czyta plik kasy do pliku danych.",
     "Reads a register file into a data file.", TDataFlow::dfRead, TableReadFields},
    {"table-send", 'D', "Wysyłka tabeli", "table send", "Wysyła plik danych do pliku kasy.",
     "Sends a data file into a register file.", TDataFlow::dfSend, TableSendFields},
    {"ram-read", 'U', "Odczyt obszaru RAM", "RAM area read", "Czyta obszar pamięci kasy (C0 do F9).",
     "Reads a memory area of the register (C0 to F9).", TDataFlow::dfRead, RamReadFields},
    {"ram-send", 'D', "Wysyłka obszaru RAM", "RAM area send", "Zapisuje cały obszar pamięci kasy.",
     "Writes a whole memory area of the register.", TDataFlow::dfSend, RamSendFields},
    {"mixed-read", 'U', "Odczyt pliku mieszanego", "mixed file read", "Czyta plik 92 albo 76.",
     "Reads file 92 or 76.", TDataFlow::dfRead, MixedReadFields},
    {"mixed-send", 'D', "Wysyłka pliku mieszanego", "mixed file send", "Wysyła wiersze główne pliku 92.",
     "Sends the main lines of file 92.", TDataFlow::dfSend, MixedSendFields},
    {"fiscal-read", 'P', "Odczyt pamięci fiskalnej", "fiscal memory read",
     "Czyta pamięć fiskalną poleceniem /80-MM/.", "Reads the fiscal memory with the command /80-MM/.",
     TDataFlow::dfRead, FiscalFields},
    {"standard-parameters", 'F', "Parametry standardowe", "standard parameters",
     "Jeden wiersz na plik kasy: liczniki i grupy.", "One line per register file: its counts and groups.",
     TDataFlow::dfRead, StdParamFields},
    {"power-off",
     'O',
     "Wyłączenie kasy",
     "power-off",
     "Wyłącza kasę.",
     "Switches the register off.",
     TDataFlow::dfNone,
     {}},
    {"mail", 'M', "Poczta", "mail", "Model ER-A457P nie przyjmuje poczty (1301).",
     "The ER-A457P takes no mail (1301).", TDataFlow::dfNone, MailFields},
};

// These fields are accepted with every operation and written after the operation's own. Their
// letters must stay clear of the letters in the operation tables, because a letter can be given
// only once: dial can use D since no operation has a field D, only an /X value D. The last six
// entries carry the line mark, which makes BuildParams refuse them unless the caller allows line
// settings.
constexpr TJobField Common[] = {
    {"code-page", 'L', TFieldKind::fkChoice, "Standard polskich liter", "Polish-letter standard",
     "Standard znaków plików danych i ekranu.", "The character standard of the data files and the display.",
     "W", false, 1, CodePages},
    {"log", 'l', TFieldKind::fkFile, "Dziennik", "run log", "Plik dziennika (puste: VARTOKI.log).",
     "The run log's file (empty: VARTOKI.log).", ""},
    {"quiet", 'Q', TFieldKind::fkSwitch, "Bez komunikatów", "quiet",
     "Bez linii błędów, nagłówka i postępu na ekranie.",
     "No error lines, banner or progress lines on the display.", ""},
    {"status-attempts", 'Y', TFieldKind::fkDecimal, "Próby odczytu stanu", "status attempts",
     "Ile razy czytać stan po operacji (puste: bez limitu).",
     "How often the status is read after the operation (empty: no limit).", "5"},
    {"status-wait", 'W', TFieldKind::fkDecimal, "Czekanie przed stanem", "wait before the status",
     "Sekundy czekania przed odczytem stanu.", "Seconds to wait before the status is read.", ""},
    {"status-on-error", 'U', TFieldKind::fkText, "Stan tylko po błędzie", "status only after an error",
     "Puste: stan tylko po błędzie; tekst: tylko po 2000.",
     "Empty: status only after an error; a text: only after 2000.", ""},
    {"no-status", '*', TFieldKind::fkSwitch, "Bez odczytu stanu", "no status read",
     "Bez odczytu stanu po operacji.", "No status read after the operation.", ""},
    {"plus-mode", 'p', TFieldKind::fkText, "Tryb plus", "plus mode",
     "+: koniec po trzech wysłaniach bez odpowiedzi (2301).",
     "+: stop after three unanswered sendings (2301).", ""},
    {"version", 'V', TFieldKind::fkText, "Wersja kasy", "register version", "Gdy podana, musi być 457.",
     "When given, it must be 457.", ""},
    {"port",
     'P',
     TFieldKind::fkText,
     "Port",
     "port",
     "Numer portu albo nazwa urządzenia.",
     "A port number or a device name.",
     "",
     false,
     0,
     {},
     true},
    {"speed",
     'B',
     TFieldKind::fkDecimal,
     "Prędkość",
     "speed",
     "Bity na sekundę.",
     "Bits per second.",
     "19200",
     false,
     0,
     {},
     true},
    {"register",
     'E',
     TFieldKind::fkDecimal,
     "Numer kasy",
     "register number",
     "Numer kasy na linii.",
     "The register's number on the line.",
     "1",
     false,
     0,
     {},
     true},
    {"dial",
     'D',
     TFieldKind::fkText,
     "Numer modemu",
     "dial",
     "T (tonowo) albo P (impulsowo) i numer.",
     "T (tone) or P (pulse) and the number.",
     "",
     false,
     0,
     {},
     true},
    {"modem-init",
     'K',
     TFieldKind::fkText,
     "Inicjalizacja modemu",
     "modem initialisation",
     "Polecenie zamiast wbudowanego, _ za spację.",
     "A command instead of the built-in one, _ for a blank.",
     "",
     false,
     0,
     {},
     true},
    {"hang-up",
     'H',
     TFieldKind::fkSwitch,
     "Rozłącz modem",
     "hang up",
     "Rozłącza modem po zadaniu bez błędu.",
     "Hangs the modem up after a job without error.",
     "",
     false,
     0,
     {},
     true},
};

constexpr TFieldChoice ArticleGroups[] = {
    {"A", "kod", "code"},
    {"D", "cena", "price"},
    {"E", "nazwa", "name"},
};

// The numbers are hexadecimal, as in /T: the text 92 means 0x92, which is 146, so a caller must
// convert it with base 16 before FindNamedTable. Only 31 lists its group letters by name; the
// mixed files 76 and 92 give just the letters AB.
constexpr TNamedTable Tables[] = {
    {0x01, "Działy", "departments", {}, ""},
    {0x11, "Artykuły według numeru", "articles by number", {}, ""},
    {0x12, "Powiązania artykułów", "article links", {}, ""},
    {0x1F, "Grupy artykułów", "article groups", {}, ""},
    {0x31, "Artykuły według kodu", "articles by code", ArticleGroups, "ADE"},
    {0x33, "Kody ważone", "codes sold by weight", {}, ""},
    {0x41, "Kasjerzy", "clerks", {}, ""},
    {0x42, "Sprzedaż godzinowa", "hourly totals", {}, ""},
    {0x76, "Pozycje według numeru (mieszany)", "items by number (mixed)", {}, "AB"},
    {0x92, "Artykuły według kodu (mieszany)", "articles by code (mixed)", {}, "AB"},
};

bool AllIn(std::string_view value, std::string_view set)
{
    // An empty value passes, since there is no character to reject. Callers that need at least one
    // digit must test for that themselves, as the hexadecimal case does.
    return std::all_of(value.begin(), value.end(),
                       [set](char c) { return set.find(c) != std::string_view::npos; });
}

// Both cases are accepted and the digits are written as typed; OperationName folds the case itself
// when it compares /T.
constexpr std::string_view HexAnyCase = "0123456789ABCDEFabcdef";
constexpr std::string_view RangeAnyCase = ",-0123456789ABCDEFabcdef";

// Changes only a to z and does not depend on the locale, so the bytes of Polish letters pass
// through unchanged.
std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Why a value does not suit its field; empty when it does.
std::string ValueProblem(const TJobField& field, std::string_view value)
{
    // A slash starts the next letter in the parameter text, so a value such as "a/Q" would be read
    // back as the value "a" followed by the switch Q.
    if (value.find('/') != std::string_view::npos) return "a value cannot hold a \"/\"";
    // A MaxLength of 0 means the field sets no limit of its own, and the capacity of TShortStr
    // applies. The size is counted in bytes, so a letter stored in two bytes counts twice. With
    // the report number's limit of 4, "12345" is refused.
    std::size_t limit = field.MaxLength != 0 ? field.MaxLength : TShortStr::MaxLength;
    if (value.size() > limit) return "longer than " + std::to_string(limit) + " characters";
    if (value.find_first_of("\r\n") != std::string_view::npos) return "a value cannot hold a line break";
    // The parameter text drops a value's trailing blanks.
    if (!value.empty() && value.back() == ' ') return "a value cannot end with a blank";
    switch (field.Kind) {
    case TFieldKind::fkHex:
        if (value.empty() || !AllIn(value, HexAnyCase)) return "takes hexadecimal digits";
        break;
    case TFieldKind::fkDecimal:
        // An empty value is accepted here, because a bare letter can have its own meaning: an
        // empty status-attempts writes /Y, for no limit, which differs from leaving the field out.
        if (!AllIn(value, DecDigits)) return "takes decimal digits";
        break;
    case TFieldKind::fkRange:
        // Only the characters are checked, so "1-3" and "1,5" both pass without their numbers
        // being compared.
        if (!AllIn(value, RangeAnyCase)) return "takes digits, A-F, \",\" and \"-\"";
        break;
    case TFieldKind::fkChoice: {
        // Both sides are folded to upper case, so the caller must store the folded value for the
        // text to hold the listed spelling.
        bool known = std::any_of(field.Choices.begin(), field.Choices.end(),
                                 [value](const TFieldChoice& c) { return Upper(c.Value) == Upper(value); });
        if (!known) {
            std::string names;
            for (const TFieldChoice& c : field.Choices)
                names += (names.empty() ? "" : ", ") + std::string(c.Value);
            return "takes one of " + names;
        }
        break;
    }
    case TFieldKind::fkFile:
        // An optional file field may be empty: log then becomes a bare /l, for which the help text
        // names VARTOKI.log.
        if (value.empty() && field.Required) return "needs a file name";
        break;
    case TFieldKind::fkText:
    // Free text has no rule beyond the general ones above. BuildParams handles switches through
    // SwitchValue before it would call this function, so the switch case only completes the list
    // of kinds.
    case TFieldKind::fkSwitch:
        break;
    }
    return {};
}

// True for a switch value that turns it on; false when it is off; error otherwise.
bool SwitchValue(std::string_view value, bool& on)
{
    // The result tells whether the text was understood, and the state itself goes into "on". An
    // empty value counts as on, matching a switch in the parameter text, which is a letter without
    // a value. The words are matched exactly, so "True" is not understood, and "on" is then left
    // as it was.
    if (value.empty() || value == "true" || value == "1" || value == "yes") {
        on = true;
        return true;
    }
    if (value == "false" || value == "0" || value == "no") {
        on = false;
        return true;
    }
    return false;
}

bool IsMixedFile(std::string_view t)
{
    return t == "92" || t == "76";
}

const TJobOperation& Op(std::string_view name)
{
    // The name must be in the table, because the pointer is dereferenced without a test.
    // ExplainParams meets this by passing only a non-empty result of OperationName.
    return *FindJobOperation(name);
}

} // namespace

std::span<const TJobOperation> JobOperations()
{
    // The span refers to a constant array that lives as long as the program, so callers may keep
    // it and pointers to its elements.
    return Operations;
}
std::span<const TJobField> CommonFields()
{
    return Common;
}
std::span<const TNamedTable> NamedTables()
{
    return Tables;
}

const TJobOperation* FindJobOperation(std::string_view name)
{
    // Names are compared exactly, with case; an unknown name gives a null pointer that the caller
    // must test.
    for (const TJobOperation& op : Operations) {
        if (op.Name == name) return &op;
    }
    return nullptr;
}

const TNamedTable* FindNamedTable(std::uint8_t number)
{
    for (const TNamedTable& table : Tables) {
        if (table.Number == number) return &table;
    }
    return nullptr;
}

// The operation's own fields are searched before the common ones, so if a name were ever in both,
// the operation's meaning would win. The pointer returned is the address of the table element,
// which BuildParams later uses as the field's identity.
const TJobField* FindJobField(const TJobOperation& op, std::string_view name)
{
    for (const TJobField& f : op.Fields) {
        if (f.Name == name) return &f;
    }
    for (const TJobField& f : Common) {
        if (f.Name == name) return &f;
    }
    return nullptr;
}

std::string LayoutGroups(std::uint8_t number)
{
    return LayoutGroupLetters(CatalogueLayout(number));
}

// Works in three passes: check the values, write them in table order, then read the text back to
// confirm the operation. The text in params is valid only when the result is true; a required
// field found missing or a failed last check leaves a partial text behind. The error is written
// only on failure, so a value from an earlier call survives a success.
bool BuildParams(std::string_view operation, const TFieldValues& values, bool lineAllowed,
                 std::string& params, TCatalogueError& error)
{
    params.clear();
    const TJobOperation* op = FindJobOperation(operation);
    if (op == nullptr) {
        error = {"operation", std::string("no operation \"") + std::string(operation) +
                                  "\" (GET /v1/operations lists them)"};
        return false;
    }
    // Every value is checked before any is placed, so the first fault is named.
    std::vector<std::pair<const TJobField*, std::string>> given;
    for (const auto& [name, value] : values) {
        const TJobField* field = FindJobField(*op, name);
        if (field == nullptr) {
            error = {name, std::string("the operation ") + std::string(op->Name) +
                               std::string(" has no field \"") + name + "\""};
            return false;
        }
        // Line settings are refused even when their values are well formed, so a caller that takes
        // port, speed and register number from elsewhere cannot have them overridden by the given
        // values.
        if (field->Line && !lineAllowed) {
            error = {name, "the line and the register's number come from the registers file"};
            return false;
        }
        // Compares letters and not names, because the letter is what the text holds: form-30 and
        // command are different names, but both would write /S.
        bool duplicate = std::any_of(given.begin(), given.end(),
                                     [field](const auto& g) { return g.first->Letter == field->Letter; });
        if (duplicate) {
            error = {name, "given twice, or with another field of the same letter"};
            return false;
        }
        // A switch that is off is not recorded at all, since the text has no way to say "off"
        // except by leaving the letter out. Its letter also stays free for a field that comes
        // later.
        if (field->Kind == TFieldKind::fkSwitch) {
            bool on = false;
            if (!SwitchValue(value, on)) {
                error = {name, "takes true or false"};
                return false;
            }
            if (on) given.emplace_back(field, std::string());
            continue;
        }
        std::string problem = ValueProblem(*field, value);
        if (!problem.empty()) {
            error = {name, problem};
            return false;
        }
        // Only a choice is folded to upper case; other values keep their spelling, which matters
        // for file names.
        given.emplace_back(field, field->Kind == TFieldKind::fkChoice ? Upper(value) : value);
    }
    params = "/X";
    params += op->X;
    // Writes one field if it was given. A missing optional field is passed over without writing
    // anything, so whatever reads the text sees the letter as not set.
    auto place = [&](const TJobField& field) -> bool {
        // Fields are matched by address, which works because FindJobField and the loops below
        // refer to the same array elements. Looping over copies of the fields would find nothing.
        auto it =
            std::find_if(given.begin(), given.end(), [&field](const auto& g) { return g.first == &field; });
        if (it == given.end()) {
            if (field.Required) {
                error = {std::string(field.Name), "is required"};
                return false;
            }
            return true;
        }
        params += '/';
        params += field.Letter;
        params += it->second;
        return true;
    };
    for (const TJobField& f : op->Fields) {
        if (!place(f)) return false;
    }
    for (const TJobField& f : Common) {
        if (!place(f)) return false;
    }
    // /T decides the kind of transfer: a table value that names a RAM area or a
    // mixed file belongs to that operation, not this one.
    if (op->Flow != TDataFlow::dfNone && op->X != 'P' && op->X != 'F') {
        // For example, table-read with table C0 builds /XU/TC0, which reads back as ram-read and
        // is refused, with the error naming ram-read. P and F are exempt because one operation
        // alone uses each letter. The returned name points to constant text and not into params.
        std::string_view actual = OperationName(params);
        if (actual != op->Name) {
            // Names the field the caller actually filled in: the RAM operations call the letter T
            // "area", the table and mixed ones "table".
            const TJobField* table = FindJobField(*op, op->Name.starts_with("ram") ? "area" : "table");
            error = {table != nullptr ? std::string(table->Name) : "table",
                     std::string("that register file is read or sent by the operation ") +
                         std::string(actual)};
            return false;
        }
    }
    return true;
}

// Returns an empty name when /X is missing, is not exactly one character or matches no operation.
// It looks at /X and /T only, so a text can be named even when its other fields are missing or
// wrong.
std::string_view OperationName(std::string_view params)
{
    TParam parsed;
    parsed.Parse(params);
    if (!parsed.IsSet('X')) return {};
    TShortStr x = parsed.GetValue('X');
    if (x.Length() != 1) return {};
    std::string t = Upper(parsed.GetValue('T').View());
    switch (x[0]) {
    case 'U':
        // This compares texts, not numbers: digits sort before letters, so "92" is below "C0" and
        // "F9" above it. A missing /T gives an empty text, which sorts first and ends as
        // table-read.
        if (t >= "C0") return "ram-read";
        return IsMixedFile(t) ? "mixed-read" : "table-read";
    case 'D':
        if (t >= "C0") return "ram-send";
        // Only 92 leads to mixed-send; 76 is mixed for reading but counts as a plain table when
        // sent.
        return t == "92" ? "mixed-send" : "table-send";
    default:
        // The remaining letters belong to one operation each, so the first match is the answer.
        // The comparison keeps case: /Xs is not the status operation.
        for (const TJobOperation& op : Operations) {
            if (op.X == x[0]) return op.Name;
        }
        return {};
    }
}

// Accepts any text and reports no error: an unknown operation gives a null Operation, and the
// letters are then explained by the common fields or listed without a field. The entries come out
// as operation fields, common fields, then the rest, not in the text's own order. Field pointers
// refer to the constant tables, while values are copies.
TExplainedParams ExplainParams(std::string_view params)
{
    TExplainedParams explained;
    std::string_view name = OperationName(params);
    explained.Operation = name.empty() ? nullptr : &Op(name);
    TParam parsed;
    parsed.Parse(params);
    std::array<bool, 256> shown{};
    // X is marked in advance because Operation already stands for it; it is therefore not listed
    // among the fields even when its value is unknown.
    shown[static_cast<std::uint8_t>('X')] = true;
    auto add = [&](const TJobField& field) {
        // The cast keeps the index within 0 to 255 where char is signed; a byte above 127 would
        // otherwise give a negative index. Upper and lower case have separate slots, so /l and /L
        // are both reported.
        auto index = static_cast<std::uint8_t>(field.Letter);
        if (shown[index] || !parsed.IsSet(field.Letter)) return;
        std::string value(parsed.GetValue(field.Letter).View());
        // /S of the report: empty selects the other form, a text is the command.
        if (field.Name == "form-30" && !value.empty()) return;
        // With the present order, form-30 comes first and has already claimed an empty /S, so this
        // test repeats the rule from the other side and keeps the choice right if the two entries
        // change places.
        if (field.Name == "command" && field.Letter == 'S' && value.empty()) return;
        // Marked only after the tests on /S, so that an entry that does not suit the value leaves
        // the letter for the other one: with /SABC, form-30 steps aside and command takes it.
        shown[index] = true;
        explained.Fields.push_back({&field, field.Letter, std::move(value)});
    };
    if (explained.Operation != nullptr) {
        for (const TJobField& f : explained.Operation->Fields)
            add(f);
    }
    for (const TJobField& f : Common)
        add(f);
    // Letters in the text's order that no field of the operation takes.
    for (std::size_t i = 0; i + 1 < parsed.Text.size(); ++i) {
        // The loop stops one short of the end, so a slash that ends the text is skipped instead of
        // having the character after it read.
        if (parsed.Text[i] != '/') continue;
        char letter = parsed.Text[i + 1];
        auto index = static_cast<std::uint8_t>(letter);
        if (shown[index]) continue;
        // Marking the letter here lists an unknown one once, however often it occurs in the text.
        shown[index] = true;
        explained.Fields.push_back({nullptr, letter, std::string(parsed.GetValue(letter).View())});
    }
    return explained;
}

} // namespace vartoki
