#pragma once

#include <cstdint>
#include <deque>

#include "dravik/processadmin/qel-servicerequest.h"
#include "dravik/processadmin/qel-vornprocessserviceassociation.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/thread/qel-mutex.h"

class QEL_DataKey;
class QEL_InquiredMessage;
class QEL_SormiCloseMessage;
class QEL_SormiOpenMessage;

// The association of a client that speaks the library protocol. It answers
// the init message after a configuration exchange, then serves the client's
// object requests by the function word of its init. It is a state machine:
// every operation goes, under the operation lock, to the current state
// object; an operation a state does not take raises
// QEL_IllegalStateException VQM9211E naming the state.
//
// States: the entry state (init and the configuration answer), then the
// function state of the association's name (backup, restore, inquire,
// delete, archive, retrieve) for good, or the plain state, which refuses all
// object requests, after a failed start. Every state changes storage
// session states on the client's report and passes information texts on.
//
// Threading: mOperationLock is held around every state operation; the base's
// request bookkeeping lock is taken inside it, the controller's lock inside
// that where a state walks the controller's sessions.
class QEL_SormiProcessServiceAssociation : public QEL_VornProcessServiceAssociation {
public:
    class State {
    public:
        explicit State(const QEL_WString& name);
        virtual ~State();
        // Operations with a client's return channel may take it over; one
        // left with the caller answers what the operation raised, so the
        // client hears the refusal and its connection stays.
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        virtual void initVorn(const QEL_InitMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel);
        virtual void openService(const QEL_SormiOpenMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel);
        virtual void closeService(const QEL_SormiCloseMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel);
        virtual void handleServiceResponse(const QEL_ServiceResponseMessage& message);
        virtual void handleServiceStarted(const QEL_ServiceStartedMessage& message);
        virtual void handleServiceDone(const QEL_ServiceDoneMessage& message);
        // The same in every state: the client's report on one of the
        // controller's sessions.
        virtual void changeZarnSessionState(const QEL_ZarnSessionStateMessage& message,
                                            QEL_OnlyPointer<QEL_ReturnChannel>& channel);
        virtual void handleProgress(const QEL_PerformanceMessage& message);
        virtual void handleServiceNotice(const QEL_ServiceMessage& message);
        virtual void incrementVersion(const QEL_IncrementVersionMessage& message,
                                      QEL_OnlyPointer<QEL_ReturnChannel>& channel);
        virtual void handleSessionError(uint32_t handle);

        const QEL_WString& getName() const { return mName; }
        // QEL_NullPointerException VQM9203E when none is set.
        QEL_SormiProcessServiceAssociation& getAssociation() const;
        void setAssociation(QEL_SormiProcessServiceAssociation* pAssociation) { mpAssociation = pAssociation; }

    protected:
        // VQM9211E with the source position and the state's name (or the
        // note given instead).
        [[noreturn]] void refuse(int32_t line) const;
        [[noreturn]] void refuse(int32_t line, const char* pNote) const;

    private:
        QEL_WString mName;
        QEL_SormiProcessServiceAssociation* mpAssociation = nullptr;
    };

    // Init and the configuration exchange.
    class EntryState : public State {
    public:
        explicit EntryState(const QEL_WString& name);
        // A kept init channel still unanswered answers VQM9302E.
        ~EntryState() override;
        void initVorn(const QEL_InitMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel) override;
        void handleServiceDone(const QEL_ServiceDoneMessage& message) override;

    private:
        void finishInit(bool succeeded);

        QEL_OnlyPointer<QEL_ReturnChannel> mpChannel;
        QEL_OnlyPointer<QEL_ServiceRequest> mpInitRequest;
        uint32_t mConfigHandle = 0;
    };

    // Reserves free sessions of the controller for each opened object and
    // tells the client where to write it; counts the finished objects from
    // the progress samples and answers the last announced increment-version
    // request with the version delete.
    class BackupState : public State {
    public:
        explicit BackupState(const QEL_WString& name);
        ~BackupState() override;
        void openService(const QEL_SormiOpenMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel) override;
        void handleProgress(const QEL_PerformanceMessage& message) override;
        void incrementVersion(const QEL_IncrementVersionMessage& message,
                              QEL_OnlyPointer<QEL_ReturnChannel>& channel) override;
        void handleSessionError(uint32_t handle) override;
    };
    class ArchiveState : public BackupState {
    public:
        explicit ArchiveState(const QEL_WString& name);
        ~ArchiveState() override;
    };
    // Has the client's own data mover look the opened object up (every
    // backup id of the prefix) and answers the open with its result, so the
    // data mover holds the objects it will delete or read next.
    class InquireState : public State {
    public:
        explicit InquireState(const QEL_WString& name);
        ~InquireState() override;
        void openService(const QEL_SormiOpenMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel) override;
        void handleServiceDone(const QEL_ServiceDoneMessage& message) override;
        virtual void handleInquireDone(const QEL_ServiceDoneMessage& message);

    protected:
        // The open request's channel kept for this result: by the handle
        // the result brings back, else the oldest inquiry still unanswered
        // (a client's data mover answers its requests in order and sends
        // the handle only on replies to service responses). The result
        // keeps only the keys of exactly the name that was opened.
        QEL_OnlyPointer<QEL_ReturnChannel> takeChannelFor(QEL_InquiredMessage& result);
        void sendInquiry(const QEL_SormiOpenMessage& message, int32_t inquiryKind,
                         QEL_OnlyPointer<QEL_ReturnChannel>& channel);

    private:
        struct Pending {
            uint32_t handle;
            QEL_WString name;  // the object name opened
        };
        std::deque<Pending> mPending;  // unanswered inquiries, oldest first
    };
    class DeleteState : public InquireState {
    public:
        explicit DeleteState(const QEL_WString& name);
        ~DeleteState() override;
    };
    // Has the client's own data mover look the opened object up, then
    // reserves a free session on the server of each stored copy (lowest
    // copy first, one location per copy) and answers with the restore
    // message; or tells the client why not (several objects, none, no
    // session). The progress samples end the request, as in a backup.
    class RestoreState : public InquireState {
    public:
        explicit RestoreState(const QEL_WString& name);
        ~RestoreState() override;
        void openService(const QEL_SormiOpenMessage& message, QEL_OnlyPointer<QEL_ReturnChannel>& channel) override;
        void handleServiceDone(const QEL_ServiceDoneMessage& message) override;
        void handleInquireDone(const QEL_ServiceDoneMessage& message) override;
        void handleProgress(const QEL_PerformanceMessage& message) override;
        void handleSessionError(uint32_t handle) override;

    protected:
        // Answers the open of this result; with takeFirst, the first of
        // several matching objects is served instead of refusing them.
        void serve(const QEL_ServiceDoneMessage& message, bool takeFirst);
        // The open's answer: a restore message, or the success information
        // that ends the open without one (returned, 0 when answered).
        int32_t createRestoreMessage(const QEL_InquiredMessage& result, const QEL_DataKey& dataKey,
                                     QEL_OnlyPointer<QEL_ReturnChannel>& channel);
    };
    class RetrieveState : public RestoreState {
    public:
        explicit RetrieveState(const QEL_WString& name);
        ~RetrieveState() override;
    };

    explicit QEL_SormiProcessServiceAssociation(const ControlerPtr& pcControler);
    ~QEL_SormiProcessServiceAssociation() override;

    void init(const QEL_InitMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel) override;
    virtual void openService(const QEL_SormiOpenMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    virtual void closeService(const QEL_SormiCloseMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel);
    void serviceResponse(const QEL_ServiceResponseMessage& message) override;
    void serviceDone(const QEL_ServiceDoneMessage& message) override;
    void serviceStarted(const QEL_ServiceStartedMessage& message) override;
    void progress(const QEL_PerformanceMessage& message) override;
    void sessionState(const QEL_ZarnSessionStateMessage& message, QEL_OnlyPointer<QEL_ReturnChannel> channel) override;
    void incrementVersion(const QEL_IncrementVersionMessage& message,
                          QEL_OnlyPointer<QEL_ReturnChannel> channel) override;
    void sessionError(uint32_t handle) override;
    virtual void serviceNotice(const QEL_ServiceMessage& message);

    virtual QEL_OnlyPointer<State> createEntryState();
    virtual QEL_OnlyPointer<State> createBackupState();
    virtual QEL_OnlyPointer<State> createRestoreState();
    virtual QEL_OnlyPointer<State> createDeleteState();
    virtual QEL_OnlyPointer<State> createArchiveState();
    virtual QEL_OnlyPointer<State> createRetrieveState();
    virtual QEL_OnlyPointer<State> createInquireState();
    virtual QEL_OnlyPointer<State> createState();
    QEL_SormiProcessServiceAssociation* asSormiProcessServiceAssociation() { return this; }

    // Installs the state (unless it is the current one, which stays).
    void setState(QEL_OnlyPointer<State> pState);
    // The current state's name, under the operation lock.
    QEL_WString getStateName();
    void notifyOpen(const QEL_ServerInfo& server, const QEL_WString& objectName);
    void notifyProgress(const QEL_PerformanceMessage& message);

private:
    // Runs the operation on the current state under the operation lock. A
    // state replaced meanwhile is destroyed only after the operation, which
    // may be its own, has returned.
    template <class Operation>
    void onState(Operation operation);
    // The same for an operation with a return channel.
    template <class Operation>
    void onState(QEL_OnlyPointer<QEL_ReturnChannel>& channel, Operation operation);

    QEL_Mutex mOperationLock;
    QEL_OnlyPointer<State> mpState;    // under mOperationLock
    QEL_OnlyPointer<State> mpRetired;  // under mOperationLock
};
