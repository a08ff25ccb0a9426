#pragma once

#include "library/base/qel-cstring.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-listbase.h"
#include "library/base/qel-valequality.h"
#include "library/base/qel-wstring.h"

// The plain linked list: elements are equal by their own ==.
template <class T>
class QEL_List : public QEL_ListBase<T, QEL_ValEquality<T>> {
    using Base = QEL_ListBase<T, QEL_ValEquality<T>>;

public:
    QEL_List() = default;
    QEL_List(const QEL_Collection<T>& other) : Base(other) {}
    QEL_List(const QEL_List& other) : Base(other) {}
    QEL_List& operator=(const QEL_List& other)
    {
        this->assign(other);
        return *this;
    }

    // Lists are not values that compare, even when both are empty.
    bool operator==(const QEL_List&) const { raiseIllegalAccess(__FILE__, __LINE__); }
};

extern template class QEL_ListBase<QEL_CString, QEL_ValEquality<QEL_CString>>;
extern template class QEL_ListBase<QEL_WString, QEL_ValEquality<QEL_WString>>;
extern template class QEL_List<QEL_CString>;
extern template class QEL_List<QEL_WString>;
