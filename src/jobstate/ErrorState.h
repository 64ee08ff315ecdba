#pragma once
// The outcome of a job: one 16-bit code (0 = no error) and the status-check flag.

#include <cstdint>
#include <vector>

#include <vartoki/base/ShortStr.h>
#include <vartoki/jobstate/JobErrors.h>

namespace vartoki {

class TJobContext;

// Read by anyone through its fields; changed only through IJobErrors
// (TJobContext::Errors()), so its setters are private here and its fields are
// read-only views of the state they change.
class TErrorState final : public IJobErrors {
  public:
    explicit TErrorState(TJobContext& job) : job(job) {}
    TErrorState(const TErrorState&) = delete;
    TErrorState& operator=(const TErrorState&) = delete;

    bool HasError() const { return code != 0; }
    bool StatusCheckAllowed() const { return statusCheck; }
    // With an error: the code, the message cut to maxLength, true; else 0, "", false.
    bool GetResult(std::uint16_t& code, TShortStr& message, std::size_t maxLength) const;
    // Catalogue text of a code in the job's Polish-letter standard.
    TShortStr ErrorMessage(std::uint16_t code) const;

    const std::uint16_t& Code = code;
    const bool& StatusCheck = statusCheck;
    // The data file line the error is about; 0 for none. Every SetError clears it.
    const std::int32_t& FileLine = fileLine;
    // The lines that explain Code, in the job's Polish-letter standard, for the front ends.
    const std::vector<TShortStr>& Details = details;

  private:
    void Reset() override;
    // Keeps a line that explains the error set next (a port's or a file's line with its
    // reason), already shown or hidden by /Q; SetError hands the lines kept since the
    // SetError before it to Details.
    void NoteDetail(const TShortStr& line) override;
    // Stores code and flag; shows "-= XXXX message =-" unless the code is 0 or /Q is on.
    void SetError(std::uint16_t code, bool statusCheck) override;
    // SetError (status check off) for a line of a data file that is refused: fileLine
    // is its number, counted from 1 with blank lines, for the front ends to report.
    void SetLineError(std::uint16_t code, std::int32_t fileLine) override;
    // Shows the text (also in quiet mode), then SetError(0x9999, false).
    void SetErrorText(const TShortStr& text) override;

    TJobContext& job;
    std::uint16_t code = 0;
    bool statusCheck = true;
    std::int32_t fileLine = 0;
    std::vector<TShortStr> details;
    std::vector<TShortStr> pendingDetails;
};

} // namespace vartoki
