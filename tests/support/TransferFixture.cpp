/*
 * Gives a transfer test a clean register and a scratch folder of its own, and runs jobs there.
 * SetUp makes that folder the current one, so a bare name in the job's parameters and PathOf of
 * the same name mean the same file. TearDown goes back to the former folder before it deletes
 * anything. The registers are shared by the whole process, so they are reset at both ends of a
 * test.
 */
#include "support/TransferFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {

std::string Header(std::uint8_t file, std::uint16_t count, std::uint8_t block, std::uint8_t blocks,
                   const std::vector<std::pair<char, int>>& sizes)
{
    char head[40];
    std::snprintf(head, sizeof head, "/HDR1/%02X00%04X000000%02X%02X", file, count, block, blocks);
    std::vector<int> all(48, 0);
    for (auto [letter, size] : sizes) {
        // Capitals take places 0 to 25 and small letters start at 27, so 'B' is 1 and 'a' is 27;
        // 'u' (47) is the last that fits. The pair {'B', 15} puts "0F" into the second pair of
        // size digits.
        int index = letter >= 'a' ? letter - 'a' + 27 : letter - 'A';
        all[static_cast<std::size_t>(index)] = size;
    }
    std::string text = head;
    for (int size : all) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", size);
        text += digits;
    }
    return text;
}

void TTransferTest::SetUp()
{
    ResetSimRegisters();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would make nested folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    dir = std::filesystem::temp_directory_path() / ("vartoki-transfers-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Parameter values cannot hold a slash: data files are named relative to the scratch folder.
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
}

void TTransferTest::TearDown()
{
    std::error_code error;
    std::filesystem::current_path(home, error);
    // A failed test leaves its files for inspection. The calls with an error code do not throw,
    // and removing the parent below simply fails while other folders remain in it.
    if (!HasFailure()) std::filesystem::remove_all(dir, error);
    // The process's folder goes with its last test (a test program runs one test under ctest).
    std::filesystem::remove(dir.parent_path(), error);
    ResetSimRegisters();
}

void TTransferTest::WriteLines(const std::string& name, const std::vector<std::string>& lines) const
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    WriteBytes(name, bytes);
}

void TTransferTest::WriteBytes(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TTransferTest::ReadBytes(const std::string& name) const
{
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> TTransferTest::ReadLines(const std::string& name) const
{
    std::vector<std::string> lines;
    std::string bytes = ReadBytes(name);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TSimTables& TTransferTest::EmptyRegister(int nameWidth)
{
    TSimRegister& reg = Register();
    // The former tables are replaced, so a reference got earlier from Table must be fetched again.
    reg.Tables = std::make_shared<TSimTables>(nameWidth);
    return *reg.Tables;
}

TSimJobResult TTransferTest::Run(const std::string& params, const std::string& options, TSimJobSetup setup)
{
    // Taken out first, because the new hook replaces it in setup and then calls it.
    auto inspect = setup.Inspect;
    setup.Inspect = [this, inspect](TJobContext& job) {
        ResultText = job.RunLog.ResultText.Str();
        if (inspect) inspect(job);
    };
    return RunSimJob(params, options, setup);
}

} // namespace vartoki::testing
