#pragma once
// The former content of a data file that is copied over in place (it must keep
// its inode), kept until the copy is whole, so that a copy cut short by a kill,
// a full disk or a failed write never leaves the file cut.
//
// The journal is ".vartoki-NAME.journal" beside the data file (where the
// folder takes no new file, "DEV-INO.journal" in the journal folder). It is
// written whole and synced as an unnamed file, and only then linked under its
// name, so a journal that has a name is complete. While it exists the journal
// folder holds "DEV-INO.journal" for it as well (a symbolic link to the one
// beside the file), so that the programs find it when they start.
//
// What a journal means is always the same: the copy did not end, and the old
// content is put back (the new lines were never reported as kept). This
// happens when the next job opens the file (to read or to write it), and when
// any of the programs starts (RecoverDataFiles); a journal that its job still
// holds (an flock, from its making to its removal) is a copy that still runs
// and is left alone. A journal is believed only
// when it is the process's user's (or root's) and names the same file (device
// and inode) it is found for; the content it puts back is checked for its
// length.

#include <string>
#include <sys/types.h>

#include <vartoki/formats/FileCalls.h>

namespace vartoki {

// $XDG_STATE_HOME/vartoki, else ~/.local/state/vartoki; made when missing only
// if create is set (a journal goes there), else empty when it does not exist.
std::string JournalFolder(bool create = false);

class TFileJournal {
  public:
    explicit TFileJournal(TFileCalls& calls) : calls(calls) {}
    ~TFileJournal();
    TFileJournal(const TFileJournal&) = delete;
    TFileJournal& operator=(const TFileJournal&) = delete;

    // Keeps the whole content of dataFd, the data file named path (open for reading and writing).
    // False with errno when it cannot be kept; nothing is then left behind.
    bool Keep(int dataFd, const std::string& path);
    // Writes the kept content back over the data file, syncs it and removes the journal.
    // False with errno when that fails; the journal then stays for the next job.
    bool PutBack();
    // Removes the journal once the new content is whole and synced; false with errno.
    bool Drop();

    off_t OldSize() const { return oldSize; }

  private:
    TFileCalls& calls;
    int fd = -1;          // the journal
    int dataFd = -1;      // not owned
    std::string path;     // the journal's name, empty until it has one
    std::string registry; // its entry in the journal folder, empty when none
    off_t headerSize = 0;
    off_t oldSize = 0;

    friend bool PutBackFromJournal(TFileCalls& calls, int dataFd, int journalFd,
                                   const std::string& journalPath);
};

// Copies count bytes between two files at the offsets given; false with errno.
bool CopyRange(TFileCalls& calls, int from, off_t fromOffset, int to, off_t toOffset, off_t count);

// Puts the data file named path back from a journal that a copy cut short left for it. True when there
// was none or the file was put back; false with errno when a journal stays.
bool RecoverDataFile(TFileCalls& calls, const std::string& path);

// Puts back every data file whose journal the journal folder names; returns how many.
int RecoverDataFiles(TFileCalls& calls);

} // namespace vartoki
