#pragma once

#include <cstdint>

#include "library/base/qel-onlypointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"

// QEL_IllegalParameterException VQM9206E with the object's class name and the
// expected one as name and value, at the given source position.
[[noreturn]] void QEL_raiseWrongClass(const QEL_Serializable& object, const char16_t* expected, const char* sourceFile,
                                      int32_t line);
// The same for an object that is not serialisable, by its class name.
[[noreturn]] void QEL_raiseWrongClass(const QEL_WString& className, const char16_t* expected, const char* sourceFile,
                                      int32_t line);
// QEL_NullPointerException VQM9203E at the given source position.
[[noreturn]] void QEL_raiseNullObject(const char* sourceFile, int32_t line);

// The identity every serialisable class states the same way, written once:
// the class name on the wire, isInstanceOf along the chain of bases, and the
// checked conversions of a received object to the class.
//
//     class QEL_DataKey : public QEL_SerializableClass<QEL_DataKey> { ... };
//
// Derived names itself in a public static member Derived::kClassName, the
// registered class name. Base is the next class of the chain; its
// constructors are inherited, so a constructor of Derived names this class
// (QEL_SerializableClass(...)) where it named Base before.
//
// clone stays with Derived (one line: a new object made by the copy
// constructor): callers rely on its covariant return type, and a covariant
// return may only name a class that is complete, which Derived is not while
// its base is instantiated.
//
// Threading: none of its own.
template <class Derived, class Base = QEL_Serializable>
class QEL_SerializableClass : public Base {
public:
    using Base::Base;
    QEL_SerializableClass() = default;

    QEL_WString getClassName() const override { return QEL_WString(Derived::kClassName); }

    // Exact, case-sensitive match of the own name; else the base answers.
    bool isInstanceOf(const QEL_WString& className) const override
    {
        return className == Derived::kClassName || Base::isInstanceOf(className);
    }

    // The object as a Derived when its isInstanceOf names the class, else
    // VQM9206E naming the place of the call. isInstanceOf is what the peers
    // rely on; the C++ type is checked as well, so a class that answers for a
    // name it does not derive from fails the same way instead of being misused.
    // The place of the call comes from the compiler's builtins: the fuzz
    // build's clang has no std::source_location over this standard library.
    static Derived& castFrom(QEL_Serializable& object, const char* sourceFile = __builtin_FILE(),
                             int32_t line = __builtin_LINE())
    {
        Derived* pCast =
            object.isInstanceOf(QEL_WString(Derived::kClassName)) ? dynamic_cast<Derived*>(&object) : nullptr;
        if (pCast == nullptr) {
            QEL_raiseWrongClass(object, Derived::kClassName, sourceFile, line);
        }
        return *pCast;
    }

    static const Derived& castFrom(const QEL_Serializable& object, const char* sourceFile = __builtin_FILE(),
                                   int32_t line = __builtin_LINE())
    {
        return castFrom(const_cast<QEL_Serializable&>(object), sourceFile, line);
    }

    // The same for an object that may be missing: null raises VQM9203E.
    static Derived* castFrom(QEL_Serializable* object, const char* sourceFile = __builtin_FILE(),
                             int32_t line = __builtin_LINE())
    {
        if (object == nullptr) {
            QEL_raiseNullObject(sourceFile, line);
        }
        return &castFrom(*object, sourceFile, line);
    }

    // Moves an owned object into a holder of the class; an empty holder gives
    // an empty one. On a wrong class the object stays with the caller's holder.
    static QEL_OnlyPointer<Derived> takeFrom(QEL_OnlyPointer<QEL_Serializable>& owned,
                                             const char* sourceFile = __builtin_FILE(), int32_t line = __builtin_LINE())
    {
        if (owned.get() == nullptr) {
            return QEL_OnlyPointer<Derived>();
        }
        Derived& cast = castFrom(*owned, sourceFile, line);
        owned.release();
        return QEL_OnlyPointer<Derived>(&cast);
    }

protected:
    // For a class made from an object of its base: inherited constructors
    // leave out the base's copy constructor.
    explicit QEL_SerializableClass(const Base& other) : Base(other) {}
};
