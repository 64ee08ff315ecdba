/*
 * Passes paths through In before the base class's file call, so relative names land in the job's
 * folder.
 */
#include "frontends/gateway/FolderFileCalls.h"

namespace vartoki {

std::string TFolderFileCalls::In(const char* path) const
{
    // Absolute paths stay as they are; with folder "/j/files", "a.txt" becomes "/j/files/a.txt".
    if (path[0] == '/') return path;
    return folder + "/" + path;
}

int TFolderFileCalls::Open(const char* path, int flags, mode_t mode)
{
    return TFileCalls::Open(In(path).c_str(), flags, mode);
}

int TFolderFileCalls::Stat(const char* path, struct stat* info)
{
    return TFileCalls::Stat(In(path).c_str(), info);
}

int TFolderFileCalls::Lstat(const char* path, struct stat* info)
{
    return TFileCalls::Lstat(In(path).c_str(), info);
}

int TFolderFileCalls::Rename(const char* from, const char* to)
{
    // Both names are resolved separately, so either may be absolute.
    return TFileCalls::Rename(In(from).c_str(), In(to).c_str());
}

int TFolderFileCalls::Unlink(const char* path)
{
    return TFileCalls::Unlink(In(path).c_str());
}

} // namespace vartoki
