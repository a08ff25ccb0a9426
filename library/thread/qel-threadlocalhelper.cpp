/*
 * Wraps a platform thread-local slot and records its index in process-wide sets, so that
 * class-wide operations reach slots without knowing their owners. For inheritance,
 * captureInheritedValues() runs in the creating thread and installInheritedValues() writes the map
 * into the new thread's slots and frees it; a capture that is not installed goes to
 * discardInheritedValues(). The set of all slots serves clearCallingThreadValues(). getValue() and
 * setValue() use the index directly and take no lock.
 */
#include "library/thread/qel-threadlocalhelper.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "platform/qel-platformthread.h"

namespace {

// Messages name the slot classes' common source.
const char* const kSourceFile = "qel-threadlocal";

// The inheritance registry. Slots are usually static objects destroyed at exit
// in any order, so the registry's lock is never destroyed itself.
std::mutex& registryMutex()
{
    static std::mutex* pMutex = new std::mutex;
    return *pMutex;
}

// Guarded by registryMutex(); made with the first inheritable slot and freed
// with the last.
std::unordered_set<uint32_t>* pInheritable = nullptr;
// Every slot of any mode, the same way.
std::unordered_set<uint32_t>* pAllSlots = nullptr;

}  // namespace

QEL_ThreadLocalHelper::QEL_ThreadLocalHelper(int32_t mode) : mIndex(0)
{
    // Checked before a slot is allocated: a constructor that throws gets no destructor call, so
    // the slot would be lost.
    if (mode != MODE_PRIVATE && mode != MODE_INHERITABLE) {
        const std::string modeText = std::to_string(mode);
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(kSourceFile), int32_t(__LINE__), modeText.c_str()), 0);
    }
    if (!QEL_PlatformThread::allocateSlot(&mIndex)) {
        throw QEL_InstantiationException(
            QEL_MsgString(9205, "VQM9205E", u"QEL_ThreadLocalHelper", QEL_sourceName(kSourceFile), int32_t(__LINE__)),
            QEL_WString(u"QEL_ThreadLocalHelper"), 0);
    }
    std::lock_guard<std::mutex> guard(registryMutex());
    try {
        if (pAllSlots == nullptr)
            pAllSlots = new std::unordered_set<uint32_t>;
        pAllSlots->insert(mIndex);
        if (mode == MODE_INHERITABLE) {
            if (pInheritable == nullptr)
                pInheritable = new std::unordered_set<uint32_t>;
            pInheritable->insert(mIndex);
        }
    } catch (const std::bad_alloc&) {
        // The destructor will not run for this object, so the index and the slot are given back
        // here, with the lock still held. A failed insertion leaves nothing in the inheritable set
        // to remove.
        if (pAllSlots != nullptr)
            pAllSlots->erase(mIndex);
        QEL_PlatformThread::freeSlot(mIndex);
        raiseOutOfMemory(kSourceFile, __LINE__);
    }
}

QEL_ThreadLocalHelper::~QEL_ThreadLocalHelper()
{
    // The index leaves both sets before its slot is freed, all under one lock; otherwise a capture
    // or a clear in another thread could touch an index that is no longer this object's.
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pInheritable != nullptr) {
        pInheritable->erase(mIndex);
        if (pInheritable->empty()) {
            delete pInheritable;
            pInheritable = nullptr;
        }
    }
    if (pAllSlots != nullptr) {
        pAllSlots->erase(mIndex);
        if (pAllSlots->empty()) {
            delete pAllSlots;
            pAllSlots = nullptr;
        }
    }
    QEL_PlatformThread::freeSlot(mIndex);
}

void* QEL_ThreadLocalHelper::getValue() const
{
    return QEL_PlatformThread::getSlotValue(mIndex);
}

void QEL_ThreadLocalHelper::setValue(void* pValue) const
{
    QEL_PlatformThread::setSlotValue(mIndex, pValue);
}

QEL_ThreadLocalHelper::CapturedValues* QEL_ThreadLocalHelper::captureInheritedValues()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    // The unique_ptr frees the map if an insertion throws. Only the pointers are copied, so both
    // threads then refer to the same objects.
    auto pValues = std::make_unique<CapturedValues>();
    if (pInheritable != nullptr) {
        for (const uint32_t index : *pInheritable)
            (*pValues)[index] = QEL_PlatformThread::getSlotValue(index);
    }
    return pValues.release();
}

void QEL_ThreadLocalHelper::installInheritedValues(CapturedValues*& rpValues)
{
    // Ownership moves here at once, so the map is freed on the early return and on the throw too.
    // A null capture is an error only while an inheritable slot exists.
    std::unique_ptr<CapturedValues> pValues(rpValues);
    rpValues = nullptr;
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pInheritable == nullptr || pInheritable->empty())
        return;
    if (!pValues)
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(kSourceFile), int32_t(__LINE__)),
                                       0);
    for (const uint32_t index : *pInheritable) {
        const auto found = pValues->find(index);
        if (found != pValues->end())
            QEL_PlatformThread::setSlotValue(index, found->second);
    }
}

void QEL_ThreadLocalHelper::discardInheritedValues(CapturedValues* pValues)
{
    delete pValues;
}

// The slot itself lives on and is still cleared with the others; new threads just stop inheriting
// it. The set may stay allocated but empty, which installInheritedValues() allows for.
void QEL_ThreadLocalHelper::unregisterInheritable(uint32_t index)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pInheritable != nullptr)
        pInheritable->erase(index);
}

void QEL_ThreadLocalHelper::clearCallingThreadValues()
{
    std::lock_guard<std::mutex> guard(registryMutex());
    if (pAllSlots == nullptr)
        return;
    for (const uint32_t index : *pAllSlots)
        QEL_PlatformThread::setSlotValue(index, nullptr);
}

void QEL_ThreadLocalHelper::raiseNullValue(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(kSourceFile), line), 0);
}
