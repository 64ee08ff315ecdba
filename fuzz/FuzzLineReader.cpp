// The data file reader on any file content.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <vartoki/base/Display.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/LineReader.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    // A file in memory where the system has such a folder: the reader opens a path.
    static const std::string name = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/vartoki-fuzz-lines-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    TNullDisplay display;
    TCodePages codePages;
    codePages.SelectCodePage('W');
    TLineReader reader(display, codePages);
    bool atEnd = false;
    if (reader.Open(TShortStr(name), atEnd) && !atEnd) {
        std::int32_t lines = 1;
        while (!reader.NextLine()) {
            // No line is longer than a short string, and no more lines come than were counted.
            if (reader.Line().Length() > TShortStr::MaxLength || ++lines > reader.TotalLines())
                __builtin_trap();
        }
    }
    reader.Close();
    std::remove(name.c_str());
    return 0;
}
