#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"
#include "library/base/qel-wstring.h"
#include "library/base/qel-serializableclass.h"

// One file or data object of an operation: its name and the backup id under
// which it is or will be stored. Keys hash maps by those two strings; the
// retry flag rides along without taking part, and an assignment leaves the
// target's own flag as it was.
//
// Threading: a value object; one thread at a time. A key in a hash map must
// not change while it is there.
class QEL_DataKey : public QEL_SerializableClass<QEL_DataKey> {
public:
    static constexpr const char16_t* kClassName = u"QEL_DataKey";
    static constexpr int32_t kClassVersion = 2;

    class BackupIdNewFirstSorting;

    QEL_DataKey();
    QEL_DataKey(const QEL_WString& fileName, const QEL_WString& backupId);
    QEL_DataKey(const QEL_DataKey& other);
    // Copies file name and backup id only.
    QEL_DataKey& operator=(const QEL_DataKey& other);
    ~QEL_DataKey() override;

    // The hash of the two strings written as wide-string items, without a
    // class header.
    uint32_t hashCode() const override;
    QEL_DataKey* clone() const override { return new QEL_DataKey(*this); }
    // Same class name, file name and backup id.
    bool equals(const QEL_Serializable& other) const override;
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const QEL_DataKey& other) const { return equals(other); }

    static QEL_DataKey& asDataKey(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_DataKey& asDataKey(const QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getFileName() const { return mFileName; }
    QEL_WString getBackupId() const { return mBackupId; }
    bool areRetriesForbidden() const { return mRetriesForbidden; }
    void setRetriesForbidden(bool forbidden) { mRetriesForbidden = forbidden; }

private:
    QEL_WString mFileName;
    QEL_WString mBackupId;
    bool mRetriesForbidden;  // a failed restore of the object is not retried
};

// Orders sorted lists of data keys by backup id, newest first: the ids
// descending character by character (only the low byte of each character
// counts), an id that is a prefix of another before it. For ids of one
// length that encode time stamps that is the newest backup first.
//
// Threading: none of its own; the list sorts while its caller holds it.
class QEL_DataKey::BackupIdNewFirstSorting
    : public QEL_SortedArrayList<QEL_DataKey, QEL_ValCompare<QEL_DataKey>>::SortAlgorithm {
public:
    using List = QEL_SortedArrayList<QEL_DataKey, QEL_ValCompare<QEL_DataKey>>;

    // Character d of the backup id: the end of the id (or a 0 character)
    // ends the key, any other character gives 255 minus its low byte.
    class Iterator : public List::Position {
    public:
        Iterator(const List::Position& position) : List::Position(position) {}
        int32_t digit(uint64_t depth) const
        {
            const QEL_WString& id = element().mBackupId;
            const char16_t c = depth < id.length() ? id[static_cast<size_t>(depth)] : u'\0';
            return c == u'\0' ? -1 : 255 - static_cast<int32_t>(c & 0xFF);
        }
    };

    void sort(List::Position begin) override { mSort.sort(begin); }

private:
    QEL_IteratorBlockSort<List, Iterator> mSort;
};
