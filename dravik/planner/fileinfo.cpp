/*
 * Derives the values a planner entry shows or acts on from its stored fields: the shortened backup
 * id, elapsed time, data rate, size text and restore destination. The texts are computed anew on
 * each call, so they follow the public fields as these change. Copying is written out by hand
 * because the restore information has a single owner.
 */
#include "dravik/planner/fileinfo.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/messages/qel-muxkey.h"
#include "library/base/qel-system.h"

namespace {
constexpr size_t kBackupIdLength = 16;
}  // namespace

Fileinfo::Fileinfo() = default;

Fileinfo::Fileinfo(const QEL_CString& fileName) : name(fileName) {}

// The restore information is cloned, so both entries own their own object. A field added to the
// class must be added here too, or copies silently start with its default.
Fileinfo::Fileinfo(const Fileinfo& other)
    : state(other.state),
      reported(other.reported),
      retries(other.retries),
      index(other.index),
      copy(other.copy),
      stream(other.stream),
      session(other.session),
      startTime(other.startTime),
      endTime(other.endTime),
      size(other.size),
      compressedSize(other.compressedSize),
      sizeGiven(other.sizeGiven),
      disk(other.disk),
      restoreInfo(other.restoreInfo ? other.restoreInfo->clone() : nullptr),
      name(other.name),
      target(other.target),
      backupId(other.backupId),
      server(other.server),
      mgmtClass(other.mgmtClass),
      otherServers(other.otherServers),
      fileType(other.fileType)
{}

Fileinfo& Fileinfo::operator=(const Fileinfo& other)
{
    if (this != &other) {
        // The copy is finished before the move touches this entry, so an exception while cloning
        // leaves the old values in place.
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

int64_t Fileinfo::getElapsedSeconds() const
{
    return endTime - startTime;
}

QEL_CString Fileinfo::getElapsedText() const
{
    const int64_t seconds = getElapsedSeconds();
    char buffer[96];
    // 3725 seconds give "01 h 02 min 05 sec"; the hours are not wrapped into days, so 100 hours
    // print three digits.
    std::snprintf(buffer, sizeof(buffer), "%02lld h %02lld min %02lld sec", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 3600 % 60));
    return QEL_CString(buffer);
}

double Fileinfo::getDataRate() const
{
    // With equal times, 2^30 bytes give 1 / 0.9 * 3600 = 4000 GB per hour.
    const double seconds = endTime == startTime ? 0.9 : static_cast<double>(endTime - startTime);
    return static_cast<double>(size) * std::ldexp(1.0, -30) / seconds * 3600.0;
}

QEL_CString Fileinfo::getSizeText() const
{
    const double bytes = static_cast<double>(size);
    // The unit is chosen by magnitude, so a negative size gets the same unit as its positive twin.
    // 9,999 prints as "9999 Bytes", 10,000 as "9.766 KB", and exactly 2^31 still as "2048.000 MB".
    const double magnitude = std::fabs(bytes);
    char buffer[400];
    if (magnitude > 2147483648.0) {
        std::snprintf(buffer, sizeof(buffer), "%.3f GB", bytes * std::ldexp(1.0, -30));
    } else if (magnitude > 9999999) {
        std::snprintf(buffer, sizeof(buffer), "%.3f MB", bytes * std::ldexp(1.0, -20));
    } else if (magnitude > 9999) {
        std::snprintf(buffer, sizeof(buffer), "%.3f KB", bytes * std::ldexp(1.0, -10));
    } else {
        std::snprintf(buffer, sizeof(buffer), "%4lld Bytes", static_cast<long long>(size));
    }
    return QEL_CString(buffer);
}

QEL_WString Fileinfo::getTargetPath() const
{
    if (target.isEmpty()) {
        return name;
    }
    if (QEL_System::isDirectory(target)) {
        return QEL_System::makeAbsolutePath(QEL_System::baseName(name), target);
    }
    return target;
}

void Fileinfo::setMuxKey(const QEL_WString& keyText)
{
    // An empty server description: only the text's readers are asked.
    const QEL_MuxKey key(keyText, QEL_ServerInfo());
    server = key.getServerName();
    copy = key.getCopyNumber();
    stream = key.getSequenceNumber();
}
