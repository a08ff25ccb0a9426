#pragma once

// The SAP side of the switch files of online backups, for tests: for each
// semaphore it sees, it records and removes the switch list, writes the
// next scripted switch log and removes the semaphore. It waits for the
// semaphore by looking again, as trevle's own waits do.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace switchtest {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SapSide {
public:
    SapSide(const std::string& directory, std::vector<std::string> logs)
        : mDirectory(directory),
          mLogs(std::move(logs)),
          mThread([this] { serve(); })
    {}
    ~SapSide()
    {
        mStop = true;
        mThread.join();
    }
    std::vector<std::string> lists()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mLists;
    }

private:
    void serve()
    {
        const std::string semaphore = mDirectory + "/.switch.sem";
        size_t next = 0;
        while (!mStop && next < mLogs.size()) {
            if (!std::filesystem::exists(semaphore)) {
                std::this_thread::yield();
                continue;
            }
            const std::string list = mDirectory + "/.switch.lis";
            {
                std::lock_guard<std::mutex> lock(mLock);
                mLists.push_back(readFile(list));
            }
            std::filesystem::remove(list);
            std::ofstream(mDirectory + "/.switch.log") << mLogs[next++];
            std::filesystem::remove(semaphore);
        }
    }

    std::string mDirectory;
    std::vector<std::string> mLogs;
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::vector<std::string> mLists;
    std::thread mThread;
};

}  // namespace switchtest
