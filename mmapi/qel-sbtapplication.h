#pragma once

#include <cstdint>

#include <memory>

#include "mmapi/korvane-sbt.h"

class RMANContext;

// What the SBT calls ask of the application object of one kind of call
// (backup, restore, information, removal). A session makes one object per
// kind on first use through the process-wide creator: the RMAN application
// in the library; the tests install one of their own.
//
// Owned by its session alone.
//
// Threading: each object belongs to one session; its operations serialise
// themselves. The creator is set while the library loads, before any call.
class QEL_SbtApplication {
public:
    enum Kind : int32_t { Backup = 0, Restore = 1, Info = 2, Remove = 3 };

    virtual ~QEL_SbtApplication();

    // Opens the log file that RMAN named; the first object of a session.
    virtual void setLogFile() = 0;
    // Open a piece for writing or reading and hand it to the session; throw
    // on failure. maxSize is in bytes.
    virtual int32_t backup(RMANContext& context, const char* pName, uint64_t blockSize, uint64_t maxSize) = 0;
    virtual int32_t restore(RMANContext& context, const char* pName, uint64_t blockSize) = 0;
    // Report their failures in the context themselves and answer -1.
    virtual int32_t info2(RMANContext& context, char** ppNames, sbt_item** ppItems) = 0;
    virtual int32_t remove2(RMANContext& context, char** ppNames) = 0;

    using Creator = QEL_SbtApplication* (*)(Kind kind);
    static void setCreator(Creator creator);
    static std::unique_ptr<QEL_SbtApplication> create(Kind kind);
};
