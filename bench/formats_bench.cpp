// Field conversion and data file reading against the time the same records
// take on the wire. wire_ratio = CPU time / wire time at 115200 baud, with
// 10 bits per character and two hexadecimal characters per record byte.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <vartoki/base/Display.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/LineReader.h>
#include <vartoki/formats/RecordLayout.h>

namespace vartoki {
namespace {

// Works out at about 173.6 microseconds, so a 100-byte record would take some 17.4 ms on the wire.
constexpr double WireSecondsPerByte = 2.0 * 10.0 / 115200.0;
constexpr int FileLines = 100000;

// Records[i] and Lines[i] are the same record in its two forms, fields in layout order without
// separators, so each can be cut up again by walking Layout alone.
struct TCorpus {
    TRecordLayout Layout;
    std::size_t FieldsPerRecord = 0;
    std::vector<std::string> Records; // register bytes
    std::vector<std::string> Lines;   // their text columns
};

// Bytes that the field's decoder accepts.
std::string RandomField(TFieldType type, std::uint8_t size, std::mt19937& rng)
{
    std::string bytes(size, '\0');
    // Packs two decimal digits into one byte, high nibble first: 4 and 2 give 0x42. Neither nibble
    // can exceed 9.
    auto digitPair = [&] { return static_cast<char>((rng() % 10) << 4 | (rng() % 10)); };
    switch (type) {
    case ftHex:
    case ftBits:
        for (char& b : bytes)
            b = static_cast<char>(rng());
        break;
    case ftText:
        for (char& b : bytes)
            b = static_cast<char>('A' + rng() % 26);
        break;
    case ftSignedBcd:
    case ftSigned2:
    case ftSigned3:
    case ftSigned4:
        for (char& b : bytes)
            b = digitPair();
        // The low nibble of the last byte holds the sign, not a digit: 0x57 becomes 0x5D or 0x50.
        // This needs a size of at least 1, as back() on an empty string is undefined.
        bytes.back() = static_cast<char>((bytes.back() & 0xF0) | (rng() % 2 ? 0xD : 0x0));
        break;
    default:
        for (char& b : bytes)
            b = digitPair();
    }
    return bytes;
}

// Built on the first call and shared by every benchmark afterwards. Callers copy Layout before
// walking it, because Rewind and NextField move a position kept inside the layout.
const TCorpus& File31()
{
    static const TCorpus corpus = [] {
        TCorpus c;
        bool swapped = false;
        std::uint8_t digits = 0;
        TGroupSizes sizes{};
        // A layout that does not compile ends the program, since no figure would mean anything
        // without it.
        if (!c.Layout.Compile("ABCDEGIJ", LookupLayout(0x31, false, false, swapped), digits, sizes))
            std::abort();
        // A repeated descriptor counts once per repetition, so fields/s counts converted fields,
        // not layout entries.
        for (const auto& d : c.Layout.Fields())
            c.FieldsPerRecord += d.RepeatCount;
        // The fixed seed gives the same corpus on each run with the same build, which keeps
        // results comparable.
        std::mt19937 rng(31);
        for (int r = 0; r < 256; ++r) {
            std::string record, line;
            TRecordLayout layout = c.Layout;
            layout.Rewind();
            TFieldType type;
            std::uint8_t size, width;
            while (layout.NextField(type, size, width)) {
                const std::string bytes = RandomField(type, size, rng);
                TShortStr text;
                // The text comes from the decoder itself, so the lines have the column widths that
                // EncodeLine later cuts by.
                if (!DecodeField(type, bytes, size, width, text)) std::abort();
                record += bytes;
                line += text.View();
            }
            c.Records.push_back(record);
            c.Lines.push_back(line);
        }
        return c;
    }();
    return corpus;
}

// Encodes one text line into its record; false when a field fails.
bool EncodeLine(TRecordLayout& layout, std::string_view line, TShortStr& record)
{
    // The record is filled field by field, so after a false return it holds the fields encoded
    // before the failing one. Text beyond the last column is ignored.
    record.Clear();
    layout.Rewind();
    TFieldType type;
    std::uint8_t size, width;
    std::size_t pos = 0;
    TShortStr bytes;
    while (layout.NextField(type, size, width)) {
        if (pos + width > line.size() || !EncodeField(type, line.substr(pos, width), size, width, bytes))
            return false;
        pos += width;
        record += bytes;
    }
    return true;
}

void SetWireCounters(benchmark::State& state, double records, double fieldsPerRecord, double recordSize)
{
    state.counters["fields/s"] = benchmark::Counter(records * fieldsPerRecord, benchmark::Counter::kIsRate);
    // The rate flag divides wire seconds by CPU seconds and the invert flag turns that over. With
    // 2 s of wire time and 0.01 s of CPU, the counter shows 0.005; lower is better.
    state.counters["wire_ratio"] = benchmark::Counter(
        records * recordSize * WireSecondsPerByte, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EncodeFile31(benchmark::State& state)
{
    const TCorpus& c = File31();
    TRecordLayout layout = c.Layout;
    TShortStr record;
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycling through the 256 lines varies the field values while keeping the corpus small.
        if (!EncodeLine(layout, c.Lines[i++ % c.Lines.size()], record))
            state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(record);
    }
    SetWireCounters(state, static_cast<double>(state.iterations()), static_cast<double>(c.FieldsPerRecord),
                    c.Layout.RecordSize());
}
BENCHMARK(EncodeFile31);

void DecodeFile31(benchmark::State& state)
{
    const TCorpus& c = File31();
    TRecordLayout layout = c.Layout;
    TShortStr line, text;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view record = c.Records[i++ % c.Records.size()];
        line.Clear();
        layout.Rewind();
        TFieldType type;
        std::uint8_t size, width;
        std::size_t pos = 0;
        // The position advances by size, the field's bytes in the record, where EncodeLine
        // advances by width, its columns in the text.
        while (layout.NextField(type, size, width)) {
            if (!DecodeField(type, record.substr(pos, size), size, width, text))
                state.SkipWithError("decoding failed");
            pos += size;
            line += text;
        }
        benchmark::DoNotOptimize(line);
    }
    SetWireCounters(state, static_cast<double>(state.iterations()), static_cast<double>(c.FieldsPerRecord),
                    c.Layout.RecordSize());
}
BENCHMARK(DecodeFile31);

// Set by WriteDataFile before the benchmarks run, read by ReadDataFile and used by main to delete
// the file.
std::string dataFile;

// Reads the 100,000-line file with its progress lines and encodes every line.
void ReadDataFile(benchmark::State& state)
{
    const TCorpus& c = File31();
    TRecordLayout layout = c.Layout;
    TNullDisplay display;
    TCodePages pages;
    pages.SelectCodePage('W');
    TShortStr record;
    for (auto _ : state) {
        // A new reader for each iteration puts opening and closing the file inside the measured
        // time.
        TLineReader reader(display, pages);
        bool atEnd = true;
        if (!reader.Open(TShortStr(dataFile), atEnd)) state.SkipWithError("cannot open the data file");
        int lines = 0;
        // NextLine returns true at the end of the file, and Open reports through atEnd whether
        // there is a first line at all, so an empty file never enters the body.
        for (bool end = atEnd; !end; end = reader.NextLine()) {
            if (!EncodeLine(layout, reader.Line(), record)) state.SkipWithError("encoding failed");
            ++lines;
        }
        reader.Close();
        // A reader that stopped early would otherwise pass for a fast one.
        if (lines != FileLines) state.SkipWithError("wrong line count");
        benchmark::DoNotOptimize(record);
    }
    // One iteration covers the whole file, so the counters scale by its line count.
    const double records = static_cast<double>(state.iterations()) * FileLines;
    SetWireCounters(state, records, static_cast<double>(c.FieldsPerRecord), c.Layout.RecordSize());
    state.counters["lines/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
}
BENCHMARK(ReadDataFile)->Unit(benchmark::kMillisecond);

bool WriteDataFile()
{
    char path[] = "/tmp/vartoki-bench-XXXXXX";
    // mkstemp replaces the X's in path with a unique suffix and creates the file; only the name is
    // needed, so the descriptor is closed and the file reopened as a stream.
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    dataFile = path;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const TCorpus& c = File31();
    for (int i = 0; i < FileLines; ++i)
        std::fprintf(f, "%s\r\n", c.Lines[i % c.Lines.size()].c_str());
    // Closing flushes the last buffered lines, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

} // namespace
} // namespace vartoki

int main(int argc, char** argv)
{
    // Initialize takes out the options it knows; whatever is left is reported and ends the program
    // before a data file is created.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the benchmarks run, as ReadDataFile opens this file. It also builds the
    // corpus outside any timed loop.
    if (!vartoki::WriteDataFile()) {
        std::fprintf(stderr, "cannot write the data file\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(vartoki::dataFile.c_str());
    return 0;
}
