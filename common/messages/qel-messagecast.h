#pragma once

#include <cstdint>

#include "library/base/qel-collection.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-serialization.h"

// What every protocol message and key class shares: the checked conversions
// of a received object to its class, the reading of nested objects that must
// be present or of a fixed class, object lists, and the printable text.
//
// A class T used with these templates names itself in a static member
// T::kClassName (the registered class name), or the caller passes the name.
// Source positions passed in are those of the caller, so a failure names the
// class that met it.

// The object's headers and fields with every secret shown as "***": the only
// text of a message that may be printed, traced or logged. Equality and
// hashing use the clear text of QEL_Serializable, never this one.
QEL_CString QEL_printableText(const QEL_Serializable& object);

// The object as a T when it is one (isInstanceOf T's class name), else
// VQM9206E. isInstanceOf is what the peers rely on; the C++ type is checked
// as well, so a class that answers for a name it does not derive from fails
// the same way instead of being misused.
template <class T>
T& QEL_castTo(QEL_Serializable& object, const char* sourceFile, int32_t line, const char16_t* expected = T::kClassName)
{
    T* pCast = object.isInstanceOf(QEL_WString(expected)) ? dynamic_cast<T*>(&object) : nullptr;
    if (pCast == nullptr) {
        QEL_raiseWrongClass(object, expected, sourceFile, line);
    }
    return *pCast;
}

template <class T>
const T& QEL_castTo(const QEL_Serializable& object, const char* sourceFile, int32_t line,
                    const char16_t* expected = T::kClassName)
{
    return QEL_castTo<T>(const_cast<QEL_Serializable&>(object), sourceFile, line, expected);
}

// Moves an owned object into a holder of its class; an empty holder gives an
// empty one. On a wrong class the object stays with the caller's holder.
template <class T>
QEL_OnlyPointer<T> QEL_takeAs(QEL_OnlyPointer<QEL_Serializable>& owned, const char* sourceFile, int32_t line,
                              const char16_t* expected = T::kClassName)
{
    if (owned.get() == nullptr) {
        return QEL_OnlyPointer<T>();
    }
    T& cast = QEL_castTo<T>(*owned, sourceFile, line, expected);
    owned.release();
    return QEL_OnlyPointer<T>(&cast);
}

// Reads one nested object that may be absent; present, it must be a T.
template <class T>
QEL_OnlyPointer<T> QEL_readOptional(QEL_Serialization& serialization, const char* sourceFile, int32_t line,
                                    const char16_t* expected = T::kClassName)
{
    QEL_OnlyPointer<QEL_Serializable> read(serialization.readObject());
    return QEL_takeAs<T>(read, sourceFile, line, expected);
}

// Reads one nested object that must be present and a T.
template <class T>
QEL_OnlyPointer<T> QEL_readRequired(QEL_Serialization& serialization, const char* sourceFile, int32_t line,
                                    const char16_t* expected = T::kClassName)
{
    QEL_OnlyPointer<T> read = QEL_readOptional<T>(serialization, sourceFile, line, expected);
    if (read.get() == nullptr) {
        QEL_raiseNullObject(sourceFile, line);
    }
    return read;
}

// A list of objects: the count as an int, then each element as a nested
// object, in list order.
template <class T>
void QEL_writeObjectList(QEL_Serialization& serialization, const QEL_Collection<T>& list)
{
    serialization.writeInt(list.size());
    QEL_UnsafeCollectionIterator<T> iterator(list, true);
    while (iterator.next()) {
        serialization.writeObject(&iterator.current());
    }
}

// Empties the list and reads the count and that many elements, each present
// and a T; the elements read before a bad one stay appended.
template <class T>
void QEL_readObjectList(QEL_Serialization& serialization, QEL_Collection<T>& list, const char* sourceFile, int32_t line)
{
    const int32_t count = serialization.readInt();
    list.clear();
    for (int32_t i = 0; i < count; ++i) {
        QEL_OnlyPointer<T> element = QEL_readRequired<T>(serialization, sourceFile, line);
        list.append(*element);
    }
}
