/*
 * Writes and reads object graphs over the primitive operations that concrete streams supply. An
 * object goes out as its class name, a hook call and its fields; reading mirrors that order,
 * creates the object by name and recurses through the object's own readObject, with a depth
 * counter bounding the nesting. Secrets pass through whichever scrambler is on top of a linked
 * stack that the scramblers build by constructing and unwind by destructing. The XOR scrambler
 * copies its key from one mutex-guarded, process-wide setting, which is loaded at first need.
 */
#include "library/communication/qel-serialization.h"

#include <memory>
#include <mutex>
#include <string>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

const char16_t kNullMarker[] = u"-";

// Copies by explicit length, so a zero unit inside a name still counts. The result type is one the
// standard library can hash, as the version map requires.
std::u16string key(const QEL_WString& name)
{
    return std::u16string(name.data(), name.length());
}

// The built-in scrambling key, used unless the setting below replaces it. A
// secret scrambled by one deliverable is unscrambled by another, so every
// program of a site must use the same key.
constexpr unsigned char kDefaultKey[41] = {
    0xFF, 0x1D, 0xF3, 0xF5, 0xD2, 0x47, 0x63, 0x6F, 0x1D, 0x1B, 0xCE, 0xE6, 0x9B, 0xEF,
    0x6B, 0xEC, 0xC6, 0x2B, 0x73, 0x89, 0x55, 0x35, 0x79, 0xB6, 0xA3, 0x6A, 0x30, 0x47,
    0xA0, 0xD4, 0xDB, 0x7F, 0x73, 0xCD, 0xDE, 0x21, 0xEF, 0x86, 0x10, 0xD1, 0x50,
};

// The table has no terminator and may hold any byte value, so its size is passed along instead of
// being searched for.
std::string defaultKey()
{
    return std::string(reinterpret_cast<const char*>(kDefaultKey), sizeof kDefaultKey);
}

// The setting that overrides the built-in key: the key as hexadecimal digits,
// two per byte. Read when the key is first needed and again whenever setKey
// is given an empty key.
constexpr const char* kKeyVariable = "VORN_SCRAMBLE_KEY";

// Returns 0 to 15, or -1 for a character that is no hex digit. For 'b' the sum is 98 - 97 + 10 =
// 11.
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

// Each pair of digits gives one byte, the high digit first: "1F" becomes 1 * 16 + 15 = 31.
std::string configuredKey()
{
    if (!QEL_System::isEnvSet(kKeyVariable)) {
        return defaultKey();
    }
    const QEL_CString hex = QEL_System::getenv(kKeyVariable);
    std::string key;
    // An odd length is ruled out before the loop starts, which keeps hex[i + 1] inside the text.
    bool valid = hex.length() % 2 == 0;
    for (size_t i = 0; valid && i < hex.length(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        valid = high >= 0 && low >= 0;
        // A pair with a bad digit is pushed too, but the loop then ends and the throw below
        // discards the partial key.
        key.push_back(static_cast<char>(high * 16 + low));
    }
    if (!valid) {
        // The value is a key: it is not repeated in the message.
        throw QEL_IllegalParameterException(kKeyVariable, "<an even number of hex digits>", __FILE__, __LINE__);
    }
    return key;
}

// While loaded is false, the content of key is stale and must not be used; getKey fills it first.
struct KeySetting {
    std::mutex mutex;  // guards key and loaded
    std::string key;
    bool loaded = false;
};

KeySetting& keySetting()
{
    // The language runs this initialisation once, even when several threads make the first call
    // together.
    static KeySetting* setting = new KeySetting;  // outlives static destruction
    return *setting;
}

// Key bytes may be zero, so the length goes along with the pointer.
QEL_CString toCString(const std::string& bytes)
{
    return QEL_CString(bytes.data(), bytes.size());
}

}  // namespace

// --- QEL_Serialization --------------------------------------------------------

QEL_Serialization::QEL_Serialization() : mClassVersions(47) {}

QEL_Serialization::~QEL_Serialization() = default;

// Nested objects come back here through the object's own writeObject. The order of name, hook and
// fields has to match what readObject expects.
void QEL_Serialization::writeObject(const QEL_Serializable* object)
{
    QEL_TRACE(EXTENDED, "writing object");
    if (object == nullptr) {
        writeString(QEL_WString(kNullMarker));
        return;
    }
    const QEL_WString className = object->getClassName();
    QEL_TRACE(EXTENDED, "class " << className.toAscii().data());
    writeString(className);
    beforeWriteFields(object);
    object->writeObject(*this);
}

// The limit itself is accepted: 1024 characters pass, 1025 are refused.
QEL_WString QEL_Serialization::readClassName()
{
    const QEL_WString name = readString();
    if (name.length() > size_t(MAX_CLASS_NAME_LENGTH)) {
        throw QEL_IllegalParameterException(QEL_CString("class name length"),
                                            QEL_CString(std::to_string(name.length()).c_str()), __FILE__, __LINE__);
    }
    return name;
}

// An override has to raise as well: if this returned, readObject would go on to create the object
// it was meant to refuse.
void QEL_Serialization::refuseObjectDepth(int32_t depth)
{
    throw QEL_IllegalParameterException(QEL_CString("object depth"), QEL_CString(std::to_string(depth).c_str()),
                                        __FILE__, __LINE__);
}

// The level is counted before the name is read, and a null marker returns before the depth is
// checked. Inside 64 nested objects an absent one is therefore still accepted, while a real 65th
// is refused.
QEL_Serializable* QEL_Serialization::readObject()
{
    // One level deeper for as long as this object is read.
    struct Level {
        int32_t& depth;
        explicit Level(int32_t& d) : depth(++d) {}
        // Runs on the null return and on exceptions too, so the counter is back at its old value
        // however the read ends.
        ~Level() { --depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
    } level(mObjectDepth);
    const QEL_WString className = readClassName();
    if (className == kNullMarker) {
        return nullptr;
    }
    if (mObjectDepth > MAX_OBJECT_DEPTH) {
        refuseObjectDepth(mObjectDepth);
    }
    beforeReadObject();
    QEL_TRACE(EXTENDED, "reading object of class " << className.toAscii().data());
    // Held by a smart pointer until the fields are complete, so an exception from readObject frees
    // the half-read object.
    std::unique_ptr<QEL_Serializable> object(QEL_Serializable::createByClassName(className));
    object->readObject(*this);
    QEL_TRACE(EXTENDED, "read " << *object);
    return object.release();
}

// Nothing in the stream tells whether a scrambler was used. The reading side must have a matching
// one installed at the same field, or none if the writer had none.
void QEL_Serialization::writeSecretString(const QEL_WString& secret)
{
    if (mpEncryption == nullptr) {
        writeString(secret);
        return;
    }
    // Widening sign-extends each scrambled byte; a scrambled byte may be 0.
    const QEL_CString scrambled = mpEncryption->encrypt(secret.toAscii());
    writeString(QEL_WString(scrambled.data(), scrambled.length()));
}

QEL_WString QEL_Serialization::readSecretString()
{
    const QEL_WString text = readString();
    if (mpEncryption == nullptr) {
        return text;
    }
    const QEL_CString clear = mpEncryption->decrypt(text.toAscii());
    return QEL_WString(clear.data(), clear.length());
}

void QEL_Serialization::beforeWriteFields(const QEL_Serializable* /*object*/) {}

int32_t QEL_Serialization::beforeReadObject()
{
    return 0;
}

// For 5000000000 the halves are 1 and 705032704; for -2 they are 0xFFFFFFFF and 0xFFFFFFFE.
void QEL_Serialization::writeRirevUde64(int64_t value)
{
    // Two's complement halves. For every non-negative value this is the same
    // as quotient and remainder by 2^32, so the wire form of those is kept.
    const uint64_t bits = static_cast<uint64_t>(value);
    writeUInt(static_cast<uint32_t>(bits >> 32));
    writeUInt(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

int64_t QEL_Serialization::readRirevUde64()
{
    // Two separate statements fix the order of the reads; inside one expression the compiler could
    // read the low half first.
    const uint64_t high = readUInt();
    const uint64_t low = readUInt();
    return static_cast<int64_t>((high << 32) | low);
}

void QEL_Serialization::setClassVersion(const QEL_WString& className, int32_t version)
{
    mClassVersions[key(className)] = version;
}

int32_t QEL_Serialization::chooseClassVersion(const QEL_WString& className, int32_t highestVersion) const
{
    try {
        // Building the lookup key allocates memory and may throw, which is why it sits inside the
        // try block.
        const auto found = mClassVersions.find(key(className));
        if (found != mClassVersions.end()) {
            return found->second;
        }
    } catch (...) {
        // The highest version is always a valid answer.
    }
    return highestVersion;
}

// Older versions pass, since a reader is expected to know them: with a highest version of 3,
// stream versions 2 and 3 are accepted and 4 raises.
void QEL_Serialization::checkClassVersion(const QEL_WString& className, int32_t streamVersion, int32_t highestVersion)
{
    if (streamVersion <= highestVersion) {
        return;
    }
    const QEL_CString name = className.toAscii();
    throw QEL_IllegalParameterException((name + " version ") + int64_t(streamVersion),
                                        (name + " version ") + int64_t(highestVersion), __FILE__, __LINE__);
}

// --- Scramblers -----------------------------------------------------------------

QEL_Serialization::Encryption::Encryption(QEL_Serialization& serialization)
    : mSerialization(serialization),
      mpPrevious(serialization.mpEncryption)
{
    // The old top was saved in mpPrevious by the initialiser list, so overwriting it here loses
    // nothing.
    serialization.mpEncryption = this;
}

QEL_Serialization::Encryption::~Encryption()
{
    // Puts the predecessor back without checking that this scrambler is still on top. If A is
    // installed before B and destroyed first, destroying B would make the dead A current again.
    mSerialization.mpEncryption = mpPrevious;
}

QEL_Serialization::SimpleEncryption::SimpleEncryption(QEL_Serialization& serialization) : Encryption(serialization)
{
    // If getKey raises, the base part is already built, so its destructor runs and takes this
    // scrambler off the stack.
    const QEL_CString key = getKey();
    mKey.assign(key.data(), key.length());
}

QEL_Serialization::SimpleEncryption::~SimpleEncryption() = default;

// The key repeats over the text: with a 2-byte key, bytes 0, 1 and 2 use key bytes 0, 1 and 0. A
// text byte equal to its key byte becomes zero, so callers must go by the length of the result.
QEL_CString QEL_Serialization::SimpleEncryption::encrypt(const QEL_CString& text)
{
    QEL_CString result(text);
    const size_t length = text.length();
    for (size_t i = 0; i < length; ++i) {
        result[i] = static_cast<char>(text[i] ^ mKey[i % mKey.size()]);
    }
    return result;
}

QEL_CString QEL_Serialization::SimpleEncryption::decrypt(const QEL_CString& text)
{
    return encrypt(text);
}

void QEL_Serialization::SimpleEncryption::setKey(const QEL_CString& key)
{
    KeySetting& setting = keySetting();
    std::lock_guard<std::mutex> guard(setting.mutex);
    if (key.isEmpty()) {
        setting.loaded = false;  // back to the configured key, read at next use
    } else {
        setting.key.assign(key.data(), key.length());
        setting.loaded = true;
    }
}

// The mutex stays held while the configuration is read, so threads arriving together share one
// load. If the setting is invalid the exception leaves loaded false, and the next call tries
// again.
QEL_CString QEL_Serialization::SimpleEncryption::getKey()
{
    KeySetting& setting = keySetting();
    std::lock_guard<std::mutex> guard(setting.mutex);
    if (!setting.loaded) {
        setting.key = configuredKey();
        setting.loaded = true;
    }
    return toCString(setting.key);
}

QEL_CString QEL_Serialization::SimpleEncryption::getDefaultKey()
{
    return toCString(defaultKey());
}

QEL_Serialization::TraceEncryption::TraceEncryption(QEL_Serialization& serialization) : Encryption(serialization) {}

QEL_Serialization::TraceEncryption::~TraceEncryption() = default;

// The mask has a fixed length, so not even the size of the secret shows.
QEL_CString QEL_Serialization::TraceEncryption::encrypt(const QEL_CString& /*text*/)
{
    return QEL_CString("***");
}

QEL_CString QEL_Serialization::TraceEncryption::decrypt(const QEL_CString& /*text*/)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}
