#pragma once
// One job of the gateway: what was asked, where it stands, its result, and
// the folder that holds its files and records.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontends/gateway/JobEvents.h"
#include <vartoki/link/LineStats.h>

namespace vartoki {

enum class TJobState { Queued, Running, Done, Cancelled };

// The file of a job's line trace, as vartoki --trace writes it.
inline constexpr const char* TraceFileName = "vartoki-trace.txt";

const char* JobStateName(TJobState state);
bool JobStateFromName(const std::string& name, TJobState& state);

struct TGatewayJob {
    std::uint64_t Seq = 0;
    std::string Id; // Seq in decimal
    std::string Register;
    std::string Title;
    std::string Params;      // the caller's text
    std::string RequestId;   // unique on its register
    std::string RequestHash; // of what was asked (params, title, files), to tell a retry from another job
    std::string TokenId;     // names the token that asked for the job, never the token itself
    TJobState State = TJobState::Queued;
    std::int64_t CreatedMs = 0; // Unix time in milliseconds
    std::int64_t StartedMs = 0;
    std::int64_t EndedMs = 0;
    std::int32_t Code = 0;
    std::string Message;    // UTF-8
    std::string ResultText; // NAME=value CR LF, UTF-8
    std::int32_t FileLine = 0;
    std::string RefusedText; // the refused line of the data file, UTF-8
    std::vector<std::string> Lines;
    TLineStats LineStats; // what its line went through
    bool Trace = false;   // its line trace goes into TraceFileName among its files
    bool StopRequested = false;
    std::string StoppedBy; // "user" or "shutdown" for a job that ended with the stop; empty otherwise
    // Why the latest record or events are not on the disk (they are written again); empty once they are.
    std::string StoreError;
    bool EventsSaved = false;
    // Versions of the record: written outside the gateway's lock, newest last.
    std::uint64_t RecordVersion = 0;
    std::uint64_t WrittenVersion = 0; // under RecordLock
    std::mutex RecordLock;

    std::string Folder; // state/jobs/<id>; its files in Folder/files
    // While queued or running, and while a finished job's last events are not in its events.jsonl.
    std::shared_ptr<TJobEvents> Events;

    bool Finished() const { return State == TJobState::Done || State == TJobState::Cancelled; }
    std::string FilesFolder() const { return Folder + "/files"; }
};

} // namespace vartoki
