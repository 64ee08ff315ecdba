#pragma once
// The progress window: title, history bar, the last nine lines and the stop
// button of the running job, in a 666 x 242 dialog.
//
// Threads. The window and its controls belong to the thread that created it
// (the Qt GUI thread). The job runs on a worker thread and reaches the window
// only through the sink, Sink(), whose operations store into the buffer fields
// below under BufferLock. Every 200 ms while a job runs, tmRefresh copies the
// buffers out under the lock and then updates the controls without it, so the
// worker never waits for the screen. The stop button sets AbortRequested of
// the sink; the job polls it.
//
// Hand-off of one job (how a service shows the window for a client's job):
//
//   TFormCSH form;                         // once, on the GUI thread
//   form.SetJobStarter([&](const std::string& params, TFormCSH::TJobDone done) {
//       // On the GUI thread, when the window first becomes visible or active:
//       // start the job on a worker thread and return at once.
//       form.Sink().BeginRun();            // stop request cleared, stop button shown
//       worker = std::thread([&, params, done] {
//           TJobContext job(form.Sink(), clock);
//           form.Sink().SetJob(&job);      // texts arrive in the job's code page
//           std::int32_t code = 0; std::string message;
//           RunJob(job, params, code, message, NoPortHandle, "");
//           form.Sink().SetJob(nullptr);
//           done(code, message);           // any thread; queued to the window
//       });
//   });
//   int modal = form.ExecuteModal(title, params); // 1: code 0, 2: any other code
//   worker.join();                         // the worker has called done
//   // form.ResultCode and form.ResultMessage hold the job's result.
//
// ExecuteModal hides the window, sets JobParams and the caption (the first 30
// characters of the title, " - VARTOKI - " and the maker), clears the start
// guard and runs the dialog modally. The first show or activation starts the
// job once through the starter (a later activation starts nothing); done()
// delivers the result on the window's thread (ThreadEnded), which ends the
// modal loop with 1 for code 0 and 2 for any other code. The window's thread
// keeps processing events the whole time, so the refresh and the stop button
// work. When the starter is missing or throws, the job ends at once with
// ResultCode 987654321 and ResultMessage "Wystąpił błąd podczas uruchamiania
// modułu komunikacyjnego.". The caller must keep the window alive until done()
// has been called.
//
// A service that runs several jobs at once opens one window per job with Open
// instead: the same start and end, but it returns at once and the window is
// not modal (each job's stop button stays usable); the end emits finished()
// with the result. When the job's sink is not Sink() itself but one that
// feeds Sink() and others, SetRunFlags names it: the stop button raises its
// stop request and the refresh shows the button by its running mark.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QPointer>

#include "frontends/common/JobPace.h"
#include "frontends/common/LineInfo.h"
#include "frontends/window/TestKSVDisplay.h"

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vartoki {

// The maker's name in the window's caption.
inline constexpr const char* MakerName = "VK Soft";

class TFormCSH : public QDialog {
  public:
    static constexpr int HistoryRingSize = 65;
    static constexpr int RefreshMs = 200;
    static constexpr int VisibleLines = 9;

    // The job's end: code and message; may be called from any thread, once per start.
    using TJobDone = std::function<void(std::int32_t code, std::string message)>;
    // Starts the job of the parameter text on a worker thread and returns at once.
    using TJobStarter = std::function<void(const std::string& params, TJobDone done)>;

    explicit TFormCSH(QWidget* parent = nullptr);
    ~TFormCSH() override;

    // The display sink of this window, for the job's TJobContext.
    TTestKSVDisplay& Sink() { return display; }

    void SetJobStarter(TJobStarter starter) { jobStarter = std::move(starter); }
    // Asked when the window is closed: true while clients still hold the
    // service (or jobs of it). The idle window then asks the operator before
    // it closes; during a job the window asks without waiting for the answer
    // and Yes stops the job, after which the window closes by itself. Without
    // the query, or when it answers false, closing during a job does nothing.
    void SetClientsHoldReferences(std::function<bool()> query) { clientsHold = std::move(query); }
    // The sink the job polls for the stop request; Sink() unless set.
    void SetRunFlags(TKSVDisplay& jobDisplay) { runFlags = &jobDisplay; }

    // Shows the window modally for one job; returns the modal result (1 or 2).
    int ExecuteModal(const std::string& title, const std::string& params);
    // Shows the window for one job and returns; the job's end emits finished().
    void Open(const std::string& title, const std::string& params);
    // The caption for a job's title.
    static QString JobCaption(const QString& title);
    // The line the next job runs on, shown in the window's body (window's thread).
    void SetLineInfo(const std::string& text);
    // "port /dev/ttyS0  ·  19200 bd  ·  kasa 1".
    static std::string LineText(const TLineInfo& info);
    // A finished job's window stays open this long with its outcome and a
    // Close button before it ends (0, the default: it ends at once).
    void SetKeepOpenMs(int ms) { keepOpenMs = ms; }

    // Buffer operations of the sink (any thread; they only take BufferLock).
    void ClearOutput();
    void AddOutputLine(const std::string& text);
    void SetTitleText(const std::string& text);
    void AddHistoryMark(std::uint16_t code);
    void SetProgress(std::int32_t done, std::int32_t total);

    // Sizes the history bar for an image of the width: the cells that fit (at
    // most 65) centred in it; the ring starts empty. Window's thread.
    void SizeHistory(int imageWidth);
    int HistoryCellCount() const { return HistoryCells; }
    int HistoryMargin() const { return HistoryLeft; }
    // The bar's canvas as drawn so far.
    const QImage& HistoryCanvas() const { return historyCanvas; }
    // The icon stored at a ring position.
    int HistoryRingAt(int position);

    // One refresh as the timer runs it (window's thread).
    void tmRefreshTimer();
    void btStopClick();
    // Escape: ignored while a job runs.
    void reject() override;

    // Controls; touched only on the window's thread.
    QLabel* lbTitle;
    QLabel* ImgHistory;
    QPlainTextEdit* meOutput;
    QPushButton* btStop;
    QLabel* StaticText1;
    QLabel* lbLine;           // port, baud rate and register
    QLabel* lbTime;           // elapsed time, and a read's records and rate
    QProgressBar* pbProgress; // a send's lines, shown during a send
    QLabel* lbLeft;           // a send's line, rate and time left
    QTimer* tmRefresh;
    QTimer* tmKeep;
    const std::vector<QImage> ILHistory;

    // Job fields (window's thread).
    std::string JobParams;
    bool ThreadDone = true;
    std::int32_t ResultCode = 0;
    std::string ResultMessage;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void PrepareJob(const std::string& title, const std::string& params);
    void FormActivate();
    void StartJob();
    void ThreadEnded(unsigned number, std::int32_t code, std::string message);
    void AskToStop();
    void PaintHistory(const std::vector<std::pair<int, int>>& cells, int cursor);
    void ShowPace(std::int32_t done, std::int32_t total);
    void Finish();

    TTestKSVDisplay display;
    TJobStarter jobStarter;
    std::function<bool()> clientsHold;
    TKSVDisplay* runFlags;
    int startGuard = 1; // the form's tag: 0 while a start is pending
    bool jobRunning = false;
    unsigned jobNumber = 0; // of the last job prepared: a late result of an earlier one is dropped
    QPointer<QMessageBox> stopQuestion;
    QImage historyCanvas;
    TJobPace pace;
    int keepOpenMs = 0;
    bool keeping = false; // a finished job's outcome is shown until tmKeep or Close

    // Buffer fields, guarded by BufferLock.
    std::mutex BufferLock;
    bool TitleChanged = false;
    bool LinesChanged = false;
    std::string TitleText;
    std::string LinesText; // up to nine lines, each ended by CR LF
    int LineCount = 0;
    std::int32_t ProgressDone = 0;
    std::int32_t ProgressTotal = 0;
    std::array<int, HistoryRingSize> HistoryRing{};
    int HistoryWrite = 0;
    int HistoryPaint = 0;
    int HistoryCells = 1;
    int HistoryLeft = 0;
};

} // namespace vartoki
