#pragma once
// Names of the files the host gives (/F, /l) and the lines that say why such a
// file is refused. Hosts write Windows-style names: "\" separates directories
// here ("dane\art.txt" is dane/art.txt, "\srv\art.txt" is /srv/art.txt); a
// drive letter ("C:\art.txt") names nothing on this system.

#include <sys/types.h>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/CodePage.h>

namespace vartoki {

// The name with every "\" turned into "/".
TShortStr HostFileName(const TShortStr& name);
// "C:" or any other letter and a colon at the start.
bool HasDriveLetter(const TShortStr& name);

// The lines below are in the job's standard; the name is shown as given.
// "Nazwa pliku (C:\x.txt) zawiera literę dysku - podaj ścieżkę bez niej".
TShortStr DriveLetterLine(const TCodePages& pages, const TShortStr& name);
// "Plik ff nie jest zwykłym plikiem (potok FIFO)"; empty for a regular file.
TShortStr NotRegularFileLine(const TCodePages& pages, const TShortStr& name, mode_t mode);
// "Plik a.txt jest dowiązaniem do nieistniejącego pliku - podaj plik docelowy".
TShortStr DanglingLinkLine(const TCodePages& pages, const TShortStr& name);

// What a failed system call on a data file was doing.
enum class TFileAction { Open, Read, Write };
// "Błąd(2) otwarcia pliku dane/a.txt. No such file or directory", as the port's line names its
// device: the action, the name and the system's reason (none for error number 0).
TShortStr FileErrorLine(const TCodePages& pages, TFileAction action, const TShortStr& name, int errorNumber);

} // namespace vartoki
