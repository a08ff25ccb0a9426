/*
 * Chooses the unit size of the run-length coding and holds what the coding stages share: the
 * successor, the allocator and the property table of the plain side. The successor has to be set
 * before the start, which builds the allocator, starts the successor and then lets the derived
 * class prepare itself. Time and output figures are worked out from the successor's own counters.
 */
#include "common/pipeline/qel-compresstask.h"

#include <string>

#include "common/pipeline/qel-compresstaskimpl.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"

namespace {
constexpr uint32_t kEntry = 1024;
}  // namespace

// The algorithm decides only the template's unit type: 1 gives unsigned char and 4 gives uint32_t.
// All arguments are checked before anything is constructed.
QEL_CountedPointer<QEL_CompressTask> QEL_CompressTask::create(int32_t algorithm, int32_t blockSize, Mode mode,
                                                              const QEL_WString& name, uint32_t traceMask,
                                                              uint32_t dataTraceMask)
{
    if (algorithm == RLZ_64) {
        throw QEL_IllegalParameterException(std::to_string(algorithm).c_str(), "not supported yet", __FILE__, __LINE__);
    }
    if (algorithm != RLZ_8 && algorithm != RLZ_32) {
        throw QEL_IllegalParameterException(std::to_string(algorithm).c_str(), "RLZ_8=1, RLZ_32=4, RLZ_64=5", __FILE__,
                                            __LINE__);
    }
    // A block with no room would never take a stream byte.
    if (blockSize < 1) {
        throw QEL_IllegalParameterException(("blockSize=" + std::to_string(blockSize)).c_str(), ">0", __FILE__,
                                            __LINE__);
    }
    if (algorithm == RLZ_8) {
        return QEL_CountedPointer<QEL_CompressTask>(
            new QEL_CompressTaskImpl<unsigned char>(blockSize, mode, name, traceMask, dataTraceMask));
    }
    return QEL_CountedPointer<QEL_CompressTask>(
        new QEL_CompressTaskImpl<uint32_t>(blockSize, mode, name, traceMask, dataTraceMask));
}

QEL_CompressTask::QEL_CompressTask(Mode mode, const QEL_WString& name, uint32_t traceMask, uint32_t dataTraceMask)
    : QEL_TaskClass(mode, name, traceMask, dataTraceMask),
      mpcSuccessor(),
      mpcAllocator(),
      mPropertyTable()
{
    QEL_TRACE(traceMask + kEntry, "QEL_CompressTask::ctor");
}

QEL_CompressTask& QEL_CompressTask::operator=(const QEL_CompressTask& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_CompressTask::~QEL_CompressTask() noexcept(false) = default;

QEL_DataBlockAllocator::PropertyTable& QEL_CompressTask::getPropertyTable()
{
    return mPropertyTable;
}

void QEL_CompressTask::setSuccessor(const QEL_CountedPointer<QEL_Task>& pcSuccessor)
{
    mpcSuccessor = pcSuccessor;
}

QEL_Stopwatch QEL_CompressTask::getPerformance()
{
    QEL_Stopwatch own = QEL_Task::getPerformance();
    if (mpcSuccessor.get() == nullptr) {
        return own;
    }
    const QEL_Stopwatch next = mpcSuccessor->getPerformance();
    // The successor is called from within this task's operations, so its time is contained in this
    // task's own. With 900 measured here and 700 there, 200 remain; with 700 here and 750 there,
    // the -50 is raised to 0.
    const int64_t net = own.getNetDuration() - next.getNetDuration();
    own.setNet(own.getHits() - next.getHits(), net < 0 ? 0 : net);
    return own;
}

uint64_t QEL_CompressTask::getTotalOut()
{
    // What this task hands on or reads is what the successor counts as its input, so no counter is
    // kept here.
    return successor().getTotalIn();
}

void QEL_CompressTask::doStart()
{
    QEL_TRACE(getTraceMask() + kEntry, "QEL_CompressTask::doStart()");
    const int32_t mode = getMode();
    if (mode != BACKUP && mode != RESTORE) {
        throw QEL_IllegalParameterException("BACKUP, RESTORE", std::to_string(mode).c_str(), __FILE__, __LINE__);
    }
    // The blocks this task makes go to the successor on backup and to the
    // predecessor on restore.
    mpcAllocator = createAllocator(mode == BACKUP ? successor().getPropertyTable() : mPropertyTable);
    // The allocator has to exist by now, because doStartInstance() may take a block from it at
    // once. A successor that fails to start ends the start here, before the instance prepares
    // anything.
    successor().start();
    doStartInstance();
}

void QEL_CompressTask::doAbort()
{
    QEL_TRACE(getTraceMask() + kEntry, "doAbort()");
    // An abort can come before a successor was set; successor() would raise then, so the pointer
    // is tested instead.
    if (mpcSuccessor.get() != nullptr) {
        mpcSuccessor->abort(false);
    }
}

QEL_Task& QEL_CompressTask::successor()
{
    // Raises VQM9203E when no successor was set.
    return *mpcSuccessor;
}
