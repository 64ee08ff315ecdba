/*
 * Holds a RAM image in one heap block and checks the bounds on each copy in or out.
 */
#include <vartoki/transfers/MemBlock.h>

#include <cstring>
#include <new>

namespace vartoki {

std::unique_ptr<TMemBlock> TMemBlock::Create(std::size_t size)
{
    // The upper limit also lets the size fit the 16-bit field.
    if (size == 0 || size > MaxSize) return nullptr;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) return nullptr;
    std::memset(bytes.get(), 0xFF, size);
    return std::unique_ptr<TMemBlock>(new (std::nothrow)
                                          TMemBlock(std::move(bytes), static_cast<std::uint16_t>(size)));
}

bool TMemBlock::Put(std::string_view bytes, std::size_t offset)
{
    // Subtracting avoids an overflow of offset + length: with size 10 and offset 8, two bytes fit
    // and three are refused.
    if (offset > size || bytes.size() > size - offset) return false;
    if (!bytes.empty()) std::memcpy(data.get() + offset, bytes.data(), bytes.size());
    return true;
}

bool TMemBlock::Get(std::size_t offset, TShortStr& bytes, std::uint8_t count) const
{
    if (offset > size || count > size - offset) return false;
    bytes.Assign(std::string_view(reinterpret_cast<const char*>(data.get() + offset), count));
    return true;
}

} // namespace vartoki
