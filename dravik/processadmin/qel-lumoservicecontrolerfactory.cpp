#include "dravik/processadmin/qel-lumoservicecontrolerfactory.h"

#include <mutex>
#include <unordered_map>

#include "common/messages/qel-servicekey.h"
#include "common/profiles/qel-initmessage.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

struct NameHash {
    size_t operator()(const QEL_WString& name) const { return name.hash(); }
};

struct Directory {
    std::mutex mutex;
    std::unordered_map<QEL_WString, QEL_LumoServiceControlerFactory*, NameHash> factories;  // under mutex
};

Directory& directory()
{
    static Directory* const pDirectory = new Directory();  // outlives every connection thread
    return *pDirectory;
}

}  // namespace

QEL_LumoServiceControlerFactory::~QEL_LumoServiceControlerFactory() = default;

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
    QEL_LumoServiceControlerFactory& factory = lookup(QEL_WString("QEL_RmanInitMessage"), __LINE__);
    QEL_OnlyPointer<QEL_ServiceKey> key = message.getServiceKey();
    QEL_TRACE(DRAVIK_MIN, "terminateServiceControler for " << key->toString().data());
    factory.terminateServiceControler(*key);
}
