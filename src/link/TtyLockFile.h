#pragma once
// The UUCP lock file of a tty: <dir>/LCK..<device name> holding the owner's PID
// as ten characters and a newline. Removed by its owner on release.

#include <string>

namespace vartoki {

class TTtyLockFile {
  public:
    TTtyLockFile() = default;
    ~TTtyLockFile() { Release(); }
    TTtyLockFile(TTtyLockFile&& other) noexcept;
    TTtyLockFile& operator=(TTtyLockFile&& other) noexcept;
    TTtyLockFile(const TTtyLockFile&) = delete;
    TTtyLockFile& operator=(const TTtyLockFile&) = delete;

    // Takes the lock of device in dir. A lock left by a dead process is removed first.
    // Without a writable dir nothing is locked and the result is true.
    // false with errno EBUSY when a live process holds it.
    bool Acquire(const std::string& dir, const std::string& device, int& error);
    void Release();

    // The lock file's path, empty when none is held.
    const std::string& Path() const { return path; }

    // The file name of the lock for a device: LCK.. and the device's file name.
    static std::string LockName(const std::string& device);

  private:
    std::string path;
};

} // namespace vartoki
