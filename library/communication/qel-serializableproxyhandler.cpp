/*
 * Routes an incoming object to the handler for its class and sends the handler's result back as
 * the answer. handle unpacks the proxy message, and dispatchObject finds and runs the handler.
 * findHandler looks for the exact class in mHandlers, then in mCache, and only then searches the
 * base classes. mCache holds plain pointers to handlers that mHandlers owns, so the two maps must
 * be kept in step.
 */
#include "library/communication/qel-serializableproxyhandler.h"

#include <memory>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-message.h"
#include "library/communication/qel-missinghandlerexception.h"
#include "library/communication/qel-portalcommunicator.h"
#include "library/communication/qel-returnchannel.h"
#include "library/communication/qel-serializableproxymessage.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

std::u16string key(const QEL_WString& name)
{
    // The explicit length keeps a zero character inside a name from cutting the key short.
    return std::u16string(name.data(), name.length());
}

const char16_t kBaseClass[] = u"QEL_Serializable";

}  // namespace

QEL_SerializableProxyHandler::QEL_SerializableProxyHandler(QEL_PortalCommunicator* pCommunicator)
    : QEL_MessageHandler(QEL_Message::TYPE_SERIALIZABLE),
      mpCommunicator(pCommunicator)
{}

QEL_SerializableProxyHandler& QEL_SerializableProxyHandler::operator=(const QEL_SerializableProxyHandler& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_SerializableProxyHandler::~QEL_SerializableProxyHandler() = default;

void QEL_SerializableProxyHandler::registerHandler(const QEL_WString& className,
                                                   QEL_OnlyPointer<QEL_SerializableHandler> handler)
{
    QEL_TRACE(COMM_MAX, className.toAscii().data() << "->" << static_cast<const void*>(handler.get()));
    const std::u16string name = key(className);
    // emplace would keep the first handler without reporting anything, so a duplicate is looked
    // for beforehand.
    if (mHandlers.count(name) != 0) {
        const std::string text = std::string("handler for ") + className.toAscii().data() + " already registered";
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), text.c_str()));
    }
    mHandlers.emplace(name, std::move(handler));
    // A new handler may be closer than a cached one. Say C derives from B and B from A, and only A
    // has a handler: objects of C are cached to it. Once B gets a handler, C must go there.
    mCache.clear();
}

int32_t QEL_SerializableProxyHandler::handle(QEL_MessageBlock& block)
{
    QEL_SerializableProxyMessage message;
    block.readNested(message);
    // Runs before the return channel is taken. If dispatching throws, the channel has not been
    // taken here and no answer has gone out from this method.
    QEL_OnlyPointer<QEL_Serializable> answer = dispatchObject(message.takeObject());
    if (mpCommunicator == nullptr) {
        return 0;
    }
    QEL_OnlyPointer<QEL_ReturnChannel> channel = mpCommunicator->takeReturnChannel();
    // Without a channel there is nothing to answer, and the handler's object is dropped.
    if (channel.get() != nullptr) {
        try {
            if (answer.get() != nullptr) {
                // The channel only borrows the object; answer keeps it alive until the send
                // returns.
                channel->sendSerializable(answer.get());
            } else {
                // A handler that returns nothing still leaves a requester waiting, so an empty
                // answer goes out.
                channel->sendEmpty();
            }
        } catch (const QEL_Exception& exception) {
            QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }
    return 0;
}

QEL_OnlyPointer<QEL_Serializable> QEL_SerializableProxyHandler::dispatchObject(QEL_OnlyPointer<QEL_Serializable> object)
{
    if (object.get() == nullptr) {
        // An absent object has no class to dispatch on.
        throw QEL_MissingHandlerException(QEL_MsgString(9212, "VQM9212E", int32_t(QEL_Message::TYPE_SERIALIZABLE), u"-",
                                                        QEL_sourceName(__FILE__), int32_t(__LINE__)),
                                          QEL_Message::TYPE_SERIALIZABLE);
    }
    const QEL_WString className = object->getClassName();
    QEL_TRACE(COMM_MAX, "dispatching object of class " << className.toAscii().data());
    QEL_SerializableHandler* const pHandler = findHandler(*object);
    if (pHandler == nullptr) {
        throw QEL_MissingHandlerException(QEL_MsgString(9212, "VQM9212E", int32_t(QEL_Message::TYPE_SERIALIZABLE),
                                                        className.data(), QEL_sourceName(__FILE__), int32_t(__LINE__)),
                                          QEL_Message::TYPE_SERIALIZABLE);
    }
    // The lookup and the error message need the object or its name, so ownership moves only now.
    return pHandler->handleMessage(std::move(object));
}

QEL_SerializableHandler* QEL_SerializableProxyHandler::findHandler(const QEL_Serializable& object)
{
    const std::u16string name = key(object.getClassName());
    const auto own = mHandlers.find(name);
    if (own != mHandlers.end()) {
        return own->second.get();
    }
    const auto cached = mCache.find(name);
    if (cached != mCache.end()) {
        return cached->second;
    }
    QEL_SerializableHandler* const pFound = searchBaseClassHandler(object);
    // A miss is not cached: a class without a handler is searched again for each object.
    if (pFound != nullptr) {
        mCache.emplace(name, pFound);
    }
    return pFound;
}

QEL_SerializableHandler* QEL_SerializableProxyHandler::searchBaseClassHandler(const QEL_Serializable& object)
{
    // The map has no useful order, so the first base that fits may be a distant one.
    // isMostSpecific turns it down while a closer registered class exists.
    for (const auto& [candidate, handler] : mHandlers) {
        if (object.isInstanceOf(QEL_WString(candidate.data(), candidate.size())) && isMostSpecific(candidate, object)) {
            return handler.get();
        }
    }
    // Also reached when two unrelated bases of the object both have handlers, since each rules out
    // the other.
    return nullptr;
}

// Expects a candidate that the object is an instance of. For a candidate other than
// QEL_Serializable, createByClassName throws VQM9205E if the class is not in the registry, and
// that passes out through findHandler.
bool QEL_SerializableProxyHandler::isMostSpecific(const std::u16string& candidate, const QEL_Serializable& object)
{
    // QEL_Serializable is abstract, so no object of it can be created for the comparison below.
    // Its handler is the last resort, chosen when no other registered class fits.
    if (candidate == kBaseClass) {
        for (const auto& entry : mHandlers) {
            if (entry.first != kBaseClass && object.isInstanceOf(QEL_WString(entry.first.data(), entry.first.size()))) {
                return false;
            }
        }
        return true;
    }
    // A registered class between the candidate and the object's class is
    // closer: the object is one of it, an object of the candidate is not.
    const std::unique_ptr<QEL_Serializable> pCandidate(
        QEL_Serializable::createByClassName(QEL_WString(candidate.data(), candidate.size())));
    for (const auto& entry : mHandlers) {
        const QEL_WString other(entry.first.data(), entry.first.size());
        // With C from B from A, handlers for A and B and an object of C: candidate A fails,
        // because C is a B and A is not. Candidate B passes, because B is an A as well.
        if (object.isInstanceOf(other) && !pCandidate->isInstanceOf(other)) {
            return false;
        }
    }
    return true;
}
