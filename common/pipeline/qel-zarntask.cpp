/*
 * Carries one stream of data blocks to or from a storage server through a session borrowed from a
 * pool. For a backup, the constructor opens a transaction and a send, doWrite fills it, and
 * doCloseBackup ends the send but leaves the transaction open, so that writeStubs or addStub can
 * put a file's entry into it before the commit. For a restore, the first read starts the get and
 * later reads follow its return code. The task's steps run under the state lock, and the closed,
 * lost and batch fields record what still awaits a commit and what can no longer be relied on.
 * Aborting or releasing settles that state before the session goes back.
 */
#include "common/pipeline/qel-zarntask.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "common/pipeline/qel-creationinfo.h"
#include "common/pipeline/qel-fakerestoredatablockallocator.h"
#include "common/storage/objectname.h"
#include "common/storage/objinfo.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-object-attributes.h"
#include "common/storage/qel-brevik-sessionimpl.h"
#include "common/storage/qel-zarnapi.h"
#include "common/storage/qel-zarnexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {
const char* const kFilespaceType = "VORNV3";
const char* const kFilespaceInfo = "rr";
constexpr uint32_t kOperations = 1088;
constexpr uint32_t kDetails = 64;
constexpr uint32_t kData = 128;
constexpr int16_t kMoreData = BRV_RC_MORE_DATA;
constexpr int16_t kFinished = BRV_RC_FINISHED;
// doWrite singles this code out: it commits the transaction and raises VQM5017E, where other
// non-zero codes abort it.
constexpr int16_t kServerFull = 157;
// The stub's high-level name on a system without drive letters.
const char16_t* const kDevicePrefix = u"\\\\.\\";

// The caller passes its own line, so the message points at the failed check and not at this
// helper.
[[noreturn]] void raiseNullPointer(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// In fake mode the mode's prefix goes in front of the name; otherwise the name is used as it is.
QEL_CString prefixed(const char* name)
{
    QEL_CString result;
    const QEL_FakeMode fake = QEL_ZarnApi::getFakeMode();
    if (fake.isEnabled()) {
        result = fake.getFilespacePrefix();
    }
    result.append(name);
    return result;
}

// The high word comes first: 0x100000002 becomes {1, 2}. The second cast keeps just the low 32
// bits.
dsStruct64_t split(uint64_t value)
{
    return dsStruct64_t{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

std::string narrow(const QEL_WString& text)
{
    const QEL_CString ascii = text.toAscii();
    return std::string(ascii.data(), ascii.length());
}
}  // namespace

// If this throws, the destructor does not run, so no doAbort follows; the members built so far are
// destroyed on their own.
QEL_ZarnTask::QEL_ZarnTask(QEL_CreationInfo& creationInfo, const std::shared_ptr<SessionPool>& pSessionManager,
                           uint64_t index, uint32_t traceMask, uint32_t dataTraceMask, const QEL_WString& name)
    : QEL_TaskClass(creationInfo.isRestore() ? RESTORE : BACKUP, name, traceMask, dataTraceMask),
      mBlockSize(creationInfo.getBlockSize()),
      mRc(0),
      mpSessionManager(pSessionManager),
      mMuxKey(creationInfo.getMuxKey(index)),
      mTotalSize{0, 0}
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, kOperations);
    // The sum over the stream's files feeds the size estimate below. Without lines it stays {0,
    // 0}, and so does the estimate.
    for (uint64_t line = 0; line < creationInfo.getLineCount(); ++line) {
        const int64_t size = creationInfo.getObjectInfo(line).mFileAttributes.fl_size;
        mTotalSize = addStruct64(mTotalSize, split(static_cast<uint64_t>(size)));
    }
    QEL_TRACE(kOperations, "QEL_ZarnTask::QEL_ZarnTask");

    mSession = mpSessionManager->acquire(mMuxKey.getServerInfo());
    if (getMode() != RESTORE) {
        // The first stub is sent inside the data object's transaction, where
        // no file space is registered: its file space is registered before.
        session().set_filespace(dataFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
    }
    // Comes after the data file space, because the container's name below is built from the
    // session's current file space.
    session().set_filespace(muxFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));

    const dsStruct64_t estimate = computeSizeEstimate(mTotalSize, mBlockSize);
    QEL_TRACE(kOperations, "estimatedSize=(" << estimate.hi << ", " << estimate.lo << ")");

    if (getMode() == RESTORE) {
        const dsStruct64_t objectId = split(mMuxKey.peekRestoreInfo().getObjectValue());
        mpGetData = session().createGetData(objectId);
        // A set id means that the get has not been started; readBlock uses it once and clears it.
        mpObjectId = new dsStruct64_t(objectId);
        // No server call has returned this code yet. It lets the first readBlock past its check
        // for more data, and makes an abort before the first read count as a partial restore.
        mRc = kMoreData;
    } else {
        // Every stub's name is checked before the container is begun: a
        // name the server cannot store would otherwise fail only after the
        // stream's data was committed, leaving a container no stub names.
        for (uint64_t line = 0; line < creationInfo.getLineCount(); ++line) {
            // Both names are dropped after the check; what matters here is whether stubName
            // throws.
            QEL_WString highLevel;
            QEL_WString lowLevel;
            try {
                // The cast through unsigned char prevents sign extension where char is signed: a
                // delimiter byte 0xE9 becomes the character 0x00E9 and not 0xFFE9.
                stubName(creationInfo.getDataKey(line).getFileName(),
                         static_cast<unsigned char>(session().getHLDelimiter()), highLevel, lowLevel);
            } catch (const QEL_Brevik::Exception& e) {
                throw QEL_ZarnException(QEL_MsgString(5006, "VQM5006E", e.getMessage().data()), 0);
            }
        }
        // The owner of the container and of every stub: one look-up of the
        // user a stream, not one an object.
        mOwner = QEL_System::getUserNameNarrow();
        // The container carries the size estimate but no object info, whereas a stub in sendStub
        // has a zero size and carries its info block.
        QEL_Brevik::Object_Attributes attributes(mOwner, estimate, mMuxKey.getServerInfo().getServerLabel(), 0, nullptr,
                                                 false);
        mpTransaction = session().createTransaction();
        // The container has an empty high-level name. With the bid AB and the sequence number 3,
        // its low-level name is \AB_3.
        QEL_WString lowLevel(u"\\");
        lowLevel.append(mMuxKey.getBid());
        lowLevel.append(u"_");
        lowLevel.append(QEL_WString(std::to_string(mMuxKey.getSequenceNumber()).c_str()));
        QEL_OnlyPointer<brvObjName> pName = new_object_name(session().getFilespaceName(), QEL_WString(), lowLevel, 1);
        mpSendOperation = mpTransaction->createSendOperation(mMuxKey.getFullBackupDescription(), pName, attributes);
    }

    // Properties are just collected here; a restore turns them into an allocator in doStart, so
    // they must be complete by then.
    mProperties.addProperties(session().getSessionImpl()->getAllocatorProperties());
    if (getMode() == RESTORE && session().getFakeMode().isZarnDoNothing()) {
        mProperties.insert(QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(
            new QEL_FakeRestoreDataBlockAllocator::Property(creationInfo)));
    }
}

QEL_ZarnTask& QEL_ZarnTask::operator=(const QEL_ZarnTask& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// Although declared noexcept(false), the steps catch what they throw, so a failing commit or
// release is traced and not passed on. A closed object that no stub has followed is still
// committed here, through doAbort.
QEL_ZarnTask::~QEL_ZarnTask() noexcept(false)
{
    QEL_TRACE(kDetails, "QEL_ZarnTask::~QEL_ZarnTask()");
    try {
        doAbort();
    } catch (const QEL_Exception& e) {
        QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
    try {
        // After a complete doAbort both are already empty. This matters when doAbort threw before
        // reaching them; the operation goes before the data object it was created from.
        mpGetOperation = nullptr;
        mpGetData = nullptr;
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

QEL_CString QEL_ZarnTask::dataFilespaceName()
{
    return prefixed("lumo");
}

QEL_CString QEL_ZarnTask::muxFilespaceName()
{
    return prefixed("lumomux");
}

// Adds a percentage and one block to the total. For 1000 bytes, a block size of 500 and the
// default 10 percent: 1000 / 100 + 1 = 11, times 110 is 1210, plus 500 gives 1710. Dividing first
// keeps the product small, and the added 1 makes up for the remainder the division drops.
dsStruct64_t QEL_ZarnTask::computeSizeEstimate(dsStruct64_t totalSize, uint32_t blockSize)
{
    // Tested before the environment is read, so an empty total stays zero whatever the variables
    // say.
    if (totalSize.hi == 0 && totalSize.lo == 0) {
        return totalSize;
    }
    // This value replaces the whole calculation: neither the percentage nor the block size is
    // added to it.
    if (QEL_System::isEnvSet("VORN_ESTIMATED_SIZE")) {
        return parseStruct64(QEL_System::getenv("VORN_ESTIMATED_SIZE").data(), 10);
    }
    uint32_t percent = 10;
    if (QEL_System::isEnvSet("VORN_ZARNOFFSET")) {
        const long value = std::strtol(QEL_System::getenv("VORN_ZARNOFFSET").data(), nullptr, 10);
        // A negative value keeps the default of 10. Text without leading digits makes strtol
        // return 0, which is accepted as zero percent.
        if (value >= 0) {
            percent = static_cast<uint32_t>(value);
        }
    }
    dsStruct64_t remainder{0, 0};
    const dsStruct64_t hundredths = addStruct64Uint32(divStruct64(totalSize, makeStruct64(100), remainder), 1);
    int32_t overflow = 0;
    const dsStruct64_t product = mulStruct64(hundredths, makeStruct64(100 + percent), overflow);
    // A product too large for 64 bits is reported as the largest value instead of a wrapped, small
    // one.
    if (overflow != 0) {
        return dsStruct64_t{0xffffffffu, 0xffffffffu};
    }
    return addStruct64Uint32(product, blockSize);
}

// doAbort and doReleaseResource empty the holder, so a step that needs the session after them
// raises the null pointer exception here.
QEL_Brevik::Session& QEL_ZarnTask::session() const
{
    if (mSession.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    return *mSession->get();
}

// Dropping the pointer is what ends the send. This has to come before the transaction is committed
// or aborted, and does nothing when no send is open.
void QEL_ZarnTask::endSend()
{
    mpSendOperation = nullptr;
}

void QEL_ZarnTask::doStart()
{
    QEL_TailTask::doStart();
    // Only a restore creates its own messages, in readBlock; a backup receives its blocks inside
    // the messages passed to doWrite.
    if (getMode() == RESTORE) {
        mpcAllocator = createAllocator(mProperties);
    }
}

// Sends the whole block, header included. After a non-zero code the send and the transaction are
// both given up, so a further call fails at the null check.
void QEL_ZarnTask::doWrite(QEL_OnlyPointer<QEL_DataMessage> pMessage)
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(kData, "doWrite");
    try {
        if (mpSendOperation.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        // The bytes after the payload are stored too: they are cleared, so
        // that no earlier content of a reused buffer reaches the server.
        QEL_DataBlock& block = pMessage->getDataBlock();
        const uint64_t used = uint64_t(QEL_DataMessage::HEADER_SIZE) + pMessage->getPayloadLength();
        // The test also protects the unsigned subtraction, which would wrap to a huge length if
        // used were above the capacity. With a capacity of 1000 and 600 bytes used, the last 400
        // are cleared.
        if (used < block.getCapacity()) {
            std::memset(block.getBuffer() + used, 0, block.getCapacity() - used);
        }
        // The message gives up its block here, so neither pMessage nor the block reference may be
        // used afterwards.
        mRc = static_cast<int16_t>(mpSendOperation->send_block(QEL_DataMessage::takeDataBlock(std::move(pMessage))));
        if (mRc == 0) {
            return;
        }
        QEL_TRACE(TRACE_ALL, "doWrite failed rc=" << mRc);
        endSend();
        QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction;
        // The local takes over the transaction, so it is released however this function is left
        // and the task no longer holds it.
        pTransaction = mpTransaction;
        if (pTransaction.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        if (mRc == kServerFull) {
            pTransaction->commit(QEL_MsgString(5008, "VQM5008E"));
            throw QEL_ZarnException(QEL_MsgString(5017, "VQM5017E"), 0);
        }
        pTransaction->abortAndThrowReason(QEL_MsgString(5008, "VQM5008E"), mRc);
    } catch (const QEL_Brevik::Exception& e) {
        throw QEL_Exception(QEL_MsgString(5009, "VQM5009E", e.getMessage().data()));
    }
}

QEL_OnlyPointer<QEL_DataMessage> QEL_ZarnTask::doRead()
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(kData, "doRead");
    try {
        return readBlock();
    } catch (const QEL_Brevik::Exception& e) {
        throw QEL_Exception(QEL_MsgString(5010, "VQM5010E", e.getMessage().data()));
    }
}

// Returns an empty pointer at the end of the stream. The final return code may arrive together
// with data: that block is still returned, and the next call stops at the check of mRc.
QEL_OnlyPointer<QEL_DataMessage> QEL_ZarnTask::readBlock()
{
    if (mpObjectId.get() != nullptr) {
        QEL_TRACE(kOperations, "starting to retrieve data corresponding to mMuxKey =" << mMuxKey.toString().data());
        if (mpGetData.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        mpGetOperation = mpGetData->createGetOperation(*mpObjectId);
        // Cleared only after the get was created, so the get is started once, on the first read.
        mpObjectId = nullptr;
    }
    if (mRc != kMoreData) {
        return QEL_OnlyPointer<QEL_DataMessage>();
    }
    if (mpGetOperation.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    QEL_OnlyPointer<QEL_DataMessage> pMessage(new QEL_DataMessage(mBlockSize, mpcAllocator));
    QEL_DataBlock& block = pMessage->getDataBlock();
    brvDataBlk record;
    std::memset(&record, 0, sizeof record);
    record.stVersion = BRV_DATABLK_VERSION;
    record.bufferLen = block.getCapacity();
    record.numBytes = 0;
    // The server's bytes go straight into the message's own buffer, starting at its header, so
    // nothing is copied afterwards.
    record.bufferPtr = block.getBuffer();
    mRc = static_cast<int16_t>(mpGetOperation->receive_block(&record));
    // A get that fills the buffer in several calls leaves the record
    // describing only the last one: what arrived is everything up to its end.
    const uint64_t received = uint64_t(record.bufferPtr - block.getBuffer()) + record.numBytes;
    if (mRc != kMoreData && received == 0) {
        QEL_TRACE(kDetails, "last block was send!");
        return QEL_OnlyPointer<QEL_DataMessage>();
    }
    try {
        // The payload length comes from the header just received and not from the count of
        // received bytes. If setDataEnd refuses it, the start of the block is dumped for
        // diagnosis.
        block.setDataEnd(block.getDataStart() + pMessage->getPayloadLength());
    } catch (const QEL_Exception&) {
        dumpAndRethrow(mRc, record, received, *pMessage);
    }
    return pMessage;
}

// May be called only inside a catch handler: the bare throw at its end passes on the exception
// being handled, and without one the program would terminate.
void QEL_ZarnTask::dumpAndRethrow(int16_t rc, const brvDataBlk& record, uint64_t received, QEL_DataMessage& message)
{
    QEL_DataBlock& block = message.getDataBlock();
    // Sets an empty data range before the message is examined, in place of the end that could not
    // be set.
    block.setDataEnd(block.getDataStart());
    std::cout
        << "caught exception in 'wr_ptr' - debug data follows:\n"
        << "BRV_RC=" << rc << "\n"
        << "blk.bufPtr  =" << static_cast<const void*>(block.getBuffer()) << "\n"
        << "blk.numbytes=" << received << "\n"
        << "pMessage->wr_ptr=" << static_cast<const void*>(block.getDataStart()) << "\n"
        << "pMessage->length=" << message.getPayloadLength() << "\n"
        << "header data='"
        << QEL_System::hexDump(block.getBuffer(), block.getCapacity() < 40 ? block.getCapacity() : 40, false).data()
        << "'" << std::endl;
    (void)record;
    throw;
}

void QEL_ZarnTask::doCloseBackup()
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(kOperations, "QEL_ZarnTask::doCloseBackup()");
    // A stub opens a send of its own in the same transaction, so the object's send has to end
    // first.
    endSend();
    if (mpTransaction.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    // The commit waits for the first stub (writeStubs): one commit then
    // makes the data and the file's entry durable, where two cost the
    // server two rounds of syncs per file.
    mObjectClosed = true;
}

// Commits the container without a stub, for a stream that is aborted or released before one came,
// or whose first stub failed. Does nothing when no closed object is waiting.
void QEL_ZarnTask::commitClosedObject()
{
    if (!mObjectClosed) {
        return;
    }
    // Cleared before the commit, so a failed commit is not tried again by a later abort or
    // release.
    mObjectClosed = false;
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction;
    pTransaction = mpTransaction;
    if (pTransaction.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    try {
        pTransaction->commit(QEL_MsgString(5005, "VQM5005E"));
    } catch (...) {
        // From now on writeStubs and addStub refuse to work, so no stub is stored for data that
        // may not exist.
        mObjectLost = true;
        throw;
    }
}

// A restore is marked partial if it stopped early. A backup commits a closed object that has no
// stub yet, but drops a batch that commitStubs has not committed.
void QEL_ZarnTask::doAbort()
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(kOperations, "QEL_ZarnTask::doAbort()");
    if (getMode() == RESTORE) {
        QEL_TRACE(kDetails, "abort restore operation");
        // Anything but the finished code counts as partial, including a task that was never read
        // from, since mRc starts as kMoreData.
        const bool partial = mRc != kFinished;
        if (partial && mpGetData.get() != nullptr) {
            QEL_TRACE(kDetails, "partial restore");
            // Has to be set while the data object still exists, that is, before the releases
            // below.
            mpGetData->setPartial(1);
        }
        mpGetOperation = nullptr;
        mpGetData = nullptr;
        if (partial && mSession.get() != nullptr) {
            QEL_TRACE(kDetails, "partial restore -> unlinking session");
            // The detached part is let go at the end of this block, before the holder returns to
            // the pool, so the pool does not get it back with an unfinished get.
            QEL_CountedPointer<QEL_Brevik::Session::SessionImpl> pcDetached = session().unlinkSessionImpl();
        }
    } else {
        endSend();
        commitClosedObject();
        dropBatch();
    }
    // The transaction was created from the session and therefore goes before it.
    mpTransaction = nullptr;
    mSession = SessionPool::Holder();
}

// Unlike doAbort, it does not mark a restore as partial, and it traces failures instead of passing
// them on. The session is given back outside the try block, so this happens after a failed commit
// too.
void QEL_ZarnTask::doReleaseResource()
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(1024, "QEL_ZarnTask::doReleaseResource");
    try {
        mpGetOperation = nullptr;
        mpGetData = nullptr;
        mpSendOperation = nullptr;
        commitClosedObject();
        dropBatch();
        mpTransaction = nullptr;
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught (...)");
    }
    mSession = SessionPool::Holder();
}

namespace {

// Where a file's name splits into the stub's names: at its last delimiter,
// or its length when it has none.
size_t stubCut(std::u16string_view name, char16_t delimiter)
{
    // The length can serve as the mark for no delimiter because a found position is always
    // smaller. In a\b\c the last delimiter is at 3, while the length is 5.
    const size_t last = name.rfind(delimiter);
    return last == std::u16string_view::npos ? name.size() : last;
}

}  // namespace

// Takes C:\dir\f.txt with a backslash as delimiter: the cut is at 6, so the high level has 4 + 6 =
// 10 characters and the low level 12 - 6 = 6. A plain f.txt gives 4 and 5 + 1 = 6, as a delimiter
// is put in front.
void QEL_ZarnTask::checkStubName(const QEL_WString& fileName, char16_t delimiter)
{
    const std::u16string_view name = fileName.view();
    const size_t cut = stubCut(name, delimiter);
    // These lengths follow the same rule by which stubName builds the names; a change to one needs
    // the same change in the other.
    const size_t highLength = std::char_traits<char16_t>::length(kDevicePrefix) + (cut == name.size() ? 0 : cut);
    const size_t lowLength = cut == name.size() ? name.size() + 1 : name.size() - cut;
    // Narrowed for the server a byte a character: the lengths stay.
    if (highLength > BRV_HLNAME_MAX || lowLength > BRV_LLNAME_MAX) {
        throw QEL_Brevik::Exception(
            QEL_CString(("the file name is too long for a stored object: " + narrow(fileName)).c_str()), 0);
    }
}

// C:\dir\f.txt becomes \\.\C:\dir and \f.txt: the delimiter stays at the front of the low level. A
// name without one gets the bare prefix as high level and a delimiter before the name. If the
// check throws, the output names are left untouched.
void QEL_ZarnTask::stubName(const QEL_WString& fileName, char16_t delimiter, QEL_WString& highLevel,
                            QEL_WString& lowLevel)
{
    checkStubName(fileName, delimiter);
    // The parts are built straight from the name, without copies.
    const char16_t* const pName = fileName.view().data();
    const size_t length = fileName.length();
    const size_t cut = stubCut(fileName.view(), delimiter);
    QEL_TRACE(kDetails, "cut"
                            << "=" << (cut == length ? -1 : int64_t(cut)));
    highLevel = QEL_WString(kDevicePrefix);
    lowLevel = QEL_WString();
    if (cut == length) {
        lowLevel.append(delimiter);
        lowLevel.append(fileName);
    } else {
        highLevel.append(pName, cut);
        lowLevel.append(pName + cut, length - cut);
    }
}

// Stubs may be written only once the stream is closed. The caller's line goes into the message
// together with the state that was found.
void QEL_ZarnTask::requireClosed(int32_t line) const
{
    if (getState() != CLOSED) {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, std::to_string(getState()).c_str()));
    }
}

// Runs onFault before the stub's fault is passed on. An exception from onFault would replace that
// fault, which is why both callers wrap their work in ignoringFailure.
void QEL_ZarnTask::sendStub(QEL_Brevik::Session::Transaction& transaction, QEL_Brevik::Session& stubSession,
                            VornObjectInfo& record, const QEL_DataKey& dataKey, const std::function<void()>& onFault)
{
    try {
        sendStub(transaction, stubSession, record, dataKey);
    } catch (const QEL_Brevik::Exception& e) {
        onFault();
        throw QEL_ZarnException(QEL_MsgString(5006, "VQM5006E", e.getMessage().data()), 0);
    } catch (...) {
        onFault();
        throw;
    }
}

// Stores a file's entry as an object without data: what it has to say is in its name and in the
// info block attached to its attributes.
void QEL_ZarnTask::sendStub(QEL_Brevik::Session::Transaction& transaction, QEL_Brevik::Session& stubSession,
                            VornObjectInfo& record, const QEL_DataKey& dataKey)
{
    ObjInfo block = composeStoredObjInfo(record);
    // Records the server number of the stream's key in the entry, the same number for each stub of
    // this task.
    block.imuxIndex = static_cast<int32_t>(mMuxKey.getServerInfo().getServerNumber());
    QEL_TRACE(kOperations, "info33"
                               << "=" << block);
    QEL_Brevik::Object_Attributes attributes(mOwner, dsStruct64_t{0, 0}, mMuxKey.getServerInfo().getServerLabel(),
                                             static_cast<uint16_t>(sizeof block), reinterpret_cast<char*>(&block),
                                             false);
    const QEL_WString fileName = dataKey.getFileName();
    QEL_TRACE(kDetails, "writeStubs fname='" << fileName.toAscii().data() << "'");
    QEL_WString highLevel;
    QEL_WString lowLevel;
    stubName(fileName, static_cast<unsigned char>(stubSession.getHLDelimiter()), highLevel, lowLevel);
    QEL_TRACE(kDetails, "QEL_CSTR(hl_part)"
                            << "=" << highLevel.toAscii().data());
    QEL_TRACE(kDetails, "QEL_CSTR(ll_part)"
                            << "=" << lowLevel.toAscii().data());
    // The file space is read from the session, so the caller must have selected the data file
    // space beforehand.
    QEL_OnlyPointer<brvObjName> pName = new_object_name(stubSession.getFilespaceName(), highLevel, lowLevel, 1);
    QEL_OnlyPointer<QEL_Brevik::Session::Send_Operation> pSend =
        transaction.createSendOperation(mMuxKey.getFullBackupDescription(), pName, attributes);
    // Ends the send without a block, so that it is over before the caller commits the transaction.
    pSend = nullptr;
}

// The first call after the close commits the container and the stub together; each later call
// opens and commits a transaction of its own.
void QEL_ZarnTask::writeStubs(VornObjectInfo& record, const QEL_DataKey& dataKey)
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(0x1000000, "QEL_ZarnTask::writeStubs");
    requireClosed(__LINE__);
    if (mObjectLost) {
        throw QEL_ZarnException(QEL_MsgString(5005, "VQM5005E"), 0);
    }
    QEL_Brevik::Session& stubSession = session();
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction;
    const bool withObject = mObjectClosed;
    if (withObject) {
        // The object now belongs to this call. Left set, the flag would make a later abort look
        // for a transaction that has been taken away.
        mObjectClosed = false;
        stubSession.set_filespace(dataFilespaceName());  // registered by the constructor
        pTransaction = mpTransaction;
        if (pTransaction.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
    } else {
        stubSession.set_filespace(dataFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
        pTransaction = stubSession.createTransaction();
    }
    // A stub that fails leaves the data object stored for the stream's
    // other files, as the object's own commit did before; the stub's fault
    // is what the caller hears of.
    const auto commitObjectAlone = [&] {
        if (!withObject) {
            return;
        }
        // Restores the state commitClosedObject expects, a set flag and the transaction in its
        // member. If that commit succeeds, later stubs can still be written; if it fails,
        // mObjectLost stops them.
        mObjectClosed = true;
        mpTransaction = pTransaction;
        ignoringFailure([&] { commitClosedObject(); });
    };
    sendStub(*pTransaction, stubSession, record, dataKey, commitObjectAlone);
    try {
        // The message depends on what is at stake: VQM5005E when the container is part of the
        // commit, VQM5007E for a stub alone.
        pTransaction->commit(withObject ? QEL_MsgString(5005, "VQM5005E") : QEL_MsgString(5007, "VQM5007E"));
    } catch (...) {
        mObjectLost = mObjectLost || withObject;
        throw;
    }
}

// Collects stubs in one transaction that stays open until commitStubs. It does not check the size
// of the batch itself; the caller asks isStubBatchFull.
void QEL_ZarnTask::addStub(VornObjectInfo& record, const QEL_DataKey& dataKey)
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(0x1000000, "QEL_ZarnTask::addStub");
    requireClosed(__LINE__);
    if (mObjectLost || mBatchLost) {
        throw QEL_ZarnException(QEL_MsgString(5005, "VQM5005E"), 0);
    }
    QEL_Brevik::Session& stubSession = session();
    if (mObjectClosed) {
        // The data object's transaction becomes the batch.
        if (mpTransaction.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        mObjectClosed = false;
        mBatchHoldsObject = true;
        // The container counts as an object of the transaction: after it and three stubs the count
        // is 4. A batch without it starts from 0.
        mBatchObjects = 1;
        stubSession.set_filespace(dataFilespaceName());  // registered by the constructor
    } else if (mBatchObjects == 0) {
        stubSession.set_filespace(dataFilespaceName(), QEL_CString(kFilespaceType), QEL_CString(kFilespaceInfo));
        mpTransaction = stubSession.createTransaction();
    }
    // What the batch holds is committed before the fault is told, so the
    // stream's other files keep their data and stubs, as a stub committed
    // alone did.
    sendStub(*mpTransaction, stubSession, record, dataKey, [&] { ignoringFailure([&] { commitBatch(); }); });
    // Reached only when the stub was sent. After a fault the count is back at 0, so the next call
    // opens a new transaction.
    ++mBatchObjects;
}

bool QEL_ZarnTask::hasPendingStubs()
{
    QEL_MutexLock lock(&getStateLock());
    return mBatchObjects > 0;
}

// A limit of 0 is taken as no limit. With a limit of 4, a batch holding the container is full
// after three stubs, any other after four.
bool QEL_ZarnTask::isStubBatchFull()
{
    QEL_MutexLock lock(&getStateLock());
    if (mBatchObjects == 0) {
        return false;
    }
    const uint16_t limit = session().getMaxObjPerTxn();
    return limit > 0 && mBatchObjects >= limit;
}

void QEL_ZarnTask::commitStubs()
{
    QEL_MutexLock lock(&getStateLock());
    QEL_TRACE(0x1000000, "QEL_ZarnTask::commitStubs " << mBatchObjects);
    // mBatchLost stays set once a batch has failed or was dropped, so this raises even when
    // nothing is pending now.
    if (mBatchLost) {
        throw QEL_ZarnException(QEL_MsgString(5005, "VQM5005E"), 0);
    }
    commitBatch();
}

void QEL_ZarnTask::commitBatch()
{
    if (mBatchObjects == 0) {
        return;
    }
    const bool withObject = mBatchHoldsObject;
    // The batch is forgotten before the commit is tried, so after a failure neither a second
    // commit nor dropBatch acts on it again.
    mBatchObjects = 0;
    mBatchHoldsObject = false;
    QEL_OnlyPointer<QEL_Brevik::Session::Transaction> pTransaction;
    pTransaction = mpTransaction;
    try {
        if (pTransaction.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        pTransaction->commit(withObject ? QEL_MsgString(5005, "VQM5005E") : QEL_MsgString(5007, "VQM5007E"));
    } catch (...) {
        mBatchLost = true;
        // If the batch held the container, its data is in doubt too, and writeStubs must refuse as
        // well.
        mObjectLost = mObjectLost || withObject;
        throw;
    }
}

// Only updates the records; the caller releases the uncommitted transaction right afterwards. The
// lost marks make later addStub and commitStubs calls raise instead of passing over the missing
// stubs.
void QEL_ZarnTask::dropBatch()
{
    if (mBatchObjects == 0) {
        return;
    }
    QEL_TRACE(TRACE_ALL, "batch of " << mBatchObjects << " objects dropped before its commit");
    mBatchLost = true;
    mObjectLost = mObjectLost || mBatchHoldsObject;
    mBatchObjects = 0;
    mBatchHoldsObject = false;
}
