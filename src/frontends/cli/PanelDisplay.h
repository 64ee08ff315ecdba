#pragma once
// The terminal panel's display sink: the worker's lines, title and marks only
// fill buffers under one lock; the panel's own thread copies them out with
// Snapshot and draws them.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/base/Display.h>

namespace vartoki {

class TJobContext;

constexpr int PanelLines = 9;
constexpr int PanelMaxCells = 65;

// What the panel shows, copied out of the sink.
struct TPanelSnapshot {
    std::string Title;              // UTF-8
    std::vector<std::string> Lines; // the newest lines, at most PanelLines, UTF-8
    std::vector<int> Cells;         // icon of each bar cell, -1 for a cell never drawn
    double Percent = -1;            // the data file's progress; -1 before its first line
    std::int32_t Done = 0;          // data file lines so far
    std::int32_t Total = 0;         // of a file being sent; 0 in a read
    bool Active = false;            // DisplayActive
    bool Stopping = false;          // AbortRequested
    std::uint64_t Version = 0;      // changes with every update of the sink
};

// The percentage of a data file's progress line ("  42.3% ..."); -1 for any other line.
double ProgressPercent(std::string_view line);

class TPanelDisplay final : public TKSVDisplay {
  public:
    // cells: width of the history bar, 1..PanelMaxCells.
    explicit TPanelDisplay(int cells);

    // The job whose code page the texts are in; none: CP852 is assumed.
    void SetJob(const TJobContext* j) { job = j; }

    void ClearDisplay() override;
    void AddLine(const TShortStr& text) override;
    void SetTitle(const TShortStr& text) override;
    void AddHistory(std::uint16_t code) override;
    void ShowProgress(std::int32_t done, std::int32_t total) override;

    // A bar of cells cells (1..PanelMaxCells), empty, for a screen of another width.
    void ResizeBar(int cells);

    // Copies the buffers out and draws the marks that came since the last call
    // into the bar, followed by the cursor.
    TPanelSnapshot Snapshot();

  private:
    std::string Utf8(const TShortStr& text) const;

    const TJobContext* job = nullptr;
    int cellCount; // under lock

    std::mutex lock; // guards everything below
    std::string title;
    std::vector<std::string> lines;
    double percent = -1;
    std::int32_t done = 0;
    std::int32_t total = 0;
    std::array<int, PanelMaxCells> ring{};
    int ringWrite = 0;
    int ringPaint = 0;
    std::vector<int> cells;
    std::uint64_t version = 0;
};

} // namespace vartoki
