#pragma once
#include <cstdint>
#include <memory>
#include "dravik/acceptor/qel-livingcollection.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-list.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-valcompare.h"
#include "library/base/qel-wstring.h"

class QEL_DataSource;
class QEL_ServerInfo;

// One medium that stored objects are read back from. A sequential device
// serves one session at a time, a random-access device any number, which
// then share one cursor and so take consecutive objects. Objects are handed
// out in restore order.
//
// Threading: none of its own; used only under the lock of the restore
// supervisor whose living collection holds it.
class QEL_StorageDevice : public QEL_LivingCollection::UnsynchronizedMember {
public:
    static constexpr int32_t NEW = 1;
    static constexpr int32_t IDLE = 2;
    static constexpr int32_t IN_USE = 4;
    static constexpr int32_t DELIVERING = 8;
    static constexpr int32_t SEQUENTIAL = 0;
    static constexpr int32_t RANDOM_ACCESS = 1;

    using SourceList = QEL_SortedArrayList<QEL_DataSource*, QEL_ValCompare<QEL_DataSource*>>;

    // The key a device is registered under: server name and media index.
    class Index {
    public:
        Index() = default;
        Index(const QEL_WString& name, int32_t mediaIndex);
        bool operator==(const Index& other) const { return mMediaIndex == other.mMediaIndex && mName == other.mName; }
        uint32_t hashCode() const { return mName.hash() ^ static_cast<uint32_t>(mMediaIndex); }
        QEL_CString toString() const;
        const QEL_WString& getName() const { return mName; }

    private:
        QEL_WString mName;
        int32_t mMediaIndex = 0;
    };

    // Presents a source's restore order to the block sort as 20 key bytes,
    // word 0 first, each word most significant byte first: the list ascends
    // by the order read as one 160-bit number.
    class Iterator : public SourceList::Position {
    public:
        Iterator(const SourceList::Position& position) : SourceList::Position(position) {}
        int32_t digit(uint64_t depth) const;
    };

    static QEL_LivingPointer<QEL_StorageDevice> createRandomDevice(
        const QEL_CountedPointer<QEL_LivingCollection>& pcCollection);
    static QEL_LivingPointer<QEL_StorageDevice> createSequentialDevice(
        const QEL_CountedPointer<QEL_LivingCollection>& pcCollection);

    QEL_StorageDevice(const QEL_StorageDevice&) = delete;
    QEL_StorageDevice& operator=(const QEL_StorageDevice&) = delete;
    ~QEL_StorageDevice() noexcept(false) override;
    void collectionEnded() override {}

    void addDataSource(QEL_DataSource* pSource);
    bool activate();
    void deactivate();
    bool next(const QEL_ServerInfo& server, int32_t activeCopyNumber);
    QEL_DataSource* getCurrentDataSource() const;
    uint32_t getSessionCount() const { return mSessionCount; }
    void buildActiveDataSources();

    int32_t getState() const { return mState; }
    int32_t getKind() const { return mKind; }
    // Walking sorts the list.
    const SourceList& getDataSources() const { return mDataSources; }

private:
    explicit QEL_StorageDevice(int32_t kind);

    int32_t mState = NEW;
    int32_t mKind;
    SourceList mDataSources;
    uint32_t mSessionCount = 0;
    QEL_List<QEL_DataSource*> mActiveDataSources;
    // Made with the active list; shared by every session of the device.
    std::unique_ptr<QEL_UnsafeCollectionIterator<QEL_DataSource*>> mpCursor;
};
