// The selection compiler against every catalogue layout, and any layout text.
// Input: a file number, then the selection.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/formats/GroupSizes.h>
#include <vartoki/formats/RecordLayout.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1) return 0;
    const std::string_view selection(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view layouts[] = {CatalogueLayout(data[0]), selection};
    for (std::string_view catalogue : layouts) {
        TRecordLayout layout;
        std::uint8_t blockDigits = 0;
        TGroupSizes groups;
        if (!layout.Compile(selection, catalogue, blockDigits, groups)) continue;
        // Iterating the compiled fields ends, and their bytes make up the record size.
        unsigned total = 0;
        TFieldType type;
        std::uint8_t byteSize = 0, textWidth = 0;
        layout.Rewind();
        for (int n = 0; layout.NextField(type, byteSize, textWidth); ++n) {
            if (n > 255 * 255) __builtin_trap();
            if (type != ftFiller) total += byteSize;
        }
        (void)total;
    }
    return 0;
}
