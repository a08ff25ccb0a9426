#pragma once

#include <cstdint>
#include <ostream>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

// The daemon's trace file while somebody holds it: making the object creates
// the file and starts the trace there, releasing the last reference ends the
// trace and closes the file. At most one lives at a time; instance hands out
// the living one or makes it. The file is always created anew through the
// trace layer's safe creation (a new file, mode 0600, never through a
// symbolic link), so a link planted at the name is never written through.
//
// Threading: instance is serialised by the instance lock (getInstanceLock),
// which the planner's list of running planners shares. The object's stream is
// read and replaced only holding the trace lock, since trace lines are
// written into it from every thread. Counting is the concurrent base's.
class QEL_DefaultTraceObject : public QEL_ConcurrentObject {
public:
    // The living object, with the flags added to those in force and a lost
    // file made again; else a new object for the file (VQM0461I reported).
    // Empty when the file cannot be created (VQM1016W reported).
    static QEL_CountedPointer<QEL_DefaultTraceObject> instance(const QEL_WString& fileName, uint32_t flags,
                                                               int64_t maxSize);
    static QEL_Mutex& getInstanceLock();

    // QEL_Exception VQM9200E when the file cannot be created.
    QEL_DefaultTraceObject(const QEL_CString& fileName, uint32_t flags, int64_t maxSize);
    ~QEL_DefaultTraceObject() override;
    QEL_DefaultTraceObject(const QEL_DefaultTraceObject&) = delete;
    // Only to itself; any other assignment raises QEL_IllegalAccessException VQM9201E.
    QEL_DefaultTraceObject& operator=(const QEL_DefaultTraceObject& other);

    // Makes sure the file is open and still exists; when it is not, creates
    // it anew and starts the trace again. QEL_Exception VQM9200E on failure.
    void reopen();

    const QEL_CString& getFileName() const { return mFileName; }

private:
    // Creates the file and starts the trace on it.
    void open();
    // Takes the stream out of the trace layer and deletes it.
    void closeStream();

    std::ostream* mpStream;  // owned; read and replaced under the trace lock
    QEL_CString mFileName;
};
