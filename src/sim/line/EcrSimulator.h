#pragma once
// The register's end of the serial line, event-driven and without threads.
// The caller feeds the PC's bytes and control lines with the time they happen
// and reads back the register's bytes with the time each has fully arrived at
// the PC, and the state of DSR, CTS and DCD. Times are microseconds and never
// go back.
//
// As a receiver the register acknowledges every good message with ACK, answers
// a damaged one or one with an unexpected sequence character with NAK, and takes
// the PC's EOT as the end of the PC's part; as a sender it then announces its
// answer with ENQ, waits for ACK, sends its messages from sequence '0', repeats
// a message on NAK and ends with EOT. docs/simulator.md describes the timing
// and the faults.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/SimAgenda.h>
#include <vartoki/sim/line/SimLine.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

struct TSimTiming {
    std::int64_t DsrDelayUs = 20'000;      // DSR, DCD after DTR rises
    std::int64_t ReactionUs = 2'000;       // ACK, NAK or EOT after what it answers
    std::int64_t AnswerUs = 5'000;         // ENQ after the PC's EOT
    std::int64_t AckTimeoutUs = 3'000'000; // the register's wait for the PC's ACK
    int EnqTries = 3;                      // ENQ sent at most this often per answer
    int MessageTries = 10;                 // a message sent at most this often
};

class TEcrSimulator final : public ISimLine {
  public:
    // reg and handlers must outlive the simulator; the faults are read from
    // reg.Options() here.
    TEcrSimulator(TSimRegister& reg, const TSimHandlers& handlers, TSimTiming timing = {});
    TEcrSimulator(const TEcrSimulator&) = delete;
    TEcrSimulator& operator=(const TEcrSimulator&) = delete;

    // The PC's line speed; with the "baud" option set to another speed the
    // register hears only garbage and answers nothing.
    void SetPcBaud(std::uint32_t baud) override { pcBaud = baud; }
    void PcSetDtr(bool on, std::int64_t atUs) override;
    void PcSetRts(bool on, std::int64_t atUs) override;

    // Runs everything due up to nowUs.
    void AdvanceTo(std::int64_t nowUs) override;
    // The next time something happens by itself (a byte arrives, the register
    // acts, a line changes), SimNever when nothing is pending.
    std::int64_t NextEventUs() const override;
    std::int64_t Now() const { return current; }

    // The register's lines as of the last AdvanceTo.
    TSimLines Lines() const override;
    // Drops the PC's bytes still on their way to the register.
    void DiscardPcInput() override { wire.DiscardPcInput(current); }
    TSimWire& Wire() override { return wire; }
    const TSimWire& Wire() const override { return wire; }

    // The line went dead (hangup fault): nothing more is heard or said.
    bool Dead() const { return dead; }

    // Explains what the register does, for traces; may stay empty.
    std::function<void(std::int64_t atUs, const std::string& text)> Note;

  private:
    enum class TState { Idle, AwaitMessage, InMessage, AwaitEnqAck, AwaitMessageAck, Silent };

    struct TFaults {
        bool NoDsr = false;
        std::int64_t NakSelect = 0;
        bool IgnoreSelect = false;
        std::int64_t NoAck = -1; // messages acknowledged per exchange before silence; -1 off
        bool NakAll = false;
        std::int64_t BadChecksum = 0; // answer message sent damaged once; 0 off
        std::int64_t EotAt = 0;       // PC message refused with EOT; 0 off
        bool EnqTwice = false;
        bool NoEnq = false;
        bool SilentAfterEnq = false;
        bool EotAfterAck = false; // EOT instead of ENQ after the PC's EOT
        bool EotAfterEnq = false; // EOT instead of the first answer after the ACK of ENQ
        std::int64_t Hangup = -1; // PC bytes heard before the line dies; -1 off
        std::int64_t DelayUs = 0;
        std::int64_t Baud = 0; // the register's own speed; 0 follows the PC
    };

    using TAction = TSimAgenda::TAction;

    bool PoweredOn() const;
    void Schedule(std::int64_t atUs, TAction action);
    // Schedules what the register does in answer to what it just heard.
    void AfterReaction(TAction action);
    // Ends the exchange and drops what the register was about to do.
    void CancelExchange();
    // Ends the exchange; replies already decided still go out.
    void ResetExchange();
    void Reply(std::uint8_t byte);
    std::int64_t Send(std::string_view bytes);
    void Say(const std::string& text);

    void HandleByte(std::uint8_t byte);
    void HearByte(std::uint8_t byte);
    void OnSelection(std::uint32_t number);
    void OnMessage();
    void OnPcEnd();
    void Refuse(std::uint16_t status, const std::string& why);
    void SendEnq();
    void SendAnswer();
    void WaitAck(std::int64_t fromUs, void (TEcrSimulator::*onTimeout)());
    void EnqTimedOut();
    void AnswerTimedOut();
    void GoDead();

    TSimRegister& reg;
    const TSimHandlers& handlers;
    TSimTiming timing;
    TFaults faults;
    TSimWire wire;
    std::uint32_t pcBaud = 19200;

    std::int64_t current = 0;
    TSimAgenda agenda;
    std::uint64_t epoch = 0;     // bumped to cancel the actions of an exchange
    std::uint64_t waitToken = 0; // bumped to cancel a wait for ACK

    bool dtr = false;
    bool rts = false;
    std::int64_t dtrRiseUs = 0;
    bool dead = false;
    std::int64_t pcBytes = 0;
    std::int64_t selectNaks = 0;
    std::string window; // the last bytes heard, for the selection sequence

    TState state = TState::Idle;
    std::string body;
    char expectSeq = '0';
    char lastSeq = 0;
    std::int64_t accepted = 0;
    std::unique_ptr<ISimSession> session;

    std::string answer; // the answer message on its way; the session makes the next one
    std::size_t answerIndex = 0;
    char answerSeq = '0';
    int enqSent = 0;
    bool enqRepeatDue = false;
    int messageSent = 0;
    bool damageSent = false;
};

} // namespace vartoki
