#pragma once

#include "library/communication/qel-socketfactory.h"

// A socket factory that starts the platform's sockets layer (version 2.0) for
// as long as it lives, so the layer's start count follows the factories alive.
// Another version raises QEL_IllegalStateException VQM9211E carrying VQM9307E.
class QEL_WinSocketFactory : public QEL_SocketFactory {
public:
    QEL_WinSocketFactory();
    ~QEL_WinSocketFactory() override;
};
