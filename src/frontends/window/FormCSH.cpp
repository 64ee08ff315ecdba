/*
 * Shows one communication job at a time in a fixed-size dialog and turns its end into a dialog
 * result. A job is prepared while the window is hidden; showing or activating the window then
 * queues the start, and the job's callback queues the result back to the window. Output takes a
 * separate path: sink calls fill buffers under BufferLock, and a timer copies them to the
 * controls. Three states steer the stop button, Escape and closing: running, kept on screen after
 * the end, and idle. Each started job has to pass through ThreadEnded, which alone clears the
 * running state.
 */
#include "frontends/window/FormCSH.h"

#include <algorithm>
#include <chrono>

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "frontends/window/HistoryIcons.h"
#include <vartoki/base/HistoryIcon.h>

namespace vartoki {

namespace {

// The constructor places the controls at pixel coordinates worked out for this client size, so a
// change here means moving them too.
constexpr int ClientWidth = 666;
constexpr int ClientHeight = 242;

constexpr const char* DesignCaption = "VARTOKI - Moduł komunikacyjny do kas SHARP ER-A457P - VK Soft";
constexpr const char* TitleNotice = "VARTOKI czeka na zadanie";
constexpr const char* StartFailure = "Wystąpił błąd podczas uruchamiania modułu komunikacyjnego.";
// Nonzero, so a job that could not be started ends the dialog with 2, like other failures.
constexpr std::int32_t NoResultCode = 987654321;

constexpr const char* Logo = "\n"
                             "   __   __  _    ___  _____  ___   _  __ ___\n"
                             "   \\ \\ / / /_\\  | _ \\|_   _|/ _ \\ | |/ /|_ _|\n"
                             "    \\ V / / _ \\ |   /  | | | (_) || ' <  | |\n"
                             "     \\_/ /_/ \\_\\|_|_\\  |_|  \\___/ |_|\\_\\|___|\n"
                             "\n"
                             "   Moduł komunikacyjny do kas SHARP ER-A457P\n";

// Qt's own button texts are English; the window speaks Polish.
void PolishYesNo(QMessageBox& box)
{
    if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(QString::fromUtf8("&Tak"));
    if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(QString::fromUtf8("&Nie"));
}

constexpr const char* StopText = "&Przerwij transmisję";
constexpr const char* CloseText = "&Zamknij";
constexpr const char* HistoryLegend =
    "Znaczniki linii: S STX, R CR, E EOT, Q ENQ, A ACK, N NAK\n"
    "pełne tło: wysłane przez komputer, jasne tło: odebrane z kasy\n"
    "schodek w górę / w dół: DTR lub RTS włączone / wyłączone, kropka: inny znak, trójkąt: ostatni";

// Sizes in pixels rather than points keep the text matched to the fixed control heights whatever
// the screen's DPI.
QFont PixelFont(const char* family, int pixels)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// The controls and timers are children of the dialog, so Qt deletes them with it. The stop flags
// point at the window's own sink until SetRunFlags names another.
TFormCSH::TFormCSH(QWidget* parent)
    : QDialog(parent), lbTitle(new QLabel(this)), ImgHistory(new QLabel(this)),
      meOutput(new QPlainTextEdit(this)), btStop(new QPushButton(this)), StaticText1(new QLabel(this)),
      lbLine(new QLabel(this)), lbTime(new QLabel(this)), pbProgress(new QProgressBar(this)),
      lbLeft(new QLabel(this)), tmRefresh(new QTimer(this)), tmKeep(new QTimer(this)),
      ILHistory(DrawHistoryIcons()), display(*this), runFlags(&display)
{
    setWindowTitle(QString::fromUtf8(DesignCaption));
    setFont(PixelFont("DejaVu Sans", 11));
    setFixedSize(ClientWidth, ClientHeight);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xEC, 0xE9, 0xD8));
    setPalette(background);
    setAutoFillBackground(true);

    lbTitle->setGeometry(8, 8, 649, 13);
    lbTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lbTitle->setText(QString::fromUtf8(TitleNotice));

    // The bar keeps its bottom edge and is 16 pixels high.
    ImgHistory->setGeometry(7, 33 + 13 - HistoryIconSize, 650, HistoryIconSize);
    // A 650 pixel bar with 16 pixel icons gets 650 / 16 = 40 cells, and the 10 pixels left over
    // give a margin of 5 on each side.
    SizeHistory(ImgHistory->width());
    ImgHistory->setToolTip(QString::fromUtf8(HistoryLegend));
    ImgHistory->setAccessibleName(QString::fromUtf8("Historia znaków linii"));

    meOutput->setGeometry(8, 49, 649, 156);
    meOutput->setReadOnly(true);
    meOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont memoFont = PixelFont("DejaVu Sans Mono", 12);
    memoFont.setStyleHint(QFont::TypeWriter);
    memoFont.setFixedPitch(true);
    meOutput->setFont(memoFont);
    meOutput->setPlainText(QString::fromUtf8(Logo));

    btStop->setGeometry(280, 208, 105, 25);
    btStop->setText(QString::fromUtf8(StopText));
    btStop->setFont(PixelFont("DejaVu Sans Condensed", 11));
    btStop->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so without this Enter could press the button and
    // stop a transmission.
    btStop->setAutoDefault(false);
    // One button has two roles: it closes a kept outcome, and otherwise it requests a stop.
    connect(btStop, &QPushButton::clicked, this, [this] {
        if (keeping)
            Finish();
        else
            btStopClick();
    });

    // Beside the button: the line and the time on the left, a send's progress on the right.
    QFont small = PixelFont("DejaVu Sans", 10);
    for (QLabel* label : {lbLine, lbTime, lbLeft})
        label->setFont(small);
    lbLine->setGeometry(8, 207, 268, 12);
    lbTime->setGeometry(8, 219, 268, 12);
    pbProgress->setGeometry(392, 208, 265, 11);
    // The range is in thousandths, whatever the job's line count; ShowPace scales to it.
    pbProgress->setRange(0, 1000);
    pbProgress->setTextVisible(false);
    pbProgress->setAccessibleName(QString::fromUtf8("Postęp wysyłania"));
    pbProgress->hide();
    lbLeft->setGeometry(392, 219, 265, 12);
    lbLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    tmKeep->setSingleShot(true);
    connect(tmKeep, &QTimer::timeout, this, [this] { Finish(); });

    StaticText1->setGeometry(0, ClientHeight - 11, ClientWidth, 11);
    StaticText1->setText(QStringLiteral("1.00e"));
    StaticText1->setFont(PixelFont("DejaVu Sans", 9));
    QPalette navy = StaticText1->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    StaticText1->setPalette(navy);

    tmRefresh->setInterval(RefreshMs);
    connect(tmRefresh, &QTimer::timeout, this, [this] { tmRefreshTimer(); });

    // Without a primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormCSH::~TFormCSH() = default;

// Only the title is cut: one of 40 characters loses its last 10, and the maker's suffix still
// appears whole.
QString TFormCSH::JobCaption(const QString& title)
{
    return title.left(30) + QStringLiteral(" - VARTOKI - ") + QString::fromLatin1(MakerName);
}

// An empty device drops the whole port part, separator included, so the text then begins with the
// baud rate.
std::string TFormCSH::LineText(const TLineInfo& info)
{
    std::string text = info.Device.empty() ? std::string() : "port " + info.Device + "  ·  ";
    return text + info.Baud + " bd  ·  kasa " + info.Register;
}

void TFormCSH::SetLineInfo(const std::string& text)
{
    lbLine->setText(QString::fromStdString(text));
}

void TFormCSH::PrepareJob(const std::string& title, const std::string& params)
{
    // Ending the kept job first gives its caller the old result before the fields are reused for
    // the new one.
    if (keeping) Finish(); // the kept outcome of the previous job gives way
    if (isVisible()) hide();
    // Results carry the number of their job, so from here on a late one from the previous job no
    // longer matches.
    ++jobNumber;
    JobParams = params;
    setWindowTitle(JobCaption(QString::fromStdString(title)));
    // Cleared last, so that events raised by hiding the window above cannot start the new job
    // early.
    startGuard = 0;
}

int TFormCSH::ExecuteModal(const std::string& title, const std::string& params)
{
    PrepareJob(title, params);
    int modal = exec();
    // Raised again in case the dialog ended before a start was queued; a later show must not start
    // this job.
    startGuard = 1;
    return modal;
}

void TFormCSH::Open(const std::string& title, const std::string& params)
{
    PrepareJob(title, params);
    setWindowModality(Qt::NonModal);
    show(); // starts the job (showEvent)
    raise();
    activateWindow();
}

void TFormCSH::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TFormCSH::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Showing and activating both lead here, often one right after the other; the first call raises
// the guard and the second returns. The start is queued because a starter that fails at once ends
// the dialog, and that has to happen after exec() has entered its event loop.
void TFormCSH::FormActivate()
{
    if (startGuard != 0) return;
    startGuard = 1;
    QMetaObject::invokeMethod(
        this, [this] { StartJob(); }, Qt::QueuedConnection);
}

void TFormCSH::StartJob()
{
    {
        // Progress left over from the previous job would otherwise show up at the first refresh.
        std::lock_guard<std::mutex> guard(BufferLock);
        ProgressDone = 0;
        ProgressTotal = 0;
    }
    pace.Begin(std::chrono::steady_clock::now());
    lbTime->clear();
    lbLeft->clear();
    pbProgress->hide();
    btStop->setText(QString::fromUtf8(StopText));
    tmRefresh->start();
    // Handles pending events, paints among them, so the cleared labels can appear before the
    // starter is called.
    QCoreApplication::processEvents();
    ResultMessage = StartFailure;
    ResultCode = NoResultCode;
    // Must be set before the starter is called: ThreadEnded ignores a result while ThreadDone is
    // true, even the one for a failed start.
    ThreadDone = false;
    jobRunning = true;
    // The worker may end before the window does; a destroyed window takes no result.
    QPointer<TFormCSH> self(this);
    // The job number is captured by value, so the callback keeps naming its own job after
    // PrepareJob has counted on.
    TJobDone deliver = [self, number = jobNumber](std::int32_t code, std::string message) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, number, code, message] {
                if (self) self->ThreadEnded(number, code, message);
            },
            Qt::QueuedConnection);
    };
    bool started = false;
    if (jobStarter) {
        // An exception counts as a failed start. If the starter had already passed the callback
        // on, the result arriving later finds ThreadDone set and is dropped.
        try {
            jobStarter(JobParams, deliver);
            started = true;
        } catch (...) {
        }
    }
    if (!started) ThreadEnded(jobNumber, NoResultCode, StartFailure);
}

void TFormCSH::ThreadEnded(unsigned number, std::int32_t code, std::string message)
{
    // Accepts one result per job: a second call finds ThreadDone set, and one from an earlier job
    // has another number.
    if (ThreadDone || number != jobNumber) return;
    ThreadDone = true;
    // Cleared before the question is closed below, because the question's finished handler stops a
    // job only while this is set.
    jobRunning = false;
    ResultCode = code;
    ResultMessage = std::move(message);
    if (stopQuestion) stopQuestion->close(); // nothing left to stop
    pace.End(std::chrono::steady_clock::now());
    // Has to run before keeping is set and the error title written: it still treats the button as
    // a stop button, and a pending job title would overwrite the error line.
    tmRefreshTimer(); // the job's last lines and marks
    tmRefresh->stop();
    // With no keep time the dialog ends here, which leaves exec() or emits finished() with 1 or 2.
    if (keepOpenMs <= 0) {
        done(ResultCode == 0 ? 1 : 2);
        return;
    }
    // The outcome stays on the screen: the last lines hold KONIEC. or the error line.
    keeping = true;
    // The title shows the low 16 bits of the code as four hex digits: 10 becomes 000A and -1
    // becomes FFFF. The cast to unsigned keeps a minus sign out of the text.
    if (ResultCode != 0)
        lbTitle->setText(QString::number(static_cast<std::uint32_t>(ResultCode) & 0xFFFFu, 16)
                             .toUpper()
                             .rightJustified(4, QLatin1Char('0')) +
                         QLatin1Char(' ') + QString::fromStdString(ResultMessage));
    btStop->setText(QString::fromUtf8(CloseText));
    btStop->setVisible(true);
    btStop->setEnabled(true);
    tmKeep->start(keepOpenMs);
}

// Ends a kept outcome. The keep timer, the button, Escape, closing and the next job all come here;
// the first clears keeping, so the others return without ending the dialog twice.
void TFormCSH::Finish()
{
    if (!keeping) return;
    keeping = false;
    tmKeep->stop();
    btStop->setText(QString::fromUtf8(StopText));
    done(ResultCode == 0 ? 1 : 2);
}

// A hidden window needs no refreshes; StartJob starts the timer again for the next job.
void TFormCSH::hideEvent(QHideEvent* event)
{
    tmRefresh->stop();
    QDialog::hideEvent(event);
}

void TFormCSH::closeEvent(QCloseEvent* event)
{
    // A running job ends through the stop button; the window then closes by itself.
    if (jobRunning) {
        event->ignore();
        // Once a stop has been requested there is nothing more to ask, so the operator is
        // questioned only before that.
        if (clientsHold && !runFlags->AbortRequested.load() && clientsHold()) AskToStop();
        return;
    }
    if (keeping) {
        // The close itself is refused and Finish ends the dialog instead, so the caller receives 1
        // or 2 rather than the 0 of a rejected dialog.
        event->ignore();
        Finish();
        return;
    }
    if (clientsHold && clientsHold()) {
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("VARTOKI"),
            QString::fromUtf8("Programy nadal korzystają z modułu komunikacyjnego.\nCzy mimo to zamknąć?"),
            QMessageBox::Yes | QMessageBox::No, this);
        // Enter chooses No, so closing takes a deliberate answer.
        box.setDefaultButton(QMessageBox::No);
        PolishYesNo(box);
        if (box.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void TFormCSH::AskToStop()
{
    // A repeated attempt to close brings the open question forward instead of stacking a second
    // one.
    if (stopQuestion) {
        stopQuestion->raise();
        return;
    }
    // Not waited for: a service's other jobs and bus calls go on meanwhile.
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("VARTOKI"),
        QString::fromUtf8(
            "Programy nadal korzystają z modułu komunikacyjnego.\nCzy mimo to przerwać transmisję?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::No);
    PolishYesNo(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    unsigned number = jobNumber;
    // The job may end, or another begin, while the question is open; Yes therefore counts only if
    // the same job is still running.
    connect(box, &QMessageBox::finished, this, [this, box, number] {
        if (box->clickedButton() == box->button(QMessageBox::Yes) && jobRunning && number == jobNumber)
            btStopClick();
    });
    stopQuestion = box;
    box->open();
}

void TFormCSH::reject()
{
    if (jobRunning) return; // Escape does not abandon a job
    // As with closing, Escape on a kept outcome must deliver the job's result, not a rejection.
    if (keeping) {
        Finish();
        return;
    }
    QDialog::reject();
}

void TFormCSH::ClearOutput()
{
    std::lock_guard<std::mutex> guard(BufferLock);
    LinesText.clear();
    LineCount = 0;
    LinesChanged = true;
    // The title text itself stays, but marking it changed makes the next refresh write it over
    // whatever the label shows, such as the error line of a kept job.
    TitleChanged = true;
}

// Keeps the last nine lines: the tenth call removes everything through the first line feed before
// appending, and the count stays at nine. This relies on each entry holding a single line.
void TFormCSH::AddOutputLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(BufferLock);
    if (LineCount < VisibleLines) {
        ++LineCount;
    } else {
        std::size_t lineFeed = LinesText.find('\n');
        LinesText.erase(0, lineFeed == std::string::npos ? LinesText.size() : lineFeed + 1);
    }
    LinesText += text;
    LinesText += "\r\n";
    LinesChanged = true;
}

void TFormCSH::SetTitleText(const std::string& text)
{
    std::lock_guard<std::mutex> guard(BufferLock);
    TitleText = text;
    TitleChanged = true;
}

void TFormCSH::AddHistoryMark(std::uint16_t code)
{
    int icon = HistoryIcon(code);
    std::lock_guard<std::mutex> guard(BufferLock);
    HistoryRing[HistoryWrite] = icon;
    // Wraps at the cells that fit, not at the array size: with 40 cells, position 39 is followed
    // by 0.
    HistoryWrite = (HistoryWrite + 1) % HistoryCells;
}

void TFormCSH::SetProgress(std::int32_t done, std::int32_t total)
{
    std::lock_guard<std::mutex> guard(BufferLock);
    ProgressDone = done;
    ProgressTotal = total;
}

// A position outside the array makes at() throw std::out_of_range.
int TFormCSH::HistoryRingAt(int position)
{
    std::lock_guard<std::mutex> guard(BufferLock);
    return HistoryRing.at(static_cast<std::size_t>(position));
}

void TFormCSH::SizeHistory(int imageWidth)
{
    {
        std::lock_guard<std::mutex> guard(BufferLock);
        // At least one cell remains even for a very narrow image, since the ring positions are
        // taken modulo this count.
        HistoryCells = std::max(1, std::min(HistoryRingSize, imageWidth / HistoryIconSize));
        HistoryLeft = (imageWidth - HistoryIconSize * HistoryCells) / 2;
        HistoryWrite = 0;
        HistoryPaint = 0;
    }
    historyCanvas = QImage(std::max(imageWidth, 1), HistoryIconSize, QImage::Format_RGB32);
    historyCanvas.fill(Qt::white);
    ImgHistory->setPixmap(QPixmap::fromImage(historyCanvas));
}

void TFormCSH::tmRefreshTimer()
{
    // While an outcome is kept the button reads Close and must stay usable, so the job's flags no
    // longer control it.
    if (!keeping) {
        btStop->setVisible(runFlags->DisplayActive.load());
        btStop->setEnabled(!runFlags->AbortRequested.load());
    }

    bool titleChanged = false;
    bool linesChanged = false;
    std::string title;
    std::string lines;
    std::vector<std::pair<int, int>> cells; // position, icon
    int cursor = -1;
    std::int32_t done = 0;
    std::int32_t total = 0;
    {
        // Only copying happens under the lock; the slower control updates follow after it, so a
        // worker adding output is not held up by drawing.
        std::lock_guard<std::mutex> guard(BufferLock);
        if (TitleChanged) {
            TitleChanged = false;
            titleChanged = true;
            title = TitleText;
        }
        if (HistoryPaint != HistoryWrite) {
            // Paint follows write around the ring. With 40 cells, paint at 38 and write at 1, it
            // copies cells 38, 39 and 0, and the cursor goes to 1.
            for (; HistoryPaint != HistoryWrite; HistoryPaint = (HistoryPaint + 1) % HistoryCells)
                cells.emplace_back(HistoryPaint, HistoryRing[HistoryPaint]);
            cursor = HistoryPaint;
        }
        if (LinesChanged) {
            LinesChanged = false;
            linesChanged = true;
            lines = LinesText;
        }
        done = ProgressDone;
        total = ProgressTotal;
    }
    ShowPace(done, total);

    if (titleChanged) lbTitle->setText(QString::fromStdString(title));
    if (cursor >= 0) PaintHistory(cells, cursor);
    if (linesChanged) {
        QString text = QString::fromStdString(lines);
        // The buffer ends lines with CR LF; the CRs go, and so does the final line feed, which
        // would otherwise show as an empty last line.
        text.remove(QLatin1Char('\r'));
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        meOutput->setPlainText(text);
    }
}

// A positive total means a send with a known length, shown by the bar and the right-hand label.
// Without one, a positive count is added to the elapsed time on the left.
void TFormCSH::ShowPace(std::int32_t done, std::int32_t total)
{
    pace.Update(std::chrono::steady_clock::now(), done, total);
    QString time = QString::fromUtf8("czas ") + QString::fromStdString(ClockText(pace.ElapsedSeconds()));
    const double rate = pace.RecordsPerSecond();
    // Slow rates keep one decimal: 9.46 shows as 9.5/s, while 25.4 shows as 25/s. A rate of zero
    // shows nothing.
    const QString perSecond =
        rate > 0 ? QString::fromUtf8("  %1/s").arg(rate, 0, 'f', rate < 10 ? 1 : 0) : QString();
    if (total > 0) {
        // 250 of 400 lines gives 625. The 64-bit constant keeps the product from overflowing for
        // long sends, and the minimum keeps the bar at 1000 if the count passes the total.
        pbProgress->setValue(static_cast<int>(1000LL * std::min(done, total) / total));
        pbProgress->show();
        QString left = QString::fromUtf8("linia %1 z %2").arg(done).arg(total) + perSecond;
        // A negative value means there is no estimate, and the remaining time is left out.
        if (pace.SecondsLeft() >= 0)
            left += QString::fromUtf8("  pozostało ") + QString::fromStdString(ClockText(pace.SecondsLeft()));
        lbLeft->setText(left);
    } else if (done > 0) {
        time += QString::fromUtf8("  rekordy %1").arg(done) + perSecond;
    }
    lbTime->setText(time);
}

// Draws only the new cells, since the canvas keeps the earlier ones. With a margin of 5, cell 3
// starts at x = 3 * 16 + 5 = 53.
void TFormCSH::PaintHistory(const std::vector<std::pair<int, int>>& cells, int cursor)
{
    QPainter painter(&historyCanvas);
    for (const auto& [position, icon] : cells)
        painter.drawImage(position * HistoryIconSize + HistoryLeft, 0,
                          ILHistory.at(static_cast<std::size_t>(icon)));
    // Drawn after the marks, on the cell that the next mark will take.
    painter.drawImage(cursor * HistoryIconSize + HistoryLeft, 0, ILHistory.at(IconCursor));
    painter.end();
    ImgHistory->setPixmap(QPixmap::fromImage(historyCanvas));
}

// Only raises the request; the window stays until the job reports its end. Disabling the button
// here gives feedback without waiting for the next refresh.
void TFormCSH::btStopClick()
{
    runFlags->AbortRequested = true;
    btStop->setEnabled(false);
}

} // namespace vartoki
