/*
 * Plays the register's end of a serial line in simulated time. PC bytes, line changes and timers
 * take effect in time order through AdvanceTo, and the bytes drive a state machine: a selection is
 * acknowledged, command messages go to the session a handler made, the PC's EOT ends them, and ENQ
 * opens the answer, sent message by message until a closing EOT. Replies run from the agenda;
 * epoch drops them when an exchange is cancelled, and waitToken retires ACK timeouts that have
 * been overtaken. Options bend single steps into faults.
 */
#include <vartoki/sim/line/EcrSimulator.h>

#include <algorithm>
#include <utility>

#include <vartoki/sim/line/SimFrame.h>
#include <vartoki/sim/line/SimHex.h>

namespace vartoki {

namespace {

bool IsSelection(const std::string& window)
{
    if (window.size() < 10) {
        return false;
    }
    std::string_view tail(window.data() + window.size() - 10, 10);
    for (int i = 0; i < 3; ++i) {
        if (static_cast<std::uint8_t>(tail[i]) != simchar::Eot) {
            return false;
        }
    }
    for (int i = 3; i < 9; ++i) {
        if (tail[i] < '0' || tail[i] > '9') {
            return false;
        }
    }
    return static_cast<std::uint8_t>(tail[9]) == simchar::Enq;
}

} // namespace

TEcrSimulator::TEcrSimulator(TSimRegister& reg, const TSimHandlers& handlers, TSimTiming timing)
    : reg(reg), handlers(handlers), timing(timing)
{
    const TSimOptions& options = reg.Options();
    faults.NoDsr = options.Has("nodsr");
    faults.NakSelect = options.Has("nak-select") ? options.Int("nak-select", 1) : 0;
    faults.IgnoreSelect = options.Has("ignore-select");
    // -1 means off, as 0 is a real value: "no-ack=0" leaves even the first message without an ACK,
    // "no-ack=2" accepts two and ignores the third.
    faults.NoAck = options.Has("no-ack") ? options.Int("no-ack", 1) : -1;
    faults.NakAll = options.Has("nak-all");
    faults.BadChecksum = options.Has("bad-checksum") ? options.Int("bad-checksum", 1) : 0;
    faults.EotAt = options.Has("eot") ? options.Int("eot", 1) : 0;
    faults.EnqTwice = options.Has("enq-twice");
    faults.NoEnq = options.Has("no-enq");
    faults.SilentAfterEnq = options.Has("silent-after-enq");
    faults.EotAfterAck = options.Has("eot-after-ack");
    faults.EotAfterEnq = options.Has("eot-after-enq");
    faults.Hangup = options.Has("hangup") ? options.Int("hangup", 0) : -1;
    faults.DelayUs = options.Int("delay", 0) * 1000;
    faults.Baud = options.Int("baud", 0);
    // HandleByte checks the limit only after a byte has come in, so "hangup=0" must make the line
    // dead from the start.
    if (faults.Hangup == 0) {
        dead = true;
    }
}

// Time is advanced first, so that events up to atUs still see the old line state. Either edge
// throws the exchange away; a rising one also restarts the DSR delay and the count of refused
// selections.
void TEcrSimulator::PcSetDtr(bool on, std::int64_t atUs)
{
    AdvanceTo(atUs);
    if (on == dtr) {
        return;
    }
    dtr = on;
    window.clear();
    CancelExchange();
    if (on) {
        dtrRiseUs = atUs;
        selectNaks = 0;
        reg.ConnectionStarted();
    }
}

void TEcrSimulator::PcSetRts(bool on, std::int64_t atUs)
{
    AdvanceTo(atUs);
    rts = on;
}

void TEcrSimulator::AdvanceTo(std::int64_t nowUs)
{
    while (true) {
        std::int64_t inputAt = wire.NextInputUs();
        std::int64_t actionAt = agenda.NextUs();
        std::int64_t next = inputAt < actionAt ? inputAt : actionAt;
        if (next > nowUs) {
            break;
        }
        if (next > current) {
            current = next;
        }
        reg.SetNow(current / 1000);
        // On a tie the agenda goes first, so a timeout due in the same microsecond as an ACK fires
        // before the ACK is heard.
        if (actionAt <= inputAt) {
            agenda.RunNext();
        } else {
            HandleByte(wire.PopInput());
        }
    }
    current = std::max(current, nowUs);
    reg.SetNow(current / 1000);
}

// The rise of DSR and the return of power are not in the agenda, so they are added here; a caller
// waiting for the next event would miss them otherwise. powerBack is in milliseconds.
std::int64_t TEcrSimulator::NextEventUs() const
{
    std::int64_t next = std::min(wire.NextInputUs(), agenda.NextUs());
    if (dtr && dtrRiseUs + timing.DsrDelayUs > current && dtrRiseUs + timing.DsrDelayUs < next) {
        next = dtrRiseUs + timing.DsrDelayUs;
    }
    std::int64_t powerBack = reg.PowerBackAt();
    if (powerBack >= 0 && powerBack * 1000 < next) {
        next = powerBack * 1000;
    }
    return next;
}

bool TEcrSimulator::PoweredOn() const
{
    return !faults.NoDsr && !dead && !reg.PoweredOff();
}

TSimLines TEcrSimulator::Lines() const
{
    TSimLines lines;
    bool on = PoweredOn();
    lines.Dsr = on && dtr && current >= dtrRiseUs + timing.DsrDelayUs;
    lines.Dcd = lines.Dsr;
    lines.Cts = on && rts;
    return lines;
}

// The action runs only if no CancelExchange came in between and the line is not dead.
// ResetExchange leaves epoch alone, so a reply already scheduled survives it; several paths
// schedule an EOT and then reset.
void TEcrSimulator::Schedule(std::int64_t atUs, TAction action)
{
    std::uint64_t at = epoch;
    agenda.Add(atUs, [this, at, action = std::move(action)] {
        if (at == epoch && !dead) {
            action();
        }
    });
}

void TEcrSimulator::CancelExchange()
{
    ++epoch;
    ResetExchange();
}

// Destroys the session without calling Completed, so a caller that still needs it must move it out
// first. The raised waitToken disarms a running ACK timeout.
void TEcrSimulator::ResetExchange()
{
    ++waitToken;
    state = TState::Idle;
    session.reset();
    answer.clear();
    body.clear();
}

void TEcrSimulator::AfterReaction(TAction action)
{
    Schedule(current + timing.ReactionUs + faults.DelayUs, std::move(action));
}

void TEcrSimulator::Reply(std::uint8_t byte)
{
    AfterReaction([this, byte] {
        std::string one(1, static_cast<char>(byte));
        Send(one);
    });
}

std::int64_t TEcrSimulator::Send(std::string_view bytes)
{
    return wire.Send(bytes, current);
}

void TEcrSimulator::Say(const std::string& text)
{
    if (Note) {
        Note(current, text);
    }
}

void TEcrSimulator::GoDead()
{
    dead = true;
    CancelExchange();
    agenda.Clear();
    wire.CutOutputAfter(current);
    Say("line dead (hangup)");
}

void TEcrSimulator::HandleByte(std::uint8_t byte)
{
    if (dead) {
        return;
    }
    ++pcBytes;
    HearByte(byte);
    // The byte that reaches the limit is still heard, but GoDead cancels any reply it scheduled.
    // Bytes count even while DTR is off.
    if (faults.Hangup >= 0 && pcBytes >= faults.Hangup) {
        GoDead();
    }
}

void TEcrSimulator::HearByte(std::uint8_t byte)
{
    if (!dtr || !PoweredOn()) {
        return;
    }
    if (faults.Baud != 0 && faults.Baud != pcBaud) {
        return;
    }
    window.push_back(static_cast<char>(byte));
    if (window.size() > 10) {
        window.erase(0, window.size() - 10);
    }
    // Checked before the state, so a selection is recognised even in the middle of a message or
    // answer. The window then holds exactly ten bytes, with the digits at 3 to 8.
    if (byte == simchar::Enq && IsSelection(window)) {
        std::uint32_t number = 0;
        for (std::size_t i = 3; i < 9; ++i) {
            number = number * 10 + static_cast<std::uint32_t>(window[i] - '0');
        }
        window.clear();
        OnSelection(number);
        return;
    }
    switch (state) {
    case TState::Idle:
    case TState::Silent:
        break;
    case TState::AwaitMessage:
        if (byte == simchar::Stx) {
            body.clear();
            state = TState::InMessage;
        } else if (byte == simchar::Eot) {
            OnPcEnd();
        }
        break;
    case TState::InMessage:
        if (byte == simchar::Stx) {
            body.clear();
        } else if (byte == simchar::Eot) {
            Say("message broken off by EOT");
            ResetExchange();
        } else {
            if (body.size() < 600) {
                body.push_back(static_cast<char>(byte));
            }
            if (byte == simchar::Cr) {
                // Set before OnMessage, as a refusal in there moves to Idle and must not be
                // overwritten.
                state = TState::AwaitMessage;
                OnMessage();
            }
        }
        break;
    case TState::AwaitEnqAck:
        if (byte == simchar::Ack) {
            ++waitToken;
            if (enqRepeatDue) {
                enqRepeatDue = false;
                Say("ENQ again (enq-twice)");
                AfterReaction([this] { SendEnq(); });
            } else if (faults.SilentAfterEnq) {
                Say("silent after the ENQ (silent-after-enq)");
                state = TState::Silent;
            } else if (faults.EotAfterEnq) {
                Say("EOT instead of the answer (eot-after-enq)");
                Reply(simchar::Eot);
                ResetExchange();
            } else {
                messageSent = 0;
                AfterReaction([this] { SendAnswer(); });
                state = TState::AwaitMessageAck;
            }
        } else if (byte == simchar::Eot) {
            // The PC is still waiting for the ENQ.
            ++waitToken;
            AfterReaction([this] { SendEnq(); });
        }
        break;
    case TState::AwaitMessageAck:
        if (byte == simchar::Ack) {
            ++waitToken;
            ++answerIndex;
            answerSeq = SimNextSeq(answerSeq);
            messageSent = 0;
            if (!session || !session->NextAnswer(answer)) {
                Reply(simchar::Eot);
                // Moved out before the reset would destroy it. Completed then runs with the
                // machine already idle, after the last answer message has been acknowledged.
                std::unique_ptr<ISimSession> done = std::move(session);
                ResetExchange();
                Say("answer acknowledged");
                if (done) {
                    done->Completed();
                }
            } else {
                AfterReaction([this] { SendAnswer(); });
            }
        } else if (byte == simchar::Nak) {
            ++waitToken;
            // messageSent counts the sendings of this one message, the first included: with three
            // tries the third NAK ends the exchange.
            if (messageSent >= timing.MessageTries) {
                Say("gave up the answer after " + std::to_string(messageSent) + " NAKs");
                Reply(simchar::Eot);
                ResetExchange();
            } else {
                AfterReaction([this] { SendAnswer(); });
            }
        } else if (byte == simchar::Eot) {
            Say("answer broken off by the PC");
            ResetExchange();
        }
        break;
    }
}

void TEcrSimulator::OnSelection(std::uint32_t number)
{
    // Also drops what the selection's own three EOT bytes may have scheduled in the state before.
    CancelExchange();
    if (number != reg.Number) {
        Say("selection of " + std::to_string(number) + " is not for this register");
        return;
    }
    if (faults.IgnoreSelect) {
        Say("selection ignored (ignore-select)");
        return;
    }
    if (reg.Busy()) {
        Say("selection ignored: busy with a report");
        return;
    }
    if (selectNaks < faults.NakSelect) {
        ++selectNaks;
        Say("selection refused with NAK (nak-select)");
        Reply(simchar::Nak);
        return;
    }
    state = TState::AwaitMessage;
    expectSeq = '0';
    lastSeq = 0;
    accepted = 0;
    Reply(simchar::Ack);
}

void TEcrSimulator::Refuse(std::uint16_t status, const std::string& why)
{
    // Status 0 keeps the register's status as it is. reg.Refuse goes first because the note below
    // prints reg.Status.
    if (status != 0) {
        reg.Refuse(status);
    }
    Say(why + ": refused with EOT, status " + SimHexText(reg.Status, 4));
    ResetExchange();
    Reply(simchar::Eot);
}

void TEcrSimulator::OnMessage()
{
    // Position of the message within the exchange. It grows only on acceptance, so a message sent
    // again after a NAK keeps its ordinal.
    std::int64_t ordinal = accepted + 1;
    if (faults.NoAck >= 0 && ordinal > faults.NoAck) {
        Say("message not acknowledged (no-ack)");
        return;
    }
    char seq = 0;
    std::string text;
    if (faults.NakAll) {
        Say("message refused with NAK (nak-all)");
        Reply(simchar::Nak);
        return;
    }
    if (!SimParseMessage(body, seq, text)) {
        Say("damaged message refused with NAK");
        Reply(simchar::Nak);
        return;
    }
    if (seq != expectSeq) {
        // Happens when the PC missed the ACK. The message is acknowledged but not handed to the
        // session, which would otherwise take it twice.
        if (lastSeq != 0 && seq == lastSeq) {
            Say("repeated message acknowledged again");
            Reply(simchar::Ack);
        } else {
            Say(std::string("sequence ") + seq + " instead of " + expectSeq + " refused with NAK");
            Reply(simchar::Nak);
        }
        return;
    }
    if (faults.EotAt == ordinal) {
        Refuse(0, "message " + std::to_string(ordinal) + " (eot)");
        return;
    }
    TSimVerdict verdict;
    if (ordinal == 1) {
        const TSimHandler* handler = handlers.Find(text);
        if (handler == nullptr) {
            Refuse(SimStatusBadCommand, "unknown command " + text);
            return;
        }
        session = (*handler)(reg, text, verdict);
    } else if (session) {
        verdict = session->Take(text);
    }
    if (!verdict.Accept) {
        Refuse(verdict.Status, "command " + text.substr(0, 12));
        return;
    }
    ++accepted;
    lastSeq = seq;
    expectSeq = SimNextSeq(seq);
    Reply(simchar::Ack);
}

// Without a session or an accepted message the exchange ends quietly, and without answer text it
// completes at once. Otherwise the first message waits in answer while the ENQ is sent. taken
// holds the session so that the reset spares it; the fault paths drop it without Completed.
void TEcrSimulator::OnPcEnd()
{
    std::unique_ptr<ISimSession> taken = std::move(session);
    ResetExchange();
    if (!taken || accepted == 0) {
        return;
    }
    if (!taken->NextAnswer(answer)) {
        taken->Completed();
        return;
    }
    if (faults.NoEnq) {
        Say("no ENQ for the answer (no-enq)");
        answer.clear();
        return;
    }
    if (faults.EotAfterAck) {
        Say("EOT instead of ENQ (eot-after-ack)");
        answer.clear();
        Reply(simchar::Eot);
        return;
    }
    session = std::move(taken);
    answerIndex = 0;
    answerSeq = '0';
    enqSent = 0;
    enqRepeatDue = faults.EnqTwice;
    damageSent = false;
    state = TState::AwaitEnqAck;
    Schedule(current + timing.AnswerUs + faults.DelayUs, [this] { SendEnq(); });
}

void TEcrSimulator::SendEnq()
{
    // First sendings, timeouts, repeats asked for by EOT and the one of "enq-twice" all count
    // towards EnqTries.
    if (enqSent >= timing.EnqTries) {
        Say("no ACK for the ENQ; answer dropped");
        ResetExchange();
        return;
    }
    ++enqSent;
    std::string enq(1, static_cast<char>(simchar::Enq));
    WaitAck(Send(enq), &TEcrSimulator::EnqTimedOut);
}

void TEcrSimulator::SendAnswer()
{
    bool damaged = false;
    // Only the first sending of the chosen message is damaged, so a NAK brings a good copy:
    // "bad-checksum=2" spoils the second message once.
    if (!damageSent && faults.BadChecksum == static_cast<std::int64_t>(answerIndex) + 1) {
        damaged = true;
        damageSent = true;
        Say("answer " + std::to_string(answerIndex + 1) + " sent with a wrong check sum (bad-checksum)");
    }
    ++messageSent;
    WaitAck(Send(SimFrame(answerSeq, answer, damaged)), &TEcrSimulator::AnswerTimedOut);
}

// Each wait gets its own token. A later wait, an ACK or a reset raises waitToken, and the old
// timeout then finds itself outdated and does nothing.
void TEcrSimulator::WaitAck(std::int64_t fromUs, void (TEcrSimulator::*onTimeout)())
{
    std::uint64_t token = ++waitToken;
    Schedule(fromUs + timing.AckTimeoutUs, [this, token, onTimeout] {
        if (token == waitToken) {
            (this->*onTimeout)();
        }
    });
}

void TEcrSimulator::EnqTimedOut()
{
    SendEnq();
}

// Unlike the ENQ, an answer met with silence is not sent again; only a NAK brings a repeat.
void TEcrSimulator::AnswerTimedOut()
{
    Say("no ACK for the answer; exchange dropped");
    ResetExchange();
}

} // namespace vartoki
