#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-cstring.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-messagehandler.h"
#include "library/thread/qel-logwriter.h"

class QEL_PortalCommunicator;

// A log writer whose records go to the other end of a connection, where the
// communicator's type-53 handler writes them into its local log writer. Every
// communicator makes one for itself (getRemoteLogWriter).
//
// The first record that cannot be posted (broken connection, a filter that
// refuses it, a portal let go) detaches the writer for good, silently: the
// code that logs never sees a failure of the connection. Records of a detached
// writer go to the fallback writer, if one is set, and are dropped otherwise.
//
// Threading: any thread may log. mMutex (the base's) is held for a whole
// record and guards mpCommunicator and mpcFallback, so records leave in the
// order they were logged. Lock order: this writer's lock, then the
// communicator's state lock, then the portal's write lock (or the fallback
// writer's lock).
class QEL_RemoteLogWriter : public QEL_LogWriter {
public:
    // The record kinds on the wire: the receiving writer's operation.
    static constexpr int32_t KIND_LOG = 0;
    static constexpr int32_t KIND_INFO = 1;
    static constexpr int32_t KIND_WARNING = 2;
    static constexpr int32_t KIND_ERROR = 3;
    static constexpr int32_t KIND_PRINT = 4;

    // One record (type 53): text, message number, kind.
    class LogMessage : public QEL_Message {
    public:
        LogMessage();
        LogMessage(const QEL_WString& text, int32_t number, int32_t kind);
        ~LogMessage() override;

        using QEL_MessageBlock::write;
        void write() override;
        void read() override;

        const QEL_WString& getMessageText() const { return mText; }
        int32_t getNumber() const { return mNumber; }
        int32_t getKind() const { return mKind; }

    private:
        QEL_WString mText;
        int32_t mNumber;
        int32_t mKind;
    };

    // Writes the peer's records into the communicator's local writer; a record
    // that cannot be read or written is dropped. Service thread.
    class LogMessageHandler : public QEL_MessageHandler {
    public:
        explicit LogMessageHandler(QEL_PortalCommunicator* pCommunicator);
        ~LogMessageHandler() override;
        int32_t handle(QEL_MessageBlock& block) override;

    private:
        QEL_PortalCommunicator* mpCommunicator;  // the owner's owner
    };

    // Attached to the communicator, which must detach it before it goes.
    explicit QEL_RemoteLogWriter(QEL_PortalCommunicator* pCommunicator);
    ~QEL_RemoteLogWriter() override;
    QEL_RemoteLogWriter(const QEL_RemoteLogWriter&) = delete;
    QEL_RemoteLogWriter& operator=(const QEL_RemoteLogWriter&) = delete;

    void setFallbackWriter(const std::shared_ptr<QEL_LogWriter>& pcWriter);

    // The peer's writer classifies a plain log record by its own prefixes.
    void log(const QEL_MsgString& message) override;
    void info(const QEL_MsgString& message) override;
    void warning(const QEL_MsgString& message) override;
    void error(const QEL_MsgString& message) override;
    void print(const QEL_WString& text) override;
    // Marks the second output written; nothing is sent.
    void printSecondary(const QEL_WString& text) override;
    bool hasSecondaryOutput() override;
    // True while attached.
    bool isOpen() override;
    QEL_CString getType() override;

    void detach();

private:
    // Caller holds mMutex. True when the record left; a failure detaches.
    bool send(const QEL_WString& text, int32_t number, int32_t kind);

    QEL_PortalCommunicator* mpCommunicator;      // guarded by mMutex; null once detached
    std::shared_ptr<QEL_LogWriter> mpcFallback;  // guarded by mMutex
};
