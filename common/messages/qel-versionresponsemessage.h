#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-version.h"
#include "library/base/qel-wstring.h"

// The daemon's answer to a client's version object, sent before anything
// else: the daemon's own version and whether the client's version text
// equals it. A client that is not compatible ends its start.
//
// Copying hands the version object over to the copy, leaving the source
// without it; takeVersion gives a clone.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_VersionResponseMessage : public QEL_SerializableClass<QEL_VersionResponseMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_VersionResponseMessage";
    static constexpr int32_t kClassVersion = 1;

    // No version, not compatible.
    QEL_VersionResponseMessage();
    QEL_VersionResponseMessage(const QEL_VersionResponseMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_VersionResponseMessage& operator=(const QEL_VersionResponseMessage& other);
    ~QEL_VersionResponseMessage() override;

    QEL_VersionResponseMessage* clone() const override { return new QEL_VersionResponseMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_VersionResponseMessage& asVersionResponseMessage(QEL_Serializable& object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_VersionResponseMessage> toVersionResponseMessage(
        QEL_OnlyPointer<QEL_Serializable>& owned);

    // Takes the version; null leaves the message without one.
    void setVersion(QEL_Version* pVersion);
    // A clone of the version, or null when there is none; the caller owns it.
    QEL_Version* takeVersion() const;
    void setCompatible(bool compatible) { mCompatible = compatible; }
    bool isCompatible() const { return mCompatible; }

private:
    // mutable: a copy takes the version over from its source.
    mutable QEL_OnlyPointer<QEL_Version> mVersion;
    bool mCompatible;
};
