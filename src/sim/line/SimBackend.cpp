#include <vartoki/sim/line/SimBackend.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <vartoki/base/Clock.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/modem/SimModem.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

class TSimBackend final : public ISerialBackend {
  public:
    // The register must be connected (ConnectSimRegister) for this backend.
    // fast: the clock is on simulated time (BeginSimulatedTime) until this backend goes.
    TSimBackend(std::shared_ptr<TSimRegister> shared, IClock& clock, bool fast)
        : reg(std::move(shared)), clock(clock), fast(fast), number(reg->Number), lastTick(clock.TickCount())
    {
        // The register's time goes on from its last connection, so that a report
        // it still prints keeps it busy for the time left, not for its old end time.
        elapsedMs = reg->Now();
        InstallStandardHandlers(handlers, *reg);
        registerEnd = std::make_unique<TEcrSimulator>(*reg, handlers);
        modem = MakeSimModem(reg->Options(), *registerEnd);
        engine = modem ? static_cast<ISimLine*>(modem.get()) : registerEnd.get();
        engine->SetByteTime(SimByteUs(baud));
        engine->AdvanceTo(NowUs());
    }
    ~TSimBackend() override
    {
        DisconnectSimRegister(number);
        if (fast) clock.EndSimulatedTime();
    }
    TSimBackend(const TSimBackend&) = delete;
    TSimBackend& operator=(const TSimBackend&) = delete;

    bool Configure(const TPortSettings& settings, TConfigStep&, TPortError&) override
    {
        baud = settings.Baud;
        engine->SetByteTime(SimByteUs(baud));
        engine->SetPcBaud(baud);
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError&) override
    {
        got = 0;
        std::int64_t start = NowUs();
        std::int64_t deadline = start + (ReadTotalConstantMs + ReadTotalMultiplierMs * max) * 1000;
        std::int64_t intervalUs = ReadIntervalMs(baud) * 1000;
        std::int64_t lastArrival = 0;
        while (true) {
            std::int64_t now = NowUs();
            engine->AdvanceTo(now);
            std::uint8_t byte = 0;
            std::int64_t arrival = 0;
            while (got < max && engine->PopOutput(now, byte, arrival)) {
                buffer[got++] = byte;
                lastArrival = arrival;
            }
            // The stop ends the read with what it has: the line's release follows at once.
            if (got == max || now >= deadline || stop.StopRequested()) {
                return true;
            }
            // Wake once a burst of bytes is in and the quiet interval after it is over, not
            // for every byte: a serial driver hands over what the line carried meanwhile.
            std::int64_t wake = deadline;
            std::int64_t next = engine->NextOutputUs();
            bool coming = false; // a burst on its way, read to its end
            if (got > 0) {
                std::int64_t quietEnd = lastArrival + intervalUs;
                if (next < quietEnd) {
                    wake = Earliest(wake, engine->ReadEndUs(max - got, intervalUs));
                    coming = true;
                } else {
                    if (now >= quietEnd) {
                        return true;
                    }
                    wake = Earliest(wake, quietEnd);
                }
            } else if (next != SimNever) {
                wake = Earliest(wake, engine->ReadEndUs(max, intervalUs));
                coming = true;
            }
            std::int64_t event = engine->NextEventUs();
            if (event < wake) {
                // The register's own step (a reaction time, a byte reaching it) needs no
                // sleep: nothing from the PC can come while the PC reads, so it runs now
                // at its time, and the sleep is to what the PC will see.
                engine->AdvanceTo(event);
                continue;
            }
            // A silent line is watched for the stop; bytes on their way are read to their end
            // (only a receiver reads more than an answer's byte, and its release leaves room).
            std::int64_t look = now + std::int64_t{StopPollMs} * 1000;
            SleepUntil(stop.CanStop() && !coming && look < wake ? look : wake);
        }
    }

    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError&) override
    {
        engine->PcWrite(std::string_view(reinterpret_cast<const char*>(data), count), NowUs());
        written = count;
        return true;
    }

    bool Drain(TPortError& error) override
    {
        std::int64_t end = engine->PcTransmitEndUs();
        while (NowUs() < end) {
            // A slow line is waited for in slices, so that the operator's stop is seen.
            if (stop.StopRequested()) {
                error.Code = ECANCELED;
                error.Text = "Operation canceled";
                return false;
            }
            std::int64_t slice = NowUs() + std::int64_t{StopPollMs} * 1000;
            SleepUntil(stop.CanStop() && slice < end ? slice : end);
        }
        engine->AdvanceTo(NowUs());
        return true;
    }

    // Drops what had arrived when the last written byte left: a late wake-up
    // after Drain must not swallow the register's prompt answer.
    bool PurgeInput(TPortError&) override
    {
        std::int64_t now = NowUs();
        engine->AdvanceTo(now);
        engine->DiscardOutput(now);
        return true;
    }

    bool SetLine(int line, bool on, TPortError&) override
    {
        if (line == 0) {
            engine->PcSetDtr(on, NowUs());
        } else if (line == 1) {
            engine->PcSetRts(on, NowUs());
        }
        return true;
    }

    void SetStop(TStopToken token) override { stop = token; }

    bool GetModemStatus(TModemStatus& status, TPortError&) override
    {
        engine->AdvanceTo(NowUs());
        TSimLines lines = engine->Lines();
        status.Cts = lines.Cts;
        status.Dsr = lines.Dsr;
        status.Dcd = lines.Dcd;
        status.Ring = lines.Ring;
        return true;
    }

  private:
    static std::int64_t Earliest(std::int64_t a, std::int64_t b) { return b < a ? b : a; }

    std::int64_t NowUs()
    {
        std::uint32_t usIntoTick = 0;
        std::int32_t tick = clock.PreciseTickCount(usIntoTick);
        elapsedMs += static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) -
                                               static_cast<std::uint32_t>(lastTick));
        lastTick = tick;
        return elapsedMs * 1000 + usIntoTick;
    }

    // Sleeps on the clock until atUs and at least a microsecond, so the caller always
    // makes progress (a clock of whole milliseconds rounds up to one).
    void SleepUntil(std::int64_t atUs)
    {
        std::int64_t us = atUs - NowUs();
        clock.SleepUs(static_cast<std::uint32_t>(std::clamp<std::int64_t>(us, 1, 0xFFFFFFFF)));
    }

    std::shared_ptr<TSimRegister> reg;
    IClock& clock;
    bool fast;
    TSimHandlers handlers;
    std::unique_ptr<TEcrSimulator> registerEnd;
    std::unique_ptr<TSimModem> modem; // with the "modem" option, in front of the register
    ISimLine* engine = nullptr;       // the end of the line the PC talks to
    std::uint32_t number;
    std::uint32_t baud = 19200;
    std::int32_t lastTick;
    std::int64_t elapsedMs = 0;
    TStopToken stop;
};

} // namespace

bool ValidateSimOptions(const TSimOptions& options, std::string& error)
{
    // Handler sets announce their own options when they are installed.
    static std::once_flag announced;
    std::call_once(announced, [] {
        TSimRegister scratch;
        TSimHandlers scratchHandlers;
        InstallStandardHandlers(scratchHandlers, scratch);
        AllowSimModemOptions();
    });
    if (options.Has(SimFastOption)) {
        error = "sim option \"fast\" is for the register in the job's process (--port sim:fast), "
                "where the job's clock can skip the waits";
        return false;
    }
    TSimModemSetup modemSetup;
    return options.Validate(error) && SimModemSetup(options, modemSetup, error);
}

std::unique_ptr<ISerialBackend> OpenSimBackend(const std::string& device, IClock& clock, TPortError& error)
{
    if (!IsSimDevice(device)) {
        return nullptr;
    }
    TSimOptions options;
    std::string problem;
    bool parsed =
        options.Parse(device.size() > 4 ? std::string_view(device).substr(4) : std::string_view(), problem);
    const bool fast = parsed && options.Has(SimFastOption);
    if (fast && !options.Text(SimFastOption).empty()) {
        parsed = false;
        problem = "sim option \"fast\" takes no value";
    }
    options.Erase(SimFastOption);
    if (!parsed || !ValidateSimOptions(options, problem)) {
        error.Code = EINVAL;
        error.Text = problem;
        return nullptr;
    }
    auto number = static_cast<std::uint32_t>(options.Int("number", 1));
    if (!ConnectSimRegister(number)) {
        error.Code = EBUSY;
        error.Text = "the simulated register " + std::to_string(number) + " is already connected";
        return nullptr;
    }
    if (fast && !clock.BeginSimulatedTime()) {
        DisconnectSimRegister(number);
        error.Code = EINVAL;
        error.Text = "sim option \"fast\" needs the job's own clock, which can run on simulated time";
        return nullptr;
    }
    std::shared_ptr<TSimRegister> reg = SharedSimRegister(number);
    reg->MutableOptions() = options;
    reg->Number = number;
    return std::make_unique<TSimBackend>(std::move(reg), clock, fast);
}

std::unique_ptr<ISerialBackend> OpenAnyBackend(const std::string& device, IClock& clock, TPortError& error,
                                               TStopToken stop)
{
    if (IsSimDevice(device)) return OpenSimBackend(device, clock, error);
    return OpenDefaultBackend(device, clock, error, stop);
}

TPortOpener AnyPortOpener(IClock& clock, TStopToken stop)
{
    return [&clock, stop](const std::string& device, TPortError& error) {
        return OpenAnyBackend(device, clock, error, stop);
    };
}

} // namespace vartoki
