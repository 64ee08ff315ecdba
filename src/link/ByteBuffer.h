/*
 * Declares a sole owner of raw bytes, used by TLink to gather received text and hand it out as
 * short strings. Callers set the length before writing through Data, and read through View or the
 * range methods. Clear releases the memory as well as the content, and Init and Done do just the
 * same.
 */
#pragma once
// A growable byte buffer: capacity in steps of 250, length at most 64000.

#include <bitset>
#include <cstdint>
#include <memory>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

using TByteSet = std::bitset<256>;

class TByteBuffer {
  public:
    // A whole number of steps (256 of 250), so the rounded capacity never exceeds it and fits 16
    // bits.
    static constexpr std::uint16_t MaxLength = 64000;
    static constexpr std::uint16_t Step = 250;

    TByteBuffer() = default;
    // Content passes between buffers only through an explicit copy such as AssignRange.
    TByteBuffer(const TByteBuffer&) = delete;
    TByteBuffer& operator=(const TByteBuffer&) = delete;

    void Init() { Clear(); }
    void Done() { Clear(); }
    void Clear();
    void SetLength(std::uint32_t n);
    std::uint8_t LastChar() const;
    std::uint8_t CharAt(std::uint32_t pos) const;
    void AppendStr(std::string_view s);
    void AppendByte(std::uint8_t b);
    TShortStr CopyStr(std::int32_t start, std::uint8_t count) const;
    void KeepRange(std::int32_t start, std::uint16_t count);
    void AssignRange(const TByteBuffer& source, std::int32_t start, std::uint16_t count);
    bool AllInSet(std::int32_t start, std::uint16_t count, const TByteSet& set) const;

    std::uint16_t Length() const { return length; }
    std::uint16_t Capacity() const { return capacity; }
    const std::uint8_t* Data() const { return data.get(); }
    // Null while the buffer is empty.
    std::uint8_t* Data() { return data.get(); }
    std::string_view View() const
    {
        return length ? std::string_view(reinterpret_cast<const char*>(data.get()), length)
                      : std::string_view();
    }

  private:
    // Applies the range rules to start and count.
    void Normalise(std::int32_t& start, std::int32_t& count) const;

    // Null exactly when capacity is 0.
    std::unique_ptr<std::uint8_t[]> data;
    std::uint16_t length = 0;
    std::uint16_t capacity = 0;
};

} // namespace vartoki
