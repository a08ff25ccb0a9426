#pragma once

#include "library/base/auto-p-base.h"

// Holds a heap object (a string stream built for a message, a record of the
// storage-manager API) until the enclosing block ends; see auto_p_base.
template <class T>
class auto_p : public auto_p_base<T> {
public:
    explicit auto_p(T* pObject = nullptr) noexcept : auto_p_base<T>(pObject) {}
    ~auto_p() override = default;
};
