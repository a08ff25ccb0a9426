#pragma once

#include <cstdint>

#include "common/profiles/qel-briinitmessage.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The init message of the backup-interface program in its second database
// mode (the one the class is named after): adds that mode's backup id,
// number and user and the retrieval path.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_TrevleForHanaInitMessage : public QEL_SerializableClass<QEL_TrevleForHanaInitMessage, QEL_BriInitMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_TrevleForHanaInitMessage";
    static constexpr int32_t kClassVersion = 5;

    QEL_TrevleForHanaInitMessage();
    QEL_TrevleForHanaInitMessage(const QEL_TrevleForHanaInitMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_TrevleForHanaInitMessage& operator=(const QEL_TrevleForHanaInitMessage& other);
    ~QEL_TrevleForHanaInitMessage() override;

    QEL_TrevleForHanaInitMessage* clone() const override { return new QEL_TrevleForHanaInitMessage(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // As the base; then a profile without BACKUPIDPREFIX gets the first six
    // characters of the mode's user, padded with "_" to six.
    void setProfile(const QEL_WString& path, QEL_OnlyPointer<QEL_Profile> profile) override;

    const QEL_CString& getHanaBid() const { return mHanaBid; }
    void setHanaBid(const QEL_CString& bid) { mHanaBid = bid; }
    const QEL_CString& getHanaUser() const { return mHanaUser; }
    void setHanaUser(const QEL_CString& user) { mHanaUser = user; }
    int64_t getHanaNumber() const { return mHanaNumber; }
    void setHanaNumber(int64_t number) { mHanaNumber = number; }
    const QEL_CString& getRetrievalPath() const { return mRetrievalPath; }
    void setRetrievalPath(const QEL_CString& path) { mRetrievalPath = path; }
    int64_t getReservedNumber() const { return mReservedNumber; }

    static QEL_TrevleForHanaInitMessage& asTrevleForHanaInitMessage(QEL_Serializable& object)
    {
        return castFrom(object);
    }
    static QEL_OnlyPointer<QEL_TrevleForHanaInitMessage> toTrevleForHanaInitMessage(
        QEL_OnlyPointer<QEL_Serializable>& owned);

private:
    int64_t mReservedNumber;
    QEL_CString mHanaBid;
    int64_t mHanaNumber;
    QEL_CString mHanaUser;
    QEL_CString mRetrievalPath;
};
