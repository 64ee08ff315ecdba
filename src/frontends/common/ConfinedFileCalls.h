#pragma once
// The data file calls of a front end whose files stay in one folder: every
// name is resolved beneath the folder (openat2 with RESOLVE_BENEATH), so an
// absolute name, a ".." that climbs out of it or a symbolic link that points
// out of it names no file. An absolute name inside the folder (what realpath
// gives for a link between two of its files) is taken as the name below it.
// A refused name fails with EACCES; Admits says why, before the job begins.
//
// The calls hold only the folder's descriptor: one instance serves jobs on
// any number of threads.

#include <string>

#include <vartoki/formats/FileCalls.h>

namespace vartoki {

class TConfinedFileCalls final : public TFileCalls {
  public:
    // Opens the folder; Ready() is false (with errno in OpenError()) when it cannot be.
    explicit TConfinedFileCalls(const std::string& folder);
    ~TConfinedFileCalls() override;
    TConfinedFileCalls(const TConfinedFileCalls&) = delete;
    TConfinedFileCalls& operator=(const TConfinedFileCalls&) = delete;

    bool Ready() const { return folderFd >= 0; }
    int OpenError() const { return openError; }
    // The folder as an absolute path without links.
    const std::string& Folder() const { return folder; }

    int Open(const char* path, int flags, mode_t mode) override;
    int Stat(const char* path, struct stat* info) override;
    int Lstat(const char* path, struct stat* info) override;
    int Rename(const char* from, const char* to) override;
    int Unlink(const char* path) override;
    bool Admits(const char* path, std::string& why) override;

  private:
    // The name below the folder: an absolute one inside it loses the folder's part.
    std::string Below(const char* path) const;
    // openat2 beneath the folder; EXDEV (the name leads out) is kept for Admits.
    int Resolve(const std::string& name, int flags, mode_t mode) const;
    // The descriptor of the directory that holds name, and the last part in last.
    int ParentOf(const std::string& name, std::string& last) const;

    std::string folder;
    int folderFd = -1;
    int openError = 0;
};

} // namespace vartoki
