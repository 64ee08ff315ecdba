// The simulated register's RAM areas: its state file, broken-off writes and
// the table files beside them on the same commands.

#include <gtest/gtest.h>

#include "support/RamLines.h"
#include "support/TransferFixture.h"
#include <vartoki/sim/ram/SimRam.h>
#include <vartoki/sim/state/SimState.h>

namespace vartoki::testing {
namespace {

// Checks the simulated register's RAM areas both directly, through the area object, and through
// /XD and /XU jobs. Ram() and the jobs work on the same register, so a test can send a file with a
// job and then look at the area's bytes. The state tests save to a file, call ResetSimRegisters
// and load into a new register.
class SimRamTest : public TTransferTest {
  protected:
    TSimRam& Ram()
    {
        if (!Register().Ram) Register().Ram = std::make_shared<TSimRam>();
        return *Register().Ram;
    }
};

TEST_F(SimRamTest, EveryAreaHasItsSizeAndFactoryContents)
{
    for (const auto& [area, image] : Ram().Areas()) {
        SCOPED_TRACE(area);
        EXPECT_EQ(image.size(), SimRamSize(area));
        EXPECT_EQ(image, SimRamFactoryImage(area));
        // Contents, not an erased area.
        EXPECT_NE(image, std::string(image.size(), '\xFF'));
    }
    EXPECT_EQ(Ram().Areas().size(), 20u);
    // 0xC5 is no area, and 0x31 is the number of a table file, so neither has contents or a size
    // here.
    EXPECT_EQ(Ram().Find(0xC5), nullptr);
    EXPECT_EQ(SimRamSize(0x31), 0u);
}

TEST_F(SimRamTest, StateFileKeepsTheAreasBetweenRuns)
{
    WriteLines("d8.txt", RamLinesD8());
    ASSERT_EQ(Run("/XD/P1/TD8/Fd8.txt").Code, 0);
    // C2 is set directly, without a job, so the state file has to carry both ways of changing an
    // area.
    Ram().Find(0xC2)->assign("\x12\x34");
    std::string d8 = *Ram().Find(0xD8);
    ASSERT_TRUE(SaveSimState(Register(), PathOf("state.txt")));

    ResetSimRegisters();
    TSimRegister& fresh = Register();
    ASSERT_TRUE(LoadSimState(fresh, PathOf("state.txt")));
    ASSERT_TRUE(fresh.Ram);
    EXPECT_EQ(*fresh.Ram->Find(0xD8), d8);
    EXPECT_EQ(*fresh.Ram->Find(0xC2), "\x12\x34");
    ASSERT_EQ(Run("/XU/P1/TD8/Fin.txt").Code, 0);
    EXPECT_EQ(ReadLines("in.txt"), RamLinesD8());
}

TEST_F(SimRamTest, StateFileWithoutAreasLeavesTheFactoryContents)
{
    WriteBytes("state.txt", "VARTOKI-SIM-STATE 1\nram C2 0042\nend\n");
    ASSERT_TRUE(LoadSimState(Register(), PathOf("state.txt")));
    // The length is given because the value starts with a zero byte; a plain literal would end
    // there and compare as empty.
    EXPECT_EQ(*Register().Ram->Find(0xC2), std::string("\x00\x42", 2));
    EXPECT_EQ(*Register().Ram->Find(0xC0), SimRamFactoryImage(0xC0));

    // One rule is broken in each text: no such area, an odd digit count, three bytes for a
    // two-byte area, a digit that is not hexadecimal, bytes missing, bytes split in two, area
    // number missing.
    for (const char* text :
         {"VARTOKI-SIM-STATE 1\nram C5 0042\nend\n", "VARTOKI-SIM-STATE 1\nram C2 004\nend\n",
          "VARTOKI-SIM-STATE 1\nram C2 004200\nend\n", "VARTOKI-SIM-STATE 1\nram C2 00G2\nend\n",
          "VARTOKI-SIM-STATE 1\nram C2\nend\n", "VARTOKI-SIM-STATE 1\nram C2 0042 00\nend\n",
          "VARTOKI-SIM-STATE 1\nram 0042\nend\n"}) {
        WriteBytes("state.txt", text);
        TSimRegister& reg = Register();
        reg.Ram.reset();
        EXPECT_FALSE(LoadSimState(reg, PathOf("state.txt"))) << text;
        EXPECT_FALSE(reg.Ram) << text;
    }
}

TEST_F(SimRamTest, AWriteBrokenOffLeavesTheArea)
{
    std::string before = *Ram().Find(0xC0);
    WriteLines("c0.txt", RamLinesC0());
    // The fifth message is the third piece: refused with EOT.
    TSimJobResult r = Run("/XD/P1/TC0/Fc0.txt", "eot=5");
    EXPECT_EQ(r.Code, 0x2000) << r.TranscriptText();
    // Pieces taken before the refusal must not show: the area changes with the whole transfer or
    // not at all.
    EXPECT_EQ(*Ram().Find(0xC0), before);
}

TEST_F(SimRamTest, TableFilesStillGoThroughTheSameCommands)
{
    EmptyRegister();
    WriteLines("codes.txt", {" 5901234000055"});
    ASSERT_EQ(Run("/XD/P1/T33/AA/Fcodes.txt").Code, 0);
    EXPECT_EQ(Table(0x33).TotalCount(), 1u);
    ASSERT_EQ(Run("/XU/P1/T33/AA/Fback.txt").Code, 0);
    // The line read back ends in a comma that the sent one lacks, so the two files are not
    // compared directly.
    EXPECT_EQ(ReadLines("back.txt"), (std::vector<std::string>{" 5901234000055,"}));
}

} // namespace
} // namespace vartoki::testing
