/*
 * Plays the cash register's end of a serial line in virtual time. Backends from Connect forward
 * reads, writes, purges and line changes to one shared TScriptedRegister. Write cuts the PC's
 * bytes into triggers, Trigger holds each against the front of the script, and a match queues the
 * step's reply through SendAt. Read then moves the clock to the next due reply, or over a whole
 * silent read, and hands out what is due.
 */
#include "support/ScriptedRegister.h"

#include <algorithm>

#include <vartoki/protocol/EcrMessage.h>

namespace vartoki::testing {

namespace {

// Two's complement check sum in two hex digits: the bytes and the sum add up to 0 modulo 256. For
// "0A" the bytes give 0x30 + 0x41 = 0x71, and 0x100 - 0x71 = 0x8F becomes "8F".
std::string Sum(std::string_view bytes)
{
    std::uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    sum = static_cast<std::uint8_t>(0x100 - sum);
    static const char hex[] = "0123456789ABCDEF";
    return {hex[sum >> 4], hex[sum & 0x0F]};
}

// Keeps no line state of its own, so a port opened again finds the script and the queued bytes as
// they were. Its destructor still uses the register, to count the disconnection.
class TProxyBackend final : public ISerialBackend {
  public:
    explicit TProxyBackend(TScriptedRegister& reg) : reg(reg) {}
    ~TProxyBackend() override { ++reg.Disconnections; }
    TProxyBackend(const TProxyBackend&) = delete;
    TProxyBackend& operator=(const TProxyBackend&) = delete;
    bool Configure(const TPortSettings&, TConfigStep&, TPortError&) override { return true; }
    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError&) override
    {
        return reg.Read(buffer, max, got);
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError&) override
    {
        reg.Write(std::string_view(reinterpret_cast<const char*>(data), count));
        written = count;
        return true;
    }
    bool Drain(TPortError&) override { return true; }
    bool PurgeInput(TPortError&) override
    {
        reg.PurgeInput();
        return true;
    }
    bool SetLine(int line, bool on, TPortError&) override
    {
        reg.SetLine(line, on);
        return true;
    }
    bool GetModemStatus(TModemStatus& status, TPortError&) override
    {
        status = TModemStatus{};
        status.Dsr = reg.Dsr();
        return true;
    }

  private:
    TScriptedRegister& reg;
};

} // namespace

std::string RegisterFrame(char seq, std::string_view text)
{
    std::string body(1, seq);
    body.append(text);
    return std::string(1, STX) + body + Sum(body) + CR;
}

std::string BadFrame(char seq, std::string_view text)
{
    std::string good = RegisterFrame(seq, text);
    // The last digit of the sum, just before CR. It changes whatever it was: "8F" becomes "80",
    // and "80" becomes "81".
    char& digit = good[good.size() - 2];
    digit = digit == '0' ? '1' : '0';
    return good;
}

TScriptedRegister::TScriptedRegister(TVirtualClock& clock) : clock(clock), transcript(clock) {}

TScriptedRegister& TScriptedRegister::Then(TTrigger on, std::string reply, std::int64_t delayMs)
{
    script.push_back({on, std::move(reply), delayMs});
    return *this;
}

TScriptedRegister& TScriptedRegister::ThenPieces(std::string_view bytes)
{
    std::string reply;
    for (char c : bytes) {
        // Each 0xFF ends a piece, and an empty piece still makes a step that swallows one write:
        // "A", 0xFF, 0xFF, "B" gives three steps.
        if (static_cast<std::uint8_t>(c) == 0xFF) {
            Then(TTrigger::Any, reply);
            reply.clear();
        } else {
            reply += c;
        }
    }
    return Then(TTrigger::Any, reply);
}

TScriptedRegister& TScriptedRegister::AnswerRead(const std::vector<std::string>& texts)
{
    Then(TTrigger::Selection, Ack);
    Then(TTrigger::Frame, Ack);
    Then(TTrigger::Eot, Enq);
    char seq = '0';
    for (const std::string& text : texts) {
        // The first message answers the PC's ACK of ENQ, each later one the ACK of the message
        // before, and the closing EOT the last ACK.
        Then(TTrigger::Ack, RegisterFrame(seq, text));
        seq = seq == '9' ? '0' : static_cast<char>(seq + 1);
    }
    return Then(TTrigger::Ack, Eot);
}

TScriptedRegister& TScriptedRegister::AcceptBlocks(int blocks)
{
    Then(TTrigger::Selection, Ack);
    for (int i = 0; i < blocks; ++i)
        Then(TTrigger::Frame, Ack);
    return *this;
}

void TScriptedRegister::SendAt(std::int64_t atMs, std::string bytes)
{
    TPending p{atMs, std::move(bytes)};
    // Bytes with the same due time go behind those already queued, so they keep the order of the
    // calls. Read and PurgeInput look only at the front and need this sorting.
    auto at = std::upper_bound(pending.begin(), pending.end(), p,
                               [](const TPending& a, const TPending& b) { return a.DueMs < b.DueMs; });
    pending.insert(at, std::move(p));
}

std::unique_ptr<ISerialBackend> TScriptedRegister::Connect()
{
    ++Connections;
    return std::make_unique<TProxyBackend>(*this);
}

std::function<std::unique_ptr<ISerialBackend>(const std::string&, TPortError&)> TScriptedRegister::Opener()
{
    return [this](const std::string& device, TPortError&) {
        Devices.push_back(device);
        return Connect();
    };
}

void TScriptedRegister::Tick()
{
    if (OnTime) OnTime(clock.Now());
}

bool TScriptedRegister::Read(std::uint8_t* buffer, std::size_t max, std::size_t& got)
{
    got = 0;
    std::int64_t now = clock.Now();
    // A read for 1 byte spans 101 ms. A reply due in 5 ms moves the clock by just 5; one due in
    // 200 ms stays queued, the clock moves 101 and got is 0.
    std::int64_t window = 100 + static_cast<std::int64_t>(max);
    if (pending.empty() || pending.front().DueMs > now) {
        if (!pending.empty() && pending.front().DueMs <= now + window) {
            clock.Advance(pending.front().DueMs - now);
        } else {
            clock.Advance(window);
            Tick();
            return true;
        }
    }
    now = clock.Now();
    std::string out;
    while (!pending.empty() && pending.front().DueMs <= now && out.size() < max) {
        std::string& bytes = pending.front().Bytes;
        std::size_t take = std::min(bytes.size(), max - out.size());
        out.append(bytes, 0, take);
        // What does not fit the buffer stays at the front, already due, for the next read.
        bytes.erase(0, take);
        if (bytes.empty()) pending.pop_front();
    }
    std::copy(out.begin(), out.end(), buffer);
    got = out.size();
    if (got != 0) transcript.Received(out);
    Tick();
    return true;
}

void TScriptedRegister::Write(std::string_view bytes)
{
    transcript.Sent(bytes);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A frame may arrive over several writes. Until its CR comes, frame stays non-empty and
        // bytes are not looked at as control characters or commands.
        if (!frame.empty()) {
            std::size_t end = rest.find(CR);
            if (end == std::string_view::npos) {
                frame.append(rest);
                return;
            }
            frame.append(rest.substr(0, end + 1));
            rest.remove_prefix(end + 1);
            frame.clear();
            Trigger(TTrigger::Frame);
            continue;
        }
        char first = rest.front();
        if (first == STX) {
            frame.assign(1, STX);
            rest.remove_prefix(1);
            continue;
        }
        if (rest.size() >= 4 && rest.substr(0, 3) == "\x04\x04\x04") {
            std::size_t end = rest.find(ENQ);
            Trigger(TTrigger::Selection);
            if (end == std::string_view::npos) return;
            rest.remove_prefix(end + 1);
            continue;
        }
        // A control character counts only as the last byte left of a write. Anything longer is a
        // command line up to CR, and is dropped when it has no CR.
        if (rest.size() > 1 || static_cast<std::uint8_t>(first) >= 0x20) {
            std::size_t end = rest.find(CR);
            if (end != std::string_view::npos) {
                Commands.emplace_back(rest.substr(0, end));
                rest.remove_prefix(end + 1);
                Trigger(TTrigger::Command);
            } else {
                rest = std::string_view();
            }
            continue;
        }
        rest.remove_prefix(1);
        switch (first) {
        case EOT:
            Trigger(TTrigger::Eot);
            break;
        case ACK:
            Trigger(TTrigger::Ack);
            break;
        case NAK:
            Trigger(TTrigger::Nak);
            break;
        case ENQ:
            Trigger(TTrigger::Enq);
            break;
        default:
            break;
        }
    }
    Tick();
}

void TScriptedRegister::Trigger(TTrigger what)
{
    if (script.empty()) return;
    TScriptStep step = script.front();
    // A mismatch leaves the step in place, so a later write can still meet it.
    if (step.On != what && step.On != TTrigger::Any) return;
    script.pop_front();
    if (!step.Reply.empty()) SendAt(clock.Now() + step.DelayMs, step.Reply);
}

void TScriptedRegister::PurgeInput()
{
    // Only bytes already due are lost; replies with a later due time still arrive.
    std::int64_t now = clock.Now();
    while (!pending.empty() && pending.front().DueMs <= now)
        pending.pop_front();
}

void TScriptedRegister::SetLine(int line, bool on)
{
    if (line != 0 && line != 1) return;
    (line == 0 ? dtr : rts) = on;
    transcript.Line(line == 0 ? "DTR" : "RTS", on);
    UpdateDsr();
    Tick();
}

bool TScriptedRegister::UpdateDsr()
{
    // Worked out only when asked: with DTR on, DsrFromMs = 500 and polls at 450 and 550 ms, the
    // change is noted at the second poll.
    bool dsr = !DsrNever && dtr && clock.Now() >= DsrFromMs;
    if (dsr != lastDsr) {
        transcript.Line("DSR", dsr);
        lastDsr = dsr;
    }
    return dsr;
}

bool TScriptedRegister::Dsr()
{
    bool dsr = UpdateDsr();
    Tick();
    return dsr;
}

} // namespace vartoki::testing
