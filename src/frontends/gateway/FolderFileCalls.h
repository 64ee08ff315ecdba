#pragma once
// The data file calls of one job: relative names are taken in the job's own
// folder, so jobs of different registers keep their files apart in one process.

#include <string>

#include <vartoki/formats/FileCalls.h>

namespace vartoki {

class TFolderFileCalls final : public TFileCalls {
  public:
    explicit TFolderFileCalls(std::string folder) : folder(std::move(folder)) {}

    int Open(const char* path, int flags, mode_t mode) override;
    int Stat(const char* path, struct stat* info) override;
    int Lstat(const char* path, struct stat* info) override;
    int Rename(const char* from, const char* to) override;
    int Unlink(const char* path) override;

    std::string In(const char* path) const;

  private:
    std::string folder;
};

} // namespace vartoki
