#include "library/base/qel-list.h"

// The string lists are used all over the system; their code is made here once
// instead of in every source that includes the header.
template class QEL_ListBase<QEL_CString, QEL_ValEquality<QEL_CString>>;
template class QEL_ListBase<QEL_WString, QEL_ValEquality<QEL_WString>>;
template class QEL_List<QEL_CString>;
template class QEL_List<QEL_WString>;
