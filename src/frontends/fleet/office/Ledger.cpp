/*
 * Keeps the fleet's jobs, their files, one target row per job and register, and the last known
 * status of each shop in a SQLite database. Open sets up the connection and the schema, AddJob
 * writes a job with its targets in one transaction, and Unfinished then lists what is still to be
 * carried out. The Mark methods move a target between states, and RecordResult or ExpireDue bring
 * it to an end. The rules for these moves sit in the WHERE clauses of the updates, so a forbidden
 * move changes no row and the count of changed rows tells the caller. The methods share one
 * connection and one cache of prepared statements.
 */
#include "frontends/fleet/office/Ledger.h"

#include <map>
#include <sqlite3.h>

namespace vartoki {

namespace {

// Runs at each Open, and IF NOT EXISTS leaves a present table as it is, so a column added here
// does not reach a ledger that already exists. In targets, result_ms stays NULL until a shop's
// result is recorded, and the updates rely on that NULL; seq keeps the order in which AddJob got
// the targets.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS jobs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  params TEXT NOT NULL,
  operation TEXT NOT NULL,
  fields TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  deadline_ms INTEGER NOT NULL,
  retry_of TEXT NOT NULL,
  cancel_asked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS job_files (
  job TEXT NOT NULL REFERENCES jobs(id),
  name TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY (job, name)
);
CREATE TABLE IF NOT EXISTS blobs (
  sha256 TEXT PRIMARY KEY,
  data BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS targets (
  job TEXT NOT NULL REFERENCES jobs(id),
  shop TEXT NOT NULL,
  register TEXT NOT NULL,
  seq INTEGER NOT NULL,
  state TEXT NOT NULL,
  sends INTEGER NOT NULL DEFAULT 0,
  sent_ms INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL DEFAULT 0,
  result_ms INTEGER,
  outcome TEXT NOT NULL DEFAULT '',
  code INTEGER,
  message TEXT NOT NULL DEFAULT '',
  ended TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (job, shop, register)
);
CREATE INDEX IF NOT EXISTS targets_open ON targets(state) WHERE state IN ('sent', 'waiting', 'running');
CREATE TABLE IF NOT EXISTS shops (
  shop TEXT PRIMARY KEY,
  online INTEGER NOT NULL,
  session_present INTEGER NOT NULL,
  since TEXT NOT NULL,
  status TEXT NOT NULL,
  updated_ms INTEGER NOT NULL
);
PRAGMA user_version = 1;
)sql";

// Pasted into the SQL of several queries. The same three states stand in the targets_open index
// and in IsFinal, so the three places must change together; SQLite uses a partial index only for a
// query whose condition implies the index's own.
constexpr const char* OpenStates = "('sent', 'waiting', 'running')";

// A NULL column comes back as an empty string. The byte count is taken, not the terminating zero,
// so text with a zero byte inside keeps its full length.
std::string Text(sqlite3_stmt* s, int column)
{
    // The text is fetched before its size, because the fetch may convert the value and
    // sqlite3_column_bytes must count the converted form.
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
                : std::string();
}

// A statement prepared once and reset after each use.
class TUse {
  public:
    // Borrows the statement, which the cache in TStatements owns. Two live uses of the same SQL
    // text would share one cursor and one set of bindings, so a use must end before the same text
    // is used again.
    explicit TUse(sqlite3_stmt* statement) : s(statement) {}
    ~TUse()
    {
        // The reset ends the statement's hold on the database: a SELECT left on a row would keep
        // its read transaction open. Resetting does not drop the bound values, so they are cleared
        // separately and cannot leak into the next use.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    // The Bind calls fill the question marks from left to right, so their order must match the
    // SQL. SQLite numbers parameters from 1, hence the increment before use. SQLITE_TRANSIENT
    // makes SQLite copy the bytes, which lets callers pass temporaries, as RecordResult does with
    // the state name.
    TUse& Bind(const std::string& text)
    {
        sqlite3_bind_text(s, ++index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TUse& Bind(std::int64_t number)
    {
        sqlite3_bind_int64(s, ++index, number);
        return *this;
    }
    // An absent number is stored as NULL, so a result without a code stays distinct from one with
    // code 0.
    TUse& Bind(std::optional<int> number)
    {
        if (number)
            sqlite3_bind_int64(s, ++index, *number);
        else
            sqlite3_bind_null(s, ++index);
        return *this;
    }
    TUse& BindBlob(const std::string& bytes)
    {
        sqlite3_bind_blob64(s, ++index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(s); }
    bool Row() { return Step() == SQLITE_ROW; }
    bool Done() { return Step() == SQLITE_DONE; }
    sqlite3_stmt* operator*() const { return s; }

  private:
    sqlite3_stmt* s;
    int index = 0;
};

} // namespace

// Caches prepared statements by their SQL text. Values go in through question marks rather than
// into the text, which keeps the cache as small as the number of different queries.
struct TLedger::TStatements {
    sqlite3* Db = nullptr;
    // Mutable because the const queries of the ledger also prepare their statement on first use.
    mutable std::map<std::string, sqlite3_stmt*> Prepared;
    ~TStatements()
    {
        for (auto& [sql, statement] : Prepared)
            sqlite3_finalize(statement);
    }
    sqlite3_stmt* operator()(const std::string& sql) const
    {
        auto it = Prepared.find(sql);
        if (it != Prepared.end()) return it->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return nullptr;
        Prepared.emplace(sql, statement);
        return statement;
    }
};

// These names are what the state column holds, and the SQL in this code spells them out again.
// Renaming one would leave rows already written unreadable to TargetStateFromName.
const char* TargetStateName(TTargetState state)
{
    switch (state) {
    case TTargetState::tsSent:
        return "sent";
    case TTargetState::tsWaiting:
        return "waiting";
    case TTargetState::tsRunning:
        return "running";
    case TTargetState::tsDone:
        return "done";
    case TTargetState::tsFailed:
        return "failed";
    case TTargetState::tsCancelled:
        return "cancelled";
    case TTargetState::tsNotRun:
        return "not-run";
    }
    // Reached only by a value outside the enumeration.
    return "sent";
}

// An unknown name gives false and leaves the state untouched, so callers that ignore the return
// value keep what they had set before.
bool TargetStateFromName(const std::string& name, TTargetState& state)
{
    for (TTargetState s :
         {TTargetState::tsSent, TTargetState::tsWaiting, TTargetState::tsRunning, TTargetState::tsDone,
          TTargetState::tsFailed, TTargetState::tsCancelled, TTargetState::tsNotRun})
        if (name == TargetStateName(s)) {
            state = s;
            return true;
        }
    return false;
}

// Defined by exclusion: a state newly added to the enumeration counts as final until it is listed
// here.
bool IsFinal(TTargetState state)
{
    return state != TTargetState::tsSent && state != TTargetState::tsWaiting &&
           state != TTargetState::tsRunning;
}

// Turns a shop's report into a state. "done" only says that the job ran to its end: with code 0 it
// becomes tsDone, with code 3 or no code at all tsFailed. "expired" means tsNotRun, and an outcome
// not known here counts as failed.
TTargetState StateOfResult(const std::string& outcome, std::optional<int> code)
{
    if (outcome == "done") return code && *code == 0 ? TTargetState::tsDone : TTargetState::tsFailed;
    if (outcome == "cancelled") return TTargetState::tsCancelled;
    if (outcome == "expired") return TTargetState::tsNotRun;
    return TTargetState::tsFailed;
}

TLedger::~TLedger()
{
    // The statements must be finalized before the connection closes: sqlite3_close refuses with
    // SQLITE_BUSY while one is left, and the connection would stay open.
    st.reset();
    if (db) sqlite3_close(db);
}

// Runs one or more statements and stops at the first that fails. The error is written only on
// failure.
bool TLedger::Exec(const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    // SQLite allocated the message, so SQLite must free it; a null pointer is allowed here.
    sqlite3_free(message);
    return false;
}

bool TLedger::Change(sqlite3_stmt* statement)
{
    TUse use(statement);
    return use.Done();
}

std::unique_ptr<TLedger> TLedger::Open(const std::string& path, std::string& error)
{
    std::unique_ptr<TLedger> ledger(new TLedger());
    // SQLite usually hands out a connection even when opening fails. It carries the reason used
    // below, and the ledger's destructor closes it on the early return.
    if (sqlite3_open_v2(path.c_str(), &ledger->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = "cannot open the ledger " + path + ": " +
                (ledger->db ? sqlite3_errmsg(ledger->db) : "out of memory") +
                "; check that its folder exists and is writable ([office] ledger = of the inventory)";
        return nullptr;
    }
    // Set before the first statement, so that the setup below also waits up to ten seconds for a
    // lock held by another process instead of failing at once.
    sqlite3_busy_timeout(ledger->db, 10000);
    std::string reason;
    // WAL lets readers go on while another connection writes, and FULL syncs the log at each
    // commit. Foreign keys are a setting of the connection, not of the file, so they must be
    // turned on at each opening. A file that is no database is usually noticed only here, since
    // SQLite reads it lazily.
    if (!ledger->Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;",
                      reason) ||
        !ledger->Exec(Schema, reason)) {
        error = "cannot use the ledger " + path + ": " + reason +
                "; if it is no ledger of vartoki-fleet, name another file with [office] ledger =";
        return nullptr;
    }
    ledger->st = std::make_unique<TStatements>();
    ledger->st->Db = ledger->db;
    return ledger;
}

// Stores all of the job or nothing. The first failure clears ok, which skips the remaining loops
// and so preserves its error text. The jobs row goes in first because job_files and targets refer
// to it and the foreign keys are checked at each insert.
bool TLedger::AddJob(const TLedgerJob& job, const std::vector<TTarget>& targets,
                     const std::vector<std::pair<std::string, std::string>>& blobs, std::string& error)
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the inserts.
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    bool ok = true;
    {
        TUse use((*st)(
            "INSERT INTO jobs (id, title, params, operation, fields, created_ms, deadline_ms, retry_of) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        use.Bind(job.Id).Bind(job.Title).Bind(job.Params).Bind(job.Operation).Bind(job.Fields);
        use.Bind(job.CreatedMs).Bind(job.DeadlineMs).Bind(job.RetryOf);
        if (!use.Done()) {
            ok = false;
            // The extended code tells an id that is already taken from other refusals, and is read
            // before the statement is reset.
            error = sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_PRIMARYKEY
                        ? "the ledger has a job " + job.Id + " already: give another id"
                        : std::string("the ledger refused the job: ") + sqlite3_errmsg(db);
        }
    }
    for (std::size_t i = 0; ok && i < job.Files.size(); ++i) {
        TUse use((*st)("INSERT INTO job_files (job, name, sha256, size) VALUES (?, ?, ?, ?)"));
        use.Bind(job.Id).Bind(job.Files[i].Name).Bind(job.Files[i].Sha256);
        use.Bind(static_cast<std::int64_t>(job.Files[i].Size));
        if (!use.Done()) {
            ok = false;
            error = "the job has the file " + job.Files[i].Name + " twice";
        }
    }
    for (std::size_t i = 0; ok && i < blobs.size(); ++i) {
        // Files are stored by their hash, so two jobs that carry the same content share one row. A
        // hash already present is skipped and still counts as success. The hash is taken as the
        // caller gives it.
        TUse use((*st)("INSERT OR IGNORE INTO blobs (sha256, data) VALUES (?, ?)"));
        use.Bind(blobs[i].first).BindBlob(blobs[i].second);
        if (!use.Done()) {
            ok = false;
            error = std::string("the ledger refused a file: ") + sqlite3_errmsg(db);
        }
    }
    // A new target is waiting with sends at 0. That zero is how MarkShopBack tells a target never
    // sent from one that went back to waiting after a send.
    for (std::size_t i = 0; ok && i < targets.size(); ++i) {
        TUse use(
            (*st)("INSERT INTO targets (job, shop, register, seq, state, updated_ms) VALUES (?, ?, ?, ?, "
                  "'waiting', ?)"));
        use.Bind(job.Id).Bind(targets[i].Shop).Bind(targets[i].Register).Bind(static_cast<std::int64_t>(i));
        use.Bind(job.CreatedMs);
        if (!use.Done()) {
            ok = false;
            error = "the job names the register " + targets[i].Shop + "/" + targets[i].Register + " twice";
        }
    }
    std::string ignored;
    if (!ok) {
        // The rollback writes to its own string, so the reason for the failure is not overwritten.
        Exec("ROLLBACK", ignored);
        return false;
    }
    if (!Exec("COMMIT", error)) {
        // A failed commit can leave the transaction open, and the next BEGIN on this connection
        // would then be refused.
        Exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

namespace {

// Reads by position, so the indexes must follow the column order of JobColumns. CancelAsked is
// true for both stored values, 1 for asked and 2 for sent.
TLedgerJob JobOfRow(sqlite3_stmt* s)
{
    TLedgerJob job;
    job.Id = Text(s, 0);
    job.Title = Text(s, 1);
    job.Params = Text(s, 2);
    job.Operation = Text(s, 3);
    job.Fields = Text(s, 4);
    job.CreatedMs = sqlite3_column_int64(s, 5);
    job.DeadlineMs = sqlite3_column_int64(s, 6);
    job.RetryOf = Text(s, 7);
    job.CancelAsked = sqlite3_column_int(s, 8) != 0;
    return job;
}

constexpr const char* JobColumns =
    "SELECT id, title, params, operation, fields, created_ms, deadline_ms, retry_of, cancel_asked FROM jobs ";

} // namespace

// The job is replaced as a whole, so files from an earlier use of the same object do not remain;
// an unknown id leaves it untouched. Files come back in the order AddJob inserted them.
bool TLedger::FindJob(const std::string& id, TLedgerJob& job) const
{
    {
        TUse use((*st)(std::string(JobColumns) + "WHERE id = ?"));
        use.Bind(id);
        if (!use.Row()) return false;
        job = JobOfRow(*use);
    }
    TUse use((*st)("SELECT name, sha256, size FROM job_files WHERE job = ? ORDER BY rowid"));
    use.Bind(id);
    while (use.Row())
        job.Files.push_back(
            {Text(*use, 0), Text(*use, 1), static_cast<std::uint64_t>(sqlite3_column_int64(*use, 2))});
    return true;
}

// Newest first, with the later insert first among jobs created in the same millisecond. The Files
// of these jobs are not filled in; FindJob does that.
std::vector<TLedgerJob> TLedger::Jobs(std::size_t limit) const
{
    std::vector<TLedgerJob> jobs;
    TUse use((*st)(std::string(JobColumns) + "ORDER BY created_ms DESC, rowid DESC LIMIT ?"));
    use.Bind(static_cast<std::int64_t>(limit));
    while (use.Row())
        jobs.push_back(JobOfRow(*use));
    return jobs;
}

// The indexes below follow the column list of the SELECT. The rows come in the order of the list
// given to AddJob.
std::vector<TTargetRecord> TLedger::Targets(const std::string& jobId) const
{
    std::vector<TTargetRecord> records;
    TUse use(
        (*st)("SELECT shop, register, state, sends, sent_ms, updated_ms, result_ms, outcome, code, message, "
              "ended, result FROM targets WHERE job = ? ORDER BY seq"));
    use.Bind(jobId);
    while (use.Row()) {
        sqlite3_stmt* s = *use;
        TTargetRecord r;
        r.Target = {Text(s, 0), Text(s, 1)};
        TargetStateFromName(Text(s, 2), r.State);
        r.Sends = static_cast<std::uint32_t>(sqlite3_column_int64(s, 3));
        r.SentMs = sqlite3_column_int64(s, 4);
        r.UpdatedMs = sqlite3_column_int64(s, 5);
        // Whether a result came is read from result_ms, not from the state: a target ended by
        // MarkCancelled or ExpireDue is final but has no result.
        r.HasResult = sqlite3_column_type(s, 6) != SQLITE_NULL;
        r.Outcome = Text(s, 7);
        if (sqlite3_column_type(s, 8) != SQLITE_NULL) r.Code = sqlite3_column_int(s, 8);
        r.Message = Text(s, 9);
        r.Ended = Text(s, 10);
        r.Result = Text(s, 11);
        records.push_back(std::move(r));
    }
    return records;
}

std::optional<std::string> TLedger::Blob(const std::string& sha256) const
{
    TUse use((*st)("SELECT data FROM blobs WHERE sha256 = ?"));
    use.Bind(sha256);
    if (!use.Row()) return std::nullopt;
    const void* data = sqlite3_column_blob(*use, 0);
    return std::string(static_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(*use, 0)));
}

// Counts a send and notes its time. A waiting target with sends 0 becomes sent with sends 1; a
// running one sent again stays running, with sends 2, so a resend does not undo what the shop has
// reported. Finished targets are left alone and give false.
bool TLedger::MarkSent(const std::string& jobId, const TTarget& target, std::int64_t nowMs)
{
    TUse use((*st)(
        std::string("UPDATE targets SET state = CASE WHEN state = 'running' THEN 'running' ELSE 'sent' "
                    "END, sends = sends + 1, sent_ms = ?, updated_ms = ? WHERE job = ? AND shop = ? AND "
                    "register = ? AND result_ms IS NULL AND state IN ") +
        OpenStates));
    use.Bind(nowMs).Bind(nowMs).Bind(jobId).Bind(target.Shop).Bind(target.Register);
    // Done comes first because after a failed step sqlite3_changes would still tell the count of
    // an earlier statement. The primary key limits the match to one row.
    return use.Done() && sqlite3_changes(db) == 1;
}

// Only a sent target goes back to waiting; one that is running or finished stays as it is.
bool TLedger::MarkWaiting(const std::string& jobId, const TTarget& target, std::int64_t nowMs)
{
    TUse use((*st)(
        "UPDATE targets SET state = 'waiting', updated_ms = ? WHERE job = ? AND shop = ? AND register = ? "
        "AND state = 'sent'"));
    use.Bind(nowMs).Bind(jobId).Bind(target.Shop).Bind(target.Register);
    return use.Done() && sqlite3_changes(db) == 1;
}

// Accepts waiting as well as sent, since the report of a start may come while the target is marked
// as waiting. A repeated report changes nothing and gives false.
bool TLedger::MarkRunning(const std::string& jobId, const TTarget& target, std::int64_t nowMs)
{
    TUse use((*st)(
        "UPDATE targets SET state = 'running', updated_ms = ? WHERE job = ? AND shop = ? AND register = ? "
        "AND state IN ('sent', 'waiting')"));
    use.Bind(nowMs).Bind(jobId).Bind(target.Shop).Bind(target.Register);
    return use.Done() && sqlite3_changes(db) == 1;
}

// Ends a target in any open state, running included. result_ms stays NULL, so a result that
// arrives later is still recorded and replaces this state.
bool TLedger::MarkCancelled(const std::string& jobId, const TTarget& target, std::int64_t nowMs)
{
    TUse use(
        (*st)(std::string("UPDATE targets SET state = 'cancelled', message = 'cancelled by the head office', "
                          "updated_ms = ? WHERE job = ? AND shop = ? AND register = ? AND state IN ") +
              OpenStates));
    use.Bind(nowMs).Bind(jobId).Bind(target.Shop).Bind(target.Register);
    return use.Done() && sqlite3_changes(db) == 1;
}

// Moves cancel_asked from 0 to 1. It gives false for an unknown job and for one whose cancel was
// asked before, so a repeated request does not bring a sent cancel back into CancelsAsked.
bool TLedger::MarkCancelAsked(const std::string& jobId)
{
    TUse use((*st)("UPDATE jobs SET cancel_asked = 1 WHERE id = ? AND cancel_asked = 0"));
    use.Bind(jobId);
    return use.Done() && sqlite3_changes(db) == 1;
}

// The value 2 takes the job off the list of CancelsAsked, while Unfinished still leaves it out
// because it wants 0.
bool TLedger::MarkCancelSent(const std::string& jobId)
{
    TUse use((*st)("UPDATE jobs SET cancel_asked = 2 WHERE id = ?"));
    use.Bind(jobId);
    return use.Done() && sqlite3_changes(db) == 1;
}

std::vector<std::string> TLedger::CancelsAsked() const
{
    std::vector<std::string> jobs;
    TUse use((*st)("SELECT id FROM jobs WHERE cancel_asked = 1 ORDER BY rowid"));
    while (use.Row())
        jobs.push_back(Text(*use, 0));
    return jobs;
}

// Puts back every sent target of the shop, across all jobs, and returns how many. Running targets
// stay, as the shop has already started them.
std::size_t TLedger::MarkShopAway(const std::string& shop, std::int64_t nowMs)
{
    TUse use((*st)("UPDATE targets SET state = 'waiting', updated_ms = ? WHERE shop = ? AND state = 'sent'"));
    use.Bind(nowMs).Bind(shop);
    return use.Done() ? static_cast<std::size_t>(sqlite3_changes(db)) : 0;
}

// The reverse of MarkShopAway. Of two waiting targets, one with sends 1 becomes sent again, while
// one with sends 0 stays waiting because nothing has gone out for it yet. The time of the last
// send is not changed.
std::size_t TLedger::MarkShopBack(const std::string& shop, std::int64_t nowMs)
{
    TUse use(
        (*st)("UPDATE targets SET state = 'sent', updated_ms = ? WHERE shop = ? AND state = 'waiting' AND "
              "sends > 0"));
    use.Bind(nowMs).Bind(shop);
    return use.Done() ? static_cast<std::size_t>(sqlite3_changes(db)) : 0;
}

// States counts registers and WaitingShops counts shops: with two waiting registers in one shop
// and one in another, the waiting count is 3 and WaitingShops is 2. States without a row are not
// set.
TLedger::TCounts TLedger::Counts(const std::string& jobId) const
{
    TCounts counts;
    {
        TUse use((*st)("SELECT state, count(*) FROM targets WHERE job = ? GROUP BY state"));
        use.Bind(jobId);
        while (use.Row()) {
            TTargetState state;
            if (TargetStateFromName(Text(*use, 0), state))
                counts.States[state] = static_cast<std::size_t>(sqlite3_column_int64(*use, 1));
        }
    }
    TUse use((*st)("SELECT count(DISTINCT shop) FROM targets WHERE job = ? AND state = 'waiting'"));
    use.Bind(jobId);
    if (use.Row()) counts.WaitingShops = static_cast<std::size_t>(sqlite3_column_int64(*use, 0));
    return counts;
}

// The first result wins: the update asks for result_ms to be NULL and then fills it, so a repeated
// delivery cannot overwrite it. The state is not checked, so a late result also replaces a
// cancelled, not-run or failed state that the office had set itself.
TLanding TLedger::RecordResult(const std::string& jobId, const TTarget& target, const std::string& outcome,
                               std::optional<int> code, const std::string& message, const std::string& ended,
                               const std::string& resultJson, std::int64_t nowMs)
{
    {
        TUse use((*st)("UPDATE targets SET state = ?, result_ms = ?, updated_ms = ?, outcome = ?, code = ?, "
                       "message = ?, ended = ?, result = ? WHERE job = ? AND shop = ? AND register = ? AND "
                       "result_ms IS NULL"));
        use.Bind(std::string(TargetStateName(StateOfResult(outcome, code)))).Bind(nowMs).Bind(nowMs);
        use.Bind(outcome).Bind(code).Bind(message).Bind(ended).Bind(resultJson);
        use.Bind(jobId).Bind(target.Shop).Bind(target.Register);
        if (use.Done() && sqlite3_changes(db) == 1) return TLanding::lNew;
    }
    // No row was updated, so this lookup tells a target that is already in the ledger from one the
    // job never had.
    TUse use((*st)("SELECT 1 FROM targets WHERE job = ? AND shop = ? AND register = ?"));
    use.Bind(jobId).Bind(target.Shop).Bind(target.Register);
    return use.Row() ? TLanding::lAgain : TLanding::lUnknown;
}

// Ends targets whose job is past its deadline and returns how many. Those not started end at the
// deadline itself, while running ones get graceMs more for their result. With a deadline of 1000
// and a grace of 300, a waiting target ends at 1000 and a running one at 1300.
std::size_t TLedger::ExpireDue(std::int64_t nowMs, std::int64_t graceMs)
{
    std::size_t changed = 0;
    {
        TUse use((*st)(
            "UPDATE targets SET state = 'not-run', message = 'the deadline passed before the shop started "
            "the job', updated_ms = ? WHERE state IN ('sent', 'waiting') AND job IN (SELECT id FROM jobs "
            "WHERE deadline_ms <= ?)"));
        use.Bind(nowMs).Bind(nowMs);
        if (use.Done()) changed += static_cast<std::size_t>(sqlite3_changes(db));
    }
    // The doubled quote in the message is SQL's escape for a single one.
    TUse use((*st)(
        "UPDATE targets SET state = 'failed', message = 'the job started but no result came back; see "
        "its record on the shop''s gateway', updated_ms = ? WHERE state = 'running' AND job IN (SELECT id "
        "FROM jobs WHERE deadline_ms <= ?)"));
    use.Bind(nowMs).Bind(nowMs - graceMs);
    if (use.Done()) changed += static_cast<std::size_t>(sqlite3_changes(db));
    return changed;
}

// Open targets of jobs that are neither past their deadline nor cancelled, oldest job first. The
// test deadline_ms > now is the exact opposite of the one in ExpireDue, so a target is not both
// listed and expired for the same time. A running target within its grace is no longer listed.
std::vector<TLedger::TOpen> TLedger::Unfinished(std::int64_t nowMs, const std::string& shop) const
{
    std::vector<TOpen> open;
    TUse use((*st)(
        std::string("SELECT t.job, t.shop, t.register, t.state, t.sent_ms, j.deadline_ms FROM targets t "
                    "JOIN jobs j ON j.id = t.job WHERE t.state IN ") +
        OpenStates +
        " AND j.deadline_ms > ? AND j.cancel_asked = 0 AND (? = '' OR t.shop = ?) ORDER BY j.created_ms, "
        "j.rowid, t.seq"));
    // The shop is bound twice because the filter has two question marks for it.
    use.Bind(nowMs).Bind(shop).Bind(shop);
    while (use.Row()) {
        sqlite3_stmt* s = *use;
        // The state set here only fills the place until the next line reads the real one; the
        // query lets through no name that TargetStateFromName does not know.
        TOpen item{Text(s, 0),
                   {Text(s, 1), Text(s, 2)},
                   TTargetState::tsSent,
                   sqlite3_column_int64(s, 4),
                   sqlite3_column_int64(s, 5)};
        TargetStateFromName(Text(s, 3), item.State);
        open.push_back(std::move(item));
    }
    return open;
}

// Keeps one row per shop. On a second status for the same shop, "excluded" stands for the new
// values, which replace the old ones whatever their updated_ms, so the last call wins.
bool TLedger::SetShopStatus(const TShopStatus& status)
{
    TUse use((*st)(
        "INSERT INTO shops (shop, online, session_present, since, status, updated_ms) VALUES (?, ?, ?, ?, "
        "?, ?) ON CONFLICT(shop) DO UPDATE SET online = excluded.online, session_present = "
        "excluded.session_present, since = excluded.since, status = excluded.status, updated_ms = "
        "excluded.updated_ms"));
    use.Bind(status.Shop).Bind(std::int64_t{status.Online}).Bind(std::int64_t{status.SessionPresent});
    use.Bind(status.Since).Bind(status.Status).Bind(status.UpdatedMs);
    return use.Done();
}

std::vector<TShopStatus> TLedger::ShopStatuses() const
{
    std::vector<TShopStatus> list;
    TUse use(
        (*st)("SELECT shop, online, session_present, since, status, updated_ms FROM shops ORDER BY shop"));
    while (use.Row()) {
        sqlite3_stmt* s = *use;
        list.push_back({Text(s, 0), sqlite3_column_int(s, 1) != 0, sqlite3_column_int(s, 2) != 0, Text(s, 3),
                        Text(s, 4), sqlite3_column_int64(s, 5)});
    }
    return list;
}

} // namespace vartoki
