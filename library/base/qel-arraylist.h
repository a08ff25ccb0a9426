#pragma once

#include "library/base/qel-arraylistbase.h"
#include "library/base/qel-collection.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-valequality.h"

// The plain array list: a linked list with a lazily rebuilt position index,
// whose elements are equal by their own ==.
template <class T>
class QEL_ArrayList : public QEL_ArrayListBase<T, QEL_ValEquality<T>> {
    using Base = QEL_ArrayListBase<T, QEL_ValEquality<T>>;

public:
    QEL_ArrayList() = default;
    QEL_ArrayList(const QEL_Collection<T>& other) : Base(other) {}
    QEL_ArrayList(const QEL_ArrayList& other) : Base(other) {}
    QEL_ArrayList& operator=(const QEL_ArrayList& other)
    {
        this->assign(other);
        return *this;
    }
};

extern template class QEL_ArrayListBase<QEL_CString, QEL_ValEquality<QEL_CString>>;
extern template class QEL_ArrayList<QEL_CString>;
