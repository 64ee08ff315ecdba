/*
 * Pins the message catalogue to a hand-kept copy of its codes and Polish texts. The copy is in
 * UTF-8, while the catalogue stores CP852 bytes, so texts pass through ToUtf8 before they are
 * compared. One test ties the two lists together entry by entry, another goes through the texts,
 * and a third looks at the bytes themselves. The last covers the rest of the 16-bit range, where a
 * lookup must give the unknown-error text. A message added or reworded in the catalogue needs the
 * same change here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Catalogue.h>

namespace vartoki {
namespace {

// One row of the reference table. The rows must stand in ascending code order, because the first
// test compares them with the catalogue by index.
struct TExpectedEntry {
    // Also printed in hex when a text differs, which leads straight to the row.
    std::uint16_t code;
    const char* text; // UTF-8
};

// Every code of the message catalogue with its text.
const TExpectedEntry Expected[] = {
    {0x0000, "Brak błędu"},
    {0x0101, "ECR: Błąd polecenia"},
    {0x0104, "ECR: Nieprawidłowy rozmiar pakietu FDS"},
    {0x0105, "ECR: Nieprawidłowy rozmiar pakietu danych"},
    {0x0106, "ECR: Nieznany pakiet"},
    {0x0107, "ECR: File type error"},
    {0x0110, "ECR: Nieprawidłowy numer pliku (nieprawidłowy parametr /T)"},
    {0x0111, "ECR: Chcesz przypisać kod lub grupę do nieaktywnej stawki podatkowej"},
    {0x0112, "ECR: W kasie znajduje się już kod lub grupa o nazwie, którą chcesz wysłać"},
    {0x0200, "ECR: Błąd transmisji"},
    {0x0201, "ECR: Linia została rozłączona"},
    {0x0202, "ECR: ER off error"},
    {0x0203, "ECR: DR off error (kasa nie zrozumiała końca transmisji)"},
    {0x0204, "ECR: CD off error at receiving sequence"},
    {0x0205, "ECR: CD on error at transmission sequence"},
    {0x0206, "ECR: CD off at transmission sequence"},
    {0x0207, "ECR: Przekroczenie czasu oczekiwania lub ilości retransmisji"},
    {0x0208, "ECR: Drukarka zajęta"},
    {0x0300, "ECR: Błąd protokołu transmisji"},
    {0x0401, "ECR: Błąd polecenia"},
    {0x0402, "ECR: Podany plik w kasie nie jest otwarty (/T)"},
    {0x0403, "ECR: Podany blok nie istnieje"},
    {0x0404, "ECR: Podany rekord nie istnieje"},
    {0x0405, "ECR: Plik pełny (za dużo danych)"},
    {0x0406, "ECR: Błąd typu pliku"},
    {0x0407, "ECR: Za dużo danych"},
    {0x0408, "ECR: Nielegalne połączenie blokowych i nieblokowych tabelek"},
    {0x0411, "ECR: Błąd tworzenia/kasowania pliku (srv)"},
    {0x0600, "ECR: Błąd formatu parametru"},
    {0x0601, "ECR: Nieprawidłowa zawartość parametru 1"},
    {0x0602, "ECR: Nieprawidłowa zawartość parametru 2"},
    {0x0603, "ECR: Nieprawidłowa zawartość parametru 3"},
    {0x0604, "ECR: Nieprawidłowa zawartość parametru 4"},
    {0x0605, "ECR: Nieprawidłowa zawartość parametru 5"},
    {0x0611, "ECR: Zły numer joba (/J)"},
    {0x0613, "ECR: Nieprawidłowy zakres (parametr /R)"},
    {0x0622, "ECR: Nieprawidłowy numer pliku"},
    {0x0623, "ECR: Nieprawidłowy zakres (parametr /R)"},
    {0x0701, "ECR: Kasa posiada dane w licznikach (wymaga wykonania raportu fiskalnego)"},
    {0x0702, "ECR: Kasa jest w trybie paragonu"},
    {0x0800, "ECR: Rezerwa"},
    {0x0900, "ECR: Kasa nadal wykonuje raport"},
    {0x0901, "ECR: Kasa nie zakończyła jeszcze wykonywania poprzedniego raportu"},
    {0x1000, "Błąd otwarcia portu komunikacyjnego"},
    {0x1001, "Brak łączności lub kasa wyłączona"},
    {0x1002, "Kasa nie odpowiada (zły numer lub kasa zajęta)"},
    {0x1100, "Błąd otwarcia pliku"},
    {0x1101, "Błąd odczytu pliku"},
    {0x1102, "Błąd zapisu"},
    {0x1105, "Plik pusty"},
    {0x1110, "Nieprawidłowe dane w pliku wejściowym"},
    {0x1150, "Nieprawidłowy numer linii"},
    {0x1151, "Za duży numer bloku"},
    {0x1160, "Nieprawidłowe dane w kasie"},
    {0x1200, "Brak obowiązkowego parametru /P"},
    {0x1201, "Brak obowiązkowego parametru /X"},
    {0x1202, "Brak obowiązkowego parametru /T"},
    {0x1203, "Brak obowiązkowego parametru /F"},
    {0x1204, "Brak parametru /A"},
    {0x1205, "Brak obowiązkowego parametru /J"},
    {0x1206, "Brak obowiązkowego parametru /M"},
    {0x1207, "Brak parametru /C"},
    {0x1215, "Brak obowiązkowego parametru /N"},
    {0x1216, "Brak obowiązkowego parametru /G"},
    {0x1300, "Nieprawidłowy numer portu (parametr /P)"},
    {0x1301, "Nieprawidłowy parametr /X"},
    {0x1303, "Nieprawidłowy parametr /F"},
    {0x1304, "Nieprawidłowy parametr /A"},
    {0x1306, "Nieprawidłowy lub pusty parametr /M"},
    {0x1310, "Nieprawidłowy parametr /B"},
    {0x1311, "Nieprawidłowy parametr /Z"},
    {0x1312, "Nieprawidłowy parametr /E"},
    {0x1313, "Nieprawidłowy parametr /L"},
    {0x1314, "Nieprawidłowy parametr /R"},
    {0x1315, "Nieprawidłowy parametr /N"},
    {0x1317, "Nieprawidłowy numer przerwania (parametr /I)"},
    {0x1318, "Nieprawidłowy adres portu (parametr /P)"},
    {0x1319, "Nieprawidlowy numer telefonu (parametr /D)"},
    {0x1320, "Nieprawidłowy parametr /V (wersja kasy)"},
    {0x1321, "Nieprawidłowy parametr /Y"},
    {0x1322, "Nieprawidłowy parametr /W"},
    {0x1323, "Nieprawidłowy parametr /r"},
    {0x13A2, "Nieprawidłowy numer kasy (/E)"},
    {0x13A4, "Nieprawidłowy standardowy parametr /A"},
    {0x1404, "Niewystarcząjacy parametr /A"},
    {0x1500, "Parametr /A niezgodny z konfiguracją kasy"},
    {0x1501, "FDS Receive Error"},
    {0x2000, "Błąd zgłoszony przez kasę"},
    {0x2100, "Niespodziewany koniec transmisji"},
    {0x2101, "Niespodziewany koniec transmisji"},
    {0x2300, "Błąd transmisji"},
    {0x2301, "Błąd transmisji - prawdopodobnie zabrakło papieru"},
    {0x3000, "Modem nie odpowiada"},
    {0x3001, "Błąd inicjalizacji modemu"},
    {0x3002, "Modem: ktoś dzwoni"},
    {0x3003, "Modem: brak sygnału odbiorcy (NO CARRIER)"},
    {0x3004, "Modem: błąd komendy"},
    {0x3006, "Modem: brak sygnału (NO DIALTONE)"},
    {0x3007, "Modem: linia zajęta - spróbuj później"},
    {0x3008, "Modem: nikt nie odbiera"},
    {0x9000, "Brak pamięci"},
    {0x9001, "Can't init send"},
    {0x9002, "Can't init receive"},
    {0x9003, "Błąd inicjalizacji"},
    {0x9004, "Status Initialize Error"},
    {0x9903, "Execute Error"},
    {0x9904, "Status Execute Error"},
    {0x9910, "PutPacketError"},
    {0x9920, "Finish FALSE"},
    {0x9930, "NIL GetText"},
    {0x9931, "PutText Error"},
    {0x9998, "Błąd wewnętrzny programu (NS)"},
    {0x9999, "Błąd wewnętrzny programu"},
    {0xE001, "Niespodziewany koniec transmisji (nie wszyskie dane zostały odczytane)"},
    {0xE002, "Niespodziewane dane po ostatnim rekordzie (błąd protokołu)"},
    {0xE003, "Nieprawidłowy pakiet z zawartością pamięci fiskalnej"},
    {0xFFF1, "Transmisja przerwana przez użytkownika"},
    {0xFFFF, "Brak transmisji"},
};

// Equal size, equal codes at each index and strictly rising order together rule out missing, extra
// and duplicate entries. Only codes are compared here; the texts have their own test.
TEST(Catalogue, HoldsExactlyTheListedCodesInAscendingOrder)
{
    auto entries = Catalogue();
    // ASSERT rather than EXPECT: the loop below indexes Expected with the catalogue's size, so a
    // longer catalogue would read past the end of the table.
    ASSERT_EQ(entries.size(), std::size(Expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Code, Expected[i].code) << "entry " << i;
        // The first entry has no predecessor, and i - 1 would wrap around at zero.
        if (i > 0) {
            // Strictly less, so a code entered twice fails as well as one out of order.
            EXPECT_LT(entries[i - 1].Code, entries[i].Code) << "entry " << i;
        }
    }
}

// Looks each text up by code, so it exercises CatalogueText and not just the stored table. Several
// codes share one text, such as 0x2100 and 0x2101, so a match on text does not identify a code.
TEST(Catalogue, EveryTextReadsAsListedInCp852)
{
    for (const auto& e : Expected) {
        // Decoding with cpLatin2 turns the stored single bytes into UTF-8. A text stored in
        // another code page would come out with wrong letters and fail here.
        EXPECT_EQ(ToUtf8(CatalogueText(e.code), cpLatin2), e.text) << std::hex << e.code;
    }
}

// Non-ASCII bytes are only CP852 Polish letters, so every standard can show them.
TEST(Catalogue, TextsUseOnlyAsciiAndThePolishLetters)
{
    // Taken as unsigned bytes, to match the cast below; a set makes the membership check simple.
    std::set<std::uint8_t> letters(PolishLetters[cpLatin2].begin(), PolishLetters[cpLatin2].end());
    for (const auto& e : Catalogue()) {
        for (char c : e.Text) {
            // Plain char may be signed, in which case a byte such as 0x88 would be negative and
            // fail both the range check and the set lookup.
            auto b = static_cast<std::uint8_t>(c);
            // Accepts 0x20 to 0x7E, so control characters and 0x7F fail too. The byte is printed
            // through int, otherwise the stream would write it as a character.
            EXPECT_TRUE((b >= 0x20 && b < 0x7F) || letters.count(b))
                << std::hex << e.Code << " byte " << int(b);
        }
    }
}

// Checks chosen gaps by their text first, then counts over the whole code range that nothing else
// is listed.
TEST(Catalogue, CodesWithoutAnEntryReadAsUnknown)
{
    // Built from the reference table rather than the catalogue, so the samples are judged
    // independently of the code under test.
    std::set<std::uint16_t> known;
    for (const auto& e : Expected)
        known.insert(e.code);
    // The samples sit mostly beside listed codes, where a search could slip by one entry: 0x1152
    // follows 0x1151, 0x0902 follows 0x0901, 0x9999 + 1 is 0x999A, and 0xFFFE lies just below
    // 0xFFFF.
    for (std::uint16_t code : {0x0001, 0x0100, 0x1152, 0x1234, 0x9999 + 1, 0xFFFE, 0xFFF0, 0x0902}) {
        // Guards the samples themselves: if one of them gets a catalogue entry, pick another
        // unlisted code.
        ASSERT_FALSE(known.count(code));
        EXPECT_EQ(ToUtf8(CatalogueText(code), cpLatin2), "Nieznany błąd") << std::hex << code;
    }
    std::size_t unknown = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        // 0x1152 supplies the unknown text for comparison, so it must stay unlisted, and no listed
        // entry may carry that same text.
        if (CatalogueText(static_cast<std::uint16_t>(code)) == CatalogueText(0x1152)) ++unknown;
    }
    // 0x10000 codes in all, less the listed ones. This also relies on Expected holding no code
    // twice, since a repeat would lower the expected number.
    EXPECT_EQ(unknown, 0x10000u - std::size(Expected));
}

} // namespace
} // namespace vartoki
