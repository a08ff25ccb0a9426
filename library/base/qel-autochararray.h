#pragma once

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"

// Owner of a heap array released with array delete.
template <class T>
class auto_a_base {
public:
    explicit auto_a_base(T* pArray = nullptr) : mpArray(pArray) {}
    virtual ~auto_a_base()
    {
        delete[] mpArray;
        mpArray = nullptr;
    }
    auto_a_base(const auto_a_base&) = delete;
    auto_a_base& operator=(const auto_a_base&) = delete;

    T* get() const { return mpArray; }

protected:
    T* mpArray;
};

// A terminated narrow copy of a string for a call that wants a char*; made,
// read and destroyed in one scope. A wide string gives the low byte of each
// character; a null text gives no array (get() is null).
class auto_char_array : public auto_a_base<char> {
public:
    explicit auto_char_array(const QEL_CString& text);
    explicit auto_char_array(const QEL_WString& text);
    explicit auto_char_array(const char* pText);
    ~auto_char_array() override;

    operator char*() const { return mpArray; }
};
