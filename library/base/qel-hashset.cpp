#include "library/base/qel-hashset.h"

// The string-keyed hash sets that most of the system uses are made here once
// instead of in every source that includes the header.
template class QEL_HashContainer<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>, true>;
template class QEL_HashContainer<QEL_WString, uint32_t, QEL_ValHash<QEL_WString>, true>;
template class QEL_HashSet<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>>;
template class QEL_HashSet<QEL_WString, uint32_t, QEL_ValHash<QEL_WString>>;
