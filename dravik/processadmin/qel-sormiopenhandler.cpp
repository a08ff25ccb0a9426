/*
 * Turns the open mode of a client's request into the word under which an association is
 * registered, and passes the request on to that association together with the return channel. The
 * mode is checked before it is used as an index, and the lookup and the cast to the needed
 * association type must both succeed before openService runs.
 */
#include "dravik/processadmin/qel-sormiopenhandler.h"

#include "common/messages/qel-sormiopenmessage.h"
#include "dravik/processadmin/qel-sormiprocessserviceassociation.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/communication/qel-returnchannel.h"
#include "library/thread/qel-defaulttrace.h"

QEL_SormiOpenHandler::QEL_SormiOpenHandler(const std::weak_ptr<QEL_VornProcessConnection>& pcConnection)
    : QEL_DravikMessageHandler(pcConnection)
{}

QEL_SormiOpenHandler::~QEL_SormiOpenHandler() = default;

QEL_OnlyPointer<QEL_Serializable> QEL_SormiOpenHandler::handleMessage(QEL_OnlyPointer<QEL_Serializable> message)
{
    const QEL_SormiOpenMessage& open = QEL_SormiOpenMessage::asSormiOpenMessage(*message);
    const int32_t mode = open.getOpenMode();
    QEL_TRACE(DRAVIK_MIN, "openmode: " << mode);
    // Indexed by mode minus one, so the order of the words must follow the mode numbers: mode 3
    // reads index 2, "backup".
    static const char16_t* const kNames[] = {u"undef",    u"restore", u"backup", u"archive",
                                             u"retrieve", u"inquire", u"delete"};
    if (mode < QEL_SormiOpenMessage::UNDEF || mode > QEL_SormiOpenMessage::DELETE) {
        throw QEL_IllegalParameterException("undefined", "<see code>", __FILE__, __LINE__);
    }
    std::shared_ptr<QEL_VornProcessServiceAssociation> pcAssociation =
        requireAssociation(getAssociation(QEL_WString(kNames[mode - 1])), __LINE__);
    QEL_OnlyPointer<QEL_ReturnChannel> channel = getReturnChannel();
    requireAssociation(std::dynamic_pointer_cast<QEL_SormiProcessServiceAssociation>(pcAssociation), __LINE__)
        ->openService(open, std::move(channel));
    // The empty result leaves the answer to the association, which holds the channel by now.
    return QEL_OnlyPointer<QEL_Serializable>();
}
