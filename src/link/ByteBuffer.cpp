/*
 * Manages one heap block that is just large enough for the length rounded up to a step, and no
 * block at all when empty. Appending goes through SetLength, while the range methods first pass
 * start and count through Normalise. The block is replaced whenever the rounded size changes, up
 * or down, so pointers and views taken earlier do not survive a change of content. Bytes beyond
 * MaxLength are dropped without notice.
 */
#include <vartoki/link/ByteBuffer.h>

#include <algorithm>
#include <cstring>

namespace vartoki {

namespace {

// 1 and 250 give 250, 251 gives 500. Callers limit n to MaxLength first, so the result fits 16
// bits.
std::uint16_t RoundToStep(std::uint32_t n)
{
    return static_cast<std::uint16_t>((n + TByteBuffer::Step - 1) / TByteBuffer::Step * TByteBuffer::Step);
}

std::unique_ptr<std::uint8_t[]> NewBlock(std::uint16_t capacity)
{
    return std::make_unique<std::uint8_t[]>(capacity);
}

} // namespace

void TByteBuffer::Clear()
{
    data.reset();
    length = 0;
    capacity = 0;
}

void TByteBuffer::SetLength(std::uint32_t n)
{
    if (n == 0) {
        Clear();
        return;
    }
    n = std::min<std::uint32_t>(n, MaxLength);
    std::uint16_t needed = RoundToStep(n);
    // A new block is zero past the kept bytes, but growing within the same block exposes whatever
    // it still holds there.
    if (needed != capacity) {
        std::unique_ptr<std::uint8_t[]> block = NewBlock(needed);
        std::uint32_t keep = std::min<std::uint32_t>(length, n);
        if (keep != 0) std::memcpy(block.get(), data.get(), keep);
        data = std::move(block);
        capacity = needed;
    }
    length = static_cast<std::uint16_t>(n);
}

std::uint8_t TByteBuffer::LastChar() const
{
    // An empty buffer answers 0, which TLink::LinkReceiveText treats like a control character.
    return length ? data[length - 1u] : 0;
}

std::uint8_t TByteBuffer::CharAt(std::uint32_t pos) const
{
    return pos < length ? data[pos] : 0;
}

// The text must not lie in this buffer, as SetLength may free the block it points to.
void TByteBuffer::AppendStr(std::string_view s)
{
    if (s.empty()) return;
    std::uint16_t old = length;
    SetLength(std::min<std::uint32_t>(static_cast<std::uint32_t>(old) + s.size(), MaxLength));
    // Near the limit only a part fits: at length 63990, appending 20 bytes stores 10.
    std::size_t fits = length - old;
    if (fits != 0) std::memcpy(data.get() + old, s.data(), fits);
}

void TByteBuffer::AppendByte(std::uint8_t b)
{
    char c = static_cast<char>(b);
    AppendStr(std::string_view(&c, 1));
}

// A negative start counts from the end: with length 10, start -3 and count 5 become 7 and 3, and
// start -20 becomes 0. A start at or past the end gives an empty range.
void TByteBuffer::Normalise(std::int32_t& start, std::int32_t& count) const
{
    if (start < 0) {
        start += length;
        if (start < 0) start = 0;
    }
    if (start >= length)
        count = 0;
    else if (start + count >= length)
        count = length - start;
    if (count == 0) start = 0;
}

TShortStr TByteBuffer::CopyStr(std::int32_t start, std::uint8_t count) const
{
    std::int32_t n = count;
    Normalise(start, n);
    if (n == 0) return TShortStr();
    return TShortStr(
        std::string_view(reinterpret_cast<const char*>(data.get()) + start, static_cast<std::size_t>(n)));
}

void TByteBuffer::KeepRange(std::int32_t start, std::uint16_t count)
{
    std::int32_t n = count;
    Normalise(start, n);
    if (n == 0) {
        Clear();
        return;
    }
    std::uint16_t needed = RoundToStep(static_cast<std::uint32_t>(n));
    if (needed == capacity) {
        // Source and target may overlap within the block, hence memmove.
        std::memmove(data.get(), data.get() + start, static_cast<std::size_t>(n));
    } else {
        std::unique_ptr<std::uint8_t[]> block = NewBlock(needed);
        std::memcpy(block.get(), data.get() + start, static_cast<std::size_t>(n));
        data = std::move(block);
        capacity = needed;
    }
    length = static_cast<std::uint16_t>(n);
}

void TByteBuffer::AssignRange(const TByteBuffer& source, std::int32_t start, std::uint16_t count)
{
    // The copy below may replace the block before reading the source, which would destroy the
    // bytes if both were the same buffer.
    if (&source == this) {
        KeepRange(start, count);
        return;
    }
    std::int32_t n = count;
    source.Normalise(start, n);
    if (n == 0) {
        Clear();
        return;
    }
    std::uint16_t needed = RoundToStep(static_cast<std::uint32_t>(n));
    if (needed != capacity) {
        data = NewBlock(needed);
        capacity = needed;
    }
    std::memcpy(data.get(), source.data.get() + start, static_cast<std::size_t>(n));
    length = static_cast<std::uint16_t>(n);
}

bool TByteBuffer::AllInSet(std::int32_t start, std::uint16_t count, const TByteSet& set) const
{
    std::int32_t n = count;
    Normalise(start, n);
    // An empty range, also one starting past the end, counts as all in the set.
    for (std::int32_t i = 0; i < n; ++i)
        if (!set.test(data[static_cast<std::size_t>(start + i)])) return false;
    return true;
}

} // namespace vartoki
