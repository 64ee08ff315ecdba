#pragma once
// Sending the mixed file 92: every line is one item, its code and the fields
// of records 1 to 6, sent as six records with the same code (one with /M 2).

#include <cstdint>
#include <string_view>

#include <vartoki/transfers/DownFileTask.h>

namespace vartoki {

class TDownMixTask : public TDownFileTask {
  public:
    TDownMixTask(TJobContext& job, TLink& link);

    bool Init(std::int32_t address, TParam& params) override;
    // Every line is in block 1.
    bool BlockNumber(std::uint8_t& number) override;
    // Items are addressed by their code only: refused with 0x9998.
    bool RecordNumber(std::uint16_t& number) override;
    bool BuildRecord(TShortStr& record, std::size_t maxLength, bool& lastLine) override;

    // Which record of the current line comes next; 0 before the first line.
    std::int32_t Phase = 0;
    // The bytes of records 2 to 6 of the current line not yet sent.
    TShortStr Pending;
    // The code of the current line (7 bytes).
    TShortStr ItemKey;

  private:
    // Appends the bytes of the line's columns; the columns used are removed from line.
    bool EncodeFields(std::string_view& line, std::string_view subLayout, TShortStr& bytes);
    bool StartLine(TShortStr& record, bool& lastLine);
    // Refuses the current line for the field where rest starts (0x1110); the task fails.
    bool Refuse(std::string_view rest);
    bool Fail(std::uint16_t code);
};

} // namespace vartoki
