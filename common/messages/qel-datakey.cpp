#include "common/messages/qel-datakey.h"

#include <charconv>
#include <iterator>
#include <typeinfo>

#include "common/messages/qel-messagecast.h"
#include "library/communication/qel-serialization.h"

QEL_DataKey::QEL_DataKey() : mRetriesForbidden(false) {}

QEL_DataKey::QEL_DataKey(const QEL_WString& fileName, const QEL_WString& backupId)
    : mFileName(fileName),
      mBackupId(backupId),
      mRetriesForbidden(false)
{}

QEL_DataKey::QEL_DataKey(const QEL_DataKey& other) = default;

QEL_DataKey& QEL_DataKey::operator=(const QEL_DataKey& other)
{
    mFileName = other.mFileName;
    mBackupId = other.mBackupId;
    return *this;
}

QEL_DataKey::~QEL_DataKey() = default;

namespace {

// An item as QEL_StringSerialization::writeString writes it: the header
// with the count of characters, then each character's low byte.
void appendItem(QEL_CString& text, const QEL_WString& value)
{
    char count[24];
    const std::to_chars_result end = std::to_chars(std::begin(count), std::end(count), value.length());
    text.append("\nstring=").append(count, static_cast<size_t>(end.ptr - count)).append(',');
    for (const char16_t c : value.view()) {
        text.append(static_cast<char>(c & 0xFF));
    }
}

}  // namespace

uint32_t QEL_DataKey::hashCode() const
{
    // Hash containers place keys by this value and walk them in that order,
    // so it stays the hash of the two serialized items; a look-up hashes,
    // so the text is built in one block of its exact size.
    constexpr size_t kHeader = 8 + 20 + 1;  // "\nstring=", a count, ","
    QEL_CString text(2 * kHeader + mFileName.length() + mBackupId.length() + 1);
    appendItem(text, mFileName);
    appendItem(text, mBackupId);
    return text.hash();
}

bool QEL_DataKey::equals(const QEL_Serializable& other) const
{
    // Keys are compared in every search of a session's lines; objects of one
    // type share its class name, which is built only for two types.
    if (typeid(other) != typeid(*this) && other.getClassName() != getClassName()) {
        return false;
    }
    const QEL_DataKey* pKey = dynamic_cast<const QEL_DataKey*>(&other);
    return pKey != nullptr && mFileName == pKey->mFileName && mBackupId == pKey->mBackupId;
}

QEL_CString QEL_DataKey::toString() const
{
    return QEL_printableText(*this);
}

void QEL_DataKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mFileName);
    serialization.writeString(mBackupId);
    if (version > 1) {
        serialization.writeInt(mRetriesForbidden ? 1 : 0);
    }
}

void QEL_DataKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mFileName = serialization.readString();
    mBackupId = serialization.readString();
    mRetriesForbidden = version > 1 ? serialization.readInt() != 0 : false;
}
