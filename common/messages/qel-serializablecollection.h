#pragma once

#include <cstdint>

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-list.h"
#include "library/communication/qel-serialization.h"

// A list of serialisable values that writes and reads itself as a count and
// the elements as nested objects: the data keys and server entries of backup
// and inquiry requests. It is no registered class and has no class header.
//
// Threading: as QEL_List; the messages that hold one are used by one thread
// at a time.
template <class T>
class QEL_SerializableCollection : public QEL_List<T> {
public:
    QEL_SerializableCollection() = default;
    QEL_SerializableCollection(const QEL_SerializableCollection& other) : QEL_List<T>(other) {}
    QEL_SerializableCollection& operator=(const QEL_SerializableCollection& other)
    {
        this->assign(other);
        return *this;
    }

    void writeTo(QEL_Serialization& serialization) const { QEL_writeObjectList(serialization, *this); }

    // Empties the list first. Each element must be present (VQM9203E) and a
    // T (VQM9206E); those before a bad one stay appended.
    void readFrom(QEL_Serialization& serialization) { QEL_readObjectList(serialization, *this, __FILE__, __LINE__); }
};
