#include "dravik/planner/fileinfo.h"

namespace {
constexpr size_t kBackupIdLength = 16;
}

Fileinfo::Fileinfo() = default;

Fileinfo::Fileinfo(const QEL_CString& fileName) : name(fileName) {}

Fileinfo::Fileinfo(const Fileinfo& other)
    : state(other.state), reported(other.reported), retries(other.retries), index(other.index), copy(other.copy),
      stream(other.stream), session(other.session), startTime(other.startTime), endTime(other.endTime),
      size(other.size), compressedSize(other.compressedSize), sizeGiven(other.sizeGiven), disk(other.disk),
      restoreInfo(other.restoreInfo ? other.restoreInfo->clone() : nullptr), name(other.name),
      target(other.target), backupId(other.backupId), server(other.server), mgmtClass(other.mgmtClass),
      otherServers(other.otherServers), fileType(other.fileType)
{
}

Fileinfo& Fileinfo::operator=(const Fileinfo& other)
{
    if (this != &other) {
        Fileinfo copied(other);
        *this = std::move(copied);
    }
    return *this;
}

Fileinfo::~Fileinfo() = default;

bool Fileinfo::sameFile(const Fileinfo& other) const
{
    return copy == other.copy && name == other.name && backupId == other.backupId;
}

QEL_WString Fileinfo::getBackupId() const
{
    return backupId.length() <= kBackupIdLength ? backupId : backupId.subString(0, kBackupIdLength);
}
