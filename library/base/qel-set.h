#pragma once

#include <cstdint>

#include "library/base/qel-exception.h"
#include "library/base/qel-listbase.h"
#include "library/base/qel-valequality.h"

// A linked list that keeps one element per equal value: appending a value
// that equals a stored element assigns it over that element in place. It is
// the bucket of QEL_HashSet, whose pairs are equal by key, so storing under a
// present key replaces the stored pair where it stands.
//
// Positions are not the set's to choose: insert and removeAt are refused.
template <class T>
class QEL_Set : public QEL_ListBase<T, QEL_ValEquality<T>> {
    using Base = QEL_ListBase<T, QEL_ValEquality<T>>;
    using Slot = typename Base::Slot;

public:
    QEL_Set() = default;
    // While the set is being built the list's own append takes the elements
    // over, so equal elements of the source are kept unmerged.
    QEL_Set(const QEL_Collection<T>& other) : Base(other) {}
    QEL_Set(const QEL_Set& other) : Base(other) {}
    QEL_Set& operator=(const QEL_Set& other)
    {
        this->assign(other);
        return *this;
    }

    // A replacement keeps the element's place and changes neither the size
    // nor the counters.
    void append(const T& value) override
    {
        for (Slot* pNode = this->mpHead->mpNext; pNode != nullptr; pNode = pNode->mpNext) {
            T& stored = Base::valueOf(pNode);
            if (QEL_ValEquality<T>::equals(stored, value)) {
                stored = value;
                return;
            }
        }
        Base::append(value);
    }

    void insert(int32_t, const T&) override { raiseIllegalAccess(__FILE__, __LINE__); }
    T removeAt(int32_t) override { raiseIllegalAccess(__FILE__, __LINE__); }
};
