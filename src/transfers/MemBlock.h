#pragma once
// The byte image of a RAM area: 1 to 61440 bytes, every byte FF until written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TMemBlock {
  public:
    static constexpr std::size_t MaxSize = 61440;

    // None for a size of 0 or above MaxSize, or when memory is short.
    static std::unique_ptr<TMemBlock> Create(std::size_t size);

    TMemBlock(const TMemBlock&) = delete;
    TMemBlock& operator=(const TMemBlock&) = delete;

    // Refused when offset + length exceeds the size.
    bool Put(std::string_view bytes, std::size_t offset);
    // count bytes from offset; refused when offset + count exceeds the size.
    bool Get(std::size_t offset, TShortStr& bytes, std::uint8_t count) const;

    std::uint8_t* Data() { return data.get(); }
    const std::uint8_t* Data() const { return data.get(); }
    std::uint16_t Size() const { return size; }

  private:
    TMemBlock(std::unique_ptr<std::uint8_t[]> data, std::uint16_t size) : data(std::move(data)), size(size) {}

    std::unique_ptr<std::uint8_t[]> data;
    std::uint16_t size;
};

} // namespace vartoki
