/*
 * Keeps storage-server passwords in one scrambled file and lets threads and processes change it in
 * turn. On disk stand the header text with its zero byte, a length field, and the serialised
 * QEL_VqmFile with its closing zero, XORed with the key from getScrambleKey. loadVqmfile checks
 * and undoes these layers in order; saveVqmfile builds them and replaces the file under a Lock.
 * storeEntries holds a Lock around both, and a caller that loads, edits and saves by itself needs
 * one too, or it may overwrite another's change. Key setting and lock table are process-wide, each
 * with its own mutex.
 */
#include "common/profiles/qel-vqmfile.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-stringserialization.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-files.h"
#include "platform/korvane-privatefiles.h"

namespace {

// The same bit that the TRACE words PLENKD and PLENKD_MIN turn on.
constexpr uint32_t kTraceMask = 0x40000;

// Exactly kHeaderLength characters; files written by every version carry it.
constexpr char kHeaderText[] =
    "Korvane server-entry file: it holds the storage-server passwords. Do not change or delete it.\n\n";
// The terminating zero is not part of kHeaderLength, but it is written and compared as well, so
// the header takes 96 bytes in the file.
static_assert(sizeof(kHeaderText) == QEL_VqmFile::kHeaderLength + 1, "the header is 95 characters");

// The built-in key. Files written without a key setting use it, so it never
// changes.
constexpr unsigned char kDefaultKey[4] = {0x6B, 0x3D, 0xA5, 0x17};

// Gives 0 to 15 for a digit in either case and -1 for any other character, which configuredKey
// uses as its error mark.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The key set by setScrambleKey. While isSet is false the key is not used and configuredKey
// decides.
struct KeySetting {
    std::mutex mutex;  // guards key and isSet
    QEL_CString key;
    bool isSet = false;
};

KeySetting& keySetting()
{
    static KeySetting* pSetting = new KeySetting();  // lives for the process
    return *pSetting;
}

QEL_CString configuredKey()
{
    if (!QEL_System::isEnvSet(QEL_VqmFile::kKeyVariable)) {
        return QEL_VqmFile::getDefaultScrambleKey();
    }
    const QEL_CString hex = QEL_System::getenv(QEL_VqmFile::kKeyVariable);
    // The length is tested first, so the loop can index all eight characters; it stops after the
    // first bad pair.
    bool valid = hex.length() == 8;
    char bytes[4] = {};
    for (size_t i = 0; valid && i < 4; ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        // Two digits make one byte: "A7" gives 10 * 16 + 7 = 167, which is 0xA7. A byte made from
        // a bad digit is never used, because valid is false by then.
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    if (!valid) {
        // The value is a key: it is not repeated in the message.
        throw QEL_IllegalParameterException(QEL_VqmFile::kKeyVariable, "<eight hex digits>", __FILE__, __LINE__);
    }
    // The length is passed because a key may contain a zero byte.
    return QEL_CString(bytes, 4);
}

[[noreturn]] void raiseSaveFailure(const QEL_CString& path, const QEL_CString& reason)
{
    throw QEL_Exception(QEL_MsgString(1014, "VQM1014E", path.data(), reason.data()));
}

// Process-wide state of the file locks: the recursive mutex that a Lock
// holds for its lifetime (so a thread may nest Locks and other threads wait),
// and, per lock file, the descriptor that carries the advisory lock and the
// number of nested Locks on it. Both guarded by the mutex.
struct LockTable {
    QEL_Mutex mutex;
    std::map<std::string, std::pair<int, int32_t>> held;  // lock file -> (descriptor, depth)
};

LockTable& lockTable()
{
    static LockTable* pTable = new LockTable();  // lives for the process
    return *pTable;
}

}  // namespace

// ---- QEL_VqmFile ---------------------------------------------------------------

QEL_VqmFile::QEL_VqmFile() = default;

QEL_VqmFile::QEL_VqmFile(const QEL_VqmFile& other)
    : QEL_SerializableClass(other),
      mEntries(other.mEntries),
      mUnnamedValue(other.mUnnamedValue)
{}

QEL_VqmFile& QEL_VqmFile::operator=(const QEL_VqmFile& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VqmFile::~QEL_VqmFile() = default;

QEL_CString QEL_VqmFile::toString() const
{
    return QEL_printableText(*this);
}

void QEL_VqmFile::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    const int32_t version = serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // Layouts below version 4 have an integer before the list. It is written as 0 and skipped on
    // reading, and must stay for those versions or the fields after it would shift. The unnamed
    // value exists from version 2 on.
    if (version < 4) {
        serialization.writeInt(0);
    }
    QEL_writeObjectList(serialization, mEntries);
    if (version >= 2) {
        serialization.writeSecretString(QEL_WString(mUnnamedValue));
    }
}

void QEL_VqmFile::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    const int32_t version = serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    QEL_TRACE(kTraceMask, "versionToUse=" << version);
    if (version < 4) {
        serialization.readInt();
    }
    QEL_readObjectList(serialization, mEntries, __FILE__, __LINE__);
    // For version 1 the unnamed value is left as it was, since the data has none.
    if (version >= 2) {
        mUnnamedValue = serialization.readSecretString().toAscii();
    }
}

QEL_CString QEL_VqmFile::getPassword(const QEL_WString& name) const
{
    // An empty name stands for the one value kept outside the list; putEntry follows the same
    // rule.
    if (name.length() == 0) {
        return mUnnamedValue;
    }
    QEL_UnsafeCollectionIterator<ServerEntry> iterator(mEntries, true);
    while (iterator.next()) {
        if (iterator.current().getName() == name) {
            return iterator.current().getValue().toAscii();
        }
    }
    // An unknown name gives the same empty result as an entry whose password is empty.
    return QEL_CString();
}

void QEL_VqmFile::putEntry(const QEL_WString& name, const QEL_WString& value)
{
    if (name.length() == 0) {
        mUnnamedValue = value.toAscii();
        return;
    }
    // Appends without looking for the name. getPassword returns the first match, so a caller that
    // replaces a value must remove the old entries first, as updatePassword and storeEntries do.
    mEntries.append(ServerEntry(name, value));
}

void QEL_VqmFile::updatePassword(const QEL_CString& name, const QEL_CString& password)
{
    const QEL_WString wideName(name);
    // Runs from the end because removeAt moves the later entries down; the lower indexes still to
    // be visited stay valid. All entries of that name go, not just the first.
    for (int32_t i = mEntries.size() - 1; i >= 0; --i) {
        if (mEntries.get(i).getName() == wideName) {
            mEntries.removeAt(i);
        }
    }
    putEntry(wideName, QEL_WString(password));
}

void QEL_VqmFile::removeServer(const QEL_WString& name)
{
    for (int32_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries.get(i).getName() == name) {
            mEntries.removeAt(i);
            // Stops at the first match, so the index is not used again after the list has shifted.
            return;
        }
    }
}

void QEL_VqmFile::renameServer(const QEL_WString& oldName, const QEL_WString& newName)
{
    // Without this return the removal of newName below would delete the very entry that is to be
    // kept.
    if (oldName == newName) {
        return;
    }
    removeServer(newName);
    for (int32_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries.get(i).getName() == oldName) {
            // The entry is taken out and a new one with the same value is appended, so a renamed
            // server moves to the end of the list.
            const ServerEntry moved = mEntries.removeAt(i);
            mEntries.append(ServerEntry(newName, moved.getValue()));
            return;
        }
    }
}

const char* QEL_VqmFile::getHeaderText()
{
    return kHeaderText;
}

QEL_CString QEL_VqmFile::getDefaultScrambleKey()
{
    return QEL_CString(reinterpret_cast<const char*>(kDefaultKey), sizeof(kDefaultKey));
}

QEL_CString QEL_VqmFile::getScrambleKey()
{
    // A key from setScrambleKey comes before the environment variable, and that before the
    // built-in key. The variable is read again on each call, after the mutex has been released.
    KeySetting& setting = keySetting();
    {
        std::lock_guard<std::mutex> guard(setting.mutex);
        if (setting.isSet) {
            return setting.key;
        }
    }
    return configuredKey();
}

void QEL_VqmFile::setScrambleKey(const QEL_CString& key)
{
    // An empty key is allowed and withdraws the setting, so that the variable or the built-in key
    // counts again.
    if (key.length() != 0 && key.length() != 4) {
        throw QEL_IllegalParameterException("key", "<four bytes>", __FILE__, __LINE__);
    }
    KeySetting& setting = keySetting();
    std::lock_guard<std::mutex> guard(setting.mutex);
    setting.key = key;
    setting.isSet = key.length() != 0;
}

void QEL_VqmFile::scramble(char* pBytes, size_t count, const QEL_CString& key)
{
    // XOR with the same key is its own inverse, so one function both scrambles and restores.
    const size_t keyLength = key.length();
    if (keyLength == 0) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // The key repeats from the first byte given: with four key bytes, byte 5 uses key byte 1.
        // Saving and loading must therefore both start at the first byte of the body.
        pBytes[i] = static_cast<char>(pBytes[i] ^ key[i % keyLength]);
    }
}

QEL_OnlyPointer<QEL_VqmFile> QEL_VqmFile::loadVqmfile(const QEL_CString& path)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTraceMask);
    QEL_TRACE(kTraceMask, "loadVqmfile(): " << path.data());

    // Write access is demanded too, although this method only reads.
    if (korvane::platform::checkReadWrite(path.data()) != 0) {
        throw QEL_Exception(QEL_MsgString(1012, "VQM1012E", path.data()));
    }
    korvane::platform::FileStatus status;
    // Tests the read bits of group and others: mode 0640 gives a warning and 0600 does not.
    // Loading goes on either way, also when the status cannot be read.
    if (korvane::platform::statPath(path.data(), status) == 0 && (status.mode & 0044) != 0) {
        QEL_DefaultLog::warning(QEL_MsgString(1013, "VQM1013W", path.data()));
    }

    QEL_File file(path, QEL_CString("rb"));
    char header[kHeaderLength + 1];
    // Reads the header with its zero byte, so the file position is at the length field afterwards.
    const size_t headerRead = file.read(header, sizeof(header));
    if (headerRead != sizeof(header) || std::memcmp(header, kHeaderText, sizeof(header)) != 0) {
        QEL_TRACE(kTraceMask, "header is corrupt: " << std::string(header, headerRead));
        throw QEL_Exception(QEL_MsgString(1211, "VQM1211E", path.data()));
    }

    char lengthField[kLengthFieldSize + 1] = {};
    const size_t lengthRead = file.read(lengthField, kLengthFieldSize);
    // The field holds blanks and digits only; anything else, or no positive
    // length, is a damaged file rather than a length to trust.
    size_t bodyLength = 0;
    bool lengthValid = lengthRead == kLengthFieldSize;
    bool digitSeen = false;
    for (size_t i = 0; lengthValid && i < kLengthFieldSize; ++i) {
        const char c = lengthField[i];
        if (c >= '0' && c <= '9') {
            // Blanks may stand only before the first digit: "  1234" gives 1234, while "12 345"
            // and "1234  " are refused.
            bodyLength = bodyLength * 10 + static_cast<size_t>(c - '0');
            digitSeen = true;
        } else if (c != ' ' || digitSeen) {
            lengthValid = false;
        }
    }
    QEL_TRACE(kTraceMask, "bufLen=" << bodyLength);
    if (!lengthValid || bodyLength == 0) {
        throw QEL_Exception(QEL_MsgString(1211, "VQM1211E", path.data()));
    }

    // The buffer is allocated only after the length has passed the check; a file that ends early
    // is refused below.
    std::vector<char> body(bodyLength);
    const size_t bodyRead = file.read(body.data(), bodyLength);
    if (bodyRead < bodyLength) {
        QEL_TRACE(kTraceMask, "body is corrupt - header len=" << bodyLength << " but could only read " << bodyRead);
        throw QEL_Exception(QEL_MsgString(1211, "VQM1211E", path.data()));
    }
    file.close();

    scramble(body.data(), bodyLength, getScrambleKey());
    // The search for the closing zero is bounded by the body, since a body restored with another
    // key may contain none.
    const size_t textLength = strnlen(body.data(), bodyLength);
    QEL_StringSerialization reader(QEL_CString(body.data(), textLength));
    // The clear bytes are not needed any more.
    std::memset(body.data(), 0, bodyLength);
    QEL_OnlyPointer<QEL_Serializable> object(reader.readObject());
    // The class is checked before the cast; a readable object of another class must not be treated
    // as a QEL_VqmFile.
    if (object.get() == nullptr || !object->isInstanceOf(QEL_WString(kClassName))) {
        throw QEL_Exception(__FILE__, __LINE__);
    }
    // The caller gets its own copy, while the object that was read is released with its pointer.
    return QEL_OnlyPointer<QEL_VqmFile>(new QEL_VqmFile(asVqmFile(*object)));
}

void QEL_VqmFile::saveVqmfile(const QEL_VqmFile& file, const QEL_CString& path)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTraceMask);
    QEL_TRACE(kTraceMask, "saveVqmfile()");
    try {
        QEL_StringSerialization writer;
        writer.writeObject(&file);
        const QEL_CString text = writer.getString();
        // The closing zero counts, so the length is at least 1 and loadVqmfile can treat 0 as
        // damage.
        const size_t bodyLength = text.length() + 1;
        if (bodyLength > kMaximumBodyLength) {
            raiseSaveFailure(path, QEL_CString("the entries need more than 999999 bytes"));
        }

        char lengthField[kLengthFieldSize + 1];
        // Pads with blanks on the left to six characters: 1234 becomes "  1234". A seventh digit
        // would not fit the field, hence the limit above.
        std::snprintf(lengthField, sizeof(lengthField), "%6.d", static_cast<int>(bodyLength));
        QEL_TRACE(kTraceMask, "lenStr=" << lengthField);

        std::vector<char> bytes;
        bytes.reserve(kBodyOffset + bodyLength);
        bytes.insert(bytes.end(), kHeaderText, kHeaderText + kHeaderLength + 1);
        bytes.insert(bytes.end(), lengthField, lengthField + kLengthFieldSize);
        bytes.insert(bytes.end(), text.data(), text.data() + text.length());
        bytes.push_back('\0');
        // Only the body is scrambled; header and length stay readable because loadVqmfile needs
        // them before it applies the key. kBodyOffset has to match the two parts inserted before
        // the text.
        scramble(bytes.data() + kBodyOffset, bodyLength, getScrambleKey());

        // Taken after the bytes are complete, so others wait only while the file is replaced.
        // Inside storeEntries it nests in the Lock already held there.
        Lock lock(path);
        const QEL_CString directory = QEL_System::dirName(QEL_System::makeAbsolutePath(path));
        // The new contents get a name derived from the target, in the target's own directory: for
        // "entries" the prefix is "entries.new.".
        const QEL_CString prefix = QEL_System::baseName(path) + QEL_CString(".new.");
        const int error = korvane::platform::replaceFileContents(
            std::string(directory.data(), directory.length()), std::string(prefix.data(), prefix.length()),
            std::string(path.data(), path.length()), bytes.data(), bytes.size());
        if (error != 0) {
            raiseSaveFailure(path, QEL_ErrnoException::systemErrorText(error));
        }
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(kTraceMask, "Exception: " << exception.getMessage().toAscii().data());
        throw;
    }
}

void QEL_VqmFile::storeEntries(const QEL_CString& path, const std::map<QEL_CString, QEL_CString>& entries, bool keep)
{
    // Taken before the file is read and held until it is saved, so no other holder of the Lock can
    // change the file in between.
    Lock lock(path);
    QEL_OnlyPointer<QEL_VqmFile> file;
    // Without keep, or when there is no file yet, the result holds nothing but the given entries.
    if (keep && QEL_File::exists(path, 1)) {
        file = loadVqmfile(path);
    } else {
        file = new QEL_VqmFile();
    }
    // Old entries of all given names are removed first, so a name with an empty value ends up
    // deleted and one with a value is replaced. Names not in the map stay untouched.
    for (const auto& [name, value] : entries) {
        const QEL_WString wideName(name);
        for (int32_t i = file->mEntries.size() - 1; i >= 0; --i) {
            if (file->mEntries.get(i).getName() == wideName) {
                file->mEntries.removeAt(i);
            }
        }
    }
    for (const auto& [name, value] : entries) {
        // The unnamed value is outside the list and the loop above cannot clear it, so an empty
        // one is passed on to overwrite it.
        if (name.length() == 0 || value.length() != 0) {
            file->putEntry(QEL_WString(name), QEL_WString(value));
        }
    }
    saveVqmfile(*file, path);
}

// ---- QEL_VqmFile::ServerEntry -----------------------------------------------

QEL_VqmFile::ServerEntry::ServerEntry() = default;

QEL_VqmFile::ServerEntry::ServerEntry(const QEL_WString& name, const QEL_WString& value) : mName(name), mValue(value) {}

QEL_VqmFile::ServerEntry::ServerEntry(const ServerEntry& other)
    : QEL_SerializableClass(other),
      mName(other.mName),
      mValue(other.mValue)
{}

QEL_VqmFile::ServerEntry& QEL_VqmFile::ServerEntry::operator=(const ServerEntry& other)
{
    // Unlike QEL_VqmFile, an entry can be assigned; name and value are both taken over.
    mName = other.mName;
    mValue = other.mValue;
    return *this;
}

QEL_VqmFile::ServerEntry::~ServerEntry() = default;

QEL_CString QEL_VqmFile::ServerEntry::toString() const
{
    return QEL_printableText(*this);
}

void QEL_VqmFile::ServerEntry::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    // The name is written as a secret string like the password. readObject must keep the same
    // order, as both fields have the same form.
    serialization.writeSecretString(mName);
    serialization.writeSecretString(mValue);
}

void QEL_VqmFile::ServerEntry::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mName = serialization.readSecretString();
    mValue = serialization.readSecretString();
}

bool QEL_VqmFile::ServerEntry::operator==(const ServerEntry& other) const
{
    return mName == other.mName && mValue == other.mValue;
}

// ---- QEL_VqmFile::Lock --------------------------------------------------------

QEL_CString QEL_VqmFile::Lock::lockFileName(const QEL_CString& path)
{
    return path + QEL_CString(".lock");
}

// Takes the process mutex first and the file lock second, and returns with both held. Nested Locks
// share one table entry when their path text is the same.
QEL_VqmFile::Lock::Lock(const QEL_CString& path) : mLockPath(lockFileName(path))
{
    LockTable& table = lockTable();
    table.mutex.lock();
    const std::string key(mLockPath.data(), mLockPath.length());
    auto found = table.held.find(key);
    if (found != table.held.end()) {
        // The descriptor already carries the lock, so only the depth grows. The recursive mutex
        // stays locked once more for this object, and its destructor gives that back.
        ++found->second.second;
        return;
    }
    int fd = -1;
    int error = korvane::platform::openLockFile(key.c_str(), 0600, fd);
    if (error == 0) {
        error = korvane::platform::lockExclusive(fd);
        if (error != 0) {
            // The file was opened but not locked, so the descriptor is closed here; it never gets
            // into the table.
            korvane::platform::unlockAndClose(fd);
        }
    }
    if (error != 0) {
        // The destructor does not run for an object whose constructor throws, so the mutex has to
        // be released by hand.
        table.mutex.unlock();
        throw QEL_Exception(
            QEL_MsgString(1015, "VQM1015E", path.data(), QEL_ErrnoException::systemErrorText(error).data()));
    }
    table.held.emplace(key, std::make_pair(fd, 1));
}

QEL_VqmFile::Lock::~Lock()
{
    LockTable& table = lockTable();
    auto found = table.held.find(std::string(mLockPath.data(), mLockPath.length()));
    // With two nested Locks the depth goes 1, 2, 1, 0, and the file lock is given up only at 0.
    if (found != table.held.end() && --found->second.second == 0) {
        korvane::platform::unlockAndClose(found->second.first);
        table.held.erase(found);
    }
    // Released last, once for each constructed Lock, because the table may be changed only while
    // the mutex is held.
    table.mutex.unlock();
}
