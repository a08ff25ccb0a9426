#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

class QEL_Serializable;

// The typed stream through which a QEL_Serializable writes and reads its
// fields. The base implements what every concrete stream shares: framing an
// object by its class name, secret strings through the installed scrambler,
// 64-bit values as two 32-bit halves, and the per-stream class-version map.
//
// "long" values are 32 bits, as on the platform the peers come from; the long
// operations differ from the int operations only in their tags.
//
// Arrays returned by the read-array operations are allocated with new[] and
// belong to the caller.
//
// A serialisation and its scramblers belong to one thread for their whole life.
class QEL_Serialization {
public:
    class Encryption;
    class SimpleEncryption;
    class TraceEncryption;

    virtual ~QEL_Serialization();

    // Writes the class name (the null marker "-" for an absent object), then
    // the object's headers and fields.
    virtual void writeObject(const QEL_Serializable* object);
    // Reads a class name and creates the object from the class registry;
    // returns null for the null marker. The caller owns the result.
    virtual QEL_Serializable* readObject();
    // A secret travels as a wide string of the scrambled bytes, sign-extended.
    virtual void writeSecretString(const QEL_WString& secret);
    virtual QEL_WString readSecretString();

    virtual void writeNum(int64_t value) = 0;
    virtual int64_t readNum() = 0;
    virtual void writeIntArray(const int32_t* values, int32_t count) = 0;
    virtual void writeInt(int32_t value) = 0;
    virtual int32_t* readIntArray(int32_t& count) = 0;
    virtual int32_t readInt() = 0;
    virtual void writeUInt(uint32_t value) = 0;
    virtual uint32_t readUInt() = 0;
    virtual void writeLongArray(const int32_t* values, int32_t count) = 0;
    virtual void writeLong(int32_t value) = 0;
    virtual int32_t* readLongArray(int32_t& count) = 0;
    virtual int32_t readLong() = 0;
    virtual void writeULong(uint32_t value) = 0;
    virtual uint32_t readULong() = 0;
    virtual void writeDoubleArray(const double* values, int32_t count) = 0;
    virtual void writeDouble(double value) = 0;
    virtual double* readDoubleArray(int32_t& count) = 0;
    virtual double readDouble() = 0;
    virtual void writeStringArray(const QEL_WString* values, int32_t count) = 0;
    virtual void writeCString(const QEL_CString& value) = 0;
    virtual void writeString(const QEL_WString& value) = 0;
    virtual QEL_WString* readStringArray(int32_t& count) = 0;
    virtual QEL_WString readString() = 0;
    virtual QEL_CString readCString() = 0;

    // No class of the system has a longer name; a longer one in a stream is
    // refused before it is read.
    static constexpr int32_t MAX_CLASS_NAME_LENGTH = 1024;
    // Objects inside objects (collections of collections) nest no deeper in
    // any message of the system; a deeper one is refused with
    // QEL_IllegalParameterException VQM9206E behind its class name, before
    // its fields are read, since each level takes the reading thread one call
    // deeper. An absent object is no level.
    static constexpr int32_t MAX_OBJECT_DEPTH = 64;
    // The class name in front of an object: readString, refused with
    // QEL_IllegalParameterException VQM9206E when it is longer than
    // MAX_CLASS_NAME_LENGTH. A stream that knows the length before the
    // characters refuses it before it reads them.
    virtual QEL_WString readClassName();

    // Hook between the class name and the fields of a written object.
    virtual void beforeWriteFields(const QEL_Serializable* object);
    // Hook after a class name other than the null marker; the result is unused.
    virtual int32_t beforeReadObject();

    // Two unsigned 32-bit halves, high first; the high half is bits 63..32 of
    // the value's two's-complement form, so negative values survive.
    virtual void writeRirevUde64(int64_t value);
    virtual int64_t readRirevUde64();

    // Writes the header with the version entered by setClassVersion for the
    // class, else the highest; returns the version written. The caller writes
    // exactly the fields of that version.
    virtual int32_t writeClassHeader(const QEL_WString& className, int32_t highestVersion) = 0;
    // Returns the stream's version; QEL_IllegalParameterException VQM9206E when
    // it is above the highest version this reader knows.
    virtual int32_t readClassHeader(const QEL_WString& className, int32_t highestVersion) = 0;
    virtual void setClassVersion(const QEL_WString& className, int32_t version);

    // The scrambler on top of the stack, or null.
    Encryption* getEncryption() const { return mpEncryption; }

protected:
    QEL_Serialization();
    QEL_Serialization(const QEL_Serialization&) = delete;
    QEL_Serialization& operator=(const QEL_Serialization&) = delete;

    // The version that writeClassHeader is to write for the class.
    int32_t chooseClassVersion(const QEL_WString& className, int32_t highestVersion) const;
    // Called by readObject for a level beyond MAX_OBJECT_DEPTH; raises. The
    // portal form also gives up on its connection.
    virtual void refuseObjectDepth(int32_t depth);
    // The VQM9206E check shared by the concrete readClassHeader operations.
    static void checkClassVersion(const QEL_WString& className, int32_t streamVersion, int32_t highestVersion);

private:
    friend class Encryption;

    std::unordered_map<std::u16string, int32_t> mClassVersions;
    Encryption* mpEncryption = nullptr;  // top of the scrambler stack; not owned
    int32_t mObjectDepth = 0;            // objects being read, one inside the other
};

// A scrambler between a secret field and the stream. Constructing one installs
// it on top of the serialisation's stack; destroying it puts its predecessor
// back. Scramblers are destroyed in reverse order of installation, by their
// creators, before the serialisation goes.
class QEL_Serialization::Encryption {
public:
    explicit Encryption(QEL_Serialization& serialization);
    virtual ~Encryption();
    virtual QEL_CString encrypt(const QEL_CString& text) = 0;
    virtual QEL_CString decrypt(const QEL_CString& text) = 0;

    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

protected:
    QEL_Serialization& mSerialization;
    Encryption* mpPrevious;  // the scrambler that was on top before this one
};

// XOR of byte i with byte (i mod key length) of the scrambling key; encrypt and
// decrypt are the same operation and keep the length. The key is a
// process-wide setting: the environment variable VORN_SCRAMBLE_KEY (the key as
// hexadecimal digits, two per byte) or, without it, the 41-byte table every
// peer has always used, so the wire stays the same unless a site sets another
// key for all its programs alike.
class QEL_Serialization::SimpleEncryption : public Encryption {
public:
    explicit SimpleEncryption(QEL_Serialization& serialization);
    ~SimpleEncryption() override;
    QEL_CString encrypt(const QEL_CString& text) override;
    QEL_CString decrypt(const QEL_CString& text) override;

    // Replaces the process-wide key; an empty key goes back to the configured
    // one (read again at next use). Thread-safe; a scrambler uses the key
    // current at its construction.
    static void setKey(const QEL_CString& key);
    // The key in use. QEL_IllegalParameterException VQM9206E when the
    // variable holds no valid key (the value is not shown).
    static QEL_CString getKey();
    // The built-in default key (41 bytes).
    static QEL_CString getDefaultKey();

private:
    std::string mKey;
};

// Masks every secret as "***"; decrypt raises QEL_IllegalStateException
// VQM9202E, since a masked value cannot be read back.
class QEL_Serialization::TraceEncryption : public Encryption {
public:
    explicit TraceEncryption(QEL_Serialization& serialization);
    ~TraceEncryption() override;
    QEL_CString encrypt(const QEL_CString& text) override;
    QEL_CString decrypt(const QEL_CString& text) override;
};
