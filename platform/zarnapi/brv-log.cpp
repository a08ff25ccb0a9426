/*
 * Appends dated lines, each tagged with the process id, to a file that open() selects and close()
 * releases; write() drops its line while no file is open.
 */
#include "platform/zarnapi/brv-log.h"

#include <unistd.h>

#include "platform/zarnapi/brv-date.h"

void BRV_Log::open(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Closed first, so an empty dir switches logging off.
    mFile.close();
    if (!dir.empty())
        mFile = BRV_File::openAppend(BRV_File::join(dir, "brvstandin.log"));
}

void BRV_Log::close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFile.close();
}

void BRV_Log::write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFile.isOpen())
        return;
    std::string s = BRV_Date::text(BRV_Date::now()) + " [" + std::to_string(::getpid()) + "] " + line + "\n";
    mFile.writeAll(s.data(), s.size());
}
