/*
 * Streams the init message of the HANA mode and gives its profile a backup id prefix. The fields
 * behind the class header come in groups that depend on the class version, and both directions
 * test the same version steps in the same order. The user has to be set before the profile, since
 * setProfile derives the prefix from it.
 */
#include "common/profiles/qel-trevleforhanainitmessage.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/communication/qel-serialization.h"

QEL_TrevleForHanaInitMessage::QEL_TrevleForHanaInitMessage() : mReservedNumber(0), mHanaNumber(0) {}

QEL_TrevleForHanaInitMessage::QEL_TrevleForHanaInitMessage(const QEL_TrevleForHanaInitMessage& other) = default;

QEL_TrevleForHanaInitMessage& QEL_TrevleForHanaInitMessage::operator=(const QEL_TrevleForHanaInitMessage& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleForHanaInitMessage::~QEL_TrevleForHanaInitMessage() = default;

void QEL_TrevleForHanaInitMessage::writeObject(QEL_Serialization& serialization) const
{
    QEL_BriInitMessage::writeObject(serialization);
    // The returned version, not kClassVersion, decides which groups follow, so the header and the
    // fields behind it agree.
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    if (version >= 2) {
        serialization.writeNum(mReservedNumber);
        serialization.writeCString(mHanaBid);
    }
    if (version >= 3) {
        // A constant the peers write and drop.
        serialization.writeCString("dummy");
        serialization.writeNum(mHanaNumber);
    }
    if (version >= 4) {
        serialization.writeCString(mHanaUser);
    }
    if (version >= 5) {
        serialization.writeCString(mRetrievalPath);
    }
}

void QEL_TrevleForHanaInitMessage::readObject(QEL_Serialization& serialization)
{
    QEL_BriInitMessage::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    if (version >= 2) {
        mReservedNumber = serialization.readNum();
        mHanaBid = serialization.readCString();
    }
    if (version >= 3) {
        // The constant is read and dropped; without this read the number behind it would be taken
        // from the wrong place in the stream.
        serialization.readCString();
        mHanaNumber = serialization.readNum();
    }
    if (version >= 4) {
        mHanaUser = serialization.readCString();
    }
    if (version >= 5) {
        mRetrievalPath = serialization.readCString();
    }
}

void QEL_TrevleForHanaInitMessage::setProfile(const QEL_WString& path, QEL_OnlyPointer<QEL_Profile> profile)
{
    QEL_BriInitMessage::setProfile(path, std::move(profile));
    // The parameter has been moved from, so the profile is fetched back from the base, which may
    // hold none.
    QEL_Profile* pProfile = getProfile();
    if (pProfile != nullptr && !pProfile->hasProperty("BACKUPIDPREFIX")) {
        // For example, "ABC" gives "ABC___", "ABCDEFGH" gives "ABCDEF" and an empty user gives six
        // underscores.
        QEL_CString prefix = mHanaUser.subString(0, 6);
        while (prefix.length() < 6) {
            prefix.append('_');
        }
        pProfile->setValue("BACKUPIDPREFIX", prefix);
    }
}

QEL_OnlyPointer<QEL_TrevleForHanaInitMessage> QEL_TrevleForHanaInitMessage::toTrevleForHanaInitMessage(
    QEL_OnlyPointer<QEL_Serializable>& owned)
{
    return QEL_takeAs<QEL_TrevleForHanaInitMessage>(owned, __FILE__, __LINE__);
}
