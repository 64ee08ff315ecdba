/*
 * Runs the part of an exchange that sending and receiving share: raising the lines, selecting the
 * register, sending the task's blocks and repeating them. The derived Step calls CommonStep first
 * and handles the state itself when that returns false. The block last sent is kept with its count
 * of sendings, so a repetition needs nothing from the task. Endings go through Succeed or GiveUp,
 * which settle machine and task together.
 */
#include <vartoki/protocol/ProtocolMachine.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/ProtocolTask.h>

namespace vartoki {

TProtocolMachine::TProtocolMachine(TJobContext& job, TLink& link) : link(link), job(job), errors(job.Errors())
{
}

bool TProtocolMachine::Wait(std::uint16_t ms)
{
    return link.SleepMs(ms);
}

void TProtocolMachine::ReleaseWait(std::uint16_t ms)
{
    link.SleepReleasing(ms);
}

bool TProtocolMachine::Init(IProtocolTask* t)
{
    counter = 0;
    // On a new machine lineActive is still false here, so a later Done has no lines to release.
    if (t == nullptr) return false;
    task = t;
    task->SetMachine(this);
    lineActive = true;
    state = psAwaitDsr;
    if (dropRtsAtStart) link.LinkSetLine(lnRts, false);
    if (dropDtrAtStart) link.LinkSetLine(lnDtr, false);
    Wait(WaitBeforeDtr);
    link.LinkSetLine(lnDtr, true);
    link.LinkStartTimeout(1);
    return true;
}

bool TProtocolMachine::CommonStep()
{
    // End states come before the lost-line check, so a machine that has ended is not failed again.
    switch (state) {
    case psFailed:
    case psDone:
        return true;
    default:
        break;
    }
    // Nothing can pass any more: the time-outs and repetitions would only prolong the job.
    if (link.LinkLost()) {
        Fail(ErrNoDsr, false);
        return true;
    }
    switch (state) {
    case psAwaitDsr:
        if (link.LinkGetLine(lnDsr)) {
            link.LinkSetLine(lnRts, true);
            state = psSelect;
        } else if (link.LinkTimedOut()) {
            ++link.Stats().TimeoutsDsr;
            Fail(ErrNoDsr);
        } else {
            link.LinkAwaitLineChange(DsrPollMs);
        }
        return true;
    case psSelect:
        // A stopped wait leaves the state at psSelect with nothing sent.
        if (!Wait(WaitBeforeSelect)) return true;
        block = task->Select();
        link.LinkSendText(block);
        // Counts sendings, not repetitions, so the first one already makes 1.
        retries = 1;
        link.LinkStartTimeout(1);
        state = psSelecting;
        return true;
    default:
        return false;
    }
}

void TProtocolMachine::Succeed()
{
    // The EOT of a line that is gone is no end the register gave.
    if (link.LinkLost()) {
        Fail(ErrNoDsr, false);
        return;
    }
    state = psDone;
    task->Finish(true);
}

void TProtocolMachine::Fail(std::uint16_t code, bool statusCheck)
{
    // On a line that is gone, whatever the machine made of it (an EOT read, a time-out)
    // is the lost line.
    if (link.LinkLost()) {
        code = ErrNoDsr;
        statusCheck = false;
    }
    errors.SetError(code, statusCheck);
    GiveUp();
}

void TProtocolMachine::GiveUp()
{
    state = psFailed;
    task->Finish(false);
}

void TProtocolMachine::RepeatBlock(std::uint8_t timeout)
{
    // The first repetition waits 300 ms and the second 800 ms; from 4 on the index stays at the
    // table's last entry.
    if (!Wait(RetryDelays[retries < 4 ? retries : 4])) return;
    link.LinkSendText(block);
    ++link.Stats().Repeats;
    ++retries;
    link.LinkStartTimeout(timeout);
}

void TProtocolMachine::ResendBlock()
{
    link.LinkSendText(block);
    ++link.Stats().Repeats;
}

void TProtocolMachine::RepeatOrFail(std::uint16_t code, std::uint8_t timeout)
{
    if (retries >= 3)
        Fail(code);
    else
        RepeatBlock(timeout);
}

void TProtocolMachine::StepSelecting(bool countUnexpected)
{
    if (link.LinkReceiveByte()) {
        if (link.LastByte == ACK) {
            SendNextBlock();
            return;
        }
        if (link.LastByte == NAK) ++link.Stats().NaksReceived;
        if (countUnexpected) ++counter;
        // Any answer but ACK takes this path; a NAK is merely counted as well.
        RepeatOrFail(ErrTransmission, 1);
        return;
    }
    if (link.LinkTimedOut()) {
        ++link.Stats().SelectionsIgnored;
        RepeatOrFail(ErrNoSelectAnswer, 1);
    }
}

void TProtocolMachine::SendNextBlock()
{
    task->NextBlock(last, block);
    // The register is told with EOT, but no error code is set here: GiveUp only marks the failure.
    if (block.Empty()) {
        link.LinkSendByte(EOT);
        GiveUp();
        return;
    }
    link.LinkSendText(block);
    retries = 1;
    link.LinkStartTimeout(4);
    state = psAwaitAck;
}

void TProtocolMachine::ReleaseLines()
{
    if (dropRtsAtEnd) link.LinkSetLine(lnRts, false);
    // RTS goes down first and DTR follows 100 ms later; lineActive is cleared even when the flags
    // keep both raised.
    ReleaseWait(WaitRtsToDtr);
    if (dropDtrAtEnd) link.LinkSetLine(lnDtr, false);
    lineActive = false;
}

void TProtocolMachine::ShowCounter()
{
    if (counter != 0) Job().DisplayLine(IntToDecStr(counter, -1));
}

} // namespace vartoki
