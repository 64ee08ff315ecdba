/*
 * Turns a 16-bit result code into its message by binary search in one table fixed at compile time.
 * The search rests on the ascending order of that table, which a static_assert walks during
 * compilation, so a misplaced or repeated code stops the build. A code without an entry gets a
 * fallback text, so a caller has something to show for it. The texts are CP852 bytes, and
 * TErrorState::ErrorMessage converts them to the job's standard before they are shown. Nothing
 * here changes at run time, so the two public functions can be called in any order.
 */
#include <vartoki/jobstate/Catalogue.h>

#include <algorithm>
#include <array>

namespace vartoki {

namespace {

// The literal is cut before the "d" because a hex escape takes in every hex digit that follows:
// "\xA5d" would be read as one escape too large for a char. The table below cuts its texts for the
// same reason wherever a, b, c, d, e, f or a digit follows an escape. A letter such as "o" ends
// the escape by itself, so "\x88owy" needs no cut.
constexpr std::string_view UnknownCodeText = "Nieznany b\x88\xA5"
                                             "d";

// Texts in CP852, ascending by code.
constexpr std::array<TMessageEntry, 118> Entries = {{
    {0x0000, "Brak b\x88\xA9"
             "du"},
    {0x0101, "ECR: B\x88\xA5"
             "d polecenia"},
    {0x0104, "ECR: Nieprawid\x88owy rozmiar pakietu FDS"},
    {0x0105, "ECR: Nieprawid\x88owy rozmiar pakietu danych"},
    {0x0106, "ECR: Nieznany pakiet"},
    {0x0107, "ECR: File type error"},
    {0x0110, "ECR: Nieprawid\x88owy numer pliku (nieprawid\x88owy parametr /T)"},
    {0x0111, "ECR: Chcesz przypisa\x86 kod lub grup\xA9 do nieaktywnej stawki podatkowej"},
    {0x0112, "ECR: W kasie znajduje si\xA9 ju\xBE kod lub grupa o nazwie, kt\xA2r\xA5 chcesz wys\x88"
             "a\x86"},
    {0x0200, "ECR: B\x88\xA5"
             "d transmisji"},
    {0x0201, "ECR: Linia zosta\x88"
             "a roz\x88\xA5"
             "czona"},
    {0x0202, "ECR: ER off error"},
    {0x0203, "ECR: DR off error (kasa nie zrozumia\x88"
             "a ko\xE4"
             "ca transmisji)"},
    {0x0204, "ECR: CD off error at receiving sequence"},
    {0x0205, "ECR: CD on error at transmission sequence"},
    {0x0206, "ECR: CD off at transmission sequence"},
    {0x0207, "ECR: Przekroczenie czasu oczekiwania lub ilo\x98"
             "ci retransmisji"},
    {0x0208, "ECR: Drukarka zaj\xA9ta"},
    {0x0300, "ECR: B\x88\xA5"
             "d protoko\x88u transmisji"},
    {0x0401, "ECR: B\x88\xA5"
             "d polecenia"},
    {0x0402, "ECR: Podany plik w kasie nie jest otwarty (/T)"},
    {0x0403, "ECR: Podany blok nie istnieje"},
    {0x0404, "ECR: Podany rekord nie istnieje"},
    {0x0405, "ECR: Plik pe\x88ny (za du\xBEo danych)"},
    {0x0406, "ECR: B\x88\xA5"
             "d typu pliku"},
    {0x0407, "ECR: Za du\xBEo danych"},
    {0x0408, "ECR: Nielegalne po\x88\xA5"
             "czenie blokowych i nieblokowych tabelek"},
    {0x0411, "ECR: B\x88\xA5"
             "d tworzenia/kasowania pliku (srv)"},
    {0x0600, "ECR: B\x88\xA5"
             "d formatu parametru"},
    {0x0601, "ECR: Nieprawid\x88owa zawarto\x98\x86 parametru 1"},
    {0x0602, "ECR: Nieprawid\x88owa zawarto\x98\x86 parametru 2"},
    {0x0603, "ECR: Nieprawid\x88owa zawarto\x98\x86 parametru 3"},
    {0x0604, "ECR: Nieprawid\x88owa zawarto\x98\x86 parametru 4"},
    {0x0605, "ECR: Nieprawid\x88owa zawarto\x98\x86 parametru 5"},
    {0x0611, "ECR: Z\x88y numer joba (/J)"},
    {0x0613, "ECR: Nieprawid\x88owy zakres (parametr /R)"},
    {0x0622, "ECR: Nieprawid\x88owy numer pliku"},
    {0x0623, "ECR: Nieprawid\x88owy zakres (parametr /R)"},
    {0x0701, "ECR: Kasa posiada dane w licznikach (wymaga wykonania raportu fiskalnego)"},
    {0x0702, "ECR: Kasa jest w trybie paragonu"},
    {0x0800, "ECR: Rezerwa"},
    {0x0900, "ECR: Kasa nadal wykonuje raport"},
    {0x0901, "ECR: Kasa nie zako\xE4"
             "czy\x88"
             "a jeszcze wykonywania poprzedniego raportu"},
    {0x1000, "B\x88\xA5"
             "d otwarcia portu komunikacyjnego"},
    {0x1001, "Brak \x88\xA5"
             "czno\x98"
             "ci lub kasa wy\x88\xA5"
             "czona"},
    {0x1002, "Kasa nie odpowiada (z\x88y numer lub kasa zaj\xA9ta)"},
    {0x1100, "B\x88\xA5"
             "d otwarcia pliku"},
    {0x1101, "B\x88\xA5"
             "d odczytu pliku"},
    {0x1102, "B\x88\xA5"
             "d zapisu"},
    {0x1105, "Plik pusty"},
    {0x1110, "Nieprawid\x88owe dane w pliku wej\x98"
             "ciowym"},
    {0x1150, "Nieprawid\x88owy numer linii"},
    {0x1151, "Za du\xBEy numer bloku"},
    {0x1160, "Nieprawid\x88owe dane w kasie"},
    {0x1200, "Brak obowi\xA5zkowego parametru /P"},
    {0x1201, "Brak obowi\xA5zkowego parametru /X"},
    {0x1202, "Brak obowi\xA5zkowego parametru /T"},
    {0x1203, "Brak obowi\xA5zkowego parametru /F"},
    {0x1204, "Brak parametru /A"},
    {0x1205, "Brak obowi\xA5zkowego parametru /J"},
    {0x1206, "Brak obowi\xA5zkowego parametru /M"},
    {0x1207, "Brak parametru /C"},
    {0x1215, "Brak obowi\xA5zkowego parametru /N"},
    {0x1216, "Brak obowi\xA5zkowego parametru /G"},
    {0x1300, "Nieprawid\x88owy numer portu (parametr /P)"},
    {0x1301, "Nieprawid\x88owy parametr /X"},
    {0x1303, "Nieprawid\x88owy parametr /F"},
    {0x1304, "Nieprawid\x88owy parametr /A"},
    {0x1306, "Nieprawid\x88owy lub pusty parametr /M"},
    {0x1310, "Nieprawid\x88owy parametr /B"},
    {0x1311, "Nieprawid\x88owy parametr /Z"},
    {0x1312, "Nieprawid\x88owy parametr /E"},
    {0x1313, "Nieprawid\x88owy parametr /L"},
    {0x1314, "Nieprawid\x88owy parametr /R"},
    {0x1315, "Nieprawid\x88owy parametr /N"},
    {0x1317, "Nieprawid\x88owy numer przerwania (parametr /I)"},
    {0x1318, "Nieprawid\x88owy adres portu (parametr /P)"},
    {0x1319, "Nieprawidlowy numer telefonu (parametr /D)"},
    {0x1320, "Nieprawid\x88owy parametr /V (wersja kasy)"},
    {0x1321, "Nieprawid\x88owy parametr /Y"},
    {0x1322, "Nieprawid\x88owy parametr /W"},
    {0x1323, "Nieprawid\x88owy parametr /r"},
    {0x13A2, "Nieprawid\x88owy numer kasy (/E)"},
    {0x13A4, "Nieprawid\x88owy standardowy parametr /A"},
    {0x1404, "Niewystarcz\xA5jacy parametr /A"},
    {0x1500, "Parametr /A niezgodny z konfiguracj\xA5 kasy"},
    {0x1501, "FDS Receive Error"},
    {0x2000, "B\x88\xA5"
             "d zg\x88oszony przez kas\xA9"},
    {0x2100, "Niespodziewany koniec transmisji"},
    {0x2101, "Niespodziewany koniec transmisji"},
    {0x2300, "B\x88\xA5"
             "d transmisji"},
    {0x2301, "B\x88\xA5"
             "d transmisji - prawdopodobnie zabrak\x88o papieru"},
    {0x3000, "Modem nie odpowiada"},
    {0x3001, "B\x88\xA5"
             "d inicjalizacji modemu"},
    {0x3002, "Modem: kto\x98 dzwoni"},
    {0x3003, "Modem: brak sygna\x88u odbiorcy (NO CARRIER)"},
    {0x3004, "Modem: b\x88\xA5"
             "d komendy"},
    {0x3006, "Modem: brak sygna\x88u (NO DIALTONE)"},
    {0x3007, "Modem: linia zaj\xA9ta - spr\xA2"
             "buj p\xA2\xABniej"},
    {0x3008, "Modem: nikt nie odbiera"},
    {0x9000, "Brak pami\xA9"
             "ci"},
    {0x9001, "Can't init send"},
    {0x9002, "Can't init receive"},
    {0x9003, "B\x88\xA5"
             "d inicjalizacji"},
    {0x9004, "Status Initialize Error"},
    {0x9903, "Execute Error"},
    {0x9904, "Status Execute Error"},
    {0x9910, "PutPacketError"},
    {0x9920, "Finish FALSE"},
    {0x9930, "NIL GetText"},
    {0x9931, "PutText Error"},
    {0x9998, "B\x88\xA5"
             "d wewn\xA9trzny programu (NS)"},
    {0x9999, "B\x88\xA5"
             "d wewn\xA9trzny programu"},
    {0xE001, "Niespodziewany koniec transmisji (nie wszyskie dane zosta\x88y odczytane)"},
    {0xE002, "Niespodziewane dane po ostatnim rekordzie (b\x88\xA5"
             "d protoko\x88u)"},
    {0xE003, "Nieprawid\x88owy pakiet z zawarto\x98"
             "ci\xA5 pami\xA9"
             "ci fiskalnej"},
    {0xFFF1, "Transmisja przerwana przez u\xBEytkownika"},
    {0xFFFF, "Brak transmisji"},
}};

// Compares each entry with the one before it and uses >=, so a repeated code fails as well as a
// misplaced one. It also notices a table with fewer entries than its declared size: the unfilled
// places have Code 0, and 0xFFFF followed by 0 is not ascending.
constexpr bool Ascending()
{
    // Starting at 1 keeps i - 1 inside the table.
    for (std::size_t i = 1; i < Entries.size(); ++i) {
        if (Entries[i - 1].Code >= Entries[i].Code) return false;
    }
    return true;
}
// lower_bound gives meaningless results on an unsorted range, so the order is proved here at no
// run-time cost. To add a code, put it in its sorted place and raise the array size by one; too
// many entries for the size do not compile either.
static_assert(Ascending(), "catalogue codes must ascend");

} // namespace

// The span refers to the constant table itself and copies nothing. Table and literals last as long
// as the program, so a caller may keep the span or a Text taken from it.
std::span<const TMessageEntry> Catalogue()
{
    return Entries;
}

// The view points at a literal and needs no freeing. An unlisted code cannot be told from a listed
// one except by its text; FindCodeGloss returns null where that difference matters.
std::string_view CatalogueText(std::uint16_t code)
{
    // Finds the first entry whose code is not below the one asked for, in about seven comparisons
    // for 118 entries. That entry may belong to a higher code: 0x0102 stops at 0x0104, while
    // 0x0107 stops at its own entry.
    auto it = std::lower_bound(Entries.begin(), Entries.end(), code,
                               [](const TMessageEntry& entry, std::uint16_t c) { return entry.Code < c; });
    // The end test must come before it->Code, as the end iterator may not be dereferenced. While
    // the last entry is 0xFFFF, the largest 16-bit value, the search stops inside the table; the
    // test keeps the lookup valid if that entry is ever removed.
    if (it == Entries.end() || it->Code != code) return UnknownCodeText;
    return it->Text;
}

} // namespace vartoki
