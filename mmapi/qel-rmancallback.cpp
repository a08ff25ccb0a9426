/*
 * Answers the data mover's callbacks without touching signals or prompting anyone, and attaches a
 * success log to each session manager it is handed.
 */
#include "mmapi/qel-rmancallback.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "mmapi/qel-sormisessionsuccesslog.h"

QEL_RmanCallback::QEL_RmanCallback(QEL_RMANApplication* pApplication) : mpApplication(pApplication) {}

QEL_RmanCallback::~QEL_RmanCallback() = default;

void QEL_RmanCallback::sigset(int32_t signal, void (* /*handler*/)(int))
{
    QEL_TRACE(APPLICATION_MIN, "sigset(" << signal << ") left to the host process");
}

void QEL_RmanCallback::onSessionCreated(const QEL_CountedPointer<QEL_SessionManager>& pcManager,
                                        QEL_DataMover& dataMover)
{
    // The success level is read at this moment and passed to the log's constructor, along with the
    // data mover's plain address.
    pcManager->addEventHandler(QEL_OnlyPointer<QEL_SessionManager::EventHandler>(
        new QEL_SormiSessionSuccessLog(getSuccessLogLevel(), &dataMover)));
}

QEL_WString QEL_RmanCallback::getPassword(const QEL_WString& /*server*/, const QEL_WString& /*node*/)
{
    // No return follows, so the raise has to leave by exception; running off the end would be
    // undefined.
    raiseIllegalAccess(__FILE__, __LINE__);
}

bool QEL_RmanCallback::confirmContinue()
{
    return false;
}
