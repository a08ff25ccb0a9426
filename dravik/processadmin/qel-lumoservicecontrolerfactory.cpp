/*
 * Routes an init message by its class name to a factory, and by its service key to the controller
 * that serves it. createAssociationFor looks the factory up, lets it prepare, then calls create,
 * which finds or builds a controller and wraps it in an association. The directory's mutex is
 * released before the chosen factory takes its own mLock, so the two are not nested on this path.
 * registerLibraryFactories has to run before the first message of a library client, because the
 * lookup throws for an unknown class name. A registry entry whose controller is gone counts as a
 * missing key throughout.
 */
#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"

#include <iterator>
#include <mutex>
#include <unordered_map>

#include "common/messages/qel-servicekey.h"
#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "dravik/processadmin/qel-errorhandler.h"
#include "dravik/processadmin/qel-incrementversionhandler.h"
#include "dravik/processadmin/qel-lumoservicecontroler.h"
#include "dravik/processadmin/qel-ordexlfmservicecontrolerfactory.h"
#include "dravik/processadmin/qel-ordexservicecontrolerfactory.h"
#include "dravik/processadmin/qel-rmanservicecontrolerfactory.h"
#include "dravik/processadmin/qel-servicedonehandler.h"
#include "dravik/processadmin/qel-servicestartedhandler.h"
#include "dravik/processadmin/qel-sessionerrorhandler.h"
#include "dravik/processadmin/qel-sormiclosehandler.h"
#include "dravik/processadmin/qel-sormiopenhandler.h"
#include "dravik/processadmin/qel-zarnsessionstatehandler.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

struct NameHash {
    size_t operator()(const QEL_WString& name) const { return name.hash(); }
};

struct Directory {
    std::mutex mutex;
    std::unordered_map<QEL_WString, QEL_LumoServiceControlerFactory*, NameHash> factories;  // under mutex
};

// The function-local static is initialised once even when threads race to the first call, and the
// object exists before any registration that runs during static initialisation.
Directory& directory()
{
    static Directory* const pDirectory = new Directory();  // outlives every connection thread
    return *pDirectory;
}

}  // namespace

QEL_LumoServiceControlerFactory::QEL_LumoServiceControlerFactory() = default;

QEL_LumoServiceControlerFactory::~QEL_LumoServiceControlerFactory() = default;

namespace {

// The registry's key form. Entering, finding and erasing must all go through this one function, or
// an entry made by one would not be met by another.
QEL_WString keyText(const QEL_ServiceKey& key)
{
    return QEL_WString(QEL_System::toString(key));
}

}  // namespace

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_LumoServiceControlerFactory::create(
    const QEL_InitMessage& message)
{
    QEL_TRACE(DRAVIK_MIN, "create");
    // Held from the search to the registration, so two connections arriving with the same key
    // cannot both miss and build two controllers. The nested find and register calls lock again,
    // which needs the recursive mutex.
    QEL_MutexLock lock(&mLock);
    QEL_OnlyPointer<QEL_ServiceKey> pKey = message.getServiceKey();
    ControlerPtr pcControler;
    // A message without a key skips both the search and the registration: it gets a controller of
    // its own that no later message can find.
    if (pKey.get() != nullptr) {
        QEL_TRACE(DRAVIK_MIN, "poKey = " << pKey->toString().data());
        pcControler = findServiceControler(*pKey);
    }
    if (pcControler) {
        QEL_TRACE(DRAVIK_MIN, "use existing service controler:" << pcControler->getBackupId().toAscii().data());
    } else {
        QEL_TRACE(DRAVIK_MIN, "create new service controler");
        pcControler = createServiceControler(message);
        // Entered only after the build returned; if createServiceControler throws, the registry is
        // unchanged.
        if (pKey.get() != nullptr) {
            registerServiceControler(*pKey, pcControler);
        }
    }
    // Until the association holds the controller, this local pointer is what keeps a new one
    // alive, since the registry entry is weak.
    return createAssociation(pcControler);
}

// Takes no lock itself, so the caller must already hold mLock while the map is walked.
void QEL_LumoServiceControlerFactory::traceRegistry(const QEL_WString& text)
{
    for (const auto& entry : mControlers) {
        const ControlerPtr pcControler = entry.second.lock();
        QEL_TRACE(DRAVIK_MIN, "QEL_System::toString(&key).toAscii().data() = " << text.toAscii().data()
                                                                               << ", iter.key().toAscii().data() = "
                                                                               << entry.first.toAscii().data());
        if (pcControler) {
            QEL_TRACE(DRAVIK_MIN, "found valid service controler for " << pcControler->getBackupId().toAscii().data());
        } else {
            QEL_TRACE(DRAVIK_MIN, "invalid service controler found");
        }
    }
}

QEL_LumoServiceControlerFactory::ControlerPtr QEL_LumoServiceControlerFactory::findServiceControler(
    const QEL_ServiceKey& key)
{
    QEL_MutexLock lock(&mLock);
    const QEL_WString text = keyText(key);
    traceRegistry(text);
    const auto found = mControlers.find(text);
    // An unknown key and an expired entry both give an empty pointer. Testing and taking the
    // reference are one step in lock(), so a controller that is returned cannot vanish before the
    // caller uses it.
    return found == mControlers.end() ? ControlerPtr() : found->second.lock();
}

void QEL_LumoServiceControlerFactory::registerServiceControler(const QEL_ServiceKey& key,
                                                               const ControlerPtr& pcControler)
{
    QEL_MutexLock lock(&mLock);
    // Sweeps the whole map, not just this key. erase returns the following entry, so the loop
    // steps by hand: with one expired and one living entry, the first pass erases, the second
    // advances, and one entry remains.
    for (auto entry = mControlers.begin(); entry != mControlers.end();) {
        entry = entry->second.expired() ? mControlers.erase(entry) : std::next(entry);
    }
    mControlers[keyText(key)] = pcControler;
}

void QEL_LumoServiceControlerFactory::forgetServiceControler(const QEL_ServiceKey& key)
{
    QEL_MutexLock lock(&mLock);
    // Searches again instead of erasing outright, because the key may have a new owner by now. If
    // the old controller's last reference goes and create registers a successor before this lock
    // is obtained, the find returns the successor and its entry stays. A controller already in its
    // destructor no longer counts as living, so its own entry does go.
    if (!findServiceControler(key)) {
        mControlers.erase(keyText(key));
    }
}

QEL_LumoServiceControlerFactory::ControlerPtr QEL_LumoServiceControlerFactory::createServiceControler(
    const QEL_InitMessage& /*message*/)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_LumoServiceControlerFactory::createAssociation(
    const ControlerPtr& /*pcControler*/)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
}

void QEL_LumoServiceControlerFactory::terminateServiceControler(const QEL_ServiceKey& key)
{
    const QEL_WString text = keyText(key);
    QEL_MutexLock lock(&mLock);
    QEL_TRACE(DRAVIK_MIN, "terminateServiceControler for " << text.toAscii().data()
                                                           << ", serviceControlers.entries() = " << mControlers.size());
    if (mControlers.empty()) {
        return;
    }
    traceRegistry(text);
    // Should pcControler be the last reference, its destructor takes this
    // (recursive) lock again and finds its entry gone.
    const ControlerPtr pcControler = findServiceControler(key);
    // An expired entry is neither logged nor erased here; the next registration sweeps it.
    // pcControler is declared after the lock and so is released before it, which means a last
    // reference ends while mLock is still held.
    if (pcControler) {
        QEL_DefaultLog::warning(QEL_MsgString(7064, "SERVICE_CNTL_CLEANUP"));
        mControlers.erase(text);
    }
    QEL_TRACE(DRAVIK_MIN, "number of service controlers now " << mControlers.size());
    traceRegistry(text);
}

size_t QEL_LumoServiceControlerFactory::getRegistrySize()
{
    QEL_MutexLock lock(&mLock);
    return mControlers.size();
}

void QEL_LumoServiceControlerFactory::registerFactory(const QEL_WString& className,
                                                      QEL_LumoServiceControlerFactory* pFactory)
{
    Directory& entries = directory();
    std::lock_guard<std::mutex> lock(entries.mutex);
    if (pFactory == nullptr) {
        entries.factories.erase(className);
    } else {
        entries.factories[className] = pFactory;
    }
}

// The line is the caller's, so the exception points to the call that needed the factory. The
// reference is used after the mutex is released, which works because registered factories are not
// destroyed while the process serves connections.
QEL_LumoServiceControlerFactory& QEL_LumoServiceControlerFactory::lookup(const QEL_WString& className, int32_t line)
{
    Directory& entries = directory();
    {
        std::lock_guard<std::mutex> lock(entries.mutex);
        const auto found = entries.factories.find(className);
        if (found != entries.factories.end()) {
            return *found->second;
        }
    }
    throw QEL_InstantiationException(QEL_MsgString(9205, "VQM9205E", className.data(), QEL_sourceName(__FILE__), line),
                                     className);
}

std::shared_ptr<QEL_VornProcessServiceAssociation> QEL_LumoServiceControlerFactory::createAssociationFor(
    const QEL_InitMessage& message)
{
    QEL_LumoServiceControlerFactory& factory = lookup(message.getClassName(), __LINE__);
    // Runs before create and outside the lock that create takes.
    factory.prepare(message);
    return factory.create(message);
}

void QEL_LumoServiceControlerFactory::registerHandlersFor(
    const QEL_InitMessage& message, const std::shared_ptr<QEL_VornProcessConnection>& pcConnection)
{
    lookup(message.getClassName(), __LINE__).registerHandlers(pcConnection);
}

void QEL_LumoServiceControlerFactory::terminateRmanServiceControler(const QEL_InitMessage& message)
{
    // The class name is fixed rather than read from the message, so a message of another class
    // also ends the RMAN factory's controller. The message must carry a service key.
    QEL_LumoServiceControlerFactory& factory = lookup(QEL_WString("QEL_RmanInitMessage"), __LINE__);
    QEL_OnlyPointer<QEL_ServiceKey> key = message.getServiceKey();
    QEL_TRACE(DRAVIK_MIN, "terminateServiceControler for " << key->toString().data());
    factory.terminateServiceControler(*key);
}

void QEL_LumoServiceControlerFactory::registerLibraryHandlers(
    const std::shared_ptr<QEL_VornProcessConnection>& pcConnection, bool ordex)
{
    // The handlers get a weak reference, so a handler held by the connection does not keep that
    // same connection alive in a cycle.
    const std::weak_ptr<QEL_VornProcessConnection> pcWeak = pcConnection;
    pcConnection->registerSerializableHandler(QEL_WString(u"QEL_ZarnSessionStateMessage"),
                                              new QEL_ZarnSessionStateHandler(pcWeak));
    pcConnection->registerSerializableHandler(QEL_WString(u"QEL_ServiceDoneMessage"),
                                              new QEL_ServiceDoneHandler(pcWeak));
    // With ordex set, six serializable handlers are registered, without it four; the message
    // handlers below are the same four in both cases.
    if (ordex) {
        pcConnection->registerSerializableHandler(QEL_WString(u"QEL_ServiceStartedMessage"),
                                                  new QEL_ServiceStartedHandler(pcWeak));
    }
    pcConnection->registerSerializableHandler(QEL_WString(u"QEL_SormiOpenMessage"), new QEL_SormiOpenHandler(pcWeak));
    if (ordex) {
        pcConnection->registerSerializableHandler(QEL_WString(u"QEL_SormiCloseMessage"),
                                                  new QEL_SormiCloseHandler(pcWeak));
    }
    pcConnection->registerSerializableHandler(QEL_WString(u"QEL_IncrementVersionMessage"),
                                              new QEL_IncrementVersionHandler(pcWeak));
    pcConnection->registerMessageHandler(new QEL_ErrorHandler(pcWeak));
    // Each number gets its own handler object.
    for (int32_t number : {207, 211, 215}) {
        pcConnection->registerMessageHandler(new QEL_SessionErrorHandler(number, pcWeak));
    }
}

void QEL_LumoServiceControlerFactory::registerLibraryFactories()
{
    // Created once and never destroyed: connection threads may still use
    // them while the process ends.
    static QEL_RmanServiceControlerFactory* const pRman = new QEL_RmanServiceControlerFactory();
    static QEL_ORDEXServiceControlerFactory* const pOrdex = new QEL_ORDEXServiceControlerFactory();
    static QEL_ORDEXLfmServiceControlerFactory* const pOrdexLfm = new QEL_ORDEXLfmServiceControlerFactory();
    // The names must equal what getClassName returns for these messages, and the RMAN one also
    // what terminateRmanServiceControler looks up. A repeated call enters the same three objects
    // again and changes nothing.
    registerFactory(QEL_WString(u"QEL_RmanInitMessage"), pRman);
    registerFactory(QEL_WString(u"QEL_ORDEXInitMessage"), pOrdex);
    registerFactory(QEL_WString(u"QEL_OrdexLfmInitMessage"), pOrdexLfm);
}
