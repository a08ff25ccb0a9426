// A second process writing the library's error log, for the tests of logs
// that several programs share:
//   clientlib_test_helper LOG MAXSIZE TAG COUNT GATE
// opens LOG as the error log (wrapping at MAXSIZE, plain for 0), prints
// "ready", waits for the advisory lock of the file GATE (the test holds it
// until every writer is ready, so they start together), and writes COUNT
// records "TAG<number> <padding>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clientlib/ut/logutils.h"
#include "platform/korvane-privatefiles.h"

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const char* pLog = argv[1];
    const int32_t maxSize = std::atoi(argv[2]);
    const std::string tag = argv[3];
    const int count = std::atoi(argv[4]);
    utInitLogRec(nlErrorLogRec(), maxSize, nullptr, UT_KEEP_FOREVER, 'D', 0, 0);
    if (utOpenLog(nlErrorLogRec(), pLog) == nullptr)
        return 3;
    nlSetLogsEnabled(1);
    std::printf("ready\n");
    std::fflush(stdout);
    int gate = -1;
    if (korvane::platform::openLockFile(argv[5], 0600, gate) != 0 || korvane::platform::lockExclusive(gate) != 0)
        return 4;
    korvane::platform::unlockAndClose(gate);
    for (int i = 0; i < count; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%05d ....................................", tag.c_str(), i);
        if (nlWriteErrorLog(text) <= 0)
            return 5;
    }
    nlSetLogsEnabled(0);
    utClearLogRec(nlErrorLogRec());
    return 0;
}
