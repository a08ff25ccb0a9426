/*
 * Gives auto_char_array its arrays: every non-null text is copied by copyOf into a new char array,
 * which the base class later frees with array delete.
 */
#include "library/base/qel-autochararray.h"

#include <cstring>

namespace {
char* copyOf(const char* pText, size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, pText, length);
    copy[length] = '\0';
    return copy;
}
}  // namespace

auto_char_array::auto_char_array(const QEL_CString& text) : auto_a_base<char>(copyOf(text.view().data(), text.length()))
{}

auto_char_array::auto_char_array(const QEL_WString& text) : auto_a_base<char>(nullptr)
{
    // The narrow string dies with this constructor, so its characters are copied and not pointed
    // to.
    QEL_CString narrow = text.toAscii();
    mpArray = copyOf(narrow.view().data(), narrow.length());
}

auto_char_array::auto_char_array(const char* pText)
    : auto_a_base<char>(pText == nullptr ? nullptr : copyOf(pText, std::strlen(pText)))
{}

auto_char_array::~auto_char_array() = default;
