#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/datamover/qel-datamover.h"
#include "common/profiles/qel-trevleinitmessage.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-logwriter.h"

// The data mover's callback in trevle, for the DE*Vured and the HANA front
// end: it builds the operation's session factory, gives every session the
// console success log, asks the operator for a node password when the
// command line gave none, and asks whether to go on after failed files.
//
// Threading: createSessionFactory, onSessionCreated and getPassword run on
// the daemon connector's thread, confirmContinue on session threads. The log
// writer's mutex keeps one console dialogue together and guards mAsk; the
// writer, the data mover and the init message copy are set on the main
// thread before the operation starts and only read afterwards.
class QEL_BriCallback : public QEL_DataMover::Callback {
public:
    class BriSuccessLog;

    QEL_BriCallback();
    QEL_BriCallback(const QEL_BriCallback&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_BriCallback& operator=(const QEL_BriCallback& other);
    ~QEL_BriCallback() override;

    QEL_DataMover::SessionFactoryPtr createSessionFactory(QEL_DataMover& dataMover,
                                                          const QEL_ConfigMessage& config) override;
    void onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager, QEL_DataMover& dataMover) override;
    // With no password stored, the operator is asked at the console (VQM0049I,
    // typed characters shown as '*', at most 64 kept). Otherwise the password
    // stored for the pair, server and node compared without letter case as
    // they were stored; QEL_IllegalAccessException VQM9201E when none is.
    QEL_WString getPassword(const QEL_WString& server, const QEL_WString& node) override;
    // True without asking when the daemon set auto-continue. Otherwise the
    // operator answers VQM0101I; the stop texts are tested first, so a text
    // that is both stops. Once stopped, or at the end of the input, every
    // later call answers false without asking.
    bool confirmContinue() override;

    void setDataMover(QEL_DataMover* pDataMover) { mpDataMover = pDataMover; }
    QEL_DataMover* getDataMover() const { return mpDataMover; }
    void setLogWriter(const std::shared_ptr<QEL_LogWriter>& pcWriter) { mpcLogWriter = pcWriter; }
    void setInitMessage(const QEL_TrevleInitMessage& message);
    // Null until the front end's run has set it.
    const QEL_TrevleInitMessage* getInitMessage() const { return mpInitMessage.get(); }
    // Where the answers to the continue question come from; standard input
    // unless a test gives another stream.
    void setInput(std::FILE* pInput) { mpInput = pInput; }

private:
    QEL_DataMover* mpDataMover = nullptr;  // not owned
    std::shared_ptr<QEL_LogWriter> mpcLogWriter;
    int32_t mAsk = 1;  // the writer's mutex
    // The config's success-log level, set on the connector's thread and
    // read when a session is made.
    std::atomic<int32_t> mSuccessLogLevel{0};
    QEL_OnlyPointer<QEL_TrevleInitMessage> mpInitMessage;
    std::FILE* mpInput;
};

// The console success log of one session: VQM0027I for the objects of a
// file whose line starts, the running progress (VQM0023I) and VQM0053I to
// VQM0056I for each finished file, and in HANA mode the "#SAVED" result
// line of each backed-up file. Owned by the session manager; runs on the
// session's threads with the manager's lock held. The process-wide byte
// total is guarded by a process-wide mutex of its own.
class QEL_BriCallback::BriSuccessLog : public QEL_DataMover::SessionSuccessLog {
public:
    BriSuccessLog(int32_t level, QEL_DataMover* pDataMover);
    ~BriSuccessLog() noexcept(false) override;
    void onStart(QEL_SessionManager& manager, const QEL_DataKey& dataKey) override;
    void onSuccess(QEL_SessionManager& manager, const QEL_DataKey& dataKey) override;

    // Adds the bytes to the process-wide total and writes VQM0023I with the
    // share of what the file information announced and the estimated end.
    void reportProgress(int64_t bytes);

    // The estimated end: start + elapsed × expected / total, or now when
    // nothing is counted yet; the percentage text "%.1f %" (100 when nothing
    // was announced). Pure, so that the rule can be tested alone.
    static int64_t estimatedEnd(int64_t start, int64_t now, double expected, double total);
    static QEL_CString percentageText(double expected, double total);
};
