#ifndef KORVANE_LIBRARY_THREAD_QEL_MULTILOGWRITER_H
#define KORVANE_LIBRARY_THREAD_QEL_MULTILOGWRITER_H

#include "library/thread/qel-logwriter.h"

#include <list>
#include <memory>

// The fan-out writer: hands every message and text to its members in the
// order they were added, optionally with the date and time in front of each
// message. Its own written flags are never set; the queries ask the members.
//
// Threading: mMutex guards mWriters and is held for a whole fan-out, so one
// message reaches every member before the next one starts. mTimestamps is a
// plain setting read by the next fan-out, set without the lock.
class QEL_MultiLogWriter : public QEL_LogWriter {
public:
    using WriterPtr = std::shared_ptr<QEL_LogWriter>;

    QEL_MultiLogWriter();
    QEL_MultiLogWriter(const QEL_MultiLogWriter&) = delete;
    QEL_MultiLogWriter& operator=(const QEL_MultiLogWriter& other);
    ~QEL_MultiLogWriter() override;

    // Appends a set writer; a null one is not added. Returns it.
    WriterPtr add(const WriterPtr& pcWriter);
    // Removes every member that is the old writer, then adds the new one;
    // with onlyIfFound and nothing removed, adds nothing and returns null.
    WriterPtr replace(const WriterPtr& pcNew, const WriterPtr& pcOld, bool onlyIfFound);
    void removeAll();

    void log(const QEL_MsgString& message) override;
    void info(const QEL_MsgString& message) override;
    void warning(const QEL_MsgString& message) override;
    void error(const QEL_MsgString& message) override;
    void print(const QEL_WString& text) override;
    void printSecondary(const QEL_WString& text) override;
    bool hasInfo() override;
    bool hasWarning() override;
    bool hasError() override;
    bool hasPrint() override;
    bool hasPrintSecondary() override;
    bool hasSecondaryOutput() override;
    bool isOpen() override;
    // The members' type names, empty ones left out, joined by ", ".
    QEL_CString getType() override;
    void logStamped(const QEL_MsgString& message, const QEL_WString& stamp) override;

    virtual void setTimestamps(bool timestamps);
    // The first member type that is not empty, "remote agent" or "UNDEFINED".
    virtual QEL_CString getPrimaryType();

private:
    enum class Operation { log, info, warning, error };
    void fanOut(Operation operation, const QEL_MsgString& message);
    bool anyMember(bool (QEL_LogWriter::*query)());

    std::list<WriterPtr> mWriters;  // guarded by mMutex
    std::atomic<bool> mTimestamps{false};
};

#endif
