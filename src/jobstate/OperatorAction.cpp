/*
 * Turns a result code into advice for the operator, each text in Polish and in English.
 * FindOperatorAction first asks FindCodeGloss whether the code is known, then searches Specials
 * for an exact match, and last falls back to ByKind, which looks only at the high byte. A code
 * therefore needs an entry of its own when its kind's advice would mislead. The tables are
 * constant, so the returned pointers stay valid for the whole run.
 */
#include <vartoki/jobstate/OperatorAction.h>

#include <vartoki/jobstate/CodeGloss.h>

namespace vartoki {

namespace {

// Reached only through the entry for 0x0000; by its high byte alone, success would get
// CallService.
constexpr TOperatorAction NothingToDo{"Nic nie trzeba robić.", "Nothing to do."};
// The fallback for high bytes 0x01, 0x04, 0x06 and 0x08. Codes with a more exact remedy, such as
// 0x0405 for a full register file, have entries in Specials that win over it.
constexpr TOperatorAction RegisterProgramming{"Kasa odrzuciła zadanie: sprawdź plik kasy i grupy w "
                                              "formularzu; jeśli są dobre, zadzwoń do serwisu kasy.",
                                              "The register refused the job: check the register file and "
                                              "groups in the form; if they are right, call the "
                                              "register's service."};
// The fallback for high bytes 0x02 and 0x03. It asks for another try before a call, since power
// and cable can be put right on the spot.
constexpr TOperatorAction LineTrouble{
    "Sprawdź, czy kasa jest włączona, a kabel podłączony, i uruchom zadanie ponownie; jeśli to się powtarza, "
    "zadzwoń do administratora bramki.",
    "Check that the register is on and its cable plugged in, and run the job again; if it happens again, "
    "call the "
    "gateway's administrator."};
// The text names settings in the gateway's registers file, so it sends the operator to the
// administrator. Codes such as 0x1310 need their entries for this: the high byte 0x13 alone would
// send the operator to the form.
constexpr TOperatorAction RegisterSettings{"Kasa nie odpowiada tak, jak bramka ją zna: zadzwoń do "
                                           "administratora bramki (port, prędkość i numer kasy są "
                                           "w jej pliku kas).",
                                           "The register does not answer as the gateway knows it: call the "
                                           "gateway's administrator (the port, speed and "
                                           "register number are in its registers file)."};
// The wording relies on the result showing the refused line, so it suits only codes raised about a
// line of the file.
constexpr TOperatorAction FixTheFile{
    "Popraw wiersz pliku pokazany w wyniku (odrzucony wiersz) i wyślij plik ponownie.",
    "Correct the line of the file shown in the result (the refused line) and send the file again."};
// Serves two routes: the fallback for 0x12 and 0x13, and the entry for 0xFFFF, whose high byte has
// no case in ByKind.
constexpr TOperatorAction FixTheForm{"Popraw pola zadania w formularzu i uruchom je ponownie.",
                                     "Correct the job's fields in the form and run it again."};
// Quotes the name of an operation, as the entry for 0x0110 does; if that name changes, both texts
// must follow.
constexpr TOperatorAction FixTheGroups{
    "Podaj grupy pól pliku kasy (operacja „Parametry standardowe” je wypisuje) i uruchom zadanie ponownie.",
    "Give the groups of the register file (the standard parameters operation lists them) and run the job "
    "again."};
// Used through entries only: 0x2100, 0x2101 and 0xE001. A further code under 0x21 would get
// CallService unless it is given an entry too.
constexpr TOperatorAction TryAgain{
    "Wymiana urwała się: uruchom zadanie ponownie; jeśli to się powtarza, zadzwoń do administratora bramki.",
    "The exchange broke off: run the job again; if it happens again, call the gateway's administrator."};
constexpr TOperatorAction WaitReport{
    "Poczekaj, aż kasa wydrukuje raport, i uruchom zadanie ponownie.",
    "Wait until the register has printed its report, and run the job again."};
// The last resort for a listed code with neither an entry nor a case for its high byte.
constexpr TOperatorAction CallService{
    "Błąd wewnętrzny modułu: zanotuj numer zadania i zadzwoń do administratora bramki.",
    "An internal error of the module: note the job's number and call the gateway's administrator."};
constexpr TOperatorAction ModemTrouble{
    "Połączenie modemowe nie powiodło się: spróbuj później; jeśli to się powtarza, zadzwoń do "
    "administratora.",
    "The modem connection failed: try later; if it happens again, call the administrator."};
constexpr TOperatorAction DiskTrouble{
    "Bramka nie może zapisać pliku: zadzwoń do administratora bramki (miejsce na dysku lub uprawnienia).",
    "The gateway cannot write the file: call the gateway's administrator (disk space or permissions)."};

// Holds the action by value, so an entry made from a shared constant is a copy: 0x0900 and 0x0901
// give equal texts at different addresses. Compare texts, not pointers.
struct TSpecial {
    std::uint16_t Code;
    TOperatorAction Action;
};

// Exact codes that override their kind. The search takes the first match, so a second entry for
// the same code would never be used; it does not depend on the ascending order. An entry for a
// code without a gloss is never reached.
constexpr TSpecial Specials[] = {
    {0x0000, NothingToDo},
    {0x0110,
     {"Wybierz plik kasy, który kasa ma (operacja „Parametry standardowe” wypisuje jej pliki).",
      "Choose a register file the register has (the standard parameters operation lists them)."}},
    {0x0111,
     {"Stawka podatku towaru jest w kasie nieaktywna: zadzwoń do serwisu kasy albo zmień stawkę w pliku.",
      "The item's tax rate is inactive in the register: call the register's service or change the rate in "
      "the file."}},
    {0x0112,
     {"Nazwa w pliku już jest w kasie: nadaj każdej pozycji własną nazwę i wyślij ponownie.",
      "A name in the file is already in the register: give every entry a name of its own and send again."}},
    {0x0208,
     {"Poczekaj, aż kasa skończy drukować, i uruchom zadanie ponownie.",
      "Wait until the register has finished printing, and run the job again."}},
    {0x0402,
     {"Plik kasy nie jest otwarty (zaprogramowany): wybierz inny albo zadzwoń do serwisu kasy.",
      "The register file is not open (programmed): choose another or call the register's service."}},
    {0x0405,
     {"Plik kasy jest pełny: wyślij mniej rekordów albo zadzwoń do serwisu kasy.",
      "The register file is full: send fewer records or call the register's service."}},
    {0x0407,
     {"Za dużo danych: wyślij mniej rekordów albo zadzwoń do serwisu kasy.",
      "Too much data: send fewer records or call the register's service."}},
    {0x0701,
     {"Wykonaj na kasie dobowy raport fiskalny i uruchom zadanie ponownie.",
      "Run the daily fiscal report on the register, and run the job again."}},
    {0x0702,
     {"Zakończ albo anuluj paragon na kasie i uruchom zadanie ponownie.",
      "Finish or cancel the receipt on the register, and run the job again."}},
    {0x0900, WaitReport},
    {0x0901, WaitReport},
    {0x1000, RegisterSettings},
    {0x1001,
     {"Włącz kasę i sprawdź kabel, potem uruchom zadanie ponownie.",
      "Switch the register on and check its cable, then run the job again."}},
    {0x1002,
     {"Kasa nie odpowiada: sprawdź, czy nikt na niej nie pracuje, i spróbuj ponownie; jeśli to się powtarza, "
      "zadzwoń do administratora bramki (numer kasy).",
      "The register does not answer: check that nobody is working on it and try again; if it happens again, "
      "call the gateway's administrator (the register's number)."}},
    {0x1100,
     {"Plik zadania nie otworzył się: sprawdź jego nazwę w formularzu; przy wysyłce dołącz plik.",
      "The job's file did not open: check its name in the form; for a send, attach the file."}},
    {0x1101, DiskTrouble},
    {0x1102, DiskTrouble},
    {0x1105,
     {"Plik do wysłania jest pusty: dołącz plik z rekordami.",
      "The file to send is empty: attach a file with records."}},
    {0x1110, FixTheFile},
    {0x1150, FixTheFile},
    {0x1151, FixTheFile},
    {0x1160,
     {"Dane z kasy nie pasują do grup pól: sprawdź grupy w formularzu; jeśli są dobre, zadzwoń do serwisu.",
      "The register's data do not fit the groups: check the groups in the form; if they are right, call the "
      "service."}},
    {0x1200, RegisterSettings},
    {0x1204, FixTheGroups},
    {0x1300, RegisterSettings},
    {0x1301,
     {"Kasa ER-A457P nie wykonuje tej operacji (np. poczty): wybierz inną operację.",
      "The ER-A457P does not run this operation (such as mail): choose another operation."}},
    {0x1304, FixTheGroups},
    {0x1310, RegisterSettings},
    {0x1312, RegisterSettings},
    {0x1317, RegisterSettings},
    {0x1318, RegisterSettings},
    {0x1319, RegisterSettings},
    {0x13A2, RegisterSettings},
    {0x13A4, FixTheGroups},
    {0x1404, FixTheGroups},
    {0x1500, FixTheGroups},
    {0x2000,
     {"Kasa odrzuciła wiadomość: przeczytaj komunikat kasy w wyniku i uruchom zadanie ponownie.",
      "The register refused a message: read the register's message in the result and run the job again."}},
    {0x2100, TryAgain},
    {0x2101, TryAgain},
    {0x2300,
     {"Kasa nie potwierdzała wiadomości: sprawdź kabel i uruchom zadanie ponownie; jeśli to się powtarza, "
      "zadzwoń do administratora bramki (prędkość i numer kasy są w jej pliku kas).",
      "The register did not acknowledge the messages: check the cable and run the job again; if it happens "
      "again, call the gateway's administrator (the speed and register number are in its registers file)."}},
    {0x2301,
     {"Włóż papier do drukarki kasy i uruchom zadanie ponownie.",
      "Put paper into the register's printer, and run the job again."}},
    {0x3002,
     {"Ktoś dzwoni na linię modemu: poczekaj i spróbuj ponownie.",
      "Somebody is calling the modem's line: wait and try again."}},
    {0x3007, {"Linia zajęta: spróbuj później.", "The line is busy: try later."}},
    {0xE001, TryAgain},
    {0xFFF1,
     {"Zadanie przerwano: uruchom je ponownie, gdy może dojść do końca.",
      "The job was stopped: run it again when it may run to its end."}},
    {0xFFFF, FixTheForm},
};

// Codes without an action of their own take their kind's.
const TOperatorAction& ByKind(std::uint16_t code)
{
    // The shift leaves the high byte: 0x0203 gives 0x02 and LineTrouble, 0x1201 gives 0x12 and
    // FixTheForm. 0x0208 has the high byte 0x02 as well but does not get here, as Specials answers
    // it first.
    switch (code >> 8) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x08:
        return RegisterProgramming;
    case 0x02:
    case 0x03:
        return LineTrouble;
    case 0x12:
    case 0x13:
        return FixTheForm;
    case 0x30:
        return ModemTrouble;
    default:
        return CallService;
    }
}

} // namespace

// Null means that the code has no gloss; every other code gets an action. The result points into
// constant data, so the caller must not free it.
const TOperatorAction* FindOperatorAction(std::uint16_t code)
{
    // Must stay first: ByKind answers for any number, so without this test an unlisted code with
    // high byte 0x02 would come back as LineTrouble.
    if (FindCodeGloss(code) == nullptr) return nullptr;
    // Iterating by reference matters: the address returned is that of the table entry, while a
    // copy would be gone when the function returns.
    for (const TSpecial& special : Specials) {
        if (special.Code == code) return &special.Action;
    }
    return &ByKind(code);
}

} // namespace vartoki
