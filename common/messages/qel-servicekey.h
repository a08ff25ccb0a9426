#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The identity of one operation (a "service") in the daemon: its function
// word and profile path. The empty key (not set) stands for no service; all
// empty keys are equal whatever their strings hold. A value that keys hash
// maps.
//
// Threading: a value object; one thread at a time.
class QEL_ServiceKey : public QEL_SerializableClass<QEL_ServiceKey> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServiceKey";
    static constexpr int32_t kClassVersion = 1;

    // The empty key.
    QEL_ServiceKey();
    // A set key.
    QEL_ServiceKey(const QEL_WString& profilePath, const QEL_WString& function);
    QEL_ServiceKey(const QEL_ServiceKey& other);
    QEL_ServiceKey& operator=(const QEL_ServiceKey& other);
    ~QEL_ServiceKey() override;

    // 0 for the empty key, else the sum of the wide-string hashes of profile
    // path and function word.
    uint32_t hashCode() const override;
    QEL_ServiceKey* clone() const override { return new QEL_ServiceKey(*this); }
    // False unless each object is an instance of the other's class; two
    // empty keys are equal, a set key equals a set key with the same strings.
    bool equals(const QEL_Serializable& other) const override;
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const QEL_ServiceKey& other) const { return equals(other); }

    static QEL_ServiceKey& asServiceKey(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_ServiceKey& asServiceKey(const QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getFunction() const { return mFunction; }
    QEL_WString getProfilePath() const { return mProfilePath; }
    bool isSet() const { return mIsSet; }

private:
    QEL_WString mFunction;
    QEL_WString mProfilePath;
    bool mIsSet;
};
