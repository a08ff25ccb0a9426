#pragma once

#include <functional>
#include <string>

namespace handlerstest {

// Calls a function at every status look-up (stat, or lstat) of one path, on the
// thread that looks, while it lives; the function runs under a lock of the
// watch's own and must not look up a path itself. The test program
// replaces the C library's stat with one that tells the watch and then asks
// the kernel directly, as the library's own would.
class StatWatch {
public:
    // Stat: stat of the path itself; LinkStatUnder: lstat of any path that
    // begins with it.
    enum class Look { Stat, LinkStatUnder };
    StatWatch(std::string path, std::function<void()> seen, Look look = Look::Stat);
    ~StatWatch();
    StatWatch(const StatWatch&) = delete;
    StatWatch& operator=(const StatWatch&) = delete;

    const std::string& path() const { return mPath; }
    Look look() const { return mLook; }
    void tell() const { mSeen(); }

private:
    std::string mPath;
    std::function<void()> mSeen;
    Look mLook;
};

}  // namespace handlerstest
