/*
 * Keeps the state of one server: its name, session grant, usable weekdays and two separate lists
 * of management classes, one for backup and one for archive. Most class methods pass the right
 * list to shared helpers in the unnamed namespace, so both lists follow the same rules.
 * nextClass() hands out a class only while it is marked available and raises its use count, which
 * the free and decrement methods lower again. setServerName() has to come before setTcpAddress()
 * and before the setters whose values it resets.
 */
#include "dravik/planner/brevikserver.h"

#include <ctime>

#include "common/messages/qel-zarnserverkey.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Only printed in the traces of nextClass(); the choice of a class does not compare use counts
// with it.
constexpr int32_t kFirstFitTraceMinimum = 100000;

using ClassList = std::vector<MgmtClass>;

// The result points into the vector itself, so callers can change the entry in place. Adding a
// class may move the elements, so the pointer must not be kept across an add.
MgmtClass* findClass(ClassList& list, const QEL_WString& className)
{
    for (MgmtClass& mgmtClass : list) {
        if (mgmtClass.name == className) {
            return &mgmtClass;
        }
    }
    return nullptr;
}

// An empty name counts as not new, so a caller that adds only new names leaves it out. The name is
// raised to upper case first because findClass() compares exactly: "daily" is looked up as
// "DAILY".
bool isNewClass(ClassList& list, const QEL_CString& className)
{
    if (className.isEmpty()) {
        return false;
    }
    QEL_WString upper(className);
    upper.toUpper();
    return findClass(list, upper) == nullptr;
}

// The archive flag changes only the trace texts, not the choice. With A (used 1, copy 1) before B
// (used 0, copy 2), both available, iuc 0 and copy 2 pass over A and return B, whose count becomes
// 1. With iuc 1 and copy 0 the same list gives A, whose count becomes 2.
QEL_WString nextClass(ClassList& list, int32_t iuc, int32_t copy, bool flag, bool archive)
{
    for (MgmtClass& mgmtClass : list) {
        if (archive) {
            QEL_TRACE(DRAVIK_MAX, "checking Mgmt: '" << mgmtClass.name.toAscii().data()
                                                     << "' available=" << mgmtClass.available
                                                     << " copy=" << mgmtClass.copy << " used=" << mgmtClass.used);
        } else {
            QEL_TRACE(DRAVIK_MAX,
                      "checking Mgmt: '" << mgmtClass.name.toAscii().data() << "', used " << mgmtClass.used);
            QEL_TRACE(DRAVIK_MAX, "(mgmtclass->getAvailable())=" << mgmtClass.available);
            QEL_TRACE(DRAVIK_MAX, "(mgmtclass->getCopy())=" << mgmtClass.copy);
        }
        if (mgmtClass.available && (mgmtClass.used == 0 || iuc == 1) && (copy == 0 || copy == mgmtClass.copy || flag)) {
            if (archive) {
                QEL_TRACE(DRAVIK_MIN, "found Mgmt: '" << mgmtClass.name.toAscii().data() << "' which is used "
                                                      << mgmtClass.used << " times. (MIN = " << kFirstFitTraceMinimum
                                                      << ").");
            } else {
                QEL_TRACE(DRAVIK_MIN, "getnextBackupMgmtclass(): found Mgmt: '"
                                          << mgmtClass.name.toAscii().data() << "' which is used " << mgmtClass.used
                                          << " times. (MIN = " << kFirstFitTraceMinimum << ").");
            }
            // Counting here reserves the class: the next call with iuc other than 1 passes over it
            // until its count is back at 0.
            ++mgmtClass.used;
            return mgmtClass.name;
        }
    }
    return QEL_WString();
}

void traceFound(const MgmtClass& mgmtClass)
{
    QEL_TRACE(DRAVIK_MAX,
              "found Mgmt: '" << mgmtClass.name.toAscii().data() << "' which is used " << mgmtClass.used << " times.");
}

// Returns the count after the step, unlike changeClassUse(): a class used 2 times is stored as 1
// and 1 is returned. pReleasing is just the start of the trace line.
int32_t freeClass(ClassList& list, const QEL_WString& className, const char* pReleasing)
{
    MgmtClass* pClass = findClass(list, className);
    if (pClass == nullptr) {
        return -1;
    }
    --pClass->used;
    QEL_TRACE(DRAVIK_MIN, pReleasing << className.toAscii().data());
    return pClass->used;
}

int32_t classUsed(ClassList& list, const QEL_WString& className)
{
    MgmtClass* pClass = findClass(list, className);
    if (pClass == nullptr) {
        return -1;
    }
    traceFound(*pClass);
    return pClass->used;
}

// There is no stop at the first match, so entries that share a name get the same count. An unknown
// name changes nothing and is not reported to the caller.
void setClassUsed(ClassList& list, const QEL_WString& className, int32_t count)
{
    for (MgmtClass& mgmtClass : list) {
        if (mgmtClass.name == className) {
            traceFound(mgmtClass);
            mgmtClass.used = count;
        }
    }
}

// Returns the count from before the step: with used 2 and step -1 it stores 1 and returns 2. A
// caller that needs the new count has to add the step itself.
int32_t changeClassUse(ClassList& list, const QEL_WString& className, int32_t step)
{
    MgmtClass* pClass = findClass(list, className);
    if (pClass == nullptr) {
        return -1;
    }
    traceFound(*pClass);
    const int32_t before = pClass->used;
    pClass->used += step;
    return before;
}

// Each entry ends with a space, the last one too: an available DAILY and an unavailable MONTHLY
// give "DAILY [MONTHLY] ".
QEL_WString listClasses(const ClassList& list)
{
    if (list.empty()) {
        return QEL_WString(u"[]");
    }
    QEL_WString text;
    for (const MgmtClass& mgmtClass : list) {
        if (mgmtClass.available) {
            text.append(mgmtClass.name).append(u" ");
        } else {
            text.append(u"[").append(mgmtClass.name).append(u"] ");
        }
    }
    return text;
}

}  // namespace

// A grant of -1 means that none has been set yet. The usable() methods refuse only a grant of 0,
// so -1 does not block a server that is available.
Brevikserver::Brevikserver()
    : mSessions(1),
      mWeekdays{true, true, true, true, true, true, true},
      mGrantedSessions(-1),
      mAvailable(false),
      mUsableForBackup(false),
      mUsableForArchive(false),
      mSessionUseCount(0)
{}

Brevikserver::~Brevikserver() = default;

// Also clears the password and the values the probe reported. The class lists, the node names and
// the two flags for backup and archive use keep their values.
void Brevikserver::setServerName(const QEL_CString& serverName, int32_t /*flag*/)
{
    mName = QEL_WString(serverName);
    mName.toUpper();
    mSessions = 1;
    mGrantedSessions = -1;
    mWeekdays.fill(true);
    mAvailable = false;
    mSessionUseCount = 0;
    mPassword = QEL_WString();
    mReported = Reported();
}

void Brevikserver::setNodeName(const QEL_CString& nodeName)
{
    mNodeName = QEL_WString(nodeName);
    mNodeName.toUpper();
}

// Kept exactly as given, while the server and node names are raised to upper case.
void Brevikserver::setAsNode(const QEL_CString& asNode)
{
    mAsNode = asNode;
}

void Brevikserver::setSessions(int32_t count)
{
    mSessions = count;
}

// Appends without looking for a duplicate; isNewBackupMgmtClass() is the test to make beforehand.
// With two entries of one name, findClass() reaches only the first.
void Brevikserver::addBackupMgmtClass(const QEL_CString& className)
{
    mBackupClasses.emplace_back(className);
}

bool Brevikserver::isNewBackupMgmtClass(const QEL_CString& className)
{
    return isNewClass(mBackupClasses, className);
}

void Brevikserver::addArchiveMgmtClass(const QEL_CString& className)
{
    mArchiveClasses.emplace_back(className);
}

bool Brevikserver::isNewArchiveMgmtClass(const QEL_CString& className)
{
    return isNewClass(mArchiveClasses, className);
}

void Brevikserver::setTcpAddress(const QEL_CString& address)
{
    // The present name is read as a key first, so that its option file part survives when the
    // address part is replaced. A later setServerName() overwrites mName and the address with it.
    const QEL_ZarnServerKey present(mName);
    const QEL_ZarnServerKey key(QEL_WString(address), present.getOptionFileName());
    mName = key;
    QEL_TRACE(DRAVIK_MIN, "QEL_CSTR(key)=" << mName.toAscii().data());
}

void Brevikserver::setUseAtDay(int32_t day, bool usable)
{
    // The range test guards the array index: mWeekdays has seven entries, 0 to 6.
    if (day >= 0 && day <= 6) {
        mWeekdays[static_cast<size_t>(day)] = usable;
    }
}

QEL_WString Brevikserver::getnextBackupMgmtclass(int32_t iuc, int32_t copy, bool flag)
{
    QEL_TRACE(DRAVIK_MIN, "getnextBackupMgmtclass()");
    QEL_TRACE(DRAVIK_MAX, "(iuc)=" << iuc);
    QEL_TRACE(DRAVIK_MAX, "(flag)=" << flag);
    return nextClass(mBackupClasses, iuc, copy, flag, false);
}

QEL_WString Brevikserver::getnextArchiveMgmtclass(int32_t iuc, int32_t copy, bool flag)
{
    QEL_TRACE(DRAVIK_MIN, "getnextArchiveMgmtclass()");
    QEL_TRACE(DRAVIK_MAX, "(iuc)=" << iuc);
    QEL_TRACE(DRAVIK_MAX, "(flag)=" << flag);
    return nextClass(mArchiveClasses, iuc, copy, flag, true);
}

int32_t Brevikserver::freeBackupMgmtclass(const QEL_WString& className)
{
    QEL_TRACE(DRAVIK_MIN, "freeBackupMgmtclass()");
    return freeClass(mBackupClasses, className, "OK releasing ");
}

int32_t Brevikserver::freeArchiveMgmtclass(const QEL_WString& className)
{
    QEL_TRACE(DRAVIK_MIN, "freeArchiveMgmtclass()");
    return freeClass(mArchiveClasses, className, "OK: releasing ");
}

int32_t Brevikserver::getBackupMgmtClassUsed(const QEL_WString& className)
{
    QEL_TRACE(DRAVIK_MAX, "getBackupMgmtClassUsed()");
    return classUsed(mBackupClasses, className);
}

int32_t Brevikserver::getArchiveMgmtClassUsed(const QEL_WString& className)
{
    return classUsed(mArchiveClasses, className);
}

void Brevikserver::setBackupMgmtClassUsed(const QEL_WString& className, int32_t count)
{
    QEL_TRACE(DRAVIK_MAX, "setBackupMgmtClassUsed(): " << count);
    setClassUsed(mBackupClasses, className, count);
}

void Brevikserver::setArchiveMgmtClassUsed(const QEL_WString& className, int32_t count)
{
    setClassUsed(mArchiveClasses, className, count);
}

int32_t Brevikserver::incrementBackupMgmtClassUse(const QEL_WString& className)
{
    return changeClassUse(mBackupClasses, className, 1);
}

int32_t Brevikserver::incrementArchiveMgmtClassUse(const QEL_WString& className)
{
    return changeClassUse(mArchiveClasses, className, 1);
}

int32_t Brevikserver::decrementBackupMgmtClassUse(const QEL_WString& className)
{
    return changeClassUse(mBackupClasses, className, -1);
}

int32_t Brevikserver::decrementArchiveMgmtClassUse(const QEL_WString& className)
{
    return changeClassUse(mArchiveClasses, className, -1);
}

MgmtClass* Brevikserver::findBackupMgmtClass(const QEL_WString& className)
{
    return findClass(mBackupClasses, className);
}

MgmtClass* Brevikserver::findArchiveMgmtClass(const QEL_WString& className)
{
    return findClass(mArchiveClasses, className);
}

// Does not use findClass(), because an unavailable entry must not hide a later available one of
// the same name. A result of -1 covers both an unknown name and one that has no available entry.
int32_t Brevikserver::getArchiveCopyNumber(const QEL_WString& className)
{
    for (const MgmtClass& mgmtClass : mArchiveClasses) {
        if (mgmtClass.available && mgmtClass.name == className) {
            QEL_TRACE(DRAVIK_MAX,
                      "found Mgmt: '" << mgmtClass.name.toAscii().data() << "' with copy nr. " << mgmtClass.copy);
            return mgmtClass.copy;
        }
    }
    return -1;
}

QEL_WString Brevikserver::listBackupMgmtClasses() const
{
    return listClasses(mBackupClasses);
}

QEL_WString Brevikserver::listArchiveMgmtClasses() const
{
    return listClasses(mArchiveClasses);
}

// The two lists are searched independently, so a name used for backup and archive becomes
// available in both.
void Brevikserver::setMgmtClassAvailable(const QEL_WString& className)
{
    for (MgmtClass& mgmtClass : mBackupClasses) {
        if (mgmtClass.name == className) {
            QEL_TRACE(DRAVIK_MAX, "Setting BackupMgmtClass '" << className.toAscii().data() << "' to available");
            mgmtClass.available = true;
        }
    }
    for (MgmtClass& mgmtClass : mArchiveClasses) {
        if (mgmtClass.name == className) {
            QEL_TRACE(DRAVIK_MAX, "Setting ArchiveMgmtClass '" << className.toAscii().data() << "' to available");
            mgmtClass.available = true;
        }
    }
}

void Brevikserver::warnNoArchiveCopyGroup(const QEL_WString& className)
{
    QEL_TRACE(DRAVIK_MIN, "warnNoArchiveCopyGroup() for " << className.toAscii().data());
    // A match in either list is enough for the warning, so a class named only for backup is
    // reported too.
    if (findBackupMgmtClass(className) != nullptr || findArchiveMgmtClass(className) != nullptr) {
        QEL_DefaultLog::warning(QEL_MsgString(5023, "NO_ARCHIVE_COPY_GROUP", className.data()));
        return;
    }
    QEL_TRACE(DRAVIK_MIN, "class is not used in the profile and ignored");
}

// Function 6 passes whatever the state, and function 3 needs only an available server. The others
// also need a grant other than 0, and function 1 needs one of the two use flags as well. An
// available server with grant 0 therefore gives true for function 3 and false for function 2.
bool Brevikserver::usable(int32_t function) const
{
    QEL_TRACE(DRAVIK_MAX, "Brevikserver::usable() -> Server = '" << mName.toAscii().data() << "'");
    QEL_TRACE(DRAVIK_MAX, "available = " << mAvailable << " || sessions = " << mGrantedSessions);
    if (function == 6) {
        return true;
    }
    if (function == 3) {
        return mAvailable;
    }
    return mAvailable && mGrantedSessions != 0 && (function != 1 || mUsableForBackup || mUsableForArchive);
}

// Function 3 has no exception here, unlike in the overload without kind: a grant of 0 refuses it.
// Every kind other than 3 is decided by the backup flag.
bool Brevikserver::usable(int32_t function, int32_t kind) const
{
    QEL_TRACE(DRAVIK_MAX, "Brevikserver::usable() -> Server = '" << mName.toAscii().data() << "'");
    QEL_TRACE(DRAVIK_MAX, "available = " << mAvailable << " || sessions = " << mGrantedSessions);
    QEL_TRACE(DRAVIK_MAX, "mUsableForArchive=" << mUsableForArchive);
    QEL_TRACE(DRAVIK_MAX, "mUsableForBackup=" << mUsableForBackup);
    if (function == 6) {
        return true;
    }
    if (!mAvailable || mGrantedSessions == 0) {
        return false;
    }
    return kind == 3 ? mUsableForArchive : mUsableForBackup;
}

bool Brevikserver::isUsableToday() const
{
    std::tm now{};
    QEL_System::getCurrentLocalTime(now);
    // tm_wday counts from 0 for Sunday to 6 for Saturday, the same numbering as the index of
    // mWeekdays.
    return isUsableOnDay(now.tm_wday);
}

bool Brevikserver::isUsableOnDay(int32_t day) const
{
    // The range tests come first, so the array is not read for a day outside 0 to 6.
    return day >= 0 && day <= 6 && mWeekdays[static_cast<size_t>(day)];
}
