/*
 * Looks up archived objects for stubs and multiplexed sets, and marks backup start or end on three
 * file spaces. Both lookups build a name and an archive query record, loop over get_next and turn
 * each response into a heap record appended to the caller's list. The start and stop functions
 * differ in action and protect size and meet in one helper; those given server info first open a
 * session for it. That helper switches the session's current file space, from which the lookups
 * take theirs.
 */
#include "common/storage/brvstuff.h"

#include <cstring>
#include <memory>

#include "common/storage/archive-query.h"
#include "common/storage/filespace.h"
#include "common/storage/objectname.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/storage/qel-brevik-session.h"
#include "common/storage/qel-zarnapi.h"
#include "common/messages/qel-zarnserverkey.h"
#include "library/base/qel-autochararray.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// "\\.\": the device prefix in front of stored file names.
const char16_t kDevicePrefix[] = u"\\\\.\\";
// Counts the characters of the prefix itself: two backslashes, a dot and a backslash.
constexpr size_t kDevicePrefixLength = 4;
constexpr size_t kLowLevelMax = 256;

// The returned pointer belongs to holder and is good only until holder changes, so callers sharing
// one holder must use each result before the next call.
const char* narrow(const QEL_WString& text, QEL_CString& holder)
{
    holder = text.toAscii();
    return holder.data();
}

// The last component of a stored low-level name: what follows its last
// delimiter.
QEL_WString lastComponent(const QEL_WString& name)
{
    const int32_t backslash = name.lastIndexOf(u'\\');
    const int32_t slash = name.lastIndexOf(u'/');
    // A delimiter that is not found gives a negative position, so the larger value is the last
    // delimiter of either kind. "\db/t.dbf" has them at 0 and 3 and yields "t.dbf"; a name with
    // neither is returned whole.
    const int32_t last = backslash > slash ? backslash : slash;
    return last < 0 ? name : name.subString(static_cast<size_t>(last) + 1);
}

// Rebuilds the plain file name from the two stored parts, without the device prefix. High
// "\\.\C:\db" with low "\t.dbf" gives "C:\db\t.dbf". An empty high level means that the low level
// carries the whole name, as old-style lookups store it.
QEL_WString fileNameOf(const QEL_WString& highLevel, const QEL_WString& lowLevel)
{
    const QEL_WString prefix(kDevicePrefix);
    if (highLevel.isEmpty()) {
        return lowLevel.replaceFirst(prefix, QEL_WString());
    }
    const QEL_WString directory = highLevel.replaceFirst(prefix, QEL_WString());
    if (!directory.isEmpty()) {
        return directory + lowLevel;
    }
    // The high level was the bare prefix, so the low level's leading delimiter is dropped:
    // "\t.dbf" becomes "t.dbf". The test keeps subString from starting past the end of an empty
    // name.
    return lowLevel.isEmpty() ? lowLevel : lowLevel.subString(1);
}

// In fake mode the configured prefix goes in front, so a different file space is addressed than in
// normal operation.
QEL_CString filespaceName(const char* pName)
{
    QEL_CString name(pName);
    const QEL_FakeMode fakeMode = QEL_ZarnApi::getFakeMode();
    if (fakeMode.isEnabled()) {
        name.prepend(fakeMode.getFilespacePrefix());
    }
    return name;
}

// Each file space is made current before it is updated. A failure on one raises at once, and marks
// already made on earlier ones are not undone here.
int32_t updateFilespaces(QEL_Brevik::Session& session, uint32_t action, dsStruct64_t protectSize)
{
    const char* const names[] = {"lumo", "lumomux", "lumometa"};
    for (const char* pName : names) {
        const Filespace filespace(filespaceName(pName), QEL_CString("VORNV3"), QEL_CString("rr"));
        const int16_t rc = session.set_filespace(filespace);
        if (rc != 0) {
            throw QEL_Brevik::Exception(session.getHandle(), rc);
        }
        // Comparing pointers is enough, because pName is copied from this very array. Keep the
        // data file space first, or the protect size goes to another one.
        const bool dataFilespace = pName == names[0];
        session.update_filespace(filespace, action, dataFilespace ? protectSize : dsStruct64_t{0, 0});
    }
    return 0;
}

int32_t updateFilespaces(const char* pWhat, const QEL_ServerInfo& serverInfo, const QEL_WString& optionFile,
                         uint32_t action, dsStruct64_t protectSize)
{
    QEL_TRACE(ZARN_MIN, pWhat << "(QEL_ServerInfo)");
    // The counted pointer holds the session, so it is let go on return and also when an update
    // raises.
    QEL_CountedPointer<QEL_Brevik::Session> pcSession = QEL_Brevik::Session::open(
        serverInfo.getNodeName(), QEL_Brevik::nullString(), serverInfo.getPassword(), QEL_WString("LUMO SAP WINDOWS"),
        optionFile, serverInfo.getSessionOptions(), QEL_ZarnServerKey(serverInfo.getServerName()));
    return updateFilespaces(*pcSession, action, protectSize);
}

}  // namespace

int32_t archiveQueryMux(QEL_Brevik::Session& session, QEL_Collection<QEL_Object_Set_Description*>& list,
                        const QEL_WString& savename, const QEL_WString& description)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_CString holder;
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(savename)"
                            << "=" << narrow(savename, holder));
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(description)"
                            << "=" << narrow(description, holder));
    QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), QEL_WString(), savename, 1);
    // The record only points to the name and this text. Both are declared before the query and so
    // outlive it, since locals are destroyed in reverse order.
    const auto_char_array descriptionText(description);
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), descriptionText.get());
    Archive_Query query(&session, &record);
    // Any code other than more data ends the loop, so an empty result and a finished one look the
    // same to the caller.
    while (query.get_next() == BRV_RC_MORE_DATA) {
        const brvArchResp& response = query.response();
        QEL_TRACE(ZARN_MAX, "query.response().objName.ll"
                                << "=" << response.objName.ll);
        QEL_TRACE(ZARN_MAX, "query.response().descr"
                                << "=" << response.descr);
        auto pSet = std::make_unique<QEL_Object_Set_Description>(
            nullptr, 0, QEL_WString(), QEL_WString(response.objName.hl) + QEL_WString(response.objName.ll),
            QEL_WString(response.descr), 0);
        pSet->mObjectId = dsStruct64_t{response.objId.hi, response.objId.lo};
        std::memcpy(pSet->mRestoreOrder, response.restoreOrder, sizeof pSet->mRestoreOrder);
        pSet->mMediaClass = response.mediaClass;
        // Released only after append has succeeded: if append throws, the unique pointer still
        // frees the record.
        list.append(pSet.get());
        pSet.release();
    }
    QEL_TRACE(ZARN_MAX, "[ <=== ]");
    return 0;
}

int32_t archiveQueryStub(QEL_Brevik::Session& session, QEL_Collection<QEL_Object_Description*>& list,
                         const QEL_WString& savename, const QEL_WString& description, const QEL_WString& dest,
                         bool queryOldStyle)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_CString holder;
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(savename)"
                            << "=" << narrow(savename, holder));
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(description)"
                            << "=" << narrow(description, holder));
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(dest)"
                            << "=" << narrow(dest, holder));
    QEL_TRACE(ZARN_MAX, "queryOldStyle"
                            << "=" << queryOldStyle);

    QEL_WString highLevel;
    QEL_WString lowLevel;
    if (queryOldStyle) {
        // Old-style names are not split; the name is cut to its first 256 characters and the high
        // level stays empty.
        lowLevel = savename.subString(0, savename.length() < kLowLevelMax ? savename.length() : kLowLevelMax);
    } else {
        const char delimiter = session.getHLDelimiter();
        // Going through unsigned char keeps a delimiter above 127 from being sign-extended into a
        // different 16-bit character.
        const int32_t position = savename.lastIndexOf(static_cast<char16_t>(static_cast<unsigned char>(delimiter)));
        if (position < 0) {
            raiseIllegalAccess(__FILE__, __LINE__);
        }
        highLevel = savename.subString(0, static_cast<size_t>(position));
        // The delimiter stays with the low level: "C:\db\t.dbf" splits into "C:\db" and "\t.dbf".
        lowLevel = savename.subString(static_cast<size_t>(position));
        // A high level shorter than the device prefix is replaced by the pattern "*". For
        // "C:\t.dbf" the part "C:" has two characters, so the query asks for "*" and "\t.dbf".
        if (highLevel.length() < kDevicePrefixLength) {
            highLevel = QEL_WString(u"*");
        }
        QEL_TRACE(ZARN_MAX, "sess.getHLDelimiter()"
                                << "=" << delimiter);
    }
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(hlName)"
                            << "=" << narrow(highLevel, holder));
    QEL_TRACE(ZARN_MAX, "QEL_CSTR(llName)"
                            << "=" << narrow(lowLevel, holder));

    QEL_OnlyPointer<brvObjName> pName = new_object_name(session.getFilespaceName(), highLevel, lowLevel, 1);
    const auto_char_array descriptionText(description);
    brvArchQueryRec record;
    Archive_Query::buildQuery(record, pName.get(), descriptionText.get());
    Archive_Query query(&session, &record);
    // Kept outside the loop because the code that ends it decides the return value.
    uint16_t rc = 0;
    while ((rc = query.get_next()) == BRV_RC_MORE_DATA) {
        const brvArchResp& response = query.response();
        QEL_TRACE(ZARN_MAX, "rdata.objName.hl"
                                << "=" << response.objName.hl);
        QEL_TRACE(ZARN_MAX, "rdata.objName.ll"
                                << "=" << response.objName.ll);
        QEL_TRACE(ZARN_MAX, "rdata.descr"
                                << "=" << response.descr);
        const QEL_WString storedHigh(response.objName.hl);
        const QEL_WString storedLow(response.objName.ll);
        const QEL_WString fileName = fileNameOf(storedHigh, storedLow);
        // Without a destination the save name keeps the stored device prefix, unlike fileName.
        // With one, low level "\t.dbf" contributes just "t.dbf" to the destination path.
        const QEL_WString saveName =
            dest.isEmpty() ? storedHigh + storedLow : QEL_System::makeAbsolutePath(lastComponent(storedLow), dest);

        auto pRecord = std::make_unique<QEL_Object_Description>();
        initObjectDescription(*pRecord, dsStruct64_t{response.sizeEstimate.hi, response.sizeEstimate.lo},
                              QEL_WString(response.mcName), saveName, fileName, QEL_WString(response.descr),
                              dsStruct64_t{response.objId.hi, response.objId.lo});
        // Object info that cannot be decoded costs a warning, not the lookup: the exception comes
        // before the assignment, so the record keeps its initial info and is still appended below.
        try {
            pRecord->mObjectInfo = readObjInfo(response.objInfo);
        } catch (const QEL_InstantiationException& e) {
            const QEL_CString descriptionNarrow = pRecord->mDescription.toAscii();
            const QEL_CString fileNarrow = pRecord->mFileName.toAscii();
            const QEL_CString reason = e.getMsgString().toAscii();
            QEL_DefaultLog::warning(
                QEL_MsgString(5015, "VQM5015W", descriptionNarrow.data(), fileNarrow.data(), reason.data()));
        }
        // The date is copied as raw bytes, so the build must stop if the two sizes ever differ.
        static_assert(sizeof pRecord->date == sizeof response.expDate);
        std::memcpy(pRecord->date, &response.expDate, sizeof pRecord->date);
        list.append(pRecord.get());
        pRecord.release();
        QEL_TRACE(ZARN_MAX, "list->entries()"
                                << "=" << list.size());
    }
    QEL_TRACE(ZARN_MIN, "rc"
                            << "=" << rc);
    return rc == BRV_RC_NO_MATCH ? 2 : 0;
}

int32_t updateFSStart(QEL_ServerInfo serverInfo, QEL_WString optionFile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    // A start mark has no protect size; the zero pair stands for none.
    return updateFilespaces("updateFSStart", serverInfo, optionFile, BRV_FSUPD_BACKUP_START, dsStruct64_t{0, 0});
}

int32_t updateFSStop(QEL_ServerInfo serverInfo, QEL_WString optionFile, dsStruct64_t protectSize)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    return updateFilespaces("updateFSStop", serverInfo, optionFile, BRV_FSUPD_BACKUP_END, protectSize);
}

// Works on the caller's session, so a later lookup there needs its file space set again.
int32_t updateFSStart(QEL_Brevik::Session& session)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "updateFSStart(QEL_Brevik::Session)");
    return updateFilespaces(session, BRV_FSUPD_BACKUP_START, dsStruct64_t{0, 0});
}

int32_t updateFSStop(QEL_Brevik::Session& session, dsStruct64_t protectSize)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MIN);
    QEL_TRACE(ZARN_MIN, "updateFSStop(QEL_Brevik::Session)");
    // The size reaches the data file space alone; the other two receive a zero pair.
    return updateFilespaces(session, BRV_FSUPD_BACKUP_END, protectSize);
}
