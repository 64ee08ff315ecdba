#pragma once
// The single entry into the job control: one parameter text in, one result out.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

class TJobContext;

// Runs one job to its end. code: 0..65535, or -1 when an exception ended it;
// message: the catalogue text in the job's Polish-letter standard (empty on success).
// portHandle: a descriptor the caller opened (NoPortHandle for none); portName: a device
// name that replaces /P's port (empty for none).
void RunJob(TJobContext& job, std::string_view params, std::int32_t& code, std::string& message,
            int portHandle, std::string_view portName);

// RunJob with the message in UTF-8, whatever Polish-letter standard /L selects: the form
// for hosts that keep their texts in UTF-8. Data files and display lines stay in the job's
// standard (ToUtf8 with job.CodePages.Selected() converts a line).
void RunJobUtf8(TJobContext& job, std::string_view params, std::int32_t& code, std::string& messageUtf8,
                int portHandle, std::string_view portName);

} // namespace vartoki
