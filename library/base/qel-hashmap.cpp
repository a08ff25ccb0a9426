#include "library/base/qel-hashmap.h"

// The wide-string map of the system is made here once instead of in every
// source that includes the header.
template class QEL_HashContainer<QEL_WString, QEL_WString, QEL_ValHash<QEL_WString>, false>;
template class QEL_HashMap<QEL_WString, QEL_WString, QEL_ValHash<QEL_WString>>;
