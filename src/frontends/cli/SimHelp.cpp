#include "frontends/cli/SimHelp.h"

namespace vartoki {

std::string SimOptionsHelp()
{
    return R"(Simulated register (--port sim or sim:OPTIONS, options separated by commas):
  number=N           answers the register number N (default 1)
  nodsr              never raises DSR (no connection: 1001)
  nak-select=N       answers the selection N times with NAK, then ACK
  ignore-select      never answers the selection (1002)
  no-ack[=N]         stops acknowledging after N messages, as with no paper
  nak-all            answers every message with NAK (2300)
  bad-checksum=N     sends its N-th message once with a wrong check sum
  eot=N              refuses the PC's N-th message with EOT (2000)
  status=XXXX        the status word it reports (hexadecimal)
  enq-twice          repeats its ENQ before its first message
  no-enq             never answers the PC's EOT with ENQ
  silent-after-enq   sends nothing after the PC acknowledged its ENQ
  eot-after-ack      answers the request with EOT instead of ENQ
  hangup=N           the line goes dead after N bytes from the PC
  delay=MS           extra reaction time before every answer
  baud=N             the line speed it paces bytes at
See docs/simulator.md for the full list and what each option provokes.
)";
}

}  // namespace vartoki
