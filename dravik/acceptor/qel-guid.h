#pragma once

#include <cstdint>

#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// An identifier unique within one daemon process: each new object takes the
// next number of a process-wide counter (0, 1, 2, ... in the order of
// construction); a copy keeps its number. Travels as "QEL_Guid" version 1
// with the number as one int item.
//
// Threading: the counter is guarded by its own mutex, so objects made on
// several threads at once get distinct numbers; an object is used by one
// thread at a time.
class QEL_Guid : public QEL_SerializableClass<QEL_Guid> {
public:
    static constexpr const char16_t* kClassName = u"QEL_Guid";
    static constexpr int32_t kClassVersion = 1;

    QEL_Guid();
    QEL_Guid(const QEL_Guid& other);
    QEL_Guid& operator=(const QEL_Guid& other);
    ~QEL_Guid() override;

    QEL_Guid* clone() const override { return new QEL_Guid(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    int32_t getId() const { return mId; }

private:
    int32_t mId;
};
