// The fiscal memory task on packets no simulated fault makes: fields that
// their decoders refuse, numbers that jump.

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "operations/TaskBench.h"
#include <vartoki/operations/FiscalTask.h>
#include <vartoki/sim/fiscal/SimFiscal.h>

namespace vartoki::testing {
namespace {

std::string Hex(const std::array<std::uint8_t, 64>& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

struct TRun {
    bool Ok;
    std::uint16_t Code;
    std::string File;
};

TRun ReadPackets(const std::vector<std::string>& packets)
{
    // One file per test: ctest runs the tests side by side.
    std::string path = WorkFile(std::string("fiscal_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::filesystem::remove(path); // a read that ends before its first line keeps an old file
    TVirtualClock clock;
    TScriptedRegister reg(clock);
    reg.AnswerRead(packets);
    TTaskBench bench(clock, reg);
    bench.SetParams("/XP/M1/F" + path);
    TFiscalTask task(bench.job, bench.link);
    TReceiver machine(bench.job, bench.link);
    bool ok = bench.Run(machine, task);
    return {ok, bench.job.ErrorState.Code, ReadWholeFile(path)};
}

TEST(FiscalTask, RecordFieldsGoThroughTheirDecoders)
{
    TSimFiscalMemory memory = MakeSimFiscalMemory(1, 0);
    std::array<std::uint8_t, 64> record = memory.Records[0];
    std::string good = SimFiscalPacket(7, 1, Hex(record));
    TRun r = ReadPackets({good});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.File, "   1,150124,    1606.54,       0.00,       0.00,       0.00,       0.00,       0.00,"
                      "       0.00,23,08,05,00,FF,FF,FF,01,  21,00,     300.41,   0,       0.00,C6,\r\n");

    // A nibble above 9 in a BCD field (the record number, the receipts) or an amount.
    for (std::size_t byte : {0u, 48u, 5u, 58u}) {
        std::array<std::uint8_t, 64> bad = record;
        bad[byte] = 0x1A;
        r = ReadPackets({SimFiscalPacket(7, 1, Hex(bad))});
        EXPECT_FALSE(r.Ok) << byte;
        EXPECT_EQ(r.Code, 0xE003) << byte;
        EXPECT_EQ(r.File, "") << byte;
    }
}

TEST(FiscalTask, PacketNumbersMaySkipButNotGoBack)
{
    TSimFiscalMemory memory = MakeSimFiscalMemory(3, 0);
    std::string r1 = Hex(memory.Records[0]), r2 = Hex(memory.Records[1]);
    // Far beyond 6, then on: accepted.
    EXPECT_TRUE(ReadPackets({SimFiscalPacket(0x0100, 0, r1), SimFiscalPacket(0xFFFF, 1, r2)}).Ok);
    // After the highest number nothing can follow, not even a number that wraps to 0.
    TRun r = ReadPackets({SimFiscalPacket(0xFFFF, 0, r1), SimFiscalPacket(0, 1, std::string(48, '0'))});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Code, 0xE003);
}

TEST(FiscalTask, SwappedHexExchangesTheOuterPairs)
{
    EXPECT_EQ(SwappedHex("241231").Str(), "311224");
    EXPECT_EQ(SwappedHex("ABCDEF").Str(), "EFCDAB");
}

} // namespace
} // namespace vartoki::testing
