#include "jobstate/JobContext.h"
#include "link/Link.h"
#include "protocol/EcrMessage.h"
#include "protocol/ProtocolMachine.h"
#include "protocol/ProtocolTask.h"

namespace vartoki {

void TReceiver::Step()
{
    CommonStep();
    if (handled) return;
    switch (state) {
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
        if (!last) {
            SendNextBlock();
            return;
        }
        Wait(WaitBeforeTurn);
        block.Assign(std::string_view(&EOT, 1));
        link.LinkSendByte(EOT);
        retries = 1;
        link.LinkStartTimeout(2);
        state = psAwaitEnq;
        return;
    }
    if (!arrived && !link.LinkTimedOut()) return;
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
        Wait(WaitBeforeTurn);
        block.Assign(std::string_view(&ACK, 1));
        link.LinkSendByte(ACK);
        link.LinkStartTimeout(7);
        state = psAwaitMessage;
        return;
    }
    if (!arrived && !link.LinkTimedOut()) return;
    if (retries >= 3) {
        Fail(ErrTransmission);
        return;
    }
    Wait(RetryDelays[retries]);
    link.LinkSendByte(EOT);
    link.LinkStartTimeout(2);
    ++retries;
}

void TReceiver::StepAwaitMessage()
{
    if (link.LinkReceiveByte()) {
        switch (link.LastByte) {
        case STX:
            state = psReceiving;
            StepReceiving();
            return;
        case EOT:
            if (BlockIs(ACK)) {
                Fail(ErrRegisterRefused, true);
            } else {
                state = psDone;
                task->Finish(true);
            }
            return;
        case ENQ:
            if (BlockIs(ACK)) link.LinkSendByte(ACK);
            link.LinkStartTimeout(2);
            return;
        default:
            break;
        }
    }
    if (link.LinkTimedOut()) Fail(ErrTransmission);
}

void TReceiver::StepReceiving()
{
    if (!link.LinkReceiveText()) {
        if (link.LinkTimedOut()) Fail(ErrTransmission);
        return;
    }
    block.Assign(std::string_view(&STX, 1));
    bool accepted = task->TakeBlock(link.RxText);
    link.RxText.Clear();
    if (accepted) {
        link.LinkSendByte(ACK);
        link.LinkStartTimeout(7);
        state = psAwaitMessage;
    } else if (task->IsFailed()) {
        link.LinkSendByte(EOT);
        state = psFailed;
        task->Finish(false);
    } else {
        link.LinkSendByte(NAK);
        link.LinkStartTimeout(7);
        state = psAwaitRepeat;
    }
}

void TReceiver::StepAwaitRepeat()
{
    if (link.LinkReceiveByte()) {
        if (link.LastByte == STX) {
            state = psReceiving;
            StepReceiving();
            return;
        }
        if (link.LastByte == EOT) {
            Fail(ErrRegisterRefused, true);
            return;
        }
    }
    if (link.LinkTimedOut()) Fail(ErrTransmission);
}

void TReceiver::Done()
{
    bool wasActive = lineActive;
    if (lineActive) ReleaseLines();
    lineActive = false;
    ShowCounter();
    if (wasActive) Wait(WaitAtEnd);
}

} // namespace vartoki
