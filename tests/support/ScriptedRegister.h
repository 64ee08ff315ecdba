#pragma once
// A register stand-in at the far end of the serial line, for tests. It answers
// what the PC writes from a script of steps, on the virtual clock, and keeps
// the transcript of the line as the register sees it.
//
// Each step waits for one kind of write of the PC (the selection sequence, a
// frame STX..CR, a single EOT, ACK, NAK or ENQ, or a command line ended by CR)
// and then sends its reply
// DelayMs later. A write that does not match the next step gets no answer.
// Reads follow the serial backend contract: a silent read takes 100 ms + 1 ms
// per requested byte of virtual time; a read returns early when a reply falls due.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/TranscriptTrace.h"
#include <vartoki/base/Clock.h>
#include <vartoki/link/SerialBackend.h>

namespace vartoki::testing {

// Command: any other write that ends with CR (a modem's AT command).
enum class TTrigger { Selection, Frame, Eot, Ack, Nak, Enq, Command, Any };

struct TScriptStep {
    TTrigger On = TTrigger::Any;
    std::string Reply; // may be empty: the write is swallowed
    std::int64_t DelayMs = 5;
};

// Single-byte replies of the register.
inline const std::string Ack(1, '\x06');
inline const std::string Nak(1, '\x15');
inline const std::string Eot(1, '\x04');
inline const std::string Enq(1, '\x05');

// A frame as the register sends it: STX, seq, text, check sum, CR.
std::string RegisterFrame(char seq, std::string_view text);
// The same frame with a wrong check sum.
std::string BadFrame(char seq, std::string_view text);

class TScriptedRegister {
  public:
    explicit TScriptedRegister(TVirtualClock& clock);

    // Appends a step to the script.
    TScriptedRegister& Then(TTrigger on, std::string reply, std::int64_t delayMs = 5);
    // Replies to any trigger, one for each piece of bytes between 0xFF bytes (for fuzzing).
    TScriptedRegister& ThenPieces(std::string_view bytes);
    // Steps for a whole read answered with the given messages (seq '0', '1', ...):
    // ACK the selection and the request, ENQ after the PC's EOT, the messages, EOT.
    TScriptedRegister& AnswerRead(const std::vector<std::string>& texts);
    // A status read answered with the 4 hex digits of status.
    TScriptedRegister& AnswerStatus(std::string_view status) { return AnswerRead({std::string(status)}); }
    // Steps for a send of blocks: ACK the selection and every block.
    TScriptedRegister& AcceptBlocks(int blocks);
    // Bytes sent without a trigger, at an absolute virtual time.
    void SendAt(std::int64_t atMs, std::string bytes);

    // A backend for the port; it forwards to this register, which must outlive it.
    std::unique_ptr<ISerialBackend> Connect();
    // A port opener for TJobContext::PortOpener.
    std::function<std::unique_ptr<ISerialBackend>(const std::string&, TPortError&)> Opener();

    // DSR: on while DTR is on (from DsrFromMs on); never when DsrNever.
    bool DsrNever = false;
    std::int64_t DsrFromMs = 0;

    TTranscriptTrace& Transcript() { return transcript; }
    const TTranscriptTrace& Transcript() const { return transcript; }
    std::size_t StepsLeft() const { return script.size(); }
    // Devices the port asked for, and how often it connected.
    std::vector<std::string> Devices;
    int Connections = 0;
    int Disconnections = 0;
    // Command lines the PC wrote (without their CR).
    std::vector<std::string> Commands;
    // Called with the time after every backend call (for events at a given time).
    std::function<void(std::int64_t nowMs)> OnTime;

    // Backend operations.
    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got);
    void Write(std::string_view bytes);
    void SetLine(int line, bool on);
    bool Dsr();
    void PurgeInput();

  private:
    struct TPending {
        std::int64_t DueMs;
        std::string Bytes;
    };
    void Trigger(TTrigger what);
    // The register raises DSR while it sees DTR; the change goes into the transcript.
    bool UpdateDsr();
    void Tick();

    TVirtualClock& clock;
    TTranscriptTrace transcript;
    std::deque<TScriptStep> script;
    std::deque<TPending> pending; // in due order
    std::string frame;            // a frame of the PC under way
    bool dtr = false;
    bool rts = false;
    bool lastDsr = false;
};

} // namespace vartoki::testing
