/*
 * Ends the run's operation when the data mover sends an error message; the notice is read from the
 * block, but its content is not used here.
 */
#include "dravik/handlers/errormessagehandler.h"

#include "common/messages/numbered/errormessage.h"

ErrorMessageHandler::ErrorMessageHandler(const std::shared_ptr<QEL_TrevleRun>& pcRun)
    : QEL_MessageHandler(NUMBER),
      mpcRun(pcRun)
{}

ErrorMessageHandler::~ErrorMessageHandler() = default;

int32_t ErrorMessageHandler::handle(QEL_MessageBlock& block)
{
    ErrorMessage notice;
    block.readNested(notice);
    run().endOperation();
    return 0;
}
