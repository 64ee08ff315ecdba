// The check of a received message and the two header parsers on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/link/ByteBuffer.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/HdrRecord.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 4096) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    TEcrMessage message;
    TByteBuffer rx;
    rx.AppendStr(bytes);
    // The text of a good message is what lay between the sequence digit and the check sum.
    if (message.CheckMessage(rx) && rx.View() != bytes.substr(1, size - 4)) __builtin_trap();

    THdrRecord header;
    if (size <= TShortStr::MaxLength) ParseHdr(TShortStr(bytes), header);
    TByteBuffer text;
    text.AppendStr(bytes);
    ParseHdrText(text, header);
    return 0;
}
