#ifndef KORVANE_LIBRARY_THREAD_QEL_LOGREPORTER_H
#define KORVANE_LIBRARY_THREAD_QEL_LOGREPORTER_H

#include "library/base/qel-reporter.h"

// The library's reporter implementation: hands every report to the default
// log. Installed by the default log when it is made and no other is.
class QEL_LogReporter : public QEL_Reporter::ReporterImpl {
public:
    QEL_LogReporter() = default;
    QEL_LogReporter(const QEL_LogReporter&) = delete;
    QEL_LogReporter& operator=(const QEL_LogReporter& other);
    ~QEL_LogReporter() override;

    void warning(const QEL_MsgString& message) override;
    void info(const QEL_MsgString& message) override;
    void error(const QEL_MsgString& message) override;
    // Writes the calling thread's call stack through the default writer;
    // never raises.
    void reportCallStack() override;
};

#endif
