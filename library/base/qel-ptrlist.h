#pragma once

#include "library/base/qel-listbase.h"
#include "library/base/qel-ptrequality.h"

// A list of pointers to objects owned elsewhere. Elements are equal when the
// objects they point to are, so indexOf, contains and remove find an element
// by the pointed object's value. The list never deletes the objects; a
// default-constructed element is null.
template <class T>
class QEL_PtrList : public QEL_ListBase<T, QEL_PtrEquality<T>> {
    using Base = QEL_ListBase<T, QEL_PtrEquality<T>>;

public:
    QEL_PtrList() = default;
    QEL_PtrList(const QEL_Collection<T>& other) : Base(other) {}
    QEL_PtrList(const QEL_PtrList& other) : Base(other) {}
    QEL_PtrList& operator=(const QEL_PtrList& other)
    {
        this->assign(other);
        return *this;
    }
};
