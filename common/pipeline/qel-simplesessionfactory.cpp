#include "common/pipeline/qel-simplesessionfactory.h"

#include <string>

#include "common/messages/qel-messagecast.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnexception.h"
#include "common/storage/query.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-unknownexception.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-stacktracemark.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-threadservicepolicy.h"

namespace {
constexpr uint32_t kTrace = 0x400;
const char* const kStubPrefix = "LUMO_VER";
const char* const kFilespaceType = "VORNV3";
const char* const kFilespaceInfo = "rr";
}  // namespace

// ---- ZARNServerHash

uint32_t QEL_SimpleSessionFactory::ZARNServerHash::hash(const QEL_ServerInfo& info)
{
    return static_cast<uint32_t>(info.getNodeName().hash()) + static_cast<uint32_t>(info.getServerName().hash());
}

bool QEL_SimpleSessionFactory::ZARNServerHash::equals(const QEL_ServerInfo& a, const QEL_ServerInfo& b)
{
    return a.getServerName() == b.getServerName() && a.getNodeName() == b.getNodeName();
}

// ---- ObjDescKey

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey() = default;

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey(const QEL_DataKey& dataKey, const QEL_WString& description)
    : mDataKey(), mDescription(description)
{
    mDataKey = dataKey;
}

QEL_SimpleSessionFactory::ObjDescKey::ObjDescKey(const ObjDescKey& other) = default;

QEL_SimpleSessionFactory::ObjDescKey& QEL_SimpleSessionFactory::ObjDescKey::operator=(const ObjDescKey& other)
{
    mDataKey = other.mDataKey;
    mDescription = other.mDescription;
    return *this;
}

QEL_SimpleSessionFactory::ObjDescKey::~ObjDescKey() = default;

uint32_t QEL_SimpleSessionFactory::ObjDescKey::hashCode() const
{
    return static_cast<uint32_t>(mDescription.hash()) + mDataKey.hashCode();
}

QEL_WString QEL_SimpleSessionFactory::ObjDescKey::getClassName() const
{
    return QEL_WString(kClassName);
}

QEL_SimpleSessionFactory::ObjDescKey* QEL_SimpleSessionFactory::ObjDescKey::clone() const
{
    return new ObjDescKey(*this);
}

bool QEL_SimpleSessionFactory::ObjDescKey::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName || QEL_Serializable::isInstanceOf(className);
}

void QEL_SimpleSessionFactory::ObjDescKey::writeObject(QEL_Serialization& serialization) const
{
    QEL_Serializable::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeString(mDescription);
    serialization.writeObject(&mDataKey);
}

void QEL_SimpleSessionFactory::ObjDescKey::readObject(QEL_Serialization& serialization)
{
    QEL_Serializable::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    mDescription = serialization.readString();
    mDataKey = *QEL_readRequired<QEL_DataKey>(serialization, __FILE__, __LINE__);
}

bool QEL_SimpleSessionFactory::ObjDescKey::isEqual(const ObjDescKey& other) const
{
    return mDescription == other.mDescription && mDataKey.equals(other.mDataKey);
}

QEL_SimpleSessionFactory::ObjDescKey& QEL_SimpleSessionFactory::ObjDescKey::asObjDescKey(QEL_Serializable& object)
{
    if (!object.isInstanceOf(QEL_WString(kClassName))) {
        throw QEL_IllegalParameterException(object.getClassName(), QEL_WString(kClassName), __FILE__, __LINE__);
    }
    return static_cast<ObjDescKey&>(object);
}

// ---- MetaInfoKey

QEL_SimpleSessionFactory::MetaInfoKey::MetaInfoKey() : mDescription(), mObjectId(makeStruct64(0)), mServer() {}

QEL_SimpleSessionFactory::MetaInfoKey::MetaInfoKey(const QEL_CString& description, dsStruct64_t objectId,
                                                   const QEL_ServerInfo& server)
    : mDescription(description), mObjectId(objectId), mServer(server)
{
}

// ---- the factory

QEL_SimpleSessionFactory::QEL_SimpleSessionFactory(const std::shared_ptr<SessionPool>& pcPool,
                                                   const QEL_WString& function, const QEL_WString& optionFile,
                                                   const QEL_FakeMode& fakeMode, bool startPool)
    : QEL_ConcurrentObject(),
      mpcPool(pcPool),
      mpcSession(),
      mpcSessionsSet(47),
      mShortHostname(),
      mOptionFile(optionFile),
      mObjectDescriptions(47),
      mFunction(function),
      mFakeMode(fakeMode)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory ctor called.");
    if (startPool && mpcPool) {
        mpcPool->startWithPolicy(std::make_shared<QEL_ThreadServicePolicy>());
    }
    mShortHostname = shortHostname(QEL_System::getHostName());
    QEL_TRACE(kTrace, "mShortHostname.data()" << "=" << mShortHostname.data());
}

QEL_SimpleSessionFactory& QEL_SimpleSessionFactory::operator=(const QEL_SimpleSessionFactory& other)
{
    if (&other != this) {
        throw QEL_IllegalAccessException(QEL_MsgString(9201, "VQM9201E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return *this;
}

QEL_SimpleSessionFactory::~QEL_SimpleSessionFactory() noexcept(false)
{
    QEL_TRACE(kTrace, "QEL_SimpleSessionFactory dtor called.");
    if (mpcPool) {
        try {
            mpcPool->stop();
        } catch (QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
        try {
            mpcPool->join();
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
        mpcPool.reset();
    }
    auto pIterator = mObjectDescriptions.createIterator();
    pIterator->reset(true);
    while (pIterator->next()) {
        delete pIterator->current();
    }
}

QEL_CString QEL_SimpleSessionFactory::shortHostname(const QEL_CString& hostName)
{
    const int32_t dot = hostName.indexOf('.');
    return dot < 0 ? hostName : hostName.subString(0, static_cast<size_t>(dot));
}

void QEL_SimpleSessionFactory::writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description)
{
    writeMetaInfoStub(server, description, QEL_CString(kStubPrefix));
}

void QEL_SimpleSessionFactory::queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                                  QEL_List<MetaInfoKey>& list)
{
    queryMetaInfoStubs(server, pattern, QEL_CString(kStubPrefix), list);
}

void QEL_SimpleSessionFactory::deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys)
{
    deleteMetaInfoStubs(keys, QEL_CString(kStubPrefix));
}

QEL_OnlyPointer<QEL_InquiredMessage> QEL_SimpleSessionFactory::doInquire(const QEL_InquireMessage&)
{
    notAvailable("doInquire", __LINE__);
}

void QEL_SimpleSessionFactory::doDelete(const QEL_InquiredMessage&)
{
    notAvailable("doDelete", __LINE__);
}

QEL_Object_Description* QEL_SimpleSessionFactory::lookUp(const ObjDescKey& key)
{
    QEL_Object_Description* pDescription = nullptr;
    if (!mObjectDescriptions.get(key, pDescription) || pDescription == nullptr) {
        throw QEL_IllegalParameterException(key.toString(), QEL_CString("result from inquire"), __FILE__, __LINE__);
    }
    return pDescription;
}

VornObjectInfo QEL_SimpleSessionFactory::getObjectInfo(const ObjDescKey& key)
{
    return lookUp(key)->mObjectInfo;
}

QEL_Object_Description* QEL_SimpleSessionFactory::getObjectDescription(const ObjDescKey& key)
{
    return lookUp(key);
}

void QEL_SimpleSessionFactory::keepObjectDescription(const ObjDescKey& key, QEL_Object_Description* pDescription)
{
    QEL_Object_Description* pKept = nullptr;
    if (mObjectDescriptions.get(key, pKept)) {
        // One description per key: the one found last replaces it.
        mObjectDescriptions.remove(key);
        delete pKept;
    }
    mObjectDescriptions.put(key, pDescription);
}

VornObjectInfo QEL_SimpleSessionFactory::createObjectInfo(const QEL_DataKey& dataKey, int32_t blockSize,
                                                          int32_t compression, int32_t multiplexCount, int32_t index,
                                                          int64_t fileSize)
{
    QEL_TRACE(kTrace, "dataKey" << "=" << dataKey.toString().data());
    QEL_TRACE(kTrace, "blockSize" << "=" << blockSize);
    QEL_TRACE(kTrace, "compression" << "=" << compression);
    QEL_TRACE(kTrace, "multiplex" << "=" << multiplexCount);
    QEL_TRACE(kTrace, "index" << "=" << index);
    VornObjectInfo result;
    result.reset();
    ObjInfo& info = result.info;
    FileAttributes& attributes = result.mFileAttributes;
    attributes = FileAttributes{};
    attributes.fl_size = fileSize;
    attributes.dataOffset = 0;
    attributes.readToEOS = 1;
    attributes.devType = 0;
    attributes.devSubType = 0;
    info.version = ObjInfo::kCurrentVersion;
    info.store_type = 0;
    info.imuxIndex = 0;
    info.iRlCompression = compression;
    info.iBlockSizeDisk = blockSize;
    info.iBlockSizeBrevik = blockSize;
    info.iNumMultiplex = multiplexCount;
    info.iHeaderVersion = 0;
    info.iHeaderLength = 20;
    info.iFileNum = index;
    composeStoredObjInfo(result);
    QEL_TRACE(kTrace, "ret" << "=" << result.info);
    return result;
}

QEL_WString QEL_SimpleSessionFactory::getRawDevicePrefix()
{
    return QEL_WString(u"\\\\.\\");
}

QEL_CString QEL_SimpleSessionFactory::metaFilespaceName()
{
    QEL_CString result;
    const QEL_FakeMode fake = QEL_ZarnApi::getFakeMode();
    if (fake.isEnabled()) {
        result = fake.getFilespacePrefix();
    }
    result.append("lumometa");
    return result;
}

void QEL_SimpleSessionFactory::writeMetaStub(const QEL_ServerInfo& server, const QEL_CString& name,
                                             const QEL_CString& description, const QEL_CString& objectInfo)
{
    SessionPool::Holder holder = pool().acquire(server);
    QEL_Brevik::Session& session = *holder->get();
    session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
    // A longer object information would be cut by the API's field, and the
    // stub would then name other files than it covers.
    if (objectInfo.length() > BRV_OBJINFO_MAX) {
        throw QEL_ZarnException(
            QEL_MsgString(5006, "VQM5006E",
                          ("the stub text is longer than " + std::to_string(BRV_OBJINFO_MAX) + " bytes").c_str()),
            0);
    }
    QEL_Brevik::Object_Attributes attributes(dsStruct64_t{0, 0}, server.getServerLabel(),
                                             static_cast<uint16_t>(objectInfo.length()),
                                             objectInfo.length() == 0 ? nullptr : objectInfo.data(),
                                             false);
    try {
        QEL_WString lowLevel = getRawDevicePrefix();
        lowLevel.append(QEL_WString(name));
        QEL_OnlyPointer<brvObjName> pName =
            new_object_name(session.getFilespaceName(), QEL_WString(), lowLevel, 1);
        // The object ends, without data, when the operation goes.
        QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
            pTransaction->createSendOperation(QEL_WString(description), pName, attributes);
        pSend = nullptr;
    } catch (const QEL_Brevik::Exception& e) {
        throw QEL_ZarnException(QEL_MsgString(5006, "VQM5006E", e.getMessage().getText().toAscii().data()), 0);
    }
    pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
}

void QEL_SimpleSessionFactory::queryMetaStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                              const QEL_CString& name, QEL_Collection<MetaInfoKey>& list)
{
    SessionPool::Holder holder = pool().acquire(server);
    QEL_Brevik::Session& session = *holder->get();
    session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    QEL_WString lowLevel = getRawDevicePrefix();
    lowLevel.append(QEL_WString(name));
    QEL_Brevik::QueryResultList found;
    try {
        QEL_Brevik::query_archive_files(session, found, lowLevel, QEL_WString(pattern));
    } catch (const QEL_Brevik::Exception& e) {
        QEL_TRACE(0x40, "query ended with rc=" << e.getReturnCode() << ": " << e.what().data());
        // What the query found before it failed stays in the collection.
        appendFound(found, server, list);
        throw QEL_UnknownException(
            QEL_MsgString(9204, "VQM9204E", "qel-simplesessionfactory", int32_t(__LINE__), e.what().data()));
    }
    appendFound(found, server, list);
}

void QEL_SimpleSessionFactory::appendFound(const QEL_Brevik::QueryResultList& found, const QEL_ServerInfo& server,
                                           QEL_Collection<MetaInfoKey>& list)
{
    for (int32_t i = 0; i < found.size(); ++i) {
        const QEL_Brevik::QueryResultList::Entry& entry = found.get(i);
        list.append(MetaInfoKey(entry.text2.toAscii(), entry.objectId, server));
    }
}

QEL_ZARNSessionResouceController& QEL_SimpleSessionFactory::pool()
{
    if (mpcPool.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    return *mpcPool;
}

void QEL_SimpleSessionFactory::writeMetaInfoStub(const QEL_ServerInfo& server, const QEL_CString& description,
                                                 const QEL_CString& prefix)
{
    QEL_TRACE(0x40, "QEL_SimpleSessionFactory::writeMetaInfoStub " << server.getServerName().toAscii().data() << ", "
                                                                   << description.data());
    writeMetaStub(server, prefix, description, QEL_CString());
}

void QEL_SimpleSessionFactory::queryMetaInfoStubs(const QEL_ServerInfo& server, const QEL_CString& pattern,
                                                  const QEL_CString& prefix, QEL_List<MetaInfoKey>& list)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    queryMetaStubs(server, pattern, prefix, list);
}

void QEL_SimpleSessionFactory::deleteMetaInfoStubs(const QEL_Collection<MetaInfoKey>& keys,
                                                   const QEL_CString& prefix)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kTrace);
    for (int32_t i = 0; i < keys.size(); ++i) {
        const MetaInfoKey& key = keys.get(i);
        SessionPool::Holder holder = pool().acquire(key.mServer);
        if (holder.get() == nullptr || holder->get() == nullptr) {
            throw QEL_NullPointerException(
                QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
        }
        QEL_Brevik::Session& session = *holder->get();
        session.set_filespace(metaFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction = session.createTransaction();
        pTransaction->delete_object(key.mObjectId);
        pTransaction->commit(QEL_MsgString(5007, "VQM5007E"));
        QEL_DefaultLog::info(QEL_MsgString(2003, "VQM2003I", key.mDescription.data(), prefix.data()));
    }
}

void QEL_SimpleSessionFactory::updateIncrementalStub(QEL_Brevik::Session&, const QEL_ServerInfo&,
                                                     const QEL_DataKey&, QEL_InquiredMessage&)
{
    notAvailable("updateIncrementalStub", __LINE__);
}

void QEL_SimpleSessionFactory::notAvailable(const char* operation, int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, operation));
}
