// The RAM layout compiler and the sub-layouts of the mixed files on any text.
// Input: a selector byte, then the layout; for sub-layouts, the line or record
// follows the first newline.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/formats/RamLayout.h>
#include <vartoki/formats/SubLayout.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1 || size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        TRamLayout layout;
        if (!layout.Compile(text)) return 0;
        // Every record lies inside the area and iterating its fields ends.
        layout.Rewind();
        for (std::uint16_t n = layout.NextRecord(); n != 0; n = layout.NextRecord()) {
            if (layout.RecordOffset() + layout.RecordSize() > layout.TotalSize()) __builtin_trap();
            TFieldType type;
            std::uint8_t byteSize = 0, textWidth = 0;
            unsigned fields = 0;
            while (layout.NextField(type, byteSize, textWidth))
                if (++fields > 255 * 255) __builtin_trap();
        }
        return 0;
    }
    const std::size_t split = text.find('\n');
    const std::string_view subLayout = text.substr(0, split);
    const std::string_view rest =
        split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    std::string_view line = rest;
    TShortStr bytes;
    EncodeSubLayout(line, subLayout, bytes);
    std::string_view record = rest;
    TShortStr decoded;
    DecodeSubLayout(record, subLayout, decoded);
    std::size_t count = 0;
    SubLayoutBytes(subLayout, count);
    return 0;
}
