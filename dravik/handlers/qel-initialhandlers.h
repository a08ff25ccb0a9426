#pragma once

#include <memory>

#include "dravik/acceptor/qel-dravik.h"

// The four handlers every accepted connection starts with, in the order the
// listener registers them: the version check, the library init message, the
// status check and the backup-interface init message.
namespace QEL_InitialHandlers {
QEL_Dravik::InitialHandlers make(const std::shared_ptr<QEL_VornProcessConnection>& pcConnection,
                                 const std::shared_ptr<QEL_TlsLogWriter>& pcLogWriter);
}  // namespace QEL_InitialHandlers
