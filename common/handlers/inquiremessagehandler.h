#pragma once

#include "common/handlers/qel-fileelementptrsort.h"
#include "common/pipeline/qel-objectdescriptionptrsort.h"

// The process-wide lists of the numbered inquiry, which live for the whole
// run: the objects found (newest first), the files requested and the files
// not found (both by backup id). The handler of the numbered inquire request
// fills them, the stop handler prints and empties the not-found list; the
// request handling itself lands with the result lines.
//
// Threading: each list is created on first use under one process-wide mutex
// shared by the three; afterwards they are used without a lock, by the
// connector's service thread only (numbered requests and the stop are
// dispatched one after the other there).
class InquireMessageHandler {
public:
    using InquireList = QEL_ObjectDescriptionPtrSort::List;
    using FileList = QEL_FileElementPtrSort::List;

    // VQM9213E when a list cannot be made.
    static InquireList& getInquireList();
    static FileList& getRequestList();
    static FileList& getNotFoundList();

    // Deletes the elements of a file list and empties it.
    static void clearFileList(FileList& list);
    // Test hook: empties all three lists (deleting what they hold), so table
    // tests can share a process.
    static void resetListsForTesting();
};
