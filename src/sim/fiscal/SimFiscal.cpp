// The fiscal memory read "/80-".
//
// - "/80-01/" reads the whole memory: packets 0 to 6, then one packet per
//   daily record, numbered on from 7. "/80-02/" reads the identity (packet 0)
//   and the daily records only, so packets 1 to 6 are skipped.
// - "/80-MM///RANGE/" reads only the daily records whose numbers RANGE names:
//   "N", "N-M", "N-", "-M", comma separated, decimal.
// - The packet sent last carries the end mark 01, every other one 00.
// - Refusals (EOT and the status word): 0600 a malformed command or an
//   unknown MM, 0613 a bad range.
//
// Options: "fiscal-records=N" daily records held (default 300, at most 1830),
// "fiscal-resets=N" RAM resets recorded (default 9, at most 200), and the
// faults "fiscal-skip=P", "fiscal-repeat=P[:Q]", "fiscal-mark=P",
// "fiscal-last=P", "fiscal-eot=P", "fiscal-length=P:D".

#include <vartoki/sim/fiscal/SimFiscal.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

// ApplyFaults assigns the marks after packets have been dropped, repeated or cut off, since only
// then is it known which one goes out last. MarkWrong is neither of the two regular values and is
// set just by the "fiscal-mark" fault.
constexpr std::uint8_t MarkMore = 0x00;
constexpr std::uint8_t MarkLast = 0x01;
constexpr std::uint8_t MarkWrong = 0x02;

// One identity packet, two bitmap packets and 200 / 50 = 4 entry packets use numbers 0 to 6.
// Records start at 7 even when "/80-02/" leaves 1 to 6 out.
constexpr std::uint16_t FirstRecordPacket = 7;
// An entry is 10 characters, so a packet holds 500. SimFiscalEntries must stay a multiple of this,
// or the division in OnFiscalRead drops the remaining entries.
constexpr std::size_t EntriesPerPacket = 50;
// The largest number four digits can write, used as the upper end of an open range such as "5-".
// ParseRange then cuts it to the records held.
constexpr std::size_t MaxRecordNumber = 9999;

const char* const RecordsOption = "fiscal-records";
const char* const ResetsOption = "fiscal-resets";
const char* const SkipOption = "fiscal-skip";
const char* const RepeatOption = "fiscal-repeat";
const char* const MarkOption = "fiscal-mark";
const char* const LastOption = "fiscal-last";
const char* const EotOption = "fiscal-eot";
const char* const LengthOption = "fiscal-length";

// The defaults are the fiscalisation day. Weekday is stored rather than computed from the date, so
// it must be changed together with Year, Month and Day.
struct TDate {
    int Year = 2024;
    int Month = 1;
    int Day = 15;    // a Monday
    int Weekday = 1; // 0 Sunday
};

// month must be 1 to 12, as it indexes the table without a check.
int DaysIn(int year, int month)
{
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

void NextDay(TDate& d)
{
    // The weekday advances on its own count, independent of the month and year carries below.
    d.Weekday = (d.Weekday + 1) % 7;
    if (++d.Day > DaysIn(d.Year, d.Month)) {
        d.Day = 1;
        if (++d.Month > 12) {
            d.Month = 1;
            ++d.Year;
        }
    }
}

std::uint8_t Bcd2(unsigned value)
{
    // 47 becomes 0x47. Hundreds are dropped, so 123 becomes 0x23.
    return static_cast<std::uint8_t>(((value / 10 % 10) << 4) | (value % 10));
}

// value as count BCD bytes, most significant first, at out.
void PutBcd(std::uint8_t* out, std::size_t count, std::uint64_t value)
{
    // Fills from the last byte backwards, two digits at a time: 300 in two bytes gives 00 first,
    // then 03 in front of it. Digits that do not fit in count bytes are lost without notice.
    for (std::size_t i = count; i > 0; --i) {
        out[i - 1] = Bcd2(static_cast<unsigned>(value % 100));
        value /= 100;
    }
}

void PutDate(std::uint8_t* out, const TDate& d)
{
    out[0] = Bcd2(static_cast<unsigned>(d.Year % 100));
    out[1] = Bcd2(static_cast<unsigned>(d.Month));
    out[2] = Bcd2(static_cast<unsigned>(d.Day));
}

std::string DateDigits(const std::uint8_t* bcd)
{
    // A BCD byte written in hexadecimal reads as its decimal digits, so 24 01 15 becomes "240115".
    return SimHex2(bcd[0]) + SimHex2(bcd[1]) + SimHex2(bcd[2]);
}

// k counts from 1: k = 1 sets 0x80 of byte 0, k = 9 sets 0x80 of byte 1, and k = 200 sets 0x01 of
// byte 24. k = 0 would wrap around and index outside the bitmap.
void SetBit(std::array<std::uint8_t, 25>& bitmap, std::size_t k)
{
    bitmap[(k - 1) / 8] = static_cast<std::uint8_t>(bitmap[(k - 1) / 8] | (0x80u >> ((k - 1) % 8)));
}

// Tax rates of groups A to G in percent (BCD); FF for a group not in use.
constexpr std::uint8_t TaxRates[7] = {0x23, 0x08, 0x05, 0x00, 0xFF, 0xFF, 0xFF};
// The same rate as the first byte of TaxRates, there in BCD and here as a plain number for the tax
// calculation. The two must change together.
constexpr std::uint64_t RateA = 23;

// One day's sales before encoding. HourlyTotalDays fills it by position, so the order of the
// fields matters.
struct TDay {
    std::uint64_t GrossCents;
    unsigned Receipts;
    unsigned Cancelled;
    std::uint64_t CancelledCents;
};

// The two days of hourly totals in file 42 of the demonstration data.
constexpr TDay HourlyTotalDays[2] = {{43615, 39, 0, 0}, {9810, 9, 0, 0}};

// Layout by offset: number 0, date 2, seven group totals of 5 bytes each from 5, rates 40, table
// 47, receipts 48, tax 51, cancelled receipts 56 and their amount 58, check byte 63.
std::array<std::uint8_t, 64> DailyRecord(std::size_t number, const TDate& date, const TDay& day)
{
    std::array<std::uint8_t, 64> r{};
    PutBcd(&r[0], 2, number);
    PutDate(&r[2], date);
    PutBcd(&r[5], 5, day.GrossCents); // group A; B to G stay 0
    std::copy(std::begin(TaxRates), std::end(TaxRates), r.begin() + 40);
    r[47] = 0x01; // tax-rate table in force
    PutBcd(&r[48], 2, day.Receipts);
    r[50] = 0x00;
    // The gross amount includes the tax, so the tax is gross * 23 / 123, rounded half up in whole
    // cents by doubling both sides. For 43615 this is (2006290 + 123) / 246 = 8156, the exact
    // value being about 8155.65.
    PutBcd(&r[51], 5, (day.GrossCents * RateA * 2 + (100 + RateA)) / (2 * (100 + RateA)));
    PutBcd(&r[56], 2, day.Cancelled);
    PutBcd(&r[58], 5, day.CancelledCents);
    std::uint8_t check = 0;
    // The check byte is the XOR of the 63 bytes before it, so any new field must be written above
    // this loop.
    for (std::size_t i = 0; i < 63; ++i)
        check = static_cast<std::uint8_t>(check ^ r[i]);
    r[63] = check;
    return r;
}

std::string HexOf(const std::uint8_t* bytes, std::size_t count)
{
    return SimHex(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

bool Digits(std::string_view s, std::size_t maxDigits, std::size_t& value)
{
    // The length limit also keeps the sum below from overflowing. On a bad character value may
    // already hold the digits before it, so callers must not use it after false.
    if (s.empty() || s.size() > maxDigits) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

// "P" or "P:Q" (Q signed when signedSecond); second stays as it is when missing.
bool ParsePair(std::string_view value, bool needSecond, long& first, long& second)
{
    std::size_t colon = value.find(':');
    std::size_t p = 0;
    // Without a colon substr takes the whole text. Five digits reach 99999, hence the separate
    // check against the 16-bit packet number.
    if (!Digits(value.substr(0, colon), 5, p) || p > 0xFFFF) return false;
    first = static_cast<long>(p);
    if (colon == std::string_view::npos) return !needSecond;
    std::string_view rest = value.substr(colon + 1);
    // std::from_chars accepts a minus sign but no plus sign, so a plus is removed first.
    if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
    if (rest.empty()) return false;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), second);
    // Comparing ptr with the end refuses trailing text such as "5x".
    return ec == std::errc() && ptr == rest.data() + rest.size() && second >= -1000 && second <= 1000;
}

// A negative Q is refused because ApplyFaults uses a negative value to mean that no Q was given.
bool IsRepeatValue(std::string_view value)
{
    long p = 0, q = 0;
    return ParsePair(value, false, p, q) && q >= 0;
}

bool IsLengthValue(std::string_view value)
{
    long p = 0, d = 0;
    return ParsePair(value, true, p, d);
}

// Record numbers of a range field; false for a malformed one. Empty: every record.
bool ParseRange(std::string_view s, std::size_t count, std::vector<bool>& wanted)
{
    // One flag more than there are records, so that record n sits at index n. Index 0 belongs to
    // no record and is not read by the packet loop.
    wanted.assign(count + 1, s.empty());
    while (!s.empty()) {
        std::size_t comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        std::size_t dash = item.find('-');
        // These ends stand in for the side missing from "N-" or "-M".
        std::size_t from = 1, to = MaxRecordNumber;
        if (dash == std::string_view::npos) {
            if (!Digits(item, 4, from)) return false;
            to = from;
        } else {
            std::string_view a = item.substr(0, dash), b = item.substr(dash + 1);
            // Refuses a lone "-", a reversed range such as "5-3", and "1-2-3", whose second part
            // "2-3" is not all digits.
            if ((a.empty() && b.empty()) || (!a.empty() && !Digits(a, 4, from)) ||
                (!b.empty() && !Digits(b, 4, to)) || from > to)
                return false;
        }
        // Numbers outside the memory are ignored, not refused: with 300 records "298-400" marks
        // 298 to 300, and "500" marks none. Overlapping items set the same flag, so a record is
        // sent once and in ascending order, whatever the order of the items.
        for (std::size_t n = std::max<std::size_t>(from, 1); n <= std::min(to, count); ++n)
            wanted[n] = true;
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
        // A comma must be followed by another item, so "1," is malformed. "1,,2" fails in Digits
        // on its empty item.
        if (s.empty()) return false;
    }
    return true;
}

// Number is fixed when the packet is built and is not adjusted when faults remove or move packets,
// so the PC sees the gap or the duplicate.
struct TPacket {
    std::uint16_t Number;
    std::string Data; // hexadecimal data, or the 500 characters of entries
    std::uint8_t Mark = MarkMore;
};

// Holds an answer that is already complete, faults included. Answer turns the packets into text in
// the order stored, without renumbering or marking them.
class TFiscalRead final : public ISimSession {
  public:
    explicit TFiscalRead(std::vector<TPacket> packets) : packets(std::move(packets)) {}

    // The command is one message.
    TSimVerdict Take(std::string_view) override { return {false, StBadFormat}; }

    std::vector<std::string> Answer() override
    {
        std::vector<std::string> texts;
        texts.reserve(packets.size());
        for (const TPacket& p : packets)
            texts.push_back(SimFiscalPacket(p.Number, p.Mark, p.Data));
        return texts;
    }

  private:
    std::vector<TPacket> packets;
};

// Returns the first match, or packets.size() when there is none, which callers must check. The
// default of -1 for an option matches nothing, as Number is unsigned.
std::size_t FindPacket(const std::vector<TPacket>& packets, long number)
{
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (packets[i].Number == number) return i;
    return packets.size();
}

// The faults of the options, applied to the packets in the order they go out.
void ApplyFaults(const TSimOptions& options, std::vector<TPacket>& packets)
{
    long p = 0, q = 0;
    // Skipping comes first, so a skipped packet can no longer be repeated, marked or altered by
    // the faults below.
    if (options.Has(SkipOption)) {
        std::size_t i = FindPacket(packets, options.Int(SkipOption, -1));
        if (i < packets.size()) packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Stays -1 when the option names no Q, and the copy then follows the packet itself. "2:5" puts
    // a second packet 2 right after packet 5.
    q = -1;
    if (options.Has(RepeatOption) && ParsePair(options.Text(RepeatOption), false, p, q)) {
        std::size_t what = FindPacket(packets, p);
        std::size_t after = FindPacket(packets, q < 0 ? p : q);
        if (what < packets.size() && after < packets.size())
            packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(after) + 1, packets[what]);
    }
    bool early = false;
    if (options.Has(EotOption)) {
        std::size_t i = FindPacket(packets, options.Int(EotOption, -1));
        if (i < packets.size()) {
            // Cuts off everything after the named packet; early then keeps the new final packet
            // from getting the end mark.
            packets.resize(i + 1);
            early = true;
        }
    }
    for (TPacket& packet : packets)
        packet.Mark = MarkMore;
    // Runs after the list has its final shape, so when the last packet was skipped, the one before
    // it carries the mark.
    if (!packets.empty() && !early) packets.back().Mark = MarkLast;
    // Adds an end mark without taking away the one on the real last packet.
    if (options.Has(LastOption)) {
        std::size_t i = FindPacket(packets, options.Int(LastOption, -1));
        if (i < packets.size()) packets[i].Mark = MarkLast;
    }
    // Comes after the end marks, so the wrong mark wins when both options name the same packet.
    if (options.Has(MarkOption)) {
        std::size_t i = FindPacket(packets, options.Int(MarkOption, -1));
        if (i < packets.size()) packets[i].Mark = MarkWrong;
    }
    // The count is in characters of Data, not bytes, so an odd one leaves half a hexadecimal byte.
    // Removing more than there is leaves the data empty. With a repeated packet just the first one
    // in sending order is changed.
    if (options.Has(LengthOption) && ParsePair(options.Text(LengthOption), true, p, q)) {
        std::size_t i = FindPacket(packets, p);
        if (i < packets.size()) {
            std::string& data = packets[i].Data;
            if (q >= 0)
                data.append(static_cast<std::size_t>(q), '0');
            else
                data.resize(data.size() - std::min(data.size(), static_cast<std::size_t>(-q)));
        }
    }
}

// Lets OnFiscalRead refuse in one statement: the reason goes into verdict and no session is
// returned.
std::unique_ptr<ISimSession> Refuse(TSimVerdict& verdict, std::uint16_t status)
{
    verdict.Accept = false;
    verdict.Status = status;
    return nullptr;
}

std::unique_ptr<ISimSession> OnFiscalRead(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    // "/80-MM/" or "/80-MM///RANGE/".
    constexpr std::size_t PrefixLength = 4;
    // The length check comes first: it keeps back() off an empty command and the length passed to
    // substr from wrapping below zero.
    if (command.size() <= PrefixLength || command.back() != '/') return Refuse(verdict, StBadFormat);
    std::vector<std::string_view> fields;
    std::string_view rest = command.substr(PrefixLength, command.size() - PrefixLength - 1);
    // Empty fields are kept, as their position matters: "/80-02///5-8/" splits into "02", "", ""
    // and "5-8".
    while (true) {
        std::size_t slash = rest.find('/');
        fields.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    bool ranged = fields.size() == 4 && fields[1].empty() && fields[2].empty();
    if (fields.size() != 1 && !ranged) return Refuse(verdict, StBadFormat);
    bool whole = fields[0] == "01";
    if (!whole && fields[0] != "02") return Refuse(verdict, StBadFormat);

    const TSimOptions& options = reg.Options();
    auto records = static_cast<std::size_t>(options.Int(RecordsOption, SimFiscalDefaultRecords));
    auto resets = static_cast<std::size_t>(options.Int(ResetsOption, SimFiscalDefaultResets));
    TSimFiscalMemory memory = MakeSimFiscalMemory(records, resets);
    std::vector<bool> wanted;
    // Checked against the records really held, which MakeSimFiscalMemory may have limited, not
    // against the option. A command without a range passes empty text and gets all records.
    if (!ParseRange(ranged ? fields[3] : std::string_view(), memory.Records.size(), wanted))
        return Refuse(verdict, StBadRange);

    std::vector<TPacket> packets;
    packets.push_back({0, HexOf(memory.Identity.data(), memory.Identity.size())});
    if (whole) {
        packets.push_back({1, HexOf(memory.Used.data(), memory.Used.size()) +
                                  HexOf(memory.Counters.data(), memory.Counters.size())});
        packets.push_back({2, HexOf(memory.PowerFailure.data(), memory.PowerFailure.size()) +
                                  HexOf(memory.Summary.data(), memory.Summary.size())});
        // The entries are already text and go out as they are, without the hexadecimal coding used
        // for the other packets.
        for (std::size_t p = 0; p < SimFiscalEntries / EntriesPerPacket; ++p) {
            std::string entries;
            for (std::size_t i = 0; i < EntriesPerPacket; ++i)
                entries += memory.Entries[p * EntriesPerPacket + i];
            packets.push_back({static_cast<std::uint16_t>(3 + p), entries});
        }
    }
    // Counts the packets sent, not the records: "/80-02///5-8/" sends records 5 to 8 as packets 7
    // to 10. The record's own number is in its first two bytes.
    std::uint16_t number = FirstRecordPacket;
    for (std::size_t n = 1; n <= memory.Records.size(); ++n)
        if (wanted[n]) packets.push_back({number++, HexOf(memory.Records[n - 1].data(), 64)});
    // Last, because the fault options name packets by the numbers given above.
    ApplyFaults(options, packets);
    return std::make_unique<TFiscalRead>(std::move(packets));
}

} // namespace

TSimFiscalMemory MakeSimFiscalMemory(std::size_t records, std::size_t resets)
{
    // The limits also keep the counts within their fields: resets fits one byte of Counters, and a
    // record number fits four digits.
    records = std::min(records, SimFiscalCapacity);
    resets = std::min(resets, SimFiscalEntries);
    TSimFiscalMemory m;

    const TDate fiscalised;
    static constexpr char UniquePrefix[] = "ABD";
    static constexpr char TaxNumber[] = "527-102-33-46";
    // Copies three letters without the terminating zero. With 4 bytes of number, 13 characters, 3
    // of date and 1 of version, the 24 bytes are filled exactly.
    std::copy(UniquePrefix, UniquePrefix + 3, m.Identity.begin());
    PutBcd(&m.Identity[3], 4, 12345678);
    std::copy(TaxNumber, TaxNumber + 13, m.Identity.begin() + 7);
    PutDate(&m.Identity[20], fiscalised);
    m.Identity[23] = 0x01;

    // Daily records: one per working day from the fiscalisation day on.
    std::vector<TDate> dates;
    TDate date = fiscalised;
    std::uint32_t seed = 1;
    // Record 1 falls on the fiscalisation day itself. Record 6 is Saturday 20 January, and record
    // 7 steps over the Sunday to Monday 22 January.
    for (std::size_t n = 1; n <= records; ++n) {
        if (n > 1) NextDay(date);
        if (date.Weekday == 0) NextDay(date);
        dates.push_back(date);
        TDay day;
        // A fixed start and 32-bit wrap-around give the same figures on each call. Three draws are
        // made per record, so adding or removing one changes the data of the records that follow.
        seed = seed * 1103515245u + 12345u;
        // 300.00 to 2499.99 in cents. The low bits of such a generator repeat quickly, so they are
        // shifted out.
        day.GrossCents = 30000 + (seed >> 8) % 220000;
        seed = seed * 1103515245u + 12345u;
        day.Receipts = 20 + (seed >> 8) % 121;
        seed = seed * 1103515245u + 12345u;
        day.Cancelled = (seed >> 8) % 3;
        // 500 to 3999 cents per cancelled receipt, and 0 on a day without any.
        day.CancelledCents = day.Cancelled * (500 + (seed >> 12) % 3500);
        // With 300 records, record 299 takes index 0 and record 300 index 1. Adding 2 to n before
        // comparing avoids an unsigned subtraction below zero; with fewer than two records the
        // generated figures stay.
        if (records >= 2 && n + 2 > records) day = HourlyTotalDays[n + 2 - records - 1];
        m.Records.push_back(DailyRecord(n, date, day));
    }

    // RAM resets, spread over the days; every third after a power failure.
    for (std::size_t k = 1; k <= SimFiscalEntries; ++k) {
        if (k > resets) {
            m.Entries[k - 1] = "FFFFFFFFFF";
            continue;
        }
        // With 300 records and 9 resets, entry 1 follows record 30 and entry 9 record 270. As k is
        // at most resets, after stays below records when there are any, so dates[after - 1]
        // exists. It is 0 when the records are too few, and the fiscalisation date is used.
        std::size_t after = k * records / (resets + 1);
        std::uint8_t bcd[3];
        PutDate(bcd, after == 0 ? fiscalised : dates[after - 1]);
        std::string number = std::to_string(after);
        // Padded to four digits: entry 1 in that example is "2402170030", record 30 being dated 17
        // February 2024.
        m.Entries[k - 1] = DateDigits(bcd) + std::string(4 - number.size(), '0') + number;
        SetBit(m.Used, k);
        if (k % 3 == 0) SetBit(m.PowerFailure, k);
    }

    // The record count goes high byte first in binary, not BCD: 300 is 01 2C.
    m.Counters = {0x01, static_cast<std::uint8_t>(resets), static_cast<std::uint8_t>(records >> 8),
                  static_cast<std::uint8_t>(records), 0x00};
    std::size_t free = SimFiscalCapacity - records;
    m.Summary[0] = 0x01;
    // With no records there is no back() to read. Otherwise bytes 2 to 4 of the last record are
    // its date, already in BCD.
    if (records == 0)
        PutDate(&m.Summary[1], fiscalised);
    else
        std::copy(&m.Records.back()[2], &m.Records.back()[2] + 3, m.Summary.begin() + 1);
    m.Summary[4] = 0x00;
    // Binary like the count in Counters: 1830 - 300 = 1530 is 05 FA.
    m.Summary[5] = static_cast<std::uint8_t>(free >> 8);
    m.Summary[6] = static_cast<std::uint8_t>(free);
    m.Summary[7] = 0x00;
    return m;
}

std::string SimFiscalPacket(std::uint16_t number, std::uint8_t mark, std::string_view data)
{
    // The number is hexadecimal here although the options take it in decimal: packet 306, the last
    // of a full read of 300 records, starts with "01320001".
    std::string text = SimHexText(number, 4) + "00";
    text += SimHex2(mark);
    text += data;
    return text;
}

void InstallFiscalHandlers(TSimHandlers& handlers, TSimRegister&)
{
    // Keys are announced on installation, which is why ValidateSimOptions installs the handlers on
    // a scratch register before it checks any options.
    TSimOptions::AllowKey(RecordsOption, true);
    TSimOptions::AllowKey(ResetsOption, true);
    TSimOptions::AllowKey(SkipOption, true);
    // This check and the one for LengthOption use the same ParsePair as ApplyFaults, so the
    // accepted syntax and the applied one cannot drift apart.
    TSimOptions::AllowKey(RepeatOption, IsRepeatValue, "a packet number P or P:Q");
    TSimOptions::AllowKey(MarkOption, true);
    TSimOptions::AllowKey(LastOption, true);
    TSimOptions::AllowKey(EotOption, true);
    TSimOptions::AllowKey(LengthOption, IsLengthValue, "P:D, a packet number and a signed character count");
    // PrefixLength in OnFiscalRead must match the length of this prefix.
    handlers.Add("/80-", OnFiscalRead);
}

} // namespace vartoki
