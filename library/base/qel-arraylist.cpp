#include "library/base/qel-arraylist.h"

// The string array list is made here once instead of in every source that
// includes the header.
template class QEL_ArrayListBase<QEL_CString, QEL_ValEquality<QEL_CString>>;
template class QEL_ArrayList<QEL_CString>;
