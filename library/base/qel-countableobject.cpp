/*
 * Gives the counted root's virtual destructor its single out-of-line definition.
 */
#include "library/base/qel-countableobject.h"

QEL_CountableObject::~QEL_CountableObject() noexcept(false) = default;
