/*
 * Gives the abstract session implementation one out-of-line destructor, which may throw.
 */
#include "common/storage/qel-brevik-sessionimpl.h"

namespace QEL_Brevik {

Session::SessionImpl::~SessionImpl() noexcept(false) = default;

}  // namespace QEL_Brevik
