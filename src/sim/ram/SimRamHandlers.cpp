// RAM areas (files C0 and up) on the table file commands.
//
// Writing: "/10-MM/", a "/HDR1/" header with A = 00 and B = the area, then
// pieces OOOO NNNN FF DATA: offset and count (4 hex digits each, the count
// as the PC sends it), the last flag 00 or 01 and the bytes as hex digits.
// The area takes the pieces when the one marked last comes; a write broken
// off before leaves it as it was. A header whose A is not 00 goes to the
// table files.
//
// Reading: "/20-MM/TT/" with TT from C0 up is answered with the header and
// the area in pieces of 96 bytes from its start, the count byte-swapped as
// this register sends it (96 bytes: "6000").
//
// Refusals (EOT, and the status word of the next status read): 0x0110 an area
// the register does not have, 0x0104 a malformed header, 0x0105 a piece whose
// length or place does not fit, 0x0106 a piece that is no hex text or comes
// after the last one, 0x0600 a read command with further fields.
//
// Faults: "ram-past-end[=N]" sends the N-th piece (default the first) at an
// offset that runs one byte past the area's end; "ram-lower-case[=N]" sends
// its hex letters in lower case; "ram-early-end=N" ends the answer after N
// pieces (0: after the header); "ram-extra-piece" sends the last piece once
// more after it.

#include <algorithm>
#include <cctype>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/files/SimHeader.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/ram/SimRam.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

constexpr std::size_t PieceHead = 10; // offset, count, last flag
constexpr std::size_t PieceBytes = 96;

// A header naming a RAM area: A is 00 and B is not.
bool IsRamHeader(std::string_view text)
{
    return text.size() >= 10 && text.substr(0, 6) == "/HDR1/" && text.substr(6, 2) == "00" &&
           text.substr(8, 2) != "00";
}

class TRamWrite final : public ISimSession {
  public:
    explicit TRamWrite(TSimRam& ram) : ram(ram) {}

    TSimVerdict Take(std::string_view text) override
    {
        if (area == nullptr) return TakeHeader(text);
        if (done || text.size() < PieceHead || !SimIsHex(text)) return SimRefused(StUnknownPacket);
        unsigned offset = SimHexValue(text.substr(0, 4));
        unsigned count = SimHexValue(text.substr(4, 4));
        unsigned last = SimHexValue(text.substr(8, 2));
        if (count == 0 || text.size() != PieceHead + 2u * count || offset + count > staged.size())
            return SimRefused(StDataSize);
        std::string bytes;
        SimHexBytes(text.substr(PieceHead), bytes);
        staged.replace(offset, count, bytes);
        if (last != 0) {
            *area = staged;
            done = true;
        }
        return {};
    }

  private:
    TSimVerdict TakeHeader(std::string_view text)
    {
        TSimHeader header;
        if (!SimParseHeader(text, header)) return SimRefused(StHeaderSize);
        area = ram.Find(header.Ram);
        if (area == nullptr) return SimRefused(StFileNumber);
        staged = *area;
        return {};
    }

    TSimRam& ram;
    std::string* area = nullptr;
    std::string staged;
    bool done = false;
};

// The first message decides: a RAM header takes the exchange, anything else
// goes to the table files.
class TWriteDispatch final : public ISimSession {
  public:
    TWriteDispatch(TSimRam& ram, std::unique_ptr<ISimSession> table) : ram(ram), table(std::move(table)) {}

    TSimVerdict Take(std::string_view text) override
    {
        if (!decided) {
            decided = true;
            if (IsRamHeader(text)) chosen = std::make_unique<TRamWrite>(ram);
        }
        ISimSession* session = chosen ? chosen.get() : table.get();
        return session ? session->Take(text) : SimRefused(StUnknownPacket);
    }
    bool NextAnswer(std::string& text) override
    {
        ISimSession* session = chosen ? chosen.get() : table.get();
        return session != nullptr && session->NextAnswer(text);
    }
    void Completed() override
    {
        ISimSession* session = chosen ? chosen.get() : table.get();
        if (session) session->Completed();
    }

  private:
    TSimRam& ram;
    std::unique_ptr<ISimSession> table;
    std::unique_ptr<ISimSession> chosen;
    bool decided = false;
};

struct TRamFaults {
    std::int64_t PastEnd = 0;   // piece number, 0 off
    std::int64_t LowerCase = 0; // piece number, 0 off
    std::int64_t EarlyEnd = -1; // pieces sent before the end, -1 off
    bool ExtraPiece = false;
};

class TRamRead final : public ISimSession {
  public:
    TRamRead(std::uint8_t area, std::string image, TRamFaults faults)
        : area(area), image(std::move(image)), faults(faults)
    {
    }

    TSimVerdict Take(std::string_view) override { return SimRefused(StUnknownPacket); }

    bool NextAnswer(std::string& text) override
    {
        if (!headerSent) {
            headerSent = true;
            TSimHeader header;
            header.Ram = area;
            text = SimBuildHeader(header);
            return true;
        }
        if (finished) {
            if (!faults.ExtraPiece || extraSent) return false;
            extraSent = true;
            text = lastPiece;
            return true;
        }
        if (faults.EarlyEnd >= 0 && pieces >= faults.EarlyEnd) return false;
        std::size_t n = std::min(PieceBytes, image.size() - offset);
        bool last = offset + n >= image.size();
        ++pieces;
        std::size_t at = pieces == faults.PastEnd ? image.size() - n + 1 : offset;
        auto swapped = static_cast<unsigned>(((n & 0xFF) << 8) | (n >> 8));
        text = SimHexText(static_cast<unsigned>(at), 4) + SimHexText(swapped, 4) + (last ? "01" : "00") +
               SimHex(std::string_view(image).substr(offset, n));
        if (pieces == faults.LowerCase) {
            std::transform(text.begin(), text.end(), text.begin(), [](char c) {
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
        }
        offset += n;
        finished = last;
        lastPiece = text;
        return true;
    }

  private:
    std::uint8_t area;
    std::string image;
    TRamFaults faults;
    bool headerSent = false;
    bool finished = false;
    bool extraSent = false;
    std::int64_t pieces = 0;
    std::size_t offset = 0;
    std::string lastPiece;
};

TRamFaults FaultsOf(const TSimOptions& options)
{
    TRamFaults faults;
    faults.PastEnd = options.Has("ram-past-end") ? options.Int("ram-past-end", 1) : 0;
    faults.LowerCase = options.Has("ram-lower-case") ? options.Int("ram-lower-case", 1) : 0;
    faults.EarlyEnd = options.Has("ram-early-end") ? options.Int("ram-early-end", 0) : -1;
    faults.ExtraPiece = options.Has("ram-extra-piece");
    return faults;
}

// "MM/TT/..." of a read command whose TT is a RAM area.
bool NamesRamArea(std::string_view rest, std::uint8_t& area)
{
    if (rest.size() < 5 || rest[2] != '/' || !SimIsHex(rest.substr(3, 2))) return false;
    area = static_cast<std::uint8_t>(SimHexValue(rest.substr(3, 2)));
    return area >= FirstRamFile;
}

TSimHandler Existing(const TSimHandlers& handlers, const char* prefix)
{
    const TSimHandler* found = handlers.Find(prefix);
    return found ? *found : TSimHandler();
}

} // namespace

void InstallRamHandlers(TSimHandlers& handlers, TSimRegister& reg)
{
    TSimOptions::AllowKey("ram-past-end", true);
    TSimOptions::AllowKey("ram-lower-case", true);
    TSimOptions::AllowKey("ram-early-end", true);
    TSimOptions::AllowKey("ram-extra-piece", false);
    if (!reg.Ram) reg.Ram = std::make_shared<TSimRam>();

    TSimHandler tableWrite = Existing(handlers, "/10-");
    handlers.Add("/10-",
                 [tableWrite](TSimRegister& r, std::string_view command,
                              TSimVerdict& verdict) -> std::unique_ptr<ISimSession> {
                     std::unique_ptr<ISimSession> table;
                     if (tableWrite) {
                         table = tableWrite(r, command, verdict);
                         if (!verdict.Accept) return nullptr;
                     }
                     if (!r.Ram) return table;
                     return std::make_unique<TWriteDispatch>(*r.Ram, std::move(table));
                 });

    TSimHandler tableRead = Existing(handlers, "/20-");
    handlers.Add("/20-",
                 [tableRead](TSimRegister& r, std::string_view command,
                             TSimVerdict& verdict) -> std::unique_ptr<ISimSession> {
                     std::string_view rest = command.substr(4);
                     std::uint8_t area = 0;
                     if (!r.Ram || !NamesRamArea(rest, area)) {
                         if (tableRead) return tableRead(r, command, verdict);
                         verdict = SimRefused(StFileNumber);
                         return nullptr;
                     }
                     if (rest.size() != 6 || !SimIsHex(rest.substr(0, 2)) || rest[5] != '/') {
                         verdict = SimRefused(StBadFormat);
                         return nullptr;
                     }
                     const std::string* image = r.Ram->Find(area);
                     if (image == nullptr) {
                         verdict = SimRefused(StFileNumber);
                         return nullptr;
                     }
                     return std::make_unique<TRamRead>(area, *image, FaultsOf(r.Options()));
                 });
}

} // namespace vartoki
