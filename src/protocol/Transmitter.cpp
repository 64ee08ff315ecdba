/*
 * Sends the task's blocks one at a time, each after the ACK of the one before, and closes with EOT
 * once the last is acknowledged. A wrong answer fails the exchange once the block has been sent
 * three times, whereas silence without PlusMode is met by repeating until the register answers or
 * the exchange is ended.
 */
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/ProtocolMachine.h>
#include <vartoki/protocol/ProtocolTask.h>

namespace vartoki {

namespace {

// The notice shown once when the register stops acknowledging (CP852, 79 characters each).
constexpr const char* PaperOutLines[4] = {
    "************************** Kasa przesta\x88"
    "a odpowiada\x86 **************************",
    "*                       Prawdopodobnie zabrak\x88o papieru.                      *",
    "*     Ponawiam pr\xA2"
    "by wysy\x88"
    "ania do skutku. W ka\xBE"
    "dej chwili mo\xBE"
    "esz przerwa\x86.    *",
    "*******************************************************************************",
};

} // namespace

void TTransmitter::Step()
{
    if (CommonStep()) return;
    switch (State()) {
    case psSelecting:
        StepSelecting(true);
        break;
    case psAwaitAck:
        StepAwaitAck();
        break;
    default:
        break;
    }
}

void TTransmitter::StepAwaitAck()
{
    if (link.LinkReceiveByte()) {
        if (link.LastByte == EOT) {
            Fail(ErrRegisterRefused, true);
        } else if (link.LastByte == ACK) {
            if (IsLast()) {
                link.LinkSendByte(EOT);
                Succeed();
            } else {
                SendNextBlock();
            }
        } else {
            if (link.LastByte == NAK) ++link.Stats().NaksReceived;
            // Adds to the number ShowCounter displays from Done; time-outs are not included.
            CountUnexpected();
            RepeatOrFail(ErrTransmission, 4);
        }
        return;
    }
    if (!link.LinkTimedOut()) return;
    ++link.Stats().TimeoutsAck;
    if (!Job().PlusMode)
        PaperOut();
    else
        RepeatOrFail(ErrPaperOut, 4);
}

void TTransmitter::PaperOut()
{
    // With silence throughout, the waits before sendings two to four are 800, 1500 and 250 ms, and
    // the notice comes before the last of these. The count then stays at 4, so the notice is not
    // repeated for this block and later resends skip the wait.
    if (Retries() == 3)
        for (const char* line : PaperOutLines)
            Job().DisplayLine(Job().FromLatin2Chars(line));
    auto next = static_cast<std::uint8_t>(Retries() + 1);
    if (next > 4)
        next = 4;
    else if (!Wait(RetryDelays[next]))
        return;
    SetRetries(next);
    ResendBlock();
    link.LinkStartTimeout(4);
}

void TTransmitter::Done()
{
    link.LinkReleasing(true);
    // Lines not in use get no EOT, while the wait at the end is kept either way.
    if (LineActive()) {
        ReleaseWait(WaitBeforeFinalEot);
        link.LinkSendByte(EOT);
        ReleaseWait(WaitAfterFinalEot);
        ReleaseLines();
    }
    ShowCounter();
    ReleaseWait(WaitAtEnd);
    link.LinkReleasing(false);
}

} // namespace vartoki
