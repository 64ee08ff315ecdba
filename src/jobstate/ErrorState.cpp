/*
 * Keeps the outcome of a job and shows it on the display. Explaining lines wait in pendingDetails
 * until the next SetError moves them to details, so a reason must be noted before its error is
 * set.
 */
#include <vartoki/jobstate/ErrorState.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

void TErrorState::Reset()
{
    code = 0;
    statusCheck = true;
    fileLine = 0;
    details.clear();
    pendingDetails.clear();
}

void TErrorState::SetError(std::uint16_t code, bool statusCheck)
{
    this->code = code;
    this->statusCheck = statusCheck;
    fileLine = 0;
    // The swap hands over the waiting lines, and the clear then drops those of the error before;
    // without it they would come back with the next error.
    details.swap(pendingDetails);
    pendingDetails.clear();
    if (code == 0 || job.QuietMode) return;
    TShortStr line("-= ");
    line += IntToHexStr(code, 4);
    line += ' ';
    line += ErrorMessage(code);
    line += std::string_view(" =-");
    job.DisplayLine(line);
}

void TErrorState::NoteDetail(const TShortStr& line)
{
    constexpr std::size_t MaxDetails = 8; // a job explains one failure in a line or two
    if (!line.Empty() && pendingDetails.size() < MaxDetails) pendingDetails.push_back(line);
}

void TErrorState::SetLineError(std::uint16_t code, std::int32_t fileLine)
{
    // SetError zeroes fileLine, so the number is stored after it.
    SetError(code, false);
    this->fileLine = fileLine;
}

void TErrorState::SetErrorText(const TShortStr& text)
{
    job.DisplayLine(text);
    SetError(ErrInternal, false);
}

bool TErrorState::GetResult(std::uint16_t& code, TShortStr& message, std::size_t maxLength) const
{
    if (!HasError()) {
        code = 0;
        message.Clear();
        return false;
    }
    // The parameter hides the member of the same name, hence the read through Code.
    code = Code;
    message = ErrorMessage(Code).Sub(0, maxLength);
    return true;
}

TShortStr TErrorState::ErrorMessage(std::uint16_t code) const
{
    return job.FromLatin2Chars(TShortStr(CatalogueText(code)));
}

} // namespace vartoki
