// The library's own log, "<log dir>/brvstandin.log" (mode 0600), when the
// set-up names a log directory. Lines name sessions, nodes and codes; a
// password never reaches it. Guarded by its mutex; written from any thread.
#ifndef BRV_LOG_H
#define BRV_LOG_H

#include <mutex>
#include <string>

#include "platform/zarnapi/brv-file.h"

class BRV_Log {
public:
    void open(const std::string& dir);
    void close();
    void write(const std::string& line);

private:
    std::mutex mMutex;
    BRV_File mFile;  // guarded by mMutex
};

#endif
