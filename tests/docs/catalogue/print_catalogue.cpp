// Prints every code of the message catalogue as a row of docs/result-codes.md:
// "| XXXX | decimal | message | English |", the message in UTF-8 as the programs
// show it, the English meaning from the table vartoki --explain shows.
#include <cstdio>
#include <string>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/Catalogue.h>
#include <vartoki/jobstate/CodeGloss.h>

int main()
{
    for (const vartoki::TMessageEntry& entry : vartoki::Catalogue()) {
        const vartoki::TCodeGloss* gloss = vartoki::FindCodeGloss(entry.Code);
        std::printf("| %04X | %u | %s | %s |\n", static_cast<unsigned>(entry.Code),
                    static_cast<unsigned>(entry.Code), vartoki::ToUtf8(entry.Text, vartoki::cpLatin2).c_str(),
                    gloss ? std::string(gloss->English).c_str() : "?");
    }
    return 0;
}
