#include "common/messages/qel-datakey.h"

#include <charconv>
#include <iterator>
#include <string_view>
#include <typeinfo>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-cstringalgorithms.h"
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

// The string hash (QEL_CString::hash, ELF over signed bytes) fed one byte at
// a time, so that a key is hashed without building the text it hashes.
class TextHash {
public:
    void add(char c)
    {
        mHash = qel_strings::elfHashStep(mHash, static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c))));
    }
    void add(std::string_view text)
    {
        for (const char c : text) {
            add(c);
        }
    }
    uint32_t value() const { return mHash; }

private:
    uint32_t mHash = 0;
};

// An item as QEL_StringSerialization::writeString writes it: the header
// with the count of characters, then each character's low byte.
void addItem(TextHash& hash, const QEL_WString& value)
{
    char count[24];
    const std::to_chars_result end = std::to_chars(std::begin(count), std::end(count), value.length());
    hash.add("\nstring=");
    hash.add(std::string_view(count, static_cast<size_t>(end.ptr - count)));
    hash.add(',');
    for (const char16_t c : value.view()) {
        hash.add(static_cast<char>(c & 0xFF));
    }
}

}  // namespace

uint32_t QEL_DataKey::hashCode() const
{
    // Hash containers place keys by this value and walk them in that order
    // (an inquiry's answer goes on the wire in that order), so it stays the
    // hash of the two serialized items; a look-up hashes, so no text is made.
    TextHash hash;
    addItem(hash, mFileName);
    addItem(hash, mBackupId);
    return hash.value();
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
