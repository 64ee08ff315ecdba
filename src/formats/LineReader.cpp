// Line-by-line input of text data files.

#include <vartoki/formats/LineReader.h>

#include <cerrno>
#include <string>

#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/FileJournal.h>
#include <vartoki/formats/ProgressLine.h>

namespace vartoki {

namespace {

// Line returns a reference, so its text for a closed reader has to be an object that outlives the
// call.
const TShortStr NotOpenLine("xzoikjoidjawodijawodi");

} // namespace

TLineReader::TLineReader(TKSVDisplay& display, const TCodePages& codePages, bool quiet, TFileCalls* calls)
    : display(display), codePages(codePages), quiet(quiet), calls(calls ? calls : &TFileCalls::Default())
{
}

TLineReader::~TLineReader() = default;

bool TLineReader::OpenSource(const std::string& path)
{
    // The source keeps the address of the stop flag, so a stop set later also ends reads already
    // under way.
    if (file.Open(path.c_str(), *calls, &display.AbortRequested)) return true;
    Fail(file.RefusedMode() != 0 ? NotRegularFileLine(codePages, fileName, file.RefusedMode())
                                 : FileErrorLine(codePages, TFileAction::Open, fileName, file.ErrorNumber()));
    return false;
}

void TLineReader::Fail(const TShortStr& line)
{
    failure = line;
    if (!quiet) display.AddLine(line);
}

bool TLineReader::Open(const TShortStr& name, bool& atEnd)
{
    // Set before any check, so each early return leaves it true; only a fetched line clears it.
    atEnd = true;
    totalLines = 0;
    linesRead = 0;
    open = false;
    file.Close();
    error = false;
    stopped = false;
    fileName = name;
    failure.Clear();

    const std::string path(name.View());
    // c_str() would end at an embedded NUL, and a name such as "a", NUL, "b" would open the file
    // "a".
    if (path.find('\0') != std::string::npos) {
        Fail(FileErrorLine(codePages, TFileAction::Open, fileName, EINVAL));
        return false;
    }

    // A copy over the file that a killed job cut short is put back before it is read.
    if (!RecoverDataFile(*calls, path)) {
        Fail(FileErrorLine(codePages, TFileAction::Open, fileName, errno));
        return false;
    }
    // Counting pass, for the percentage only.
    if (!OpenSource(path)) return false;
    TLineSource::TResult counted;
    while ((counted = file.ReadLine(nullptr)) == TLineSource::lsLine)
        ++totalLines;
    // Closing keeps the source's error number, so a read failure of the counting pass can still be
    // reported below.
    file.Close();
    if (counted == TLineSource::lsStopped) stopped = true;
    if (counted == TLineSource::lsError)
        Fail(FileErrorLine(codePages, TFileAction::Read, fileName, file.ErrorNumber()));
    if (counted != TLineSource::lsEnd) return false;

    if (!OpenSource(path)) return false;
    if (!quiet) display.AddLine(TShortStr("Plik: ") + fileName);
    // Must come before Fetch, which reports the end at once while the reader is not open.
    open = true;

    switch (Fetch()) {
    case fetchLine:
        atEnd = false;
        error = false;
        return true;
    case fetchEnd:
        return true;
    case fetchError:
        break;
    }
    return false;
}

TLineReader::TFetch TLineReader::Fetch()
{
    if (!open) return fetchEnd;
    for (;;) {
        // The source looks at the stop flag only before a new 64 KB chunk; this check stops
        // between lines of the same chunk.
        if (display.AbortRequested.load()) {
            stopped = true;
            error = true;
            return fetchError;
        }
        switch (file.ReadLine(&current)) {
        case TLineSource::lsEnd:
            return fetchEnd;
        case TLineSource::lsStopped:
            stopped = true;
            error = true;
            return fetchError;
        case TLineSource::lsError:
            Fail(FileErrorLine(codePages, TFileAction::Read, fileName, file.ErrorNumber()));
            error = true;
            return fetchError;
        case TLineSource::lsLine:
            break;
        }
        // Blank lines count here as in the counting pass, so the progress can reach totalLines:
        // "", " ", "A" hands on one line with linesRead at 3.
        ++linesRead;
        if (!quiet) {
            // Shown before the loop below converts the line in place, so the display gets the
            // file's own codes.
            display.AddLine(ReaderProgressLine(linesRead, totalLines, current));
            display.ShowProgress(linesRead, totalLines);
        }
        bool blank = true;
        for (std::size_t i = 0; i < current.Length(); ++i) {
            // Unsigned, so that a code such as A0 hex compares as 160 and not as a negative number
            // that would pass for blank.
            const std::uint8_t c = codePages.ToEcr(current.Byte(i));
            current[i] = static_cast<char>(c);
            if (c > 0x20) blank = false;
        }
        if (!blank) {
            error = false;
            return fetchLine;
        }
    }
}

const TShortStr& TLineReader::Line() const
{
    // At the end of the file the reader is still open, so this stays the last line read, even a
    // blank one.
    return open ? current : NotOpenLine;
}

bool TLineReader::NextLine()
{
    return Fetch() != fetchLine;
}

void TLineReader::Close()
{
    // Open is set only once the file's name line has been passed, so the end mark never appears
    // without a start, nor twice.
    if (!open) return;
    file.Close();
    if (!quiet) display.AddLine(TShortStr("<KONIEC PLIKU>"));
    open = false;
}

} // namespace vartoki
