#pragma once

#include <cstdint>

#include "common/messages/qel-datakey.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// One incremental stub object found by an inquiry: the file name, the key
// text of the stored object (whose first 16 characters are its backup id)
// and the server that holds it. Two 64-bit object values are kept in memory
// only and take no part in equality.
//
// Threading: a value object; one thread at a time.
class QEL_StubKey : public QEL_SerializableClass<QEL_StubKey> {
public:
    static constexpr const char16_t* kClassName = u"QEL_StubKey";
    static constexpr int32_t kClassVersion = 2;

    QEL_StubKey();
    // The data key's file name and the mux key's key text.
    QEL_StubKey(const QEL_DataKey& dataKey, const QEL_MuxKey& muxKey);
    QEL_StubKey(const QEL_WString& name, const QEL_WString& objectKey);
    QEL_StubKey(const QEL_StubKey& other);
    // Copies name, object key and server; the two values stay as they were.
    QEL_StubKey& operator=(const QEL_StubKey& other);
    ~QEL_StubKey() override;

    QEL_StubKey* clone() const override { return new QEL_StubKey(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const QEL_StubKey& other) const { return equals(other); }

    static QEL_StubKey& asStubKey(QEL_Serializable& object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_StubKey> toStubKey(QEL_OnlyPointer<QEL_Serializable>& owned) { return takeFrom(owned); }

    QEL_WString getName() const { return mName; }
    QEL_WString getObjectKey() const { return mObjectKey; }
    const QEL_ServerInfo& getServerInfo() const { return mServerInfo; }
    void setServerInfo(const QEL_ServerInfo& serverInfo) { mServerInfo = serverInfo; }
    uint64_t getValue1() const { return mValue1; }
    void setValue1(uint64_t value) { mValue1 = value; }
    uint64_t getValue2() const { return mValue2; }
    void setValue2(uint64_t value) { mValue2 = value; }

private:
    QEL_WString mName;
    QEL_WString mObjectKey;
    QEL_ServerInfo mServerInfo;
    uint64_t mValue1;  // the server's object identifier of the stub
    uint64_t mValue2;
};
