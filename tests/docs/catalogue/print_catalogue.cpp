// Prints every code of the message catalogue as a row of docs/result-codes.md:
// "| XXXX | decimal | message |", the message in UTF-8 as the programs show it.
#include <cstdio>

#include "formats/CodePage.h"
#include "jobstate/Catalogue.h"

int main()
{
    for (const vartoki::TMessageEntry& entry : vartoki::Catalogue()) {
        std::printf("| %04X | %u | %s |\n", static_cast<unsigned>(entry.Code),
                    static_cast<unsigned>(entry.Code),
                    vartoki::ToUtf8(entry.Text, vartoki::cpLatin2).c_str());
    }
    return 0;
}
