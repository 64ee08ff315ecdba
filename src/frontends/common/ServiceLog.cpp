/*
 * Writes the messages of a service either to the systemd journal, with named fields, or to
 * standard error as one line each. A setup shared by the whole process holds the program name, the
 * target and the shop; it is changed without a lock, so it has to be set before other threads log.
 * Both ways take their fields from the same list and clean the text alike. A message the journal
 * does not take goes to standard error.
 */
#include "frontends/common/ServiceLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#ifdef VARTOKI_HAVE_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace vartoki {

namespace {

struct TLogSetup {
    std::string Program = "vartoki";
    TLogTarget Target = TLogTarget::Plain;
    std::string Shop;
};

// Made at first use, so logging before any setup works with the defaults above.
TLogSetup& Setup()
{
    static TLogSetup setup;
    return setup;
}

std::mutex& WriteLock()
{
    static std::mutex lock;
    return lock;
}

// Replaces each control character by a question mark, so a line break in a message cannot start a
// second log line. The cast keeps UTF-8 bytes from 0x80 up as they are.
std::string Clean(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Borrows its value: the fields and the shop it was built from must outlive it.
struct TNamedField {
    const char* Name;
    const std::string* Value;
};

// Leaves out empty fields. The shop of the message goes before the shop of the setup.
std::vector<TNamedField> Named(const TLogFields& fields, const std::string& shop)
{
    std::vector<TNamedField> out;
    const TNamedField all[] = {{"REGISTER", &fields.Register},
                               {"JOB", &fields.Job},
                               {"CODE", &fields.Code},
                               {"REQUEST_ID", &fields.RequestId},
                               {"SHOP", fields.Shop.empty() ? &shop : &fields.Shop}};
    for (const TNamedField& field : all)
        if (!field.Value->empty()) out.push_back(field);
    return out;
}

void WritePlain(const std::string& line)
{
    // Keeps the line and its flush together when several threads log.
    std::lock_guard<std::mutex> guard(WriteLock());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

#ifdef VARTOKI_HAVE_JOURNAL
bool WriteJournal(const TLogSetup& setup, TLogPriority priority, std::string_view message,
                  const TLogFields& fields)
{
    std::vector<std::string> items;
    items.push_back("MESSAGE=" + Clean(message));
    items.push_back("PRIORITY=" + std::to_string(static_cast<int>(priority)));
    items.push_back("SYSLOG_IDENTIFIER=" + setup.Program);
    for (const TNamedField& field : Named(fields, setup.Shop))
        items.push_back(std::string(field.Name) + "=" + Clean(*field.Value));
    // Filled after the last item is in place: adding to items later could move the strings and
    // leave these pointers dangling.
    std::vector<iovec> parts;
    for (std::string& item : items)
        parts.push_back(iovec{item.data(), item.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
}
#endif

} // namespace

// An explicit "journal" or "plain" decides at once; any other value counts as not set. Then
// JOURNAL_STREAM, such as "8:12345", must match the device and inode of standard error. The
// variable is inherited, so it may be set although the stream has been redirected since.
TLogTarget ChooseLogTarget(const char* logEnv, const char* journalStream, int stderrFd)
{
    const std::string_view asked = logEnv ? logEnv : "";
    if (asked == "journal") return TLogTarget::Journal;
    if (asked == "plain" || journalStream == nullptr) return TLogTarget::Plain;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) != 2) return TLogTarget::Plain;
    struct stat st {};
    if (fstat(stderrFd, &st) != 0) return TLogTarget::Plain;
    return st.st_dev == device && st.st_ino == inode ? TLogTarget::Journal : TLogTarget::Plain;
}

// Gives a line such as "vartoki: text JOB=7 CODE=1100". The program comes from the caller, but a
// missing shop is taken from the shared setup.
std::string PlainLogLine(std::string_view program, std::string_view message, const TLogFields& fields)
{
    std::string line = std::string(program) + ": " + Clean(message);
    // Appended piece by piece: GCC 12's -Wrestrict misreads " " + std::string&& at -O2.
    for (const TNamedField& field : Named(fields, Setup().Shop)) {
        line += ' ';
        line += field.Name;
        line += '=';
        line += Clean(*field.Value);
    }
    return line;
}

// Reads the environment once; later changes to it have no effect on the log.
void SetupServiceLog(std::string program)
{
    const char* shop = std::getenv("VARTOKI_SHOP");
    SetupServiceLog(std::move(program),
                    ChooseLogTarget(std::getenv("VARTOKI_LOG"), std::getenv("JOURNAL_STREAM"), STDERR_FILENO),
                    shop ? shop : "");
}

void SetupServiceLog(std::string program, TLogTarget target, std::string shop)
{
    TLogSetup& setup = Setup();
    setup.Program = std::move(program);
    setup.Target = target;
    setup.Shop = std::move(shop);
}

void ServiceLog(TLogPriority priority, std::string_view message, const TLogFields& fields)
{
    const TLogSetup& setup = Setup();
#ifdef VARTOKI_HAVE_JOURNAL
    // In a build without the journal this step is absent, and a target of Journal also ends in the
    // plain line, which does not show the priority.
    if (setup.Target == TLogTarget::Journal && WriteJournal(setup, priority, message, fields)) return;
#endif
    WritePlain(PlainLogLine(setup.Program, message, fields));
}

} // namespace vartoki
