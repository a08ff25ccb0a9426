#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-restoremessage.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The restore stream of the backup-interface mode: a restore message with
// the path under which each file is to be restored.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_TrevleRestoreMessage : public QEL_SerializableClass<QEL_TrevleRestoreMessage, QEL_RestoreMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_TrevleRestoreMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr int32_t kBuckets = 47;

    using Destinations = QEL_HashMap<QEL_DataKey, QEL_WString, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>>;

    QEL_TrevleRestoreMessage();
    QEL_TrevleRestoreMessage(const QEL_TrevleRestoreMessage& other);
    QEL_TrevleRestoreMessage& operator=(const QEL_TrevleRestoreMessage& other);
    ~QEL_TrevleRestoreMessage() override;

    QEL_TrevleRestoreMessage* clone() const override { return new QEL_TrevleRestoreMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    // An entry whose key is the null object fails with VQM9203E once its
    // path has been read.
    void readObject(QEL_Serialization& serialization) override;

    static QEL_TrevleRestoreMessage& asTrevleRestoreMessage(QEL_Serializable& object) { return castFrom(object); }

    void putDestination(const QEL_DataKey& dataKey, const QEL_WString& path);
    // The path of the key; without an entry the key's own file name.
    QEL_WString getDestination(const QEL_DataKey& dataKey) const;
    const Destinations& getDestinations() const { return mDestinations; }

private:
    Destinations mDestinations;
};
