#ifndef KORVANE_LIBRARY_THREAD_QEL_DEFAULTLOG_H
#define KORVANE_LIBRARY_THREAD_QEL_DEFAULTLOG_H

#include "library/thread/qel-multilogwriter.h"

#include <memory>

// The process-wide default log: a fan-out writer holding the writers the
// program attached. Every message the system reports goes through it, and
// callers ask its writer afterwards whether an error or a warning was written.
// The entry points never raise.
//
// Threading: making, clearing and destroying the default log happen on the
// main thread while no other thread uses it (start-up and end); replace and
// the entry points only read the holder, and any thread may log. Messages are
// serialised by the default writer's own mutex (getLock).
class QEL_DefaultLog {
public:
    using WriterPtr = std::shared_ptr<QEL_LogWriter>;

    virtual ~QEL_DefaultLog();
    QEL_DefaultLog& operator=(const QEL_DefaultLog& other);

    // Makes the default log when there is none, adds a set writer; returns it.
    static WriterPtr create(const WriterPtr& pcWriter);
    // Removes the old writer and adds the new one, found or not.
    static WriterPtr replace(const WriterPtr& pcNew, const WriterPtr& pcOld);
    // Removes every member that is the writer; other members stay.
    static void remove(const WriterPtr& pcOld);
    // Installs a new, empty default writer; earlier members are forgotten.
    static void clear();
    static WriterPtr getWriter();
    // Stored for every default writer made later, and applied to the current one.
    static void setTimestamps(bool timestamps);

    static void log(const QEL_MsgString& message);
    static void info(const QEL_MsgString& message);
    static void warning(const QEL_MsgString& message);
    static void error(const QEL_MsgString& message);
    static void print(const QEL_WString& text);
    static void printSecondary(const QEL_WString& text);

    static QEL_CString getTypes();
    static QEL_Mutex& getLock();
    // Releases the default writer; the next use makes a new default log.
    static void destroy();

private:
    QEL_DefaultLog() = default;
};

#endif
