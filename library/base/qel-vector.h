/*
 * Binds the growable vector to equality by ==, leaving storage and iteration to its base.
 */
#pragma once

#include <cstdint>

#include "library/base/qel-valequality.h"
#include "library/base/qel-vectorbase.h"

// The vector whose elements are equal by their own ==.
template <class T>
class QEL_Vector : public QEL_VectorBase<T, QEL_ValEquality<T>> {
    using Base = QEL_VectorBase<T, QEL_ValEquality<T>>;

public:
    QEL_Vector(int32_t n, int32_t increment) : Base(n, increment) {}
    QEL_Vector(const QEL_Collection<T>& other, int32_t increment) : Base(other, increment) {}
    QEL_Vector(const QEL_Vector& other) : Base(other) {}
    QEL_Vector& operator=(const QEL_Vector& other)
    {
        // Copies the elements into this vector's own slots; its growth increment stays as it was.
        this->assign(other);
        return *this;
    }
};
