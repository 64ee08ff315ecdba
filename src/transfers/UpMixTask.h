#pragma once
// Reading the mixed files 76 and 92: the records of one item (a run of
// records with the same key) give one main line, written once its first
// records are in, and one further line for each record that follows them.

#include <cstdint>
#include <string_view>

#include <vartoki/transfers/UpFileTask.h>

namespace vartoki {

class TUpMixTask : public TUpFileTask {
  public:
    TUpMixTask(TJobContext& job, TLink& link);

    // Also refuses a selection of group B without the key group A (0x1304).
    bool Init(std::int32_t address, TParam& params) override;
    // Also refuses an end that leaves the last item's main line unwritten (0x2101).
    void Finish(bool ok) override;
    bool WriteRecord(const TShortStr& record) override;

    // The key text of the current item.
    TShortStr ItemKey;
    // Position of the last record within its item; 0 before the first.
    std::int32_t Position = 0;
    // The line being assembled.
    TShortStr ItemLine;
    // The main line of the current item was written.
    bool Complete = true;

  private:
    bool TakeKey(std::string_view& groupB);
    bool WriteCodes(std::string_view groupB);
    bool WriteNumbers(std::string_view groupB);
    // Appends the columns of the record's next bytes to line.
    bool DecodeFields(std::string_view& bytes, std::string_view subLayout, TShortStr& line);
    bool WriteItemLine();
    bool Fail(std::uint16_t code);
};

} // namespace vartoki
