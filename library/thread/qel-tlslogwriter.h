#ifndef KORVANE_LIBRARY_THREAD_QEL_TLSLOGWRITER_H
#define KORVANE_LIBRARY_THREAD_QEL_TLSLOGWRITER_H

#include "library/thread/qel-logwriter.h"
#include "library/thread/qel-threadlocalcountedpointer.h"

#include <memory>

// The per-thread writer: forwards every message and text to the calling
// thread's own writer, or to the fallback writer when the thread has none.
// It keeps no flags and answers no flag query (each raises
// QEL_IllegalAccessException): ask the thread's writer instead.
//
// Threading: each thread's writer is private to it and read without a lock;
// mFallbackMutex guards mFallback.
class QEL_TlsLogWriter : public QEL_LogWriter {
public:
    using WriterPtr = std::shared_ptr<QEL_LogWriter>;

    // Private mode (0); a null fallback becomes a silent QEL_LogWriter.
    explicit QEL_TlsLogWriter(const WriterPtr& pcFallback);
    // Mode 0 (private) or 1 (a library thread starts with its creator's writer).
    QEL_TlsLogWriter(int32_t mode, const WriterPtr& pcFallback);
    QEL_TlsLogWriter(const QEL_TlsLogWriter&) = delete;
    QEL_TlsLogWriter& operator=(const QEL_TlsLogWriter& other);
    ~QEL_TlsLogWriter() override;

    void setThreadWriter(const WriterPtr& pcWriter);
    void setFallbackWriter(const WriterPtr& pcWriter);
    WriterPtr getCurrentWriter();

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
    QEL_CString getType() override;
    void logStamped(const QEL_MsgString& message, const QEL_WString& stamp) override;

private:
    QEL_Mutex mFallbackMutex;
    WriterPtr mFallback;  // guarded by mFallbackMutex
    QEL_ThreadLocalCountedPointer<QEL_LogWriter> mThreadWriter;
};

#endif
