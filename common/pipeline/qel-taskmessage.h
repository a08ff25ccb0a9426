#pragma once

#include <cstdint>

// What tasks of a pipeline hand each other: a data message (kind 0) carrying
// one block, or a control message (kind 1) that a queue carries out when a
// consumer takes it, so that control messages never reach a consuming task.
// A message has one owner at a time, held through a QEL_OnlyPointer; handing
// it to a task or a queue hands over the ownership.
//
// Threading: none; a message belongs to one thread at a time and queues move
// it between threads.
class QEL_TaskMessage {
public:
    static constexpr int32_t DATA = 0;
    static constexpr int32_t CONTROL = 1;

    explicit QEL_TaskMessage(int32_t kind);
    QEL_TaskMessage(const QEL_TaskMessage&) = delete;
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_TaskMessage& operator=(const QEL_TaskMessage& other);
    virtual ~QEL_TaskMessage();

    int32_t getKind() const { return mKind; }

private:
    int32_t mKind;
};
