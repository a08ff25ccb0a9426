/*
 * Registers and updates one file space of the storage server. A Filespace holds just name, type
 * and info; register_in and update each fill a fresh versioned record, pass it to the API with the
 * session's handle and return its code instead of raising, so the caller must check it.
 */
#include "common/storage/filespace.h"

#include <algorithm>
#include <cstring>

#include "common/storage/qel-brevik-session.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/zarnapi/brvapi.h"

namespace {

// The info text is cut to its field; the API refuses longer ones anyway.
template <class Record>
void putInfo(Record& record, const QEL_CString& info)
{
    // The field must hold BRV_FSINFO_MAX characters and the zero byte written after them; the
    // stored length excludes that byte.
    const size_t length = std::min<size_t>(info.length(), BRV_FSINFO_MAX);
    std::memcpy(record.fsInfo, info.data(), length);
    record.fsInfo[length] = '\0';
    record.fsInfoLength = static_cast<uint16_t>(length);
}

}  // namespace

Filespace::Filespace(const QEL_CString& name, const QEL_CString& type, const QEL_CString& info)
    : mName(name),
      mType(type),
      mInfo(info)
{
    QEL_TRACE(ZARN_MIN, "Filespace::Filespace(" << mName.data() << "," << mType.data() << "," << mInfo.data() << ")");
}

int16_t Filespace::register_in(QEL_Brevik::Session& session) const
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    brvRegFSRec record;
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_REGFS_VERSION;
    // The record borrows these pointers from the members, which outlive the call.
    record.fsName = mName.data();
    record.fsType = mType.data();
    record.driveLetter = 'Z';
    putInfo(record, mInfo);
    const int16_t rc = brvRegisterFS(session.getHandle(), &record);
    // Already registered counts as success, so registering the same name again is harmless to
    // callers.
    if (rc == BRV_RC_FS_ALREADY_REGED) {
        QEL_TRACE(ZARN_MIN, "Filespace " << mName.data() << " is already registered.");
        return 0;
    }
    return rc;
}

int16_t Filespace::update(QEL_Brevik::Session& session, uint32_t action, dsStruct64_t protectSize) const
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    brvUpdFSRec record;
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_UPDFS_VERSION;
    record.fsType = nullptr;
    // The size is sent only when either half is non-zero, and then its flag is added to the
    // action. A pair of 0 and 5 sets it; 0 and 0 leaves the action as given, so this method cannot
    // store a zero size.
    if (protectSize.hi != 0 || protectSize.lo != 0) {
        record.protectSize.hi = protectSize.hi;
        record.protectSize.lo = protectSize.lo;
        action |= BRV_FSUPD_PROTECT_SIZE;
    }
    record.driveLetter = 'Z';
    putInfo(record, mInfo);
    const int16_t rc = brvUpdateFS(session.getHandle(), mName.data(), &record, action);
    QEL_TRACE(ZARN_MIN, "brvUpdateFS(" << mName.data() << ", action=" << action << ") = " << rc);
    return rc;
}

QEL_CString Filespace::toString() const
{
    QEL_CString text("Filespace[name=`");
    text.append(mName);
    text.append("',type=`");
    text.append(mType);
    text.append("',info=`");
    text.append(mInfo);
    text.append("']");
    return text;
}
