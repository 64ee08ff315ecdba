// The data a new simulated register comes with: departments, articles by code
// and by number, clerks and a few smaller tables, so that a first read returns
// real-looking lines. Names are written in CP852 and stored in the register's
// own codes.

#include <cstring>
#include <initializer_list>

#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/sim/files/SimItems.h>
#include <vartoki/sim/files/SimTables.h>

namespace vartoki {

namespace {

class TDemoBuilder {
  public:
    explicit TDemoBuilder(TSimTables& tables) : tables(tables) { codePages.SelectCodePage('L'); }

    // values: one column text per field in record order (nullptr or missing: empty field).
    // Numbers are right-aligned, texts left-aligned in their columns.
    void Add(std::uint8_t file, std::uint8_t block, std::initializer_list<const char*> values)
    {
        TSimTable* table = tables.Find(file);
        if (table == nullptr) {
            complete = false;
            return;
        }
        std::string record = table->EmptyRecord();
        std::size_t i = 0;
        for (const char* value : values) {
            if (i >= table->Fields().size()) break;
            const TSimField& field = table->Fields()[i++];
            if (value == nullptr) continue;
            std::string column;
            if (field.Type == ftText) {
                column = codePages.ToEcrChars(TShortStr(value)).Str();
                column.resize(field.Width, ' ');
            } else {
                column = value;
                if (column.size() < field.Width) column.insert(0, field.Width - column.size(), ' ');
            }
            TShortStr bytes;
            if (EncodeField(field.Type, column, field.Size, field.Width, bytes)) {
                std::memcpy(record.data() + field.Offset, bytes.Data(), field.Size);
            } else {
                complete = false;
            }
        }
        if (!table->Keyed()) {
            table->Append(block, record);
            return;
        }
        bool found = false;
        std::size_t index =
            table->FindKey(block, std::string_view(record).substr(0, table->Sizes()[0]), found);
        if (!found) table->Insert(block, index, record);
    }

    // Every value was stored.
    bool Complete() const { return complete; }

  private:
    TSimTables& tables;
    bool complete = true;
    TCodePages codePages;
};

struct TArticle {
    const char* Code;
    const char* Department;
    const char* Price;
    const char* Name;
    const char* Stock;
    const char* SoldAmount;
    const char* SoldQuantity;
};

// CP852 names; EAN-13 codes with their check digits.
constexpr TArticle Articles[] = {
    {"5901234000017", "1", "4.20", "Chleb \xBEytni", "25.000", "84.00", "20.000"},
    {"5901234000024", "1", "0.59", "Bu\x88ka kajzerka", "120.000", "70.80", "120.000"},
    {"5901234000031", "2", "2.89", "Mleko 3,2% 1l", "48.000", "57.80", "20.000"},
    {"5901234000048", "2", "6.49", "Mas\x88o extra", "30.000", "45.43", "7.000"},
    {"5901234000055", "2", "24.90", "Ser \xBE\xA2\x88ty gouda", "12.500", "62.25", "2.500"},
    {"5901234000062", "3", "3.99", "Jab\x88ka", "80.000", "39.90", "10.000"},
    {"5901234000079", "3", "1.79", "Ziemniaki", "150.000", "26.85", "15.000"},
    {"5901234000086", "4", "18.90",
     "Kie\x88"
     "basa \x98l\xA5ska",
     "15.000", "56.70", "3.000"},
    {"5901234000093", "5", "1.99", "Woda mineralna", "96.000", "23.88", "12.000"},
    {"5901234000109", "5", "5.49",
     "Sok pomara\xE4"
     "czowy",
     "36.000", "27.45", "5.000"},
    {"5901234000116", "6", "4.99", "Czekolada gorzka", "40.000", "24.95", "5.000"},
    {"5901234000123", "7", "7.99", "P\x88yn do naczy\xE4", "20.000", "15.98", "2.000"},
    {"5901234000130", "8", "3.49", "Piwo jasne 0,5l", "60.000", "69.80", "20.000"},
    {"5901234000147", "2", "8.99", "Jajka M 10 szt.", "24.000", "35.96", "4.000"},
};

struct TDepartment {
    const char* Number;
    const char* Name;
    const char* SoldAmount;
    const char* SoldQuantity;
};

constexpr TDepartment Departments[] = {
    {"1", "Pieczywo", "154.80", "140.000"},
    {"2", "Nabia\x88", "201.44", "33.500"},
    {"3", "Warzywa i owoce", "66.75", "25.000"},
    {"4",
     "Mi\xA9so i w\xA9"
     "dliny",
     "56.70", "3.000"},
    {"5", "Napoje", "51.33", "17.000"},
    {"6", "S\x88odycze", "24.95", "5.000"},
    {"7", "Chemia", "15.98", "2.000"},
    {"8", "Alkohol", "69.80", "20.000"},
};

} // namespace

bool LoadDemoData(TSimTables& tables)
{
    TDemoBuilder demo(tables);

    // 01 departments: number; B: tax group, group, five flags, kind; price limit; name; totals.
    for (const TDepartment& d : Departments) {
        demo.Add(
            0x01, 1,
            {d.Number, "1", "0", "00", "00", "00", "00", "00", "0.00", d.Name, d.SoldAmount, d.SoldQuantity});
    }

    // 31 articles by code and 11 the same articles by number.
    int number = 0;
    for (const TArticle& a : Articles) {
        ++number;
        demo.Add(0x31, 1,
                 {a.Code, a.Department, "1", "00", "00", "00", "00", "00", "0", "0", a.Price, a.Name, a.Stock,
                  a.SoldAmount, a.SoldQuantity});
        std::string plu = std::to_string(number);
        demo.Add(0x11, 1,
                 {plu.c_str(), a.Department, "1", "00", "00", "00", "00", "00", a.Price, a.Name, a.Stock,
                  a.SoldAmount, a.SoldQuantity});
    }

    // 12 article links: an article and up to five articles sold with it.
    demo.Add(0x12, 1, {"1", "2", "0", "0", "0", "0"});
    demo.Add(0x12, 1, {"3", "4", "14", "0", "0", "0"});
    demo.Add(0x12, 1, {"13", "9", "10", "0", "0", "0"});

    // 1F article groups: an article and five settings.
    demo.Add(0x1F, 1, {"1", "1", "0", "0", "0", "0"});
    demo.Add(0x1F, 1, {"2", "1", "0", "0", "0", "0"});
    demo.Add(0x1F, 1, {"6", "3", "1", "0", "0", "0"});

    // 33 codes sold by weight.
    demo.Add(0x33, 1, {"5901234000055"});
    demo.Add(0x33, 1, {"5901234000062"});
    demo.Add(0x33, 1, {"5901234000079"});

    // 41 clerks: number, settings, drawer, name.
    demo.Add(0x41, 1, {"1", "01", "1111", "00", "Anna"});
    demo.Add(0x41, 1, {"2", "01", "2222", "00", "Marek"});
    demo.Add(0x41, 1, {"3", "00", "3333", "00", "Pawe\x88"});

    // 42 hourly totals of two days (blocks 1 and 2): hour, sales amount and count.
    demo.Add(0x42, 1, {"0800", "125.40", "12"});
    demo.Add(0x42, 1, {"0900", "310.75", "27"});
    demo.Add(0x42, 2, {"0800", "98.10", "9"});

    // 92 and 76: items of several records.
    bool items = LoadItemDemoData(tables);
    return demo.Complete() && items;
}

} // namespace vartoki
