#pragma once

#include <cstdint>

#include "dravik/acceptor/qel-ordexinitmessage.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of the Ordex log-file-management client: an Ordex init
// message with a class header of its own.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_OrdexLfmInitMessage : public QEL_SerializableClass<QEL_OrdexLfmInitMessage, QEL_ORDEXInitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_OrdexLfmInitMessage";
    static constexpr int32_t kClassVersion = 1;

    QEL_OrdexLfmInitMessage();
    QEL_OrdexLfmInitMessage(const QEL_OrdexLfmInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_OrdexLfmInitMessage& operator=(const QEL_OrdexLfmInitMessage& other);
    ~QEL_OrdexLfmInitMessage() override;

    QEL_OrdexLfmInitMessage* clone() const override { return new QEL_OrdexLfmInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // "ordexlfm".
    QEL_WString getApplicationType() const override;

    // QEL_IllegalParameterException naming both classes for another object.
    static QEL_OrdexLfmInitMessage& asOrdexLfmInitMessage(QEL_Serializable& object) { return castFrom(object); }
};
