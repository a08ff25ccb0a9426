#ifndef KORVANE_LIBRARY_BASE_QEL_REPORTER_H
#define KORVANE_LIBRARY_BASE_QEL_REPORTER_H

#include "library/base/qel-msgstring.h"

// Process-wide channel through which library code hands a message to the
// reporter implementation that the program installs (the default log's).
// Without an implementation the messages are dropped.
//
// Every operation takes the reporter lock (a recursive QEL_Mutex), so an
// implementation never runs twice at once; hasNoReporter reads without it.
class QEL_Reporter {
public:
    class ReporterImpl {
    public:
        virtual ~ReporterImpl();
        virtual void warning(const QEL_MsgString& message) = 0;
        virtual void info(const QEL_MsgString& message) = 0;
        virtual void error(const QEL_MsgString& message) = 0;
        // Reports the calling thread's call stack.
        virtual void reportCallStack() = 0;
    };

    virtual ~QEL_Reporter();
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_Reporter& operator=(const QEL_Reporter& other);

    // Installs the implementation (ownership passes to the reporter) and
    // hands back the previous one (ownership passes to the caller).
    static ReporterImpl* setReporter(ReporterImpl* pImpl);
    static bool hasNoReporter();
    static void warning(QEL_MsgString message);
    static void info(QEL_MsgString message);
    static void error(QEL_MsgString message);
    static void reportCallStack();
};

#endif
