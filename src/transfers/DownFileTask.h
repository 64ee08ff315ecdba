#pragma once
// Sending a table file: the data file's lines become records, packed into data
// blocks under one "/HDR1/" header per group of lines with the same block number.

#include <cstdint>
#include <string_view>

#include <vartoki/transfers/DownTask.h>
#include <vartoki/transfers/TableFileTask.h>

namespace vartoki {

// Task states of the table file download.
enum TDownFileState : std::uint8_t { tsSending = 15, tsSendingData = 16 };

class TDownFileTask : public TTableFileTask<TDownTask> {
  public:
    TDownFileTask(TJobContext& job, TLink& link);

    bool Init(std::int32_t address, TParam& params) override;
    void Finish(bool ok) override;
    void NextBlock(bool& last, TShortStr& block) override;
    // Reports WIP (acknowledged records) and WYS (sent records) to the run log.
    void AfterRun() override;

    // Block number of the current line; false when its column is not a number
    // (leading blanks and digits) or the number does not fit a byte.
    virtual bool BlockNumber(std::uint8_t& number);
    // Record number of the current line (numbered records); false when its
    // column is not a number or the number is beyond 16 bits.
    virtual bool RecordNumber(std::uint16_t& number);
    // Appends the current line's field bytes to record; lastLine: no further line follows.
    virtual bool BuildRecord(TShortStr& record, std::size_t maxLength, bool& lastLine);

    std::uint16_t HeaderCount = 5;
    std::uint8_t BlockNo = 0;
    std::uint8_t BlockCount = 1;
    std::int32_t Acknowledged = 0;
    std::int32_t Sent = 0;
    std::int32_t MaxPerMessage = 1000;

  private:
    void SendHeader(bool& last, TShortStr& block);
    void SendData(bool& last, TShortStr& block);
    void Fail(std::uint16_t code);
    void InternalError(const char* where);
    // Refuses the current line with code, saying why (CP852); the task fails.
    void RefuseCurrentLine(std::uint16_t code, std::string_view why);
    // The current line's block number is not one of 1..BlockCount.
    void RefuseBlockNumber();
    // After the reader found no further line: false (the task failed) on a read error or a stop.
    bool CheckReader();

    // Why the last BlockNumber gave false: its column is no number.
    bool blockColumnBad = false;
};

// Does the block count fit the number of block digits (0 allows 1, 1 up to 9, ...).
bool BlockCountFits(std::uint8_t blockDigits, std::uint32_t blockCount);

} // namespace vartoki
