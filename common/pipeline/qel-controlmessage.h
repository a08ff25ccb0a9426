#pragma once

#include "common/pipeline/qel-taskmessage.h"
#include "library/base/qel-onlypointer.h"

class QEL_TaskQueue;

// A task message that a queue carries out, through its action, when a
// consumer takes it; the consumer never sees it.
//
// Threading: the message as every task message; the default action is one
// process-wide object without state, shared by all threads.
class QEL_ControlMessage : public QEL_TaskMessage {
public:
    // What a queue does with a control message taken by a consumer. Actions
    // outlive the messages that name them.
    class Action {
    public:
        // The message is handed over.
        virtual void execute(QEL_OnlyPointer<QEL_ControlMessage> pMessage, QEL_TaskQueue& queue) = 0;
        virtual ~Action();
    };

    // Runs the message's process, then destroys the message, also when
    // process fails.
    class DefaultAction : public Action {
    public:
        void execute(QEL_OnlyPointer<QEL_ControlMessage> pMessage, QEL_TaskQueue& queue) override;
    };

    // The process-wide default action; made on first use, destroyed at exit.
    static Action& getDefaultAction();

    // The action is not owned.
    explicit QEL_ControlMessage(Action* pAction);
    QEL_ControlMessage(const QEL_ControlMessage&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_ControlMessage& operator=(const QEL_ControlMessage& other);
    ~QEL_ControlMessage() override;

    // The message's own work when its action runs it; none here.
    virtual void process(QEL_TaskQueue& queue);

    Action* getAction() const { return mpAction; }

private:
    Action* mpAction;  // not owned
};
