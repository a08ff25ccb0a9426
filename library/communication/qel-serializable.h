#pragma once

#include <cstdint>
#include <iosfwd>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

class QEL_Serialization;

// Base of every object that crosses a connection or is stored as text.
//
// Equality, hashing and toString are all defined through the object's
// serialised text, so any subclass can key a hash container without writing a
// comparison of its own. That text carries secret fields in clear: it is for
// comparison and hashing only. Anything that reaches a log, a trace or an
// exception insert goes through printSerializable, which masks secrets.
//
// Class registry: a process-wide map from class name to an owned prototype;
// objects read from a stream are clones of the prototype of their class name.
// Registration happens while a program starts, on one thread, before any
// connection exists; afterwards the registry is only read, so it takes no lock.
class QEL_Serializable {
public:
    // Hash of the serialised text (ELF hash over the bytes taken as signed).
    virtual uint32_t hashCode() const;
    virtual ~QEL_Serializable();
    // The class name written on the wire; fixed per class.
    virtual QEL_WString getClassName() const = 0;
    // A new copy of this object's dynamic class; the caller owns it.
    virtual QEL_Serializable* clone() const = 0;
    // True when the name is that of this class or of one of its bases; the
    // base answers for "QEL_Serializable" only.
    virtual bool isInstanceOf(const QEL_WString& className) const;
    // Same class both ways and the same serialised text.
    virtual bool equals(const QEL_Serializable& other) const;
    virtual bool notEquals(const QEL_Serializable& other) const;
    // The serialised text: class headers and fields, no frame or class name.
    virtual QEL_CString toString() const;
    // Subclasses call the base first, then write their own header and fields.
    virtual void writeObject(QEL_Serialization& serialization) const;
    virtual void readObject(QEL_Serialization& serialization);

    // Takes ownership of the prototype and enters it under its class name; a
    // second prototype under one name replaces (and deletes) the first.
    static void registerClass(QEL_Serializable* prototype);
    // A clone of the prototype registered under the name; the caller owns it.
    // QEL_InstantiationException VQM9205E when no such class is registered.
    static QEL_Serializable* createByClassName(const QEL_WString& className);
    // Deletes every prototype and the registry; failures are traced, dropped.
    static void deleteRegisteredClasses();

protected:
    QEL_Serializable() = default;
    QEL_Serializable(const QEL_Serializable&) = default;
    QEL_Serializable& operator=(const QEL_Serializable&) = default;
};

// The hash that hash containers keyed by serialisable objects use.
uint32_t serializableHash(const QEL_Serializable& object);

// Writes the object's framed text form, secrets masked as "***", into the
// stream. The only form of an object that may go into a log or trace line.
void printSerializable(std::ostream& stream, const QEL_Serializable& object);
std::ostream& operator<<(std::ostream& stream, const QEL_Serializable& object);
