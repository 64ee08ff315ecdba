#pragma once
// How a layer records why the job failed: the one way to set the job's error
// state, reached as TJobContext::Errors(). Readers (the driver, the front ends)
// see the outcome in TErrorState.

#include <cstdint>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class IJobErrors {
  public:
    // No error, status check allowed, no details: a job's start, or a status
    // read that finds the register clean.
    virtual void Reset() = 0;
    // Keeps a line that explains the error set next (a port's or a file's line
    // with its reason); the next SetError hands the lines kept to the outcome.
    virtual void NoteDetail(const TShortStr& line) = 0;
    // Stores code and flag; shows "-= XXXX message =-" unless the code is 0 or /Q is on.
    virtual void SetError(std::uint16_t code, bool statusCheck) = 0;
    // SetError (status check off) for a refused line of a data file, numbered from 1.
    virtual void SetLineError(std::uint16_t code, std::int32_t fileLine) = 0;
    // Shows the text (also in quiet mode), then SetError(0x9999, false).
    virtual void SetErrorText(const TShortStr& text) = 0;

    // SetError with the status check off, and false: what a check that refuses gives back.
    bool Refuse(std::uint16_t code)
    {
        SetError(code, false);
        return false;
    }

  protected:
    ~IJobErrors() = default;
};

} // namespace vartoki
