#pragma once

#include <cstdint>

#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-messagehandler.h"

// The daemon's error texts (message 113): written unchanged as message 255,
// whose severity the log writers take from the text's message id; the
// message's own number makes no difference. No reply.
//
// Threading: the connector's service thread; no state.
class ErrorPMessageHandler : public QEL_MessageHandler {
public:
    ErrorPMessageHandler();
    ~ErrorPMessageHandler() override;
    int32_t handle(QEL_MessageBlock& block) override;
};
