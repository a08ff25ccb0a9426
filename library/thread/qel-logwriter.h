#ifndef KORVANE_LIBRARY_THREAD_QEL_LOGWRITER_H
#define KORVANE_LIBRARY_THREAD_QEL_LOGWRITER_H

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A sink for messages and plain texts. The base classifies a message by the
// severity letter behind its identifier (with prefix "VQM" and offset 4,
// "VQM0064E" is an error), remembers which kinds of output it has received,
// and writes through write and writeSecondary, which subclasses implement; a
// plain QEL_LogWriter writes nothing and serves as a silent writer.
//
// Writers are shared through std::shared_ptr and live as long as a holder.
//
// Threading: any thread may log. mMutex serialises a writer's output (and,
// in the fan-out writer, every walk over its members); lock order is a
// fan-out writer's mMutex before its members' and the trace lock after any
// writer lock. The written flags only ever go from false to true and are
// read and set without a lock.
class QEL_LogWriter : public std::enable_shared_from_this<QEL_LogWriter> {
public:
    using PrefixList = std::vector<QEL_WString>;

    // One prefix "???" and severity index 3.
    QEL_LogWriter();
    // One prefix; the severity letter stands at the prefix length plus offset.
    QEL_LogWriter(const QEL_WString& prefix, uint64_t offset);
    // Several prefixes of one length; an empty list or prefixes of different
    // lengths raise QEL_IllegalAccessException (VQM9201E).
    QEL_LogWriter(PrefixList prefixes, uint64_t offset);
    // Copies prefixes, severity index and flags; the copy has its own lock.
    QEL_LogWriter(const QEL_LogWriter& other);
    // Refused with QEL_IllegalAccessException unless it is a self-assignment.
    QEL_LogWriter& operator=(const QEL_LogWriter& other);
    virtual ~QEL_LogWriter();

    // Hands the message to error ('E', 'S'), warning ('W') or info (any
    // other letter, also when no prefix matches).
    virtual void log(const QEL_MsgString& message);
    virtual void info(const QEL_MsgString& message);
    virtual void warning(const QEL_MsgString& message);
    virtual void error(const QEL_MsgString& message);
    virtual void print(const QEL_WString& text);
    virtual void printSecondary(const QEL_WString& text);
    virtual bool hasInfo();
    virtual bool hasWarning();
    virtual bool hasError();
    virtual bool hasPrint();
    virtual bool hasPrintSecondary();
    virtual bool hasSecondaryOutput();
    virtual bool isOpen();
    virtual QEL_CString getType();
    virtual void write(const QEL_WString& text);
    virtual void writeSecondary(const QEL_WString& text);

    // As log, with the stamp put in front of the text after the message has
    // been classified by its own text: a stamped text no longer begins with
    // its identifier, and an error must still count as an error. Fan-out and
    // per-thread writers pass it on to their members.
    virtual void logStamped(const QEL_MsgString& message, const QEL_WString& stamp);

    // Writes VQM9306I followed by the calling thread's call stack as a plain text.
    void logCallStack();

    // 'E', 'S', 'W', ... or '?' for a text that this writer does not recognise.
    char16_t severityOf(const QEL_WString& text) const;

    QEL_Mutex& getMutex() { return mMutex; }

protected:
    QEL_Mutex mMutex;

private:
    PrefixList mPrefixes;
    uint64_t mSeverityPos;
    std::atomic<bool> mInfoWritten{false};
    std::atomic<bool> mWarningWritten{false};
    std::atomic<bool> mErrorWritten{false};
    std::atomic<bool> mPrintWritten{false};
    std::atomic<bool> mPrintSecondaryWritten{false};
};

#endif
