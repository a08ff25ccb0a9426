/*
 * Relays output to a list of member writers in list order, holding mMutex for the whole walk so
 * that members see texts in the same sequence. Messages pass through fanOut, which can stamp them
 * with one common time. The has queries and isOpen ask the members instead of this writer's own
 * flags, which its output calls leave untouched. A member may itself be a fan-out writer.
 */
#include "library/thread/qel-multilogwriter.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-time.h"

QEL_MultiLogWriter::QEL_MultiLogWriter() = default;

QEL_MultiLogWriter& QEL_MultiLogWriter::operator=(const QEL_MultiLogWriter& other)
{
    if (this != &other)
        raiseIllegalAccess(__FILE__, __LINE__);
    return *this;
}

QEL_MultiLogWriter::~QEL_MultiLogWriter() = default;

// A null pointer is returned but not stored, which lets every walk dereference members unchecked.
// Duplicates are kept, so a writer added twice receives each text twice.
QEL_MultiLogWriter::WriterPtr QEL_MultiLogWriter::add(const WriterPtr& pcWriter)
{
    QEL_MutexLock lock(&mMutex);
    if (pcWriter)
        mWriters.push_back(pcWriter);
    return pcWriter;
}

// Removes every occurrence of pcOld and appends pcNew once at the end, not in the old place:
// replacing B by D in A, B, C gives A, C, D. Without a match, onlyIfFound leaves the list
// unchanged and returns null; otherwise pcNew is still added. A null pcNew makes this a plain
// removal.
QEL_MultiLogWriter::WriterPtr QEL_MultiLogWriter::replace(const WriterPtr& pcNew, const WriterPtr& pcOld,
                                                          bool onlyIfFound)
{
    QEL_MutexLock lock(&mMutex);
    const size_t before = mWriters.size();
    mWriters.remove_if([&pcOld](const WriterPtr& pcMember) { return pcMember == pcOld; });
    if (mWriters.size() == before && onlyIfFound)
        return WriterPtr();
    if (pcNew)
        mWriters.push_back(pcNew);
    return pcNew;
}

void QEL_MultiLogWriter::removeAll()
{
    // Declared outside the inner block so that the members are let go after mMutex is released.
    // Dropping a last reference runs a writer's destructor, which may flush or close a file.
    std::list<WriterPtr> released;
    {
        QEL_MutexLock lock(&mMutex);
        released.swap(mWriters);
    }
}

void QEL_MultiLogWriter::fanOut(Operation operation, const QEL_MsgString& message)
{
    QEL_MutexLock lock(&mMutex);
    // Read once per message, so a concurrent setTimestamps cannot leave some members with a stamp
    // and others without.
    if (!mTimestamps.load(std::memory_order_relaxed)) {
        for (const WriterPtr& pcMember : mWriters) {
            switch (operation) {
            case Operation::log:
                pcMember->log(message);
                break;
            case Operation::info:
                pcMember->info(message);
                break;
            case Operation::warning:
                pcMember->warning(message);
                break;
            case Operation::error:
                pcMember->error(message);
                break;
            }
        }
        return;
    }
    // The time is taken with the lock held, so stamps are made in the order in which messages are
    // written.
    const QEL_WString stamp = QEL_WString(QEL_Time().format()) + QEL_WString(" ");
    const QEL_MsgString stamped(message.getNumber(), stamp + message, nullptr);
    for (const WriterPtr& pcMember : mWriters) {
        switch (operation) {
        case Operation::log:
            // Only log passes text and stamp separately, because each member must still classify
            // the original text by its own prefixes and index. For the other operations the caller
            // has already fixed the severity, so the joined text will do.
            pcMember->logStamped(message, stamp);
            break;
        case Operation::info:
            pcMember->info(stamped);
            break;
        case Operation::warning:
            pcMember->warning(stamped);
            break;
        case Operation::error:
            pcMember->error(stamped);
            break;
        }
    }
}

void QEL_MultiLogWriter::log(const QEL_MsgString& message)
{
    fanOut(Operation::log, message);
}

void QEL_MultiLogWriter::info(const QEL_MsgString& message)
{
    fanOut(Operation::info, message);
}

void QEL_MultiLogWriter::warning(const QEL_MsgString& message)
{
    fanOut(Operation::warning, message);
}

void QEL_MultiLogWriter::error(const QEL_MsgString& message)
{
    fanOut(Operation::error, message);
}

void QEL_MultiLogWriter::logStamped(const QEL_MsgString& message, const QEL_WString& stamp)
{
    // A member fan-out passes the stamp it was given; messages get one stamp.
    QEL_MutexLock lock(&mMutex);
    for (const WriterPtr& pcMember : mWriters)
        pcMember->logStamped(message, stamp);
}

// Plain texts go out unstamped even while timestamps are on.
void QEL_MultiLogWriter::print(const QEL_WString& text)
{
    QEL_MutexLock lock(&mMutex);
    for (const WriterPtr& pcMember : mWriters)
        pcMember->print(text);
}

void QEL_MultiLogWriter::printSecondary(const QEL_WString& text)
{
    QEL_MutexLock lock(&mMutex);
    for (const WriterPtr& pcMember : mWriters)
        pcMember->printSecondary(text);
}

// Calling through a pointer to a virtual member function still dispatches virtually, so a nested
// fan-out writer answers for its own members. The walk stops at the first true; an empty list
// gives false.
bool QEL_MultiLogWriter::anyMember(bool (QEL_LogWriter::*query)())
{
    QEL_MutexLock lock(&mMutex);
    for (const WriterPtr& pcMember : mWriters)
        if (((*pcMember).*query)())
            return true;
    return false;
}

bool QEL_MultiLogWriter::hasInfo()
{
    return anyMember(&QEL_LogWriter::hasInfo);
}

bool QEL_MultiLogWriter::hasWarning()
{
    return anyMember(&QEL_LogWriter::hasWarning);
}

bool QEL_MultiLogWriter::hasError()
{
    return anyMember(&QEL_LogWriter::hasError);
}

bool QEL_MultiLogWriter::hasPrint()
{
    return anyMember(&QEL_LogWriter::hasPrint);
}

bool QEL_MultiLogWriter::hasPrintSecondary()
{
    return anyMember(&QEL_LogWriter::hasPrintSecondary);
}

bool QEL_MultiLogWriter::hasSecondaryOutput()
{
    return anyMember(&QEL_LogWriter::hasSecondaryOutput);
}

bool QEL_MultiLogWriter::isOpen()
{
    return anyMember(&QEL_LogWriter::isOpen);
}

QEL_CString QEL_MultiLogWriter::getType()
{
    QEL_MutexLock lock(&mMutex);
    QEL_CString types;
    for (const WriterPtr& pcMember : mWriters) {
        const QEL_CString type = pcMember->getType();
        // An empty type, such as that of a fan-out writer without members, would leave a stray
        // separator. Two file writers give "FILE, FILE".
        if (type.isEmpty())
            continue;
        if (!types.isEmpty())
            types += ", ";
        types += type;
    }
    return types;
}

void QEL_MultiLogWriter::setTimestamps(bool timestamps)
{
    // Takes no lock: a walk in progress keeps the value it has read, and the change applies to
    // later messages.
    mTimestamps.store(timestamps, std::memory_order_relaxed);
}

// Returns the first type that names a real output: members of types "UNDEFINED", "remote agent"
// and "FILE" give "FILE". The result is empty when no member qualifies.
QEL_CString QEL_MultiLogWriter::getPrimaryType()
{
    QEL_MutexLock lock(&mMutex);
    for (const WriterPtr& pcMember : mWriters) {
        const QEL_CString type = pcMember->getType();
        if (!type.isEmpty() && type != "remote agent" && type != "UNDEFINED")
            return type;
    }
    return QEL_CString();
}
