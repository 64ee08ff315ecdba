/*
 * Holds a file descriptor and closes it through its system call table when the holder is
 * destroyed, reset or assigned over. Moving hands the descriptor on and leaves -1 behind.
 */
#pragma once
// An owned file descriptor: closed once, by its last owner.

#include <utility>

#include <vartoki/link/SysCalls.h>

namespace vartoki {

class TUniqueFd {
  public:
    TUniqueFd() = default;
    TUniqueFd(int fd, TSysCalls& sys) : fd(fd), sys(&sys) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)), sys(other.sys) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd = std::exchange(other.fd, -1);
            sys = other.sys;
        }
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    void Reset()
    {
        if (fd >= 0 && sys) sys->Close(fd);
        // With -1 stored, a second Reset, such as the destructor's, closes nothing.
        fd = -1;
    }

  private:
    int fd = -1;
    // Not owned: the table must outlive a holder with an open descriptor.
    TSysCalls* sys = nullptr;
};

} // namespace vartoki
