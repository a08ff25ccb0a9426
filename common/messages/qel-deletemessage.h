#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-servicemessage.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-hashmap.h"
#include "library/base/qel-list.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A class-named delete request: per file the stored objects to delete. The
// data movers can read it; no part of this system builds it.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_DeleteMessage : public QEL_SerializableClass<QEL_DeleteMessage, QEL_ServiceMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_DeleteMessage";
    static constexpr int32_t kClassVersion = 1;
    static constexpr int32_t kBuckets = 47;

    using Locations =
        QEL_HashMap<QEL_DataKey, QEL_List<QEL_MuxKey>, QEL_ConstHashFunction<QEL_DataKey, QEL_Serializable>>;

    QEL_DeleteMessage();
    QEL_DeleteMessage(const QEL_DeleteMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_DeleteMessage& operator=(const QEL_DeleteMessage& other);
    ~QEL_DeleteMessage() override;

    QEL_DeleteMessage* clone() const override { return new QEL_DeleteMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_DeleteMessage& asDeleteMessage(QEL_Serializable& object) { return castFrom(object); }

    // A copy of the key's list; an unknown key is entered with an empty one.
    QEL_List<QEL_MuxKey> getLocations(const QEL_DataKey& dataKey);
    QEL_List<QEL_DataKey> getDataKeys() const;
    int32_t getNumber() const { return mNumber; }
    void setNumber(int32_t number) { mNumber = number; }

private:
    int32_t mNumber;
    Locations mLocations;
};
