/*
 * Turns a job's ledger records into text for people and programs. WriteOutcomes picks JSON, CSV or
 * a table by the format and writes one entry per register in the order given; the table's first
 * line carries the summary from ProgressText. The helpers keep codes, CSV quoting and column
 * widths the same wherever they are used. Nothing here keeps state between calls.
 */
#include "frontends/fleet/office/OfficeOutput.h"

#include <cstdio>
#include <csv.h>

#include <nlohmann/json.hpp>

namespace vartoki {

using nlohmann::json;

namespace {

// Keeps the low 16 bits as four upper-case hex digits: 10 gives 000A and -1 gives FFFF.
std::string Hex4(int code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    return text;
}

// Quotes a value with libcsv, which doubles inner quotes, so commas, quotes and line breaks stay
// inside one field.
std::string CsvField(const std::string& value)
{
    // csv_write tells the size it needs when given no room.
    std::string quoted(csv_write(nullptr, 0, value.data(), value.size()), '\0');
    const std::size_t used = csv_write(quoted.data(), quoted.size(), value.data(), value.size());
    quoted.resize(used);
    return quoted;
}

std::string Padded(const std::string& text, std::size_t width)
{
    // Width in characters of UTF-8 text.
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter
    // takes one column.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    // Text that fills or exceeds the width still gets one blank, so it never runs into the next
    // column.
    return chars >= width ? text + " " : text + std::string(width - chars, ' ');
}

} // namespace

// Done and total are printed even when 0, the other counts when they are not. Registers merely
// sent show up in none of them, so the numbers need not add up to the total.
std::string ProgressText(const TProgress& p)
{
    std::string text = std::to_string(p.Done) + " of " + std::to_string(p.Total) + " done";
    if (p.Failed) text += ", " + std::to_string(p.Failed) + " failed";
    if (p.Cancelled) text += ", " + std::to_string(p.Cancelled) + " cancelled";
    if (p.NotRun) text += ", " + std::to_string(p.NotRun) + " not run";
    if (p.Running) text += ", " + std::to_string(p.Running) + " running";
    if (p.Waiting)
        text += ", " + std::to_string(p.Waiting) + " waiting for " + std::to_string(p.OfflineShops) +
                " offline shop" + (p.OfflineShops == 1 ? "" : "s");
    return text;
}

void WriteOutcomes(std::ostream& out, TOutputFormat format, const TLedgerJob& job,
                   const std::vector<TTargetRecord>& targets, const TProgress& progress)
{
    if (format == TOutputFormat::ofJson) {
        // Stays an empty array, not null, for a job without targets. Missing outcome, code and end
        // time become null, so a reader can tell them from real values; the code is given both as
        // a number and in hex.
        json registers = json::array();
        for (const TTargetRecord& r : targets)
            registers.push_back({{"shop", r.Target.Shop},
                                 {"register", r.Target.Register},
                                 {"state", TargetStateName(r.State)},
                                 {"outcome", r.HasResult ? json(r.Outcome) : json(nullptr)},
                                 {"code", r.Code ? json(*r.Code) : json(nullptr)},
                                 {"hex", r.Code ? json(Hex4(*r.Code)) : json(nullptr)},
                                 {"message", r.Message},
                                 {"ended", r.Ended.empty() ? json(nullptr) : json(r.Ended)},
                                 {"sends", r.Sends}});
        json summary{{"total", progress.Total},     {"done", progress.Done},
                     {"failed", progress.Failed},   {"cancelled", progress.Cancelled},
                     {"not_run", progress.NotRun},  {"running", progress.Running},
                     {"waiting", progress.Waiting}, {"sent", progress.Sent}};
        json view{{"job", job.Id},
                  {"title", job.Title},
                  {"params", job.Params},
                  {"operation", job.Operation.empty() ? json(nullptr) : json(job.Operation)},
                  {"created", IsoUtc(job.CreatedMs)},
                  {"deadline", IsoUtc(job.DeadlineMs)},
                  {"retry_of", job.RetryOf.empty() ? json(nullptr) : json(job.RetryOf)},
                  {"summary", summary},
                  {"registers", registers}};
        // The replace handler swaps bytes that are not valid UTF-8 for a replacement character;
        // the default would throw, and a shop's message could then stop the output.
        out << view.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return;
    }
    if (format == TOutputFormat::ofCsv) {
        out << "shop,register,state,code,message,ended\n";
        for (const TTargetRecord& r : targets)
            out << CsvField(r.Target.Shop) << "," << CsvField(r.Target.Register) << ","
                << CsvField(TargetStateName(r.State)) << "," << (r.Code ? Hex4(*r.Code) : "") << ","
                << CsvField(r.Message) << "," << CsvField(r.Ended) << "\n";
        return;
    }
    // Starts at the length of REGISTER. The 2 added below stands for the slash and a blank: shop
    // s1 with register till01 needs 2 + 6 + 2 = 10.
    std::size_t width = 8;
    for (const TTargetRecord& r : targets)
        width = std::max(width, r.Target.Shop.size() + r.Target.Register.size() + 2);
    out << "Job " << job.Id << (job.Title.empty() ? "" : " (" + job.Title + ")") << ": "
        << ProgressText(progress) << "\n";
    out << Padded("REGISTER", width) << Padded("STATE", 10) << Padded("CODE", 6) << Padded("TIME", 22)
        << "MESSAGE\n";
    for (const TTargetRecord& r : targets)
        out << Padded(r.Target.Shop + "/" + r.Target.Register, width) << Padded(TargetStateName(r.State), 10)
            << Padded(r.Code ? Hex4(*r.Code) : "-", 6) << Padded(r.Ended.empty() ? "-" : r.Ended, 22)
            << r.Message << "\n";
}

} // namespace vartoki
