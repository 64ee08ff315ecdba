/*
 * Builds the help text for the simulated register's options: a fixed table followed by pointers to
 * the installed documents. The table is plain text and nothing here ties it to the code that reads
 * the options, so a change of an option has to be made in the table by hand. The paths of the
 * documents are worked out at each call and joined to the end.
 */
#include "frontends/cli/SimHelp.h"

#include "frontends/options/ProgramOptions.h"

namespace vartoki {

// Returns the whole text with its final line break. The caller prints it as an argument of "%s",
// so a percent sign in the table would need no doubling.
std::string SimOptionsHelp()
{
    // In the raw string each blank and line break is printed as it stands, so the columns are kept
    // by hand, and a closing parenthesis right before a double quote would end it. The six codes
    // after the dial results stand in the same order as the six names above them: busy is 3007,
    // dial-error is 3004. The parentheses around the tail are needed: it must become a std::string
    // before it is joined to the table, since two plain literals cannot be added.
    return R"(Simulated register (--port sim or sim:OPTIONS, options separated by commas):
  fast               no waiting: the job's clock jumps over every wait, all else as on the real clock
  number=N           answers selections for register number N (default 1)
  nodsr              never raises DSR (1001)
  ignore-select      never answers a selection (1002)
  nak-select=N       answers the first N selections with NAK, then ACK
  no-ack[=N]         acknowledges N messages, then stays silent, as with no paper
  nak-all            answers every message with NAK (2300)
  eot[=N]            refuses the PC's N-th message with EOT (2000)
  eot-after-ack      answers the PC's EOT with EOT instead of ENQ (2000)
  eot-after-enq      sends ENQ, then EOT instead of its first answer (2000)
  no-enq             never announces its answer with ENQ (2300)
  silent-after-enq   sends ENQ, then nothing (2300)
  bad-checksum=N     sends its N-th answer once with a wrong check sum
  enq-twice          sends its ENQ a second time
  status=XXXX        every status read reports XXXX (hexadecimal)
  delay=MS           waits MS ms more before every answer
  hangup=N           the line dies after the N-th byte from the PC
  baud=N             runs its line at N baud; a PC at another speed gets no answer
  report-ms=MS       a remote report runs MS ms (default 5000), busy meanwhile
  report-answers     answers status reads with 0900 while a report runs
  off-ms=MS          after power-off it comes back by itself after MS ms
  receipt            in the middle of a receipt: reports and power-off refused (0702)
  names=16|12|8      width of the name group E of its tables
  capacity=N         records one table file may hold (default 100000)
  empty              a new register without its demonstration data
  synthetic=N        holds no records: reads answer N made-up records, writes are dropped
  fiscal-records=N   daily records in its fiscal memory (default 300, at most 1830)
  fiscal-resets=N    RAM resets in its fiscal memory (default 9, at most 200)
  fiscal-skip=P      leaves fiscal memory packet P out
  fiscal-repeat=P[:Q] sends packet P once more after packet Q (default P) (E003)
  fiscal-mark=P      sends packet P with the end mark 02 (E003)
  fiscal-last=P      marks packet P last and goes on sending (E002 after packet 6)
  fiscal-eot=P       ends after packet P, none marked last (E001)
  fiscal-length=P:D  sends packet P D characters longer, or shorter for D < 0 (E003)
  modem              a Hayes modem in front of the register: dial it with /D
  busy, no-carrier, no-dialtone, no-answer, ring, dial-error
                     the modem answers the dial with that result (3007, 3003, 3006, 3008, 3002, 3004)
  dial-silent        the modem never answers the dial
  dial-ms=MS         the call is up MS ms after the dial command (default 2000)
  no-escape          the modem ignores "+++" (a hang-up after the job ends 3000)
)" + ("See " + InstalledDocs("vartoki", "simulator.md") +
      " for what each option provokes and for vartoki-ecr-sim;\n" +
      InstalledDocs("vartoki", "parameters.md") + " and " + InstalledDocs("vartoki", "result-codes.md") +
      " for the parameters and the result codes.\n");
}

} // namespace vartoki
