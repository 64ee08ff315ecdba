#pragma once
// Shared pieces of the tests that run transfers on the simulated register: a
// scratch folder for data files, the message texts of a transcript, and
// direct access to the simulated register's files.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SimHarness.h"
#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki::testing {

// The texts of the frames (STX, seq, text, check sum, CR) in one direction of
// a transcript; a frame with a wrong check sum is reported as "BAD:" + text.
inline std::vector<std::string> FrameTexts(const TSimJobResult& r, char kind)
{
    std::string bytes;
    for (const TSimTranscriptEntry& e : r.Transcript) {
        if (e.Kind == kind) bytes += e.Text;
    }
    std::vector<std::string> texts;
    std::size_t pos = 0;
    while ((pos = bytes.find('\x02', pos)) != std::string::npos) {
        std::size_t end = bytes.find('\r', pos);
        if (end == std::string::npos || end < pos + 4) break;
        std::string body = bytes.substr(pos + 1, end - pos - 1); // seq, text, two check digits
        unsigned sum = 0;
        for (std::size_t i = 0; i + 2 < body.size(); ++i)
            sum += static_cast<unsigned char>(body[i]);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", (256 - sum % 256) % 256);
        std::string text = body.substr(1, body.size() - 3);
        texts.push_back(body.substr(body.size() - 2) == digits ? text : "BAD:" + text);
        pos = end + 1;
    }
    return texts;
}
inline std::vector<std::string> SentTexts(const TSimJobResult& r)
{
    return FrameTexts(r, '>');
}
inline std::vector<std::string> ReceivedTexts(const TSimJobResult& r)
{
    return FrameTexts(r, '<');
}

// The bytes of the line as "> ..." (PC) and "< ..." (register) runs, control
// characters spelled as <ACK>; control-line changes are left out.
inline std::vector<std::string> Exchange(const TSimJobResult& r)
{
    std::vector<std::string> runs;
    char kind = 0;
    for (const TSimTranscriptEntry& e : r.Transcript) {
        if (e.Kind != '>' && e.Kind != '<') continue;
        if (e.Kind != kind) runs.push_back(std::string(1, e.Kind) + " ");
        kind = e.Kind;
        runs.back() += SimVisible(e.Text);
    }
    return runs;
}

// Names the cases of a parameterized suite by their Name field.
struct TCaseName {
    template <class TCase> std::string operator()(const ::testing::TestParamInfo<TCase>& info) const
    {
        return info.param.Name;
    }
};

// "/HDR1/" with the fields in order and the group sizes given by group letter.
std::string Header(std::uint8_t file, std::uint16_t count, std::uint8_t block, std::uint8_t blocks,
                   const std::vector<std::pair<char, int>>& sizes);

class TTransferTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A path in the scratch folder.
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    // Writes lines ended by CR LF.
    void WriteLines(const std::string& name, const std::vector<std::string>& lines) const;
    void WriteBytes(const std::string& name, const std::string& bytes) const;
    // The file's lines without their CR LF; a missing file gives none.
    std::vector<std::string> ReadLines(const std::string& name) const;
    std::string ReadBytes(const std::string& name) const;

    // The register of number 1 with empty files (no demonstration data).
    TSimTables& EmptyRegister(int nameWidth = 16);
    TSimTable& Table(std::uint8_t file) { return *Register().Tables->Find(file); }
    TSimRegister& Register() { return *SharedSimRegister(1); }

    // Runs a job in the scratch folder.
    TSimJobResult Run(const std::string& params, const std::string& options = "", TSimJobSetup setup = {});
    // The result items and the log of the last Run.
    std::string ResultText;

    std::filesystem::path dir;
    std::filesystem::path home;
};

} // namespace vartoki::testing
