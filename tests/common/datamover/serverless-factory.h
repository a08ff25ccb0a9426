#pragma once

// A session factory whose storage tasks stand in for the server's, so a
// session's topology is built and its success log fed without a server.

#include "common/pipeline/qel-sessionfactory.h"
#include "common/pipeline/qel-tailtask.h"

namespace dmtest {

// Takes every block and reads none. Threading: the pipeline's own.
class StandInTail : public QEL_TailTask {
public:
    explicit StandInTail(Mode mode) : QEL_TailTask(mode, QEL_WString(u"pcZarnTask"), 64, 128) {}
    QEL_DataBlockAllocator::PropertyTable& getPropertyTable() override { return mTable; }
    void writeStubs(VornObjectInfo&, const QEL_DataKey&) override {}

protected:
    void doWrite(QEL_OnlyPointer<QEL_DataMessage>) override {}
    QEL_OnlyPointer<QEL_DataMessage> doRead() override { return QEL_OnlyPointer<QEL_DataMessage>(); }

private:
    QEL_DataBlockAllocator::PropertyTable mTable;
};

// Threading: as QEL_SessionFactory.
class ServerlessFactory : public QEL_SessionFactory {
public:
    explicit ServerlessFactory(const char16_t* function)
        : QEL_SessionFactory(nullptr, QEL_WString(function), 32768, QEL_WString(u"/nonexistent/dsm.opt"), false,
                             QEL_FakeMode(), false)
    {}
    QEL_CountedPointer<QEL_TailTask> createZarnTask(QEL_CreationInfo& creationInfo, uint64_t /*index*/) override
    {
        return QEL_CountedPointer<QEL_TailTask>(
            new StandInTail(creationInfo.isRestore() ? QEL_Task::RESTORE : QEL_Task::BACKUP));
    }

protected:
    void markBackupStart(const QEL_ServerInfo&) override {}
};

inline QEL_ServerInfo serverlessServer(const char* name, const char16_t* node)
{
    QEL_ServerInfo info;
    info.setServerName(QEL_WString(name));
    info.setNodeName(QEL_WString(node));
    info.setServerLabel(QEL_WString(u"STANDARD"));
    return info;
}

}  // namespace dmtest
