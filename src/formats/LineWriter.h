#pragma once
// Writes the lines of a text data file received from the register.
//
// Each line is converted from the register's codes and ends with CR LF. Lines
// for a file that replaces the data file at Close gather in a buffer of
// PendingLimit bytes, written when full and at Close, so a failed write is
// reported by the WriteLine that filled the buffer or by Close; lines written
// into the data file itself reach it before WriteLine returns. Progress goes to
// the display unless quiet.
//
// Nothing the file held is lost before Close: the lines go to an unnamed
// temporary file beside it (created like a new file; replacing a file gives it
// the old one's group, mode and access ACL), which Close syncs, names
// ".vartoki-NAME-XXXXXX" and renames over the data file; without unnamed files
// it has that name from the start. The writer holds an flock on it, and Create
// removes the temporary files of its folder that nobody holds (their jobs were
// killed). Without any line, or after a failed write, the temporary file goes
// and the data file stays as it was (none is made), unless the data are
// complete and empty. Where a rename would change the file (another owner's,
// one with further hard links, a group or ACL the new file cannot take, a
// folder that takes no new file), the lines gather in an unnamed file (beside
// it, or in /tmp) and Close copies them over the data file, its old content
// kept in a journal (TFileJournal) and the room for the new one reserved first;
// Create puts back a file that a killed copy left cut. Only with nowhere to
// gather is the data file written line by line, emptied by the first line. A
// FIFO, device, directory or socket is refused with a
// line that says why, and so is a symbolic link to nothing (following it
// would create a file wherever the link points).

#include <cstdint>
#include <string>
#include <sys/types.h>

#include <vartoki/base/Display.h>
#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/FileCalls.h>

namespace vartoki {

class TLineWriter {
  public:
    // The display and the code pages must outlive the writer; null calls select the plain ones.
    TLineWriter(TKSVDisplay& display, const TCodePages& codePages, bool quiet = false,
                TFileCalls* calls = nullptr);
    ~TLineWriter(); // ends an open file as Close does, without showing anything
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    void SetQuiet(bool value) { quiet = value; }
    void SetFileCalls(TFileCalls* value) { calls = value ? value : &TFileCalls::Default(); }

    // Prepares the file and shows "Plik: " and its name.
    bool Create(const TShortStr& fileName);
    // False when not open, after an earlier failure, or when the write fails.
    bool WriteLine(const TShortStr& line);
    // Ends the file and shows "<KONIEC PLIKU>" if it is open. The lines written
    // replace the data file; with none, the data file stays as it was unless
    // complete (the register's data are whole and empty: the file is emptied).
    // After a failed write, sync, close or rename (set error flag) the data
    // file stays as it was and the temporary file goes. Returns false when the
    // error flag is set.
    bool Close(bool complete = false);

    bool Error() const { return error; }
    // The line that says why the last Create, WriteLine or Close failed, with the file's name
    // and the system's reason (shown unless quiet); empty while nothing failed.
    const TShortStr& FailureLine() const { return failure; }
    bool IsOpen() const { return open; }
    std::int32_t LineCount() const { return lineCount; }
    // Bytes of lines a buffer holds before they are written.
    static constexpr std::size_t PendingLimit = 64 * 1024;

    // Lines taken for the file (buffered or written), also in quiet mode.
    std::int32_t LinesWritten() const { return linesWritten; }
    // The named temporary file being written; empty when it has no name (an unnamed one, gathering
    // for a copy, writing in place) or closed.
    const std::string& TempPath() const { return tempPath; }
    // The lines go to a file that replaces the data file at the end (named or not).
    bool Replaces() const { return open && dataFd < 0 && (unnamed || !tempPath.empty()); }

  private:
    // The lines go to the data file itself.
    bool InPlace() const { return dataFd < 0 && !unnamed && tempPath.empty(); }
    bool WriteAll(const char* data, std::size_t size);
    // Writes the buffered lines; false with errno, the file cut back to its whole lines.
    bool FlushPending();
    // Keeps and shows the line of a failure.
    void Fail(const TShortStr& line);
    void Fail(TFileAction action, int errorNumber);
    // Creates the temporary file beside target; false when the folder cannot hold it.
    bool CreateTemp(const std::string& target, const struct stat* existing, int existingFd);
    bool TakeAttributes(int handle, const struct stat& existing, int existingFd);
    int CreateGathering(const std::string& target);
    bool CopyGathered();
    bool LinkTemp(int handle);
    // Syncs and renames, or removes; false when the lines could not be kept.
    bool Finish(bool complete);
    void SyncFolder();

    TKSVDisplay& display;
    const TCodePages& codePages;
    bool quiet;
    TFileCalls* calls;
    bool error = false;
    TShortStr failure;
    TShortStr name;      // as given to Create
    int finishError = 0; // error number of the failed step of Finish
    int fd = -1;         // where the lines go
    int dataFd = -1;     // the data file, when the lines gather apart for a copy at the end
    std::int32_t lineCount = 0;
    std::int32_t linesWritten = 0;
    bool open = false;
    std::string target;   // the data file (a symbolic link resolved)
    std::string tempPath; // the named temporary file, empty while it has no name
    bool unnamed = false; // the lines go to an unnamed file, linked beside the data file at the end
    bool emptied = false; // in place: the former content is gone
    off_t goodSize = 0;   // bytes of whole lines written
    std::string pending;  // lines not yet written
};

} // namespace vartoki
