#pragma once

#include <cstdint>
#include <map>

#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The server-entry file: the node password of each storage server and the
// password of the recovery catalogue, kept between runs under names. In
// memory a list of (name, value) entries in insertion order and one unnamed
// value; on disk a fixed 95-character header with its zero byte, the body
// length as six characters ("%6.d") and the body: the string serialisation
// of the object and a zero byte, scrambled by exclusive or with a 4-byte key.
//
// The scramble only keeps the passwords from being read at a glance: it is
// not protection. What protects the file is its mode: it is always written
// as a new owner-only (0600) file, and loading one that group or others may
// read warns (VQM1013W) with its name.
//
// Saving never loses the file: the bytes go to a new file in the same
// directory, which is synced and renamed over the old one, so a crash, a
// full disk or a failing write leaves the previous file whole. Writers
// exclude each other through an advisory lock on "<file>.lock" beside the
// file (QEL_VqmFile::Lock); a caller that loads, changes and saves holds one
// Lock across the three steps, as storeEntries does.
//
// Threading: a QEL_VqmFile is a value used by one thread at a time. The
// scrambling key is a process-wide setting guarded by its own lock.
class QEL_VqmFile : public QEL_SerializableClass<QEL_VqmFile> {
public:
    class ServerEntry;
    class Lock;

    static constexpr const char16_t* kClassName = u"QEL_VqmFile";
    static constexpr int32_t kClassVersion = 4;
    // Header text, its zero byte, and the length field.
    static constexpr size_t kHeaderLength = 95;
    static constexpr size_t kLengthFieldSize = 6;
    static constexpr size_t kBodyOffset = kHeaderLength + 1 + kLengthFieldSize;
    static constexpr size_t kMaximumBodyLength = 999999;
    // The environment variable that replaces the built-in key: eight
    // hexadecimal digits.
    static constexpr const char* kKeyVariable = "VORN_VQMFILE_KEY";

    QEL_VqmFile();
    QEL_VqmFile(const QEL_VqmFile& other);
    // Only to itself; any other assignment raises QEL_IllegalAccessException
    // VQM9201E.
    QEL_VqmFile& operator=(const QEL_VqmFile& other);
    ~QEL_VqmFile() override;

    QEL_VqmFile* clone() const override { return new QEL_VqmFile(*this); }
    // The fields with every name and password as "***".
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // QEL_IllegalParameterException VQM9206E for another class.
    static QEL_VqmFile& asVqmFile(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_VqmFile& asVqmFile(const QEL_Serializable& object) { return castFrom(object); }

    // Reads the file. QEL_Exception VQM1012E when it cannot be both read and
    // written (a missing file too), VQM1211E for a wrong header or a body
    // shorter than its length field, VQM9200E when the body holds another
    // class; the serialisation's own errors for a body it cannot parse.
    static QEL_OnlyPointer<QEL_VqmFile> loadVqmfile(const QEL_CString& path);
    // Replaces the file (under the file's Lock). QEL_Exception VQM1014E when
    // it cannot be written or the body exceeds 999999 bytes; the old file is
    // then unchanged.
    static void saveVqmfile(const QEL_VqmFile& file, const QEL_CString& path);
    // Under one Lock: starts from the file (or, when it does not exist or
    // keep is false, from an empty one), removes every entry named by a key
    // of the map, then puts every map entry whose name is empty or whose
    // value is not (an empty value only removes), and saves.
    static void storeEntries(const QEL_CString& path, const std::map<QEL_CString, QEL_CString>& entries, bool keep);

    // The value of the first entry of that name (the unnamed value for the
    // empty name); empty when none has it.
    QEL_CString getPassword(const QEL_WString& name) const;
    // The empty name sets the unnamed value; any other name appends an
    // entry, even when one of that name exists.
    void putEntry(const QEL_WString& name, const QEL_WString& value);
    // Removes every entry of that name, then putEntry.
    void updatePassword(const QEL_CString& name, const QEL_CString& password);
    // Removes the first entry of that name, if any.
    void removeServer(const QEL_WString& name);
    // For different names: removes the first entry of the new name, then
    // moves the first entry of the old name to the end under the new name.
    void renameServer(const QEL_WString& oldName, const QEL_WString& newName);

    const QEL_List<ServerEntry>& getEntries() const { return mEntries; }
    const QEL_CString& getUnnamedValue() const { return mUnnamedValue; }

    // The 95 characters of the header, ending in two line feeds.
    static const char* getHeaderText();
    // The key in use: set by setScrambleKey, else from kKeyVariable, else the
    // built-in one. QEL_IllegalParameterException VQM9206E when the variable
    // holds no eight hexadecimal digits (the value is not shown).
    static QEL_CString getScrambleKey();
    // Four bytes; an empty key goes back to the configured one.
    // QEL_IllegalParameterException VQM9206E for another length.
    static void setScrambleKey(const QEL_CString& key);
    // The built-in key, which every file written without a setting uses.
    static QEL_CString getDefaultScrambleKey();
    // Exclusive or of byte i with byte (i mod 4) of the key; its own inverse.
    static void scramble(char* pBytes, size_t count, const QEL_CString& key);

private:
    QEL_List<ServerEntry> mEntries;
    QEL_CString mUnnamedValue;
};

// One named secret: a storage server name (or a keyword name such as
// "INCREMENTAL_CATALOG_CONNECT_STRING") and its password. Assigned by value.
class QEL_VqmFile::ServerEntry : public QEL_SerializableClass<QEL_VqmFile::ServerEntry> {
public:
    static constexpr const char16_t* kClassName = u"QEL_VqmFile::ServerEntry";
    static constexpr int32_t kClassVersion = 1;

    ServerEntry();
    ServerEntry(const QEL_WString& name, const QEL_WString& value);
    ServerEntry(const ServerEntry& other);
    ServerEntry& operator=(const ServerEntry& other);
    ~ServerEntry() override;

    ServerEntry* clone() const override { return new ServerEntry(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Same name and value.
    bool operator==(const ServerEntry& other) const;

    static ServerEntry& asServerEntry(QEL_Serializable& object) { return castFrom(object); }
    static const ServerEntry& asServerEntry(const QEL_Serializable& object) { return castFrom(object); }

    const QEL_WString& getName() const { return mName; }
    const QEL_WString& getValue() const { return mValue; }

private:
    QEL_WString mName;
    QEL_WString mValue;
};

// Holds the writers' lock of one server-entry file for its lifetime. The lock
// is an advisory lock of "<file>.lock" (created 0600 when missing), so it
// excludes other processes; within a process it is re-entrant for the thread
// that holds it and excludes other threads. QEL_Exception VQM1015E when the
// lock file cannot be opened or locked.
class QEL_VqmFile::Lock {
public:
    explicit Lock(const QEL_CString& path);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // "<path>.lock".
    static QEL_CString lockFileName(const QEL_CString& path);

private:
    QEL_CString mLockPath;
};
