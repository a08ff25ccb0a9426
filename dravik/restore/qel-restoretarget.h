#pragma once
#include <cstdint>
#include "common/messages/qel-datakey.h"
#include "dravik/acceptor/qel-livingcollection.h"
#include "library/base/qel-list.h"
#include "library/base/qel-wstring.h"

class QEL_DataSource;

// One file of a restore list: how far its restore has come, and the stored
// objects that hold its data.
//
// Threading: none of its own; used only under the lock of the restore
// supervisor whose living collection holds it.
class QEL_RestoreTarget : public QEL_LivingCollection::UnsynchronizedMember {
public:
    static constexpr int32_t NEW = 1;
    static constexpr int32_t RESTORABLE = 2;
    static constexpr int32_t BEING_RESTORED = 4;
    static constexpr int32_t RESTORED = 8;
    static constexpr int32_t FAILED = 16;

    QEL_RestoreTarget(const QEL_DataKey& target, const QEL_WString& destinationPath);
    QEL_RestoreTarget(const QEL_RestoreTarget& other);
    QEL_RestoreTarget& operator=(const QEL_RestoreTarget& other);
    ~QEL_RestoreTarget() noexcept(false) override;
    void collectionEnded() override {}

    void registerDataSource(QEL_DataSource* pSource);
    // An active source of any copy, or of copy copyNumber (a copy-0 source
    // serves every copy).
    bool canBeRestored() const;
    bool canBeRestored(int32_t copyNumber) const;
    // The target passes through FAILED first, so a refused change (VQM9211E
    // naming the requested state) leaves it failed: a file whose bookkeeping
    // went wrong is never reported restored.
    void setState(int32_t newState);
    static bool isAllowed(int32_t from, int32_t to);

    int32_t getState() const { return mState; }
    QEL_DataKey& getTarget() { return mTarget; }
    const QEL_DataKey& getTarget() const { return mTarget; }
    const QEL_WString& getDestinationPath() const { return mDestinationPath; }
    const QEL_List<QEL_DataSource*>& getDataSources() const { return mDataSources; }

private:
    bool anyActive(bool anyCopy, int32_t copyNumber) const;

    int32_t mState = NEW;
    QEL_DataKey mTarget;
    QEL_WString mDestinationPath;
    QEL_List<QEL_DataSource*> mDataSources;
};
