/*
 * Carries out a request and its reply: after selection the task's blocks go out one by one, the
 * last ACK is answered with EOT and the register's ENQ with ACK, after which messages are taken
 * until its EOT. Progress between Steps lives in the state, the retry count and the one-byte
 * marker left by MarkBlock. That marker separates an EOT before the first message, a refusal, from
 * one after it, the normal end.
 */
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/ProtocolMachine.h>
#include <vartoki/protocol/ProtocolTask.h>

namespace vartoki {

void TReceiver::Step()
{
    if (CommonStep()) return;
    switch (State()) {
    case psSelecting:
        StepSelecting(false);
        break;
    case psAwaitAck:
        StepAwaitAck();
        break;
    case psAwaitEnq:
        StepAwaitEnq();
        break;
    case psAwaitMessage:
        StepAwaitMessage();
        break;
    case psReceiving:
        StepReceiving();
        break;
    case psAwaitRepeat:
        StepAwaitRepeat();
        break;
    default:
        break;
    }
}

void TReceiver::StepAwaitAck()
{
    bool arrived = link.LinkReceiveByte();
    if (arrived && link.LastByte == EOT) {
        Fail(ErrRegisterRefused, true);
        return;
    }
    if (arrived && link.LastByte == ACK) {
        if (!IsLast()) {
            SendNextBlock();
            return;
        }
        // A stop during the wait leaves before the EOT is sent, with marker and state untouched.
        if (!Wait(WaitBeforeTurn)) return;
        MarkBlock(EOT);
        link.LinkSendByte(EOT);
        // The EOT is now the thing to repeat, so its count starts at one sending.
        SetRetries(1);
        link.LinkStartTimeout(2);
        Become(psAwaitEnq);
        return;
    }
    // No byte and no time-out yet: the next Step looks again.
    if (!arrived && !link.LinkTimedOut()) return;
    if (arrived) {
        if (link.LastByte == NAK) ++link.Stats().NaksReceived;
    } else {
        ++link.Stats().TimeoutsAck;
    }
    RepeatOrFail(ErrTransmission, 4);
}

void TReceiver::StepAwaitEnq()
{
    bool arrived = link.LinkReceiveByte();
    if (arrived && link.LastByte == EOT) {
        Fail(ErrRegisterRefused, true);
        return;
    }
    if (arrived && link.LastByte == ENQ) {
        if (!Wait(WaitBeforeTurn)) return;
        MarkBlock(ACK);
        link.LinkSendByte(ACK);
        link.LinkStartTimeout(7);
        Become(psAwaitMessage);
        return;
    }
    if (!arrived && !link.LinkTimedOut()) return;
    if (!arrived) ++link.Stats().TimeoutsEnq;
    if (Retries() >= 3) {
        Fail(ErrTransmission);
        return;
    }
    // Retries() is 1 or 2 here, so the waits are 300 and 800 ms; a third EOT without its ENQ fails
    // above.
    if (!Wait(RetryDelays[Retries()])) return;
    link.LinkSendByte(EOT);
    ++link.Stats().Repeats;
    link.LinkStartTimeout(2);
    SetRetries(static_cast<std::uint8_t>(Retries() + 1));
}

void TReceiver::StepAwaitMessage()
{
    if (link.LinkReceiveByte()) {
        switch (link.LastByte) {
        case STX:
            Become(psReceiving);
            StepReceiving();
            return;
        case EOT:
            // ACK as the marker means no message has come since the ENQ was answered.
            if (BlockIs(ACK))
                Fail(ErrRegisterRefused, true);
            else
                Succeed();
            return;
        case ENQ:
            // Before the first message a repeated ENQ gets the ACK again; later it just restarts
            // the time-out.
            if (BlockIs(ACK)) link.LinkSendByte(ACK);
            link.LinkStartTimeout(2);
            return;
        default:
            break;
        }
    }
    if (link.LinkTimedOut()) FailTimedOut();
}

void TReceiver::StepReceiving()
{
    if (!link.LinkReceiveText()) {
        if (link.LinkTimedOut()) FailTimedOut();
        return;
    }
    MarkBlock(STX);
    // Taken before TakeBlock, since a task may shorten the buffer.
    const std::size_t frameLength = link.RxText.Length();
    bool accepted = Task().TakeBlock(link.RxText);
    // A task strips a frame whose check sum is good: only a refused frame kept whole is looked at.
    const bool sumWrong =
        !accepted && link.RxText.Length() == frameLength && CheckSumWrong(link.RxText.View());
    // sumWrong has to be worked out before this empties the frame.
    link.RxText.Clear();
    if (accepted) {
        link.LinkSendByte(ACK);
        link.LinkStartTimeout(7);
        Become(psAwaitMessage);
    } else if (Task().IsFailed()) {
        // A failed task ends the exchange with EOT; a refusal without failure asks for the message
        // again with NAK.
        link.LinkSendByte(EOT);
        GiveUp();
    } else {
        if (sumWrong) ++link.Stats().BadChecksums;
        ++link.Stats().NaksSent;
        link.LinkSendByte(NAK);
        link.LinkStartTimeout(7);
        Become(psAwaitRepeat);
    }
}

void TReceiver::StepAwaitRepeat()
{
    if (link.LinkReceiveByte()) {
        if (link.LastByte == STX) {
            Become(psReceiving);
            StepReceiving();
            return;
        }
        if (link.LastByte == EOT) {
            Fail(ErrRegisterRefused, true);
            return;
        }
    }
    // Bytes other than STX and EOT fall through to this check, so noise alone does not end the
    // wait.
    if (link.LinkTimedOut()) FailTimedOut();
}

void TReceiver::FailTimedOut()
{
    ++link.Stats().TimeoutsMessage;
    Fail(ErrTransmission);
}

void TReceiver::Done()
{
    link.LinkReleasing(true);
    // Read first because ReleaseLines clears the flag, and the final wait depends on it.
    bool wasActive = LineActive();
    if (wasActive) ReleaseLines();
    ShowCounter();
    if (wasActive) ReleaseWait(WaitAtEnd);
    link.LinkReleasing(false);
}

} // namespace vartoki
