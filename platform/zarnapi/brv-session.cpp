/*
 * Runs one client session as a state machine: from Idle it goes to Query, Txn or Get and back,
 * with Sending inside Txn and Getting after Get, and calls out of order get BRV_RC_WRONG_STATE.
 * sendObj takes an id and fills mSend, appendData and writeData carry the bytes, endSendObj moves
 * the row into mTxn, and endTxn commits or rolls back. Data files are finished before the
 * catalogue commit that shows them and removed after the commit that deletes them. The buffer pool
 * has its own mutex, taken inside mMutex where both are held.
 */
#include "platform/zarnapi/brv-session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-log.h"
#include "platform/zarnapi/brv-pattern.h"

// The state is taken from mS, as the parameter has been moved from by then. The session is counted
// in the store as the last step, so a constructor that throws leaves the count alone, and close
// takes the count back once.
BRV_Session::BRV_Session(Settings settings) : mS(std::move(settings)), mState(mS.expired ? State::Expired : State::Idle)
{
    // The lock file is only opened here. commitTxn takes the lock itself, and just for the time of
    // the catalogue commit.
    mRootLock = BRV_File::openLock(mS.store->lockPath());
    if (!mRootLock.isOpen())
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot open " + mS.store->lockPath() + ": " + BRV_File::lastErrorText());
    mPool.length = mS.config.bufLen;
    if (mS.useBuffers) {
        // These are empty slots; requestBuffer allocates the memory of a slot when it is first
        // handed out.
        mPool.buffers.resize(mS.numBuffers);
        mPool.outstanding.assign(mS.numBuffers, false);
    }
    ++mS.store->sessions;
}

BRV_Session::~BRV_Session()
{
    if (!mClosed)
        close();
}

void BRV_Session::log(const std::string& line) const
{
    if (mS.log)
        mS.log->write("session " + std::to_string(mS.handle) + " node " + mS.node.name + ": " + line);
}

// ----------------------------------------------------------------- texts --

bool BRV_Session::fieldText(const char* field, size_t width, std::string& out)
{
    const void* nul = std::memchr(field, 0, width);
    if (nul == nullptr)
        return false;
    out.assign(field, static_cast<const char*>(nul));
    return true;
}

// A null pointer counts as an empty text, so callers that must tell the two apart test the pointer
// themselves. At most max + 1 bytes are looked at: with max 64 a text of 64 bytes passes, and 65
// bytes without a terminator are enough to refuse it.
bool BRV_Session::pointerText(const char* p, size_t max, std::string& out)
{
    if (p == nullptr) {
        out.clear();
        return true;
    }
    size_t n = ::strnlen(p, max + 1);
    if (n > max)
        return false;
    out.assign(p, n);
    return true;
}

// The terminator needs one byte, so the longest text that fits has width - 1 bytes. A refused text
// leaves the field untouched; callers that ignore the result rely on a field zeroed beforehand,
// which then reads as empty.
bool BRV_Session::putText(char* field, size_t width, const std::string& s)
{
    if (s.size() >= width)
        return false;
    std::memcpy(field, s.data(), s.size());
    field[s.size()] = '\0';
    return true;
}

int16_t BRV_Session::parseName(const brvObjName* rec, Name& name)
{
    if (!fieldText(rec->fs, sizeof rec->fs, name.fs) || !fieldText(rec->hl, sizeof rec->hl, name.hl) ||
        !fieldText(rec->ll, sizeof rec->ll, name.ll))
        return BRV_RC_TEXT_TOO_LONG;
    name.type = rec->objType;
    return BRV_RC_OK;
}

// Only hits are remembered. A miss asks the catalogue again each time, so a file space that
// another session registers later is found.
bool BRV_Session::fsRegistered(const std::string& fs)
{
    if (mRegisteredFs.count(fs))
        return true;
    BRV_Catalogue::FsRow row;
    if (!mS.catalogue->findFs(mS.node.name, fs, row))
        return false;
    mRegisteredFs.insert(fs);
    return true;
}

// ------------------------------------------------------- session, events --

int16_t BRV_Session::querySessInfo(brvSessInfo* info)
{
    if (info == nullptr || info->stVersion != BRV_SESSINFO_VERSION)
        return BRV_RC_BAD_RECORD;
    // The answer is built in a local record and copied out only when every text has fitted, so a
    // failure leaves the caller's record as it was. Clearing it first gives the fields not set
    // below a defined value.
    brvSessInfo si;
    std::memset(&si, 0, sizeof si);
    si.stVersion = BRV_SESSINFO_VERSION;
    const BRV_ServerConfig& c = mS.config;
    // The address given for this session wins over the one in the option file, and that one over
    // the server's own setting. The port has just two sources, with 0 in the option file meaning
    // that none was given.
    std::string host = !mS.tcpServerAddress.empty()           ? mS.tcpServerAddress
                       : !mS.options.tcpServerAddress.empty() ? mS.options.tcpServerAddress
                                                              : c.host;
    bool ok = putText(si.serverHost, sizeof si.serverHost, host);
    si.serverPort = mS.options.tcpPort != 0 ? mS.options.tcpPort : c.port;
    si.serverDate = BRV_Date::now();
    ok = ok && putText(si.serverType, sizeof si.serverType, c.serverType);
    si.serverVersion = c.version[0];
    si.serverRelease = c.version[1];
    si.serverLevel = c.version[2];
    si.serverSubLevel = c.version[3];
    ok = ok && putText(si.nodeType, sizeof si.nodeType, c.nodeType);
    si.fsDelim = BRV_DELIMITER;
    si.hlDelim = BRV_DELIMITER;
    si.compression = mS.node.compression;
    si.archDel = mS.node.archiveDelete ? 1 : 0;
    si.backDel = mS.node.backupDelete ? 1 : 0;
    si.maxBytesPerTxn = c.maxBytesPerTxn;
    // The parser of the server settings limits this value to 65535, so the cast keeps it whole.
    si.maxObjPerTxn = static_cast<uint16_t>(c.maxObjPerTxn);
    ok = ok && putText(si.id, sizeof si.id, mS.node.name);
    ok = ok && putText(si.owner, sizeof si.owner, mS.owner);
    ok = ok && putText(si.confFile, sizeof si.confFile, mS.optionFilePath);
    ok = ok && putText(si.domainName, sizeof si.domainName, c.domain);
    ok = ok && putText(si.policySetName, sizeof si.policySetName, c.policySet);
    si.polActDate = c.policyDate;
    ok = ok && putText(si.dfltMCName, sizeof si.dfltMCName, c.defaultClass);
    si.gpBackRetn = c.graceBackup;
    si.gpArchRetn = c.graceArchive;
    ok = ok && putText(si.serverName, sizeof si.serverName, c.serverName);
    if (!ok)
        return BRV_RC_TEXT_TOO_LONG;
    std::memcpy(info, &si, sizeof si);
    return BRV_RC_OK;
}

// Allowed in every state but Expired, so a client can log in the middle of a query or a send
// without disturbing it.
int16_t BRV_Session::logEvent(brvLogEventRec* event)
{
    if (event == nullptr)
        return BRV_RC_BAD_RECORD;
    if (mState == State::Expired)
        return BRV_RC_WRONG_STATE;
    // The one text that is cut instead of refused; line breaks would forge lines.
    std::string text;
    if (event->message != nullptr)
        text.assign(event->message, ::strnlen(event->message, BRV_LOGTEXT_MAX));
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    }
    // The whole line is put together first and goes to the append-mode file in one writeAll call.
    std::string line =
        BRV_Date::text(BRV_Date::now()) + " " + mS.node.name + " " + std::to_string(event->logType) + " " + text + "\n";
    BRV_File f = BRV_File::openAppend(mS.store->actlogPath());
    if (!f.isOpen() || !f.writeAll(line.data(), line.size()))
        return BRV_RC_IO_ERROR;
    return BRV_RC_OK;
}

// ------------------------------------------------ file spaces and names --

int16_t BRV_Session::bindMC(brvObjName* rec, uint32_t sendType, brvBindRec* bind)
{
    if (rec == nullptr || bind == nullptr || bind->stVersion != BRV_BIND_VERSION)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Idle && mState != State::Txn)
        return BRV_RC_WRONG_STATE;
    if (sendType != BRV_SENDTYPE_BACKUP && sendType != BRV_SENDTYPE_ARCHIVE)
        return BRV_RC_UNSUPPORTED_TYPE;
    Name name;
    if (int16_t rc = parseName(rec, name))
        return rc;
    if (!fsRegistered(name.fs))
        return BRV_RC_FS_NOT_REGISTERED;
    // sendObj accepts only names whose key stands in this set, so a name has to be bound in the
    // session before it is sent.
    mBound.insert(name.key());
    const BRV_ServerConfig::MgmtClass* mc = mS.config.findClass(mS.config.defaultClass);
    std::memset(bind->mcName, 0, sizeof bind->mcName);
    // The class reported is the default one, whatever the name; sendObj can still be given another
    // through the object's attributes. If the default class has no MC line, mc is null, the copy
    // group flag is 0, and a send that names no class is refused.
    putText(bind->mcName, sizeof bind->mcName, mS.config.defaultClass);
    bind->archCopyGroup = mc != nullptr && mc->archive ? 1 : 0;
    return BRV_RC_OK;
}

int16_t BRV_Session::registerFS(brvRegFSRec* rec)
{
    if (rec == nullptr || rec->stVersion != BRV_REGFS_VERSION || rec->fsName == nullptr)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Idle && mState != State::Txn)
        return BRV_RC_WRONG_STATE;
    BRV_Catalogue::FsRow row;
    row.node = mS.node.name;
    if (!pointerText(rec->fsName, BRV_FSNAME_MAX, row.name) || row.name.empty() ||
        !pointerText(rec->fsType, BRV_FSTYPE_MAX, row.type) || rec->fsInfoLength > BRV_FSINFO_MAX)
        return BRV_RC_TEXT_TOO_LONG;
    // The cached names answer first and spare a catalogue lookup; they hold both the names
    // registered here and those that fsRegistered has found.
    if (mRegisteredFs.count(row.name))
        return BRV_RC_FS_ALREADY_REGED;
    row.info.assign(rec->fsInfo, rec->fsInfoLength);
    BRV_Catalogue::FsRow existing;
    // An insert that is refused although the lookup found nothing is answered like an existing
    // row. The name is cached in both cases, so later binds under it need no lookup.
    if (mS.catalogue->findFs(row.node, row.name, existing) || !mS.catalogue->insertFs(row)) {
        mRegisteredFs.insert(row.name);
        return BRV_RC_FS_ALREADY_REGED;
    }
    mRegisteredFs.insert(row.name);
    return BRV_RC_OK;
}

int16_t BRV_Session::updateFS(const char* fsName, brvUpdFSRec* upd, uint32_t action)
{
    if (fsName == nullptr || upd == nullptr || upd->stVersion != BRV_UPDFS_VERSION)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Idle && mState != State::Txn)
        return BRV_RC_WRONG_STATE;
    std::string name, type;
    if (!pointerText(fsName, BRV_FSNAME_MAX, name) || name.empty())
        return BRV_RC_TEXT_TOO_LONG;
    // The stored row is read, changed and written back whole, so what the caller leaves out keeps
    // its value. The info is the exception: it is replaced on each call, and a length of 0 empties
    // it. The dates and the protected size change only when their action bit is set.
    BRV_Catalogue::FsRow row;
    if (!mS.catalogue->findFs(mS.node.name, name, row))
        return BRV_RC_FS_NOT_REGISTERED;
    if (upd->fsType != nullptr) {
        if (!pointerText(upd->fsType, BRV_FSTYPE_MAX, type))
            return BRV_RC_TEXT_TOO_LONG;
        row.type = type;
    }
    if (upd->fsInfoLength > BRV_FSINFO_MAX)
        return BRV_RC_TEXT_TOO_LONG;
    row.info.assign(upd->fsInfo, upd->fsInfoLength);
    int64_t now = BRV_Date::pack(BRV_Date::now());
    if (action & BRV_FSUPD_BACKUP_START)
        row.backupStart = now;
    if (action & BRV_FSUPD_BACKUP_END)
        row.backupEnd = now;
    if (action & BRV_FSUPD_PROTECT_SIZE)
        row.protectSize = toU64(upd->protectSize);
    mS.catalogue->updateFs(row);
    return BRV_RC_OK;
}

// --------------------------------------------------------------- queries --

int16_t BRV_Session::beginQuery(uint32_t type, void* query)
{
    if (mState != State::Idle)
        return BRV_RC_WRONG_STATE;
    if (type > BRV_QUERY_MGMT_CLASS)
        return BRV_RC_UNSUPPORTED_TYPE;
    if (query == nullptr)
        return BRV_RC_BAD_RECORD;
    // The query is prepared in a local object and moved into mQuery at the end. Each refusal
    // before that leaves the session Idle, ready for another beginQuery.
    Query q;
    q.type = type;
    // The version is read before the record's type is settled, which needs it to be the leading
    // 16-bit field of each query record.
    uint16_t version = *static_cast<const uint16_t*>(query);
    if (type == BRV_QUERY_ARCHIVE) {
        const brvArchQueryRec* rec = static_cast<const brvArchQueryRec*>(query);
        if (version != BRV_ARCHQUERY_VERSION || rec->objName == nullptr)
            return BRV_RC_BAD_RECORD;
        Name name;
        if (int16_t rc = parseName(rec->objName, name))
            return rc;
        if (!pointerText(rec->owner, BRV_OWNER_MAX, q.owner) || !pointerText(rec->descr, BRV_DESCR_MAX, q.descr))
            return BRV_RC_TEXT_TOO_LONG;
        // A null description matches every object. An empty one is a pattern without '*', which
        // matches only objects whose description is empty.
        q.anyDescr = rec->descr == nullptr;
        q.hl = name.hl;
        q.ll = name.ll;
        q.objType = name.type;
        q.insLow = rec->insDateLowerBound;
        q.insHigh = rec->insDateUpperBound;
        q.expLow = rec->expDateLowerBound;
        q.expHigh = rec->expDateUpperBound;
        BRV_Catalogue::QuerySpec spec;
        spec.node = mS.node.name;
        spec.fs = name.fs;
        spec.hl = name.hl;
        spec.ll = name.ll;
        spec.anyDescr = q.anyDescr;
        spec.descr = q.descr;
        // Nothing is fetched into prepared for archives: getNextQObj pulls the rows from this
        // cursor one by one and filters them there. The other query types build all their answers
        // now.
        q.cursor = mS.catalogue->query(spec);
    } else if (type == BRV_QUERY_BACKUP || type == BRV_QUERY_ACTIVE_BACKUP) {
        // Nothing is ever stored as backup; the query only has to be well formed.
        uint16_t want = type == BRV_QUERY_BACKUP ? BRV_BACKQUERY_VERSION : BRV_ABACKQUERY_VERSION;
        if (version != want)
            return BRV_RC_BAD_RECORD;
    } else if (type == BRV_QUERY_FILESPACE) {
        const brvFSQueryRec* rec = static_cast<const brvFSQueryRec*>(query);
        if (version != BRV_FSQUERY_VERSION)
            return BRV_RC_BAD_RECORD;
        std::string pattern;
        if (!pointerText(rec->fsName, BRV_FSNAME_MAX, pattern))
            return BRV_RC_TEXT_TOO_LONG;
        // A null name lists all file spaces of the node. An empty name is an empty pattern and
        // matches none, because registerFS refuses empty names.
        for (const BRV_Catalogue::FsRow& fs : mS.catalogue->listFs(mS.node.name)) {
            if (rec->fsName != nullptr && !BRV_Pattern::match(pattern, fs.name))
                continue;
            // The record is laid out in a zero-filled string, so getNextQObj can copy it out whole
            // and fields not set here read as zero.
            std::string blob(sizeof(brvFSResp), '\0');
            brvFSResp* r = reinterpret_cast<brvFSResp*>(blob.data());
            r->stVersion = BRV_FSRESP_VERSION;
            putText(r->fsName, sizeof r->fsName, fs.name);
            putText(r->fsType, sizeof r->fsType, fs.type);
            r->fsInfoLength = static_cast<uint16_t>(fs.info.size());
            std::memcpy(r->fsInfo, fs.info.data(), fs.info.size());
            // A stored value of 0 means that no such backup was recorded; the date in the answer
            // then stays all zero instead of being unpacked.
            if (fs.backupStart)
                r->backStartDate = BRV_Date::unpack(fs.backupStart);
            if (fs.backupEnd)
                r->backCompleteDate = BRV_Date::unpack(fs.backupEnd);
            r->protectSize = fromU64(fs.protectSize);
            q.prepared.push_back(blob);
        }
    } else {
        const brvMCQueryRec* rec = static_cast<const brvMCQueryRec*>(query);
        if (version != BRV_MCQUERY_VERSION)
            return BRV_RC_BAD_RECORD;
        std::string wanted;
        if (!pointerText(rec->mcName, BRV_MCNAME_MAX, wanted))
            return BRV_RC_TEXT_TOO_LONG;
        // Sorting works on a copy, as the order in the settings is the one that toText writes.
        std::vector<BRV_ServerConfig::MgmtClass> classes = mS.config.classes;
        std::sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const BRV_ServerConfig::MgmtClass& mc : classes) {
            if (!wanted.empty() && mc.name != wanted)
                continue;
            std::string blob(sizeof(brvMCResp), '\0');
            brvMCResp* r = reinterpret_cast<brvMCResp*>(blob.data());
            r->stVersion = BRV_MCRESP_VERSION;
            putText(r->mcName, sizeof r->mcName, mc.name);
            std::string d = "archive " + std::string(mc.archive ? "yes" : "no") + ", retention " +
                            (mc.retverDays < 0 ? std::string("no limit") : std::to_string(mc.retverDays) + " days");
            putText(r->mcDescription, sizeof r->mcDescription, d);
            if (mc.archive)
                putText(r->archCopyGroupName, sizeof r->archCopyGroupName, "STANDARD");
            // The field is unsigned, so no limit, which is negative in the settings, is reported
            // as the largest value.
            r->retainDays = mc.retverDays < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(mc.retverDays);
            r->isDefault = mc.name == mS.config.defaultClass ? 1 : 0;
            q.prepared.push_back(blob);
        }
    }
    mQuery = std::move(q);
    mState = State::Query;
    return BRV_RC_OK;
}

// A row must pass every test. An empty owner lets all owners through and is otherwise compared
// exactly, while the name parts and the description are patterns. The date bounds are inclusive at
// both ends. The file space is not tested here; it is left to the specification given to the
// cursor.
bool BRV_Session::passesFilter(const BRV_Catalogue::ObjectRow& row) const
{
    return (mQuery.objType == BRV_OBJTYPE_ANY || row.objType == mQuery.objType) &&
           (mQuery.owner.empty() || row.owner == mQuery.owner) && BRV_Pattern::match(mQuery.hl, row.hl) &&
           BRV_Pattern::match(mQuery.ll, row.ll) && (mQuery.anyDescr || BRV_Pattern::match(mQuery.descr, row.descr)) &&
           BRV_Date::compare(row.insDate, mQuery.insLow) >= 0 && BRV_Date::compare(row.insDate, mQuery.insHigh) <= 0 &&
           BRV_Date::compare(row.expDate, mQuery.expLow) >= 0 && BRV_Date::compare(row.expDate, mQuery.expHigh) <= 0;
}

// Expects a zeroed record, because words 1 and 2 of the restore order and possible gaps are not
// written. The id is split into halves for words 3 and 4: (1 << 32) + 1, the default first id,
// gives 1 and 1, so comparing the words in order compares the ids within one volume.
void BRV_Session::fillArchiveResponse(const BRV_Catalogue::ObjectRow& row, brvArchResp* r) const
{
    r->stVersion = BRV_ARCHRESP_VERSION;
    putText(r->objName.fs, sizeof r->objName.fs, row.fs);
    putText(r->objName.hl, sizeof r->objName.hl, row.hl);
    putText(r->objName.ll, sizeof r->objName.ll, row.ll);
    r->objName.objType = row.objType;
    putText(r->mcName, sizeof r->mcName, row.mc);
    r->objId = fromU64(row.id);
    r->mediaClass = row.media;
    r->insDate = row.insDate;
    r->expDate = row.expDate;
    putText(r->descr, sizeof r->descr, row.descr);
    r->restoreOrder[0] = row.volume;
    r->restoreOrder[3] = static_cast<uint32_t>(row.id >> 32);
    r->restoreOrder[4] = static_cast<uint32_t>(row.id);
    r->sizeEstimate = fromU64(row.estimate);
    r->objCompressed = row.compressed ? 1 : 0;
    r->objInfoLength = static_cast<uint16_t>(row.objInfo.size());
    std::memcpy(r->objInfo, row.objInfo.data(), row.objInfo.size());
}

int16_t BRV_Session::getNextQObj(brvDataBlk* data)
{
    if (data == nullptr || data->stVersion != BRV_DATABLK_VERSION)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Query)
        return BRV_RC_WRONG_STATE;
    data->numBytes = 0;
    static const uint32_t sizes[] = {BRV_SIZE_ARCHRESP, BRV_SIZE_BACKRESP, BRV_SIZE_ABACKRESP, BRV_SIZE_FSRESP,
                                     BRV_SIZE_MCRESP};
    // The query type is the index, so the order of this table must follow the numbering of the
    // types. beginQuery has already refused types above the last one.
    uint32_t size = sizes[mQuery.type];
    if (data->bufferLen < size || data->bufferPtr == nullptr)
        return BRV_RC_BAD_RECORD;
    // Once the end is reached the flag keeps it: further calls give the same final code and no
    // longer touch the cursor, which is freed at once and not only at endQuery.
    if (!mQuery.ended) {
        if (mQuery.type == BRV_QUERY_ARCHIVE) {
            BRV_Catalogue::ObjectRow row;
            while (mQuery.cursor->next(row)) {
                if (!passesFilter(row))
                    continue;
                std::memset(data->bufferPtr, 0, size);
                fillArchiveResponse(row, reinterpret_cast<brvArchResp*>(data->bufferPtr));
                data->numBytes = size;
                mQuery.delivered = true;
                return BRV_RC_MORE_DATA;
            }
        } else if (mQuery.next < mQuery.prepared.size()) {
            std::memcpy(data->bufferPtr, mQuery.prepared[mQuery.next++].data(), size);
            data->numBytes = size;
            mQuery.delivered = true;
            return BRV_RC_MORE_DATA;
        }
        mQuery.ended = true;
        mQuery.cursor.reset();
    }
    // The final code tells an exhausted result from an empty one. Backup queries prepare no
    // answers, so they come here on the first call and give BRV_RC_NO_MATCH.
    return mQuery.delivered ? BRV_RC_FINISHED : BRV_RC_NO_MATCH;
}

void BRV_Session::endQueryState()
{
    mQuery = Query();
}

int16_t BRV_Session::endQuery()
{
    if (mState != State::Query)
        return BRV_RC_WRONG_STATE;
    endQueryState();
    mState = State::Idle;
    return BRV_RC_OK;
}

// ---------------------------------------------------------- transactions --

int16_t BRV_Session::beginTxn()
{
    if (mState != State::Idle)
        return BRV_RC_WRONG_STATE;
    mTxn = Txn();
    mState = State::Txn;
    return BRV_RC_OK;
}

// Sends and deletes share one count. With a limit of 256 the check passes while up to 255
// operations are noted, so the 257th is refused.
int16_t BRV_Session::checkOperationLimit() const
{
    return mTxn.operations >= mS.config.maxObjPerTxn ? BRV_RC_TXN_OBJ_LIMIT : BRV_RC_OK;
}

void BRV_Session::holdIds(const BRV_Catalogue::IdRange& ids)
{
    mIds.push_back(ids);
}

// Gives out the held ids in order. Ranges are half-open and an emptied one is erased at once, so
// the front range has an id whenever mIds is not empty. named tells whether nameAhead has already
// made the file of this id.
uint64_t BRV_Session::takeId(bool& named)
{
    if (mIds.empty()) {
        holdIds(mS.catalogue->reserveIdsLightly(mS.store->token(), kIdBlock));
        // A light reservation is not on disk yet. With fsync on, openDataFile must sync the log
        // before it creates a file under such an id; with fsync off no such promise is made and
        // the flag starts out true.
        mIdsDurable = !mS.config.fsync;
    }
    BRV_Catalogue::IdRange& held = mIds.front();
    const uint64_t id = held.first++;
    if (held.first == held.end)
        mIds.erase(mIds.begin());
    ++mIdsTaken;
    // mNamed holds ids in the order they will be taken, so only its front can be the one taken
    // now.
    named = !mNamed.empty() && mNamed.front() == id;
    if (named)
        mNamed.erase(mNamed.begin());
    return id;
}

// Creates files in advance for the objects expected to need one, assuming they keep coming stride
// objects apart, and makes all their names durable with one directory sync. Returns true only if
// that sync worked; it then covers the file that openDataFile has just created as well.
bool BRV_Session::nameAhead(uint64_t stride)
{
    // Names made for another distance are a guess that no longer holds.
    for (uint64_t id : mNamed)
        BRV_File::removeFile(mS.store->dataPath(id));
    mNamed.clear();
    // The held ids in the order they will be taken: the next object's is
    // the first, and the one stride objects after this one's is at stride - 1.
    uint64_t skip = stride - 1;
    bool made = true;
    for (size_t r = 0; made && r < mIds.size() && mNamed.size() < kNamedAhead; ++r) {
        // With stride 3 and held ids 11 to 20, followed by a block from 50, skip starts at 2 and
        // names 13, 16 and 19. One id is left in the first range, so skip drops to 1 there and the
        // next name is 51. A range can thus be shorter than the stride without upsetting the
        // count.
        for (uint64_t id = mIds[r].first; mNamed.size() < kNamedAhead; ++id, skip = stride - 1) {
            if (skip >= mIds[r].end - id) {
                skip -= mIds[r].end - id;
                break;
            }
            id += skip;
            // Made after the ids are pending, so a crash leaves them to the cleanup.
            made = BRV_File::createExclusive(mS.store->dataPath(id)).isOpen();
            // A failed create ends the naming but is no error: the names made so far are used and
            // later objects create their own files.
            if (!made)
                break;
            ++mFilesCreated;
            mNamed.push_back(id);
        }
    }
    if (mNamed.empty())
        return false;
    ++mDirectorySyncs;
    if (BRV_File::syncDirectory(mS.store->dataDir()))
        return true;
    // Names that may not be durable must not spare a commit its sync.
    log("data directory sync failed: " + BRV_File::lastErrorText());
    for (uint64_t id : mNamed)
        BRV_File::removeFile(mS.store->dataPath(id));
    mNamed.clear();
    return false;
}

// Called when an object outgrows its first piece. It either opens the file made ahead for the id
// or creates one, and leaves in freshName whether the commit still has to sync the directory.
bool BRV_Session::openDataFile()
{
    Send& send = *mSend;
    const uint64_t id = send.row.id;
    // Counted in ids taken, not in their values: the blocks need not adjoin.
    const uint64_t stride =
        mLastFileOrdinal != 0 && send.ordinal > mLastFileOrdinal ? send.ordinal - mLastFileOrdinal : 0;
    // If the 4th and the 7th id taken needed files, the stride is 3 and the 10th is the next
    // guess. The ordinals start at 1, so 0 means that no file was opened before, and then there is
    // no distance to go by.
    mLastFileOrdinal = send.ordinal;
    const std::string path = mS.store->dataPath(id);
    // The name is already durable, so freshName stays false and the object costs no directory
    // sync. If the file cannot be opened, the ordinary way below is tried.
    if (send.named) {
        send.file = BRV_File::openEmpty(path);
        if (send.file.isOpen())
            return true;
    }
    send.freshName = true;
    if (!mIdsDurable) {
        // A crash could hand the id out again while its file is there.
        try {
            mS.catalogue->syncLog();
        } catch (const BRV_Error& e) {
            log(std::string("ids not made durable: ") + e.what());
            return false;
        }
        mIdsDurable = true;
    }
    send.file = BRV_File::createExclusive(path);
    if (!send.file.isOpen())
        return false;
    ++mFilesCreated;
    // Naming ahead only saves directory syncs, so it is left out without fsync and when no
    // distance is known. If it returns false, freshName stays set and commitTxn does the sync.
    if (mS.config.fsync && stride > 0 && nameAhead(stride))
        send.freshName = false;
    return true;
}

uint64_t BRV_Session::idsLeft() const
{
    uint64_t n = 0;
    for (const BRV_Catalogue::IdRange& held : mIds)
        n += held.end - held.first;
    return n;
}

// Gives back what was reserved but never taken. The files go first and the pending ids after them,
// so a crash in between leaves ids for the cleanup to find and not files that nothing refers to. A
// catalogue error is only logged, as close must run to its end.
void BRV_Session::dropIds()
{
    for (uint64_t id : mNamed)
        BRV_File::removeFile(mS.store->dataPath(id));
    mNamed.clear();
    try {
        for (const BRV_Catalogue::IdRange& held : mIds)
            mS.catalogue->dropPending(held);
    } catch (const BRV_Error& e) {
        log(std::string("unused ids left pending: ") + e.what());
    }
    mIds.clear();
}

int16_t BRV_Session::deleteObj(uint32_t delType, brvDelInfo* del)
{
    if (del == nullptr || del->stVersion != BRV_DELINFO_VERSION)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Txn)
        return BRV_RC_WRONG_STATE;
    if (delType != BRV_DELTYPE_ARCHIVE)
        return BRV_RC_UNSUPPORTED_TYPE;
    if (!mS.node.archiveDelete)
        return BRV_RC_NOT_ALLOWED;
    uint64_t id = toU64(del->objId);
    BRV_Catalogue::ObjectRow row;
    if (id == 0 || !mS.catalogue->findObject(mS.node.name, id, row))
        return BRV_RC_OBJ_UNKNOWN;
    // Deleting the same object twice in a transaction succeeds and counts once. The test stands
    // before the limit check, so the repeat also succeeds when the limit has been reached.
    if (mTxn.deleteSet.count(id))
        return BRV_RC_OK;
    if (int16_t rc = checkOperationLimit())
        return rc;
    // The delete is only noted here. The catalogue row and the file stay until commitTxn, so an
    // abort has nothing to restore.
    mTxn.deleteSet.insert(id);
    mTxn.deletes.push_back(id);
    ++mTxn.operations;
    return BRV_RC_OK;
}

// Undoes an open or finished transaction: the object still being sent, then the files of the
// objects already ended, then their pending ids. The ids are not put back into mIds, so a number
// once taken is not given to another object. mState is left to the caller.
void BRV_Session::rollbackTxn()
{
    std::vector<uint64_t> ids;
    if (mSend) {
        mSend->file.close();
        BRV_File::removeFile(mS.store->dataPath(mSend->row.id));
        ids.push_back(mSend->row.id);
        mSend.reset();
    }
    for (const BRV_Catalogue::ObjectRow& r : mTxn.objects) {
        BRV_File::removeFile(mS.store->dataPath(r.id));
        ids.push_back(r.id);
    }
    try {
        mS.catalogue->dropPending(ids);
    } catch (const BRV_Error& e) {
        // The rows stay pending for this process; the next opener after it ends removes them.
        log(std::string("rollback left pending ids: ") + e.what());
    }
    mTxn = Txn();
}

int16_t BRV_Session::commitTxn()
{
    // A write or sync that failed during a send was noted here instead of being returned by
    // endSendObj. The transaction is rolled back as a whole, and the first check makes sure that
    // no part of it reaches the catalogue.
    if (mTxn.deferred) {
        int16_t cause = mTxn.deferred;
        rollbackTxn();
        return cause;
    }
    // Every object's data file was synced when its send ended (an empty one
    // has nothing to sync), and their names were made durable with their
    // block of ids; a file that had to be created for its object needs one
    // sync of the directory for all, before the commit makes them visible.
    if (mS.config.fsync && mTxn.freshNames) {
        ++mDirectorySyncs;
        if (!BRV_File::syncDirectory(mS.store->dataDir())) {
            log("commit: data directory sync failed: " + BRV_File::lastErrorText());
            rollbackTxn();
            return BRV_RC_IO_ERROR;
        }
    }
    std::vector<uint64_t> removed;
    int16_t rc;
    // The lock covers the catalogue commit alone. The slow part, writing and syncing data, is done
    // before it, and the removal of files comes after it.
    if (!mRootLock.lockExclusive()) {
        rollbackTxn();
        return BRV_RC_IO_ERROR;
    }
    BRV_Catalogue::Reservation more;
    // Enough held for the next few transactions like this one, so that the
    // files of their objects can be named ahead under one directory sync.
    const uint64_t wanted = std::clamp<uint64_t>(kTxnsAhead * mTxn.objects.size(), kIdRefill, kMostIdsWanted);
    // A transaction that only deletes asks for no new ids. Otherwise the refill travels with the
    // commit, so it becomes durable with the same log sync and needs none of its own.
    if (!mTxn.objects.empty() && idsLeft() < wanted) {
        more.token = mS.store->token();
        more.count = std::max(kIdBlock, wanted);
    }
    try {
        rc = mS.catalogue->commitObjects(mTxn.objects, mTxn.deletes, mS.node.name, mS.config.capacity, removed, &more,
                                         mTxn.inlined);
    } catch (const BRV_Error& e) {
        log(std::string("commit failed: ") + e.what());
        rc = e.rc();
    }
    mRootLock.unlock();
    // Rolled back only after the lock is released. A refusal by the catalogue and a thrown error
    // take the same way, so rc is set in both cases.
    if (rc != BRV_RC_OK) {
        rollbackTxn();
        return rc;
    }
    // The commit synced the log, and with it every reservation before it.
    mIdsDurable = true;
    // The range stays empty when no refill was asked for, and an empty range must not enter mIds
    // because takeId expects its front to hold an id.
    if (more.range.first < more.range.end)
        holdIds(more.range);
    // The files go only after the commit has removed their rows; before it, a crash could leave a
    // listed object without its data. The trash entries are dropped last, so files left over by a
    // crash can still be found. A failure here does not undo the commit and is not reported.
    for (uint64_t id : removed)
        BRV_File::removeFile(mS.store->dataPath(id));
    try {
        mS.catalogue->forgetTrash(removed);
    } catch (const BRV_Error& e) {
        log(std::string("trash kept for the next cleanup: ") + e.what());
    }
    mTxn = Txn();
    return BRV_RC_OK;
}

int16_t BRV_Session::endTxn(uint8_t vote, uint16_t* reason)
{
    if (reason == nullptr)
        return BRV_RC_BAD_RECORD;
    *reason = 0;
    if (mState != State::Txn && mState != State::Sending)
        return BRV_RC_WRONG_STATE;
    // A vote that is neither commit nor abort is refused before the state changes, so the
    // transaction stays open and can be ended with a proper one.
    if (vote != BRV_VOTE_COMMIT && vote != BRV_VOTE_ABORT)
        return BRV_RC_BAD_RECORD;
    bool sending = mState == State::Sending;
    // From here on the transaction is over whatever the outcome, so the client may begin a new one
    // even after a failed commit.
    mState = State::Idle;
    if (vote == BRV_VOTE_ABORT) {
        rollbackTxn();
        return BRV_RC_OK;
    }
    // An object whose send was not ended cannot be committed: everything is rolled back and the
    // cause goes into reason. An abort in the middle of a send is allowed and handled above.
    if (sending) {
        rollbackTxn();
        *reason = BRV_RC_WRONG_STATE;
        return BRV_RC_CHECK_REASON_CODE;
    }
    int16_t cause = commitTxn();
    if (cause != BRV_RC_OK) {
        *reason = static_cast<uint16_t>(cause);
        return BRV_RC_CHECK_REASON_CODE;
    }
    return BRV_RC_OK;
}

// ------------------------------------------------------------------ send --

int16_t BRV_Session::sendObj(uint32_t sendType, brvArchSendRec* send, brvObjName* nameRec, brvObjAttr* attr,
                             brvDataBlk* data)
{
    // data must be null, because the bytes of an object come only through sendData or
    // sendBufferData.
    if (send == nullptr || send->stVersion != BRV_ARCHSEND_VERSION || nameRec == nullptr || attr == nullptr ||
        attr->stVersion != BRV_OBJATTR_VERSION || data != nullptr)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Txn)
        return BRV_RC_WRONG_STATE;
    if (sendType != BRV_SENDTYPE_ARCHIVE_MOUNTWAIT && sendType != BRV_SENDTYPE_ARCHIVE)
        return BRV_RC_UNSUPPORTED_TYPE;
    Name name;
    if (int16_t rc = parseName(nameRec, name))
        return rc;
    auto row = std::make_unique<Send>();
    BRV_Catalogue::ObjectRow& r = row->row;
    std::string mc;
    if (!pointerText(send->descr, BRV_DESCR_MAX, r.descr) || !fieldText(attr->owner, sizeof attr->owner, r.owner) ||
        attr->objInfoLength > BRV_OBJINFO_MAX || !pointerText(attr->mcNameP, BRV_MCNAME_MAX, mc))
        return BRV_RC_TEXT_TOO_LONG;
    if (attr->objInfoLength > 0 && attr->objInfo == nullptr)
        return BRV_RC_BAD_RECORD;
    if (!mBound.count(name.key()))
        return BRV_RC_NAME_NOT_BOUND;
    // An empty class name selects the default class. A class that is unknown or has no archive
    // copy group is refused, even when it is the default.
    if (mc.empty())
        mc = mS.config.defaultClass;
    const BRV_ServerConfig::MgmtClass* cls = mS.config.findClass(mc);
    if (cls == nullptr || !cls->archive)
        return BRV_RC_CLASS_UNKNOWN;
    // Checked after the record itself, and before takeId, so that a refused send uses up no id.
    if (int16_t rc = checkOperationLimit())
        return rc;
    r.node = mS.node.name;
    r.fs = name.fs;
    r.hl = name.hl;
    r.ll = name.ll;
    r.objType = name.type;
    r.mc = mc;
    r.insDate = BRV_Date::now();
    // The expiry date is fixed at the time of sending from the class as it is now: with RETVER 30
    // it lies 30 days after the insert date.
    r.expDate = cls->retverDays < 0 ? BRV_Date::unlimited() : BRV_Date::plusDays(r.insDate, cls->retverDays);
    r.estimate = toU64(attr->sizeEstimate);
    r.compressed = attr->objCompressed != 0;
    r.objInfo.assign(attr->objInfo ? attr->objInfo : "", attr->objInfoLength);
    r.media = mS.config.mediaClass;
    r.volume = mS.config.volume;
    // The stored total is read once per object and only if a capacity is set. appendData adds the
    // bytes of this transaction to it.
    row->usedAtStart = mS.config.capacity > 0 ? mS.catalogue->usedBytes() : 0;
    // No refusal follows this step, so an id that was taken ends up in mSend, where rollbackTxn
    // finds it. The ordinal is read right after it, as takeId has just raised the count.
    r.id = takeId(row->named);
    row->ordinal = mIdsTaken;
    ++mTxn.operations;
    mSend = std::move(row);
    mState = State::Sending;
    return BRV_RC_OK;
}

// Takes as much of the data as the chunk option and the capacity allow, and reports it in taken.
// With a send chunk of 1000 and 2500 bytes offered it takes 1000 and returns OK; the caller has to
// offer the rest again.
int16_t BRV_Session::appendData(const char* data, uint32_t length, uint32_t& taken)
{
    taken = 0;
    uint32_t want = length;
    if (mS.options.sendChunk > 0 && want > mS.options.sendChunk)
        want = mS.options.sendChunk;
    bool full = false;
    if (mS.config.capacity > 0) {
        // With a capacity of 1000, 700 used at the start, 100 in this transaction and 50 in this
        // object, room is 150. Of 200 bytes offered 150 are taken and the code is
        // BRV_RC_CAPACITY_EXHAUSTED. The subtraction is guarded because the total may already
        // exceed a capacity that was lowered.
        uint64_t used = mSend->usedAtStart + mTxn.bytes + mSend->row.size;
        uint64_t room = mS.config.capacity > used ? mS.config.capacity - used : 0;
        if (want > room) {
            want = static_cast<uint32_t>(room);
            full = true;
        }
    }
    if (want > 0 && !writeData(data, want)) {
        log("write of object " + std::to_string(mSend->row.id) + " failed: " + BRV_File::lastErrorText());
        // Bytes already taken may be lost with it: the object must not
        // commit, even if the caller goes on sending.
        mTxn.deferred = BRV_RC_IO_ERROR;
        return BRV_RC_IO_ERROR;
    }
    // Counts the bytes taken, including those that still wait in pending, so it can run ahead of
    // the file.
    mSend->row.size += want;
    taken = want;
    return full ? BRV_RC_CAPACITY_EXHAUSTED : BRV_RC_OK;
}

// Collects bytes into pieces of kWriteChunk, so that writes before the last one are whole pieces.
// No file exists until the data outgrows the first piece, which lets endSendObj put small objects
// into the catalogue.
bool BRV_Session::writeData(const char* data, size_t length)
{
    Send& send = *mSend;
    if (!send.file.isOpen()) {
        // A first piece filled exactly to kWriteChunk still stays in memory; only the next byte
        // makes a file necessary.
        if (send.pendingLength + length <= kWriteChunk) {
            if (!send.pending)
                send.pending = std::make_unique<char[]>(kWriteChunk);
            std::memcpy(send.pending.get() + send.pendingLength, data, length);
            send.pendingLength += length;
            return true;
        }
        if (!openDataFile())
            return false;
    }
    while (length > 0) {
        // Suppose a piece were 100 bytes, with 30 held and 250 arriving. The branch below first
        // writes the 30 with 70 new ones, this one then writes 100 straight from the caller, and
        // the last 80 are copied into pending.
        if (send.pendingLength == 0 && length >= kWriteChunk) {
            const size_t whole = length - length % kWriteChunk;
            if (!send.file.writeSkippingZeroPages(data, whole, nullptr, 0, send.holes))
                return false;
            written(whole);
            data += whole;
            length -= whole;
            continue;
        }
        if (send.pendingLength > 0 && send.pendingLength + length >= kWriteChunk) {
            // The piece is filled straight from the caller's bytes: only
            // what is left after the last whole piece is copied.
            const size_t held = send.pendingLength;
            // fill is 0 when the first piece was exactly full; the held bytes are then written
            // alone and the loop goes on with the new ones.
            const size_t fill = kWriteChunk - held;
            send.pendingLength = 0;
            if (!send.file.writeSkippingZeroPages(send.pending.get(), held, data, fill, send.holes))
                return false;
            written(kWriteChunk);
            data += fill;
            length -= fill;
            continue;
        }
        if (!send.pending)
            send.pending = std::make_unique<char[]>(kWriteChunk);
        const size_t k = std::min(length, kWriteChunk - send.pendingLength);
        std::memcpy(send.pending.get() + send.pendingLength, data, k);
        send.pendingLength += k;
        data += k;
        length -= k;
        if (send.pendingLength == kWriteChunk && !flushData())
            return false;
    }
    return true;
}

// Writes the tail that is shorter than a piece. The length is cleared before the write, so a
// failed tail is not written again; the caller notes the failure and the object does not commit.
bool BRV_Session::flushData()
{
    Send& send = *mSend;
    const size_t length = send.pendingLength;
    send.pendingLength = 0;
    if (length == 0)
        return true;
    if (!send.file.writeSkippingZeroPages(send.pending.get(), length, nullptr, 0, send.holes))
        return false;
    written(length);
    return true;
}

// Counts what went to the file and starts the write-out every kWriteOutStep bytes, which leaves
// less for the sync in endSendObj to wait for. Without fsync there is no such sync to prepare.
void BRV_Session::written(size_t length)
{
    Send& send = *mSend;
    send.sinceWriteOut += length;
    if (!mS.config.fsync || send.sinceWriteOut < kWriteOutStep)
        return;
    send.sinceWriteOut = 0;
    // Only a head start for the sync at the object's end, which still
    // decides: a refusal here changes nothing that is reported.
    if (send.file.startWriteOut())
        ++mWriteOuts;
}

int16_t BRV_Session::sendData(brvDataBlk* data)
{
    if (data == nullptr || data->stVersion != BRV_DATABLK_VERSION)
        return BRV_RC_BAD_RECORD;
    data->numBytes = 0;
    if (mState != State::Sending)
        return BRV_RC_WRONG_STATE;
    if (data->bufferLen > 0 && data->bufferPtr == nullptr)
        return BRV_RC_BAD_RECORD;
    uint32_t taken = 0;
    int16_t rc = appendData(data->bufferPtr, data->bufferLen, taken);
    // Set on errors too: when the capacity runs out, part of the buffer may have been taken, and
    // numBytes says how much.
    data->numBytes = taken;
    return rc;
}

int16_t BRV_Session::endSendObj()
{
    if (mState != State::Sending)
        return BRV_RC_WRONG_STATE;
    // Written out and synced here, before the commit that makes the object
    // visible; a failure fails that commit. Bytes that never left the first
    // piece go into the catalogue with the commit.
    if (!mSend->file.isOpen()) {
        // If the file could not be opened, this branch runs as well, but mTxn.deferred is set by
        // then and commitTxn rolls back before it uses the entry. An empty object has neither an
        // entry nor a file.
        if (mSend->pendingLength > 0)
            mTxn.inlined.push_back(
                BRV_Catalogue::Inlined{mSend->row.id, std::string(mSend->pending.get(), mSend->pendingLength)});
        // A file made ahead for an object that needs none.
        if (mSend->named)
            BRV_File::removeFile(mS.store->dataPath(mSend->row.id));
    } else if (!flushData() || (mSend->holes && !mSend->file.setLength(mSend->row.size))) {
        // Skipped zero pages at the end would leave the file shorter than the object, so its
        // length was set after the last write. A failure of either step is only noted: this call
        // still returns OK and endTxn reports the cause.
        log("write of object " + std::to_string(mSend->row.id) + " failed: " + BRV_File::lastErrorText());
        mTxn.deferred = BRV_RC_IO_ERROR;
    } else if (mS.config.fsync && mSend->row.size > 0) {
        ++mDataSyncs;
        if (!mSend->file.sync()) {
            log("sync of object " + std::to_string(mSend->row.id) + " failed: " + BRV_File::lastErrorText());
            mTxn.deferred = BRV_RC_IO_ERROR;
        }
    }
    mSend->file.close();
    // These bytes count against the capacity for the next objects of the transaction. They must be
    // added before the row is moved away below.
    mTxn.bytes += mSend->row.size;
    // One object with a fresh name is enough to make the commit sync the directory, so the flag is
    // only ever raised within a transaction.
    mTxn.freshNames = mTxn.freshNames || mSend->freshName;
    mTxn.objects.push_back(std::move(mSend->row));
    mSend.reset();
    mState = State::Txn;
    return BRV_RC_OK;
}

// ------------------------------------------------------------------- get --

int16_t BRV_Session::beginGetData(uint8_t, uint32_t getType, brvGetList* list)
{
    // An empty list and partial object requests are refused; objects are read whole and from the
    // start.
    if (list == nullptr || list->stVersion != BRV_GETLIST_VERSION || list->numObjId == 0 || list->objId == nullptr ||
        list->partialObjData != nullptr)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Idle)
        return BRV_RC_WRONG_STATE;
    if (getType != BRV_GETTYPE_ARCHIVE)
        return BRV_RC_UNSUPPORTED_TYPE;
    // All objects are looked up, and their files opened, before the session changes state. One
    // unknown id refuses the whole list and leaves the session Idle.
    std::vector<GetItem> items(list->numObjId);
    for (uint32_t i = 0; i < list->numObjId; ++i) {
        GetItem& it = items[i];
        it.id = toU64(list->objId[i]);
        // The bytes kept in the catalogue come with the row; only an object
        // with bytes beyond them has a data file to open. Ids are never
        // reused, so the file opened for the row found is the object's, and
        // stays readable once open even if a later commit deletes the object;
        // one that a commit deleted in between is gone, as it is for a get
        // that comes after that commit.
        BRV_Catalogue::ObjectRow row;
        if (it.id == 0 || !mS.catalogue->findObjectBytes(mS.node.name, it.id, row, it.inlined, it.bytes))
            return BRV_RC_OBJ_UNKNOWN;
        if (!it.inlined && row.size > 0)
            it.file = BRV_File::openRead(mS.store->dataPath(it.id));
        // Bytes kept in the catalogue must agree with the size in the row. An object with a data
        // file needs that file open, and an empty one needs neither. Whether the file is long
        // enough shows only when getData reads it.
        if (it.inlined ? it.bytes.size() != row.size : !it.file.isOpen() && row.size > 0)
            return BRV_RC_OBJ_UNKNOWN;
        it.size = row.size;
    }
    mGetItems = std::move(items);
    mGetNext = 0;
    mGetCurrent = nullptr;
    mGetOffset = 0;
    mState = State::Get;
    return BRV_RC_OK;
}

int16_t BRV_Session::getObj(brvUint64* objId, brvDataBlk* data)
{
    if (objId == nullptr || data != nullptr)
        return BRV_RC_BAD_RECORD;
    if (mState != State::Get && mState != State::Getting)
        return BRV_RC_WRONG_STATE;
    // Objects must be fetched in the order of the list given to beginGetData; an id out of turn is
    // refused and the position stays where it was.
    if (mGetNext >= mGetItems.size() || mGetItems[mGetNext].id != toU64(*objId))
        return BRV_RC_OBJ_UNKNOWN;
    // The client may move on before it has read the whole object. Its file is closed here, as
    // there is no way back to it.
    if (mGetCurrent)
        mGetCurrent->file.close();
    // This points into mGetItems, which must not change its size while the pointer is in use;
    // endGetState clears both together.
    mGetCurrent = &mGetItems[mGetNext++];
    mGetOffset = 0;
    mState = State::Getting;
    return mGetCurrent->size > 0 ? BRV_RC_MORE_DATA : BRV_RC_FINISHED;
}

int16_t BRV_Session::getData(brvDataBlk* data)
{
    if (data == nullptr || data->stVersion != BRV_DATABLK_VERSION)
        return BRV_RC_BAD_RECORD;
    data->numBytes = 0;
    if (mState != State::Getting)
        return BRV_RC_WRONG_STATE;
    uint64_t remaining = mGetCurrent->size - mGetOffset;
    // Tested before the buffer, so a call after the last byte gives BRV_RC_FINISHED even without
    // one.
    if (remaining == 0)
        return BRV_RC_FINISHED;
    if (data->bufferLen == 0 || data->bufferPtr == nullptr)
        return BRV_RC_BAD_RECORD;
    // With 1000 bytes in the object, 900 already read and a buffer of 400, k is 100. The chunk
    // option can lower it further.
    uint64_t k = std::min<uint64_t>(remaining, data->bufferLen);
    if (mS.options.getChunk > 0 && k > mS.options.getChunk)
        k = mS.options.getChunk;
    // n starts as k so that the copy from memory passes the check below; only a file read can
    // change it. After a failed or short read the offset does not move, and numBytes stays 0.
    int64_t n = static_cast<int64_t>(k);
    if (mGetCurrent->inlined)
        std::memcpy(data->bufferPtr, mGetCurrent->bytes.data() + mGetOffset, static_cast<size_t>(k));
    else
        n = mGetCurrent->file.readAt(data->bufferPtr, static_cast<size_t>(k), mGetOffset);
    if (n != static_cast<int64_t>(k)) {
        log("read of object " + std::to_string(mGetCurrent->id) + " failed or came short");
        return BRV_RC_IO_ERROR;
    }
    mGetOffset += k;
    data->numBytes = static_cast<uint32_t>(k);
    // The last piece comes together with BRV_RC_FINISHED, so the client must use numBytes with
    // that code too.
    return mGetOffset < mGetCurrent->size ? BRV_RC_MORE_DATA : BRV_RC_FINISHED;
}

void BRV_Session::endGetState()
{
    mGetItems.clear();
    mGetNext = 0;
    mGetCurrent = nullptr;
    mGetOffset = 0;
}

int16_t BRV_Session::endGetData()
{
    if (mState != State::Get && mState != State::Getting)
        return BRV_RC_WRONG_STATE;
    endGetState();
    mState = State::Idle;
    return BRV_RC_OK;
}

// --------------------------------------------------------------- closing --

void BRV_Session::close()
{
    if (mClosed)
        return;
    // A transaction left open counts as aborted. rollbackTxn deals with the ids already taken and
    // dropIds below with those still held, so the two cover different files.
    if (mState == State::Txn || mState == State::Sending)
        rollbackTxn();
    endQueryState();
    endGetState();
    dropIds();
    log("syncs: data files " + std::to_string(mDataSyncs) + ", data directory " + std::to_string(mDirectorySyncs) +
        ", catalogue " + std::to_string(mS.catalogue->durableCommits()));
    if (mWriteOuts > 0)
        log("early write-outs of data files: " + std::to_string(mWriteOuts));
    if (mFilesCreated > 0)
        log("data files created: " + std::to_string(mFilesCreated));
    bool wroteCounts = false;
    std::string counts;
    {
        // The flag is set under the pool mutex, so a thread in requestBuffer either sees it before
        // waiting or is woken by the notification below and gives up. The log is written after the
        // mutex is released.
        std::lock_guard<std::mutex> lock(mPool.mutex);
        mPool.closed = true;
        if (mS.useBuffers) {
            counts = "buffers requested " + std::to_string(mPool.requested) + " sent " + std::to_string(mPool.sent) +
                     " released " + std::to_string(mPool.released);
            wroteCounts = true;
        }
    }
    // Every waiting thread has to wake, since none of them can get a buffer any more; releasing a
    // single buffer wakes only one.
    mPool.freed.notify_all();
    if (wroteCounts)
        log(counts);
    mState = State::Idle;
    mClosed = true;
    --mS.store->sessions;
}

// --------------------------------------------------------------- buffers --

int16_t BRV_Session::requestBuffer(brvReqBufOut* out)
{
    if (mS.expired)
        return BRV_RC_WRONG_STATE;
    if (!mS.useBuffers)
        return BRV_RC_NO_BUFFER;
    // Only the pool mutex is taken here, not mMutex. sendBufferData needs mMutex to hand a buffer
    // back, and the wait below lets go of the pool mutex meanwhile.
    std::unique_lock<std::mutex> lock(mPool.mutex);
    auto freeIndex = [this]() -> size_t {
        for (size_t i = 0; i < mPool.outstanding.size(); ++i) {
            if (!mPool.outstanding[i])
                return i;
        }
        return mPool.outstanding.size();
    };
    // Waits for a buffer to come back: a pipeline holds more blocks in flight
    // than a session may have buffers, and a refusal fails the whole backup.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mS.config.bufWait);
    // The condition is tested before the first wait, so a free buffer is given out at once, even
    // with a wait time of 0. A false result means that the time ran out with no buffer free.
    if (!mPool.freed.wait_until(lock, deadline, [&] { return mPool.closed || freeIndex() < mPool.outstanding.size(); }))
        return BRV_RC_NO_BUFFER;
    if (mPool.closed)
        return BRV_RC_INVALID_HANDLE;
    // The pool mutex is held again since the condition came true, so the search cannot come up
    // empty.
    size_t i = freeIndex();
    // The memory is allocated on first use and kept with its slot. A buffer handed out again still
    // holds the bytes of its last use.
    if (!mPool.buffers[i])
        mPool.buffers[i].reset(new char[mPool.length]);
    mPool.outstanding[i] = true;
    ++mPool.requested;
    // The handle is the slot number in 8 bits, which requires at most 256 buffers in the pool.
    out->bufferHandle = static_cast<uint8_t>(i);
    out->bufferLen = mPool.length;
    out->dataPtr = mPool.buffers[i].get();
    return BRV_RC_OK;
}

int16_t BRV_Session::releaseBuffer(brvRelBufIn* in)
{
    if (mS.expired)
        return BRV_RC_WRONG_STATE;
    if (!mS.useBuffers)
        return BRV_RC_NO_BUFFER;
    {
        std::lock_guard<std::mutex> lock(mPool.mutex);
        // A handle is accepted only while its buffer is out, so releasing it twice, or after
        // sendBufferData has taken it back, gives BRV_RC_BAD_BUFFER.
        if (in->bufferHandle >= mPool.outstanding.size() || !mPool.outstanding[in->bufferHandle])
            return BRV_RC_BAD_BUFFER;
        mPool.outstanding[in->bufferHandle] = false;
        ++mPool.released;
    }
    mPool.freed.notify_one();
    return BRV_RC_OK;
}

int16_t BRV_Session::sendBufferData(brvSendBufIn* in)
{
    if (mS.expired)
        return BRV_RC_WRONG_STATE;
    if (!mS.useBuffers)
        return BRV_RC_NO_BUFFER;
    // The session mutex is taken first and held for the whole send; the pool mutex is taken inside
    // it, only for short moments. Any code that needs both must keep this order.
    std::lock_guard<std::mutex> sessionLock(mMutex);
    if (mClosed)
        return BRV_RC_INVALID_HANDLE;
    const char* base = nullptr;
    {
        std::lock_guard<std::mutex> lock(mPool.mutex);
        if (in->bufferHandle >= mPool.outstanding.size() || !mPool.outstanding[in->bufferHandle])
            return BRV_RC_BAD_BUFFER;
        // The address is fetched under the pool mutex, but the data is written without it. The
        // slot stays marked as out meanwhile, so requestBuffer does not give it to another thread.
        base = mPool.buffers[in->bufferHandle].get();
    }
    int16_t rc = BRV_RC_OK;
    const char* p = in->dataPtr;
    uintptr_t start = reinterpret_cast<uintptr_t>(base), at = reinterpret_cast<uintptr_t>(p);
    // The data may start anywhere in the buffer but must end within it. For 1000 bytes and a start
    // at offset 900, a count of 100 passes and 101 is refused. The count is compared with the
    // space left and not added to the address, so a huge count cannot wrap round.
    if (p == nullptr || at < start || at > start + mPool.length || in->numBytes > start + mPool.length - at) {
        rc = BRV_RC_BAD_BUFFER;
    } else if (mState != State::Sending) {
        rc = BRV_RC_WRONG_STATE;
    } else {
        uint32_t left = in->numBytes;
        // appendData may take only a chunk at a time, so it is called until the bytes are used up.
        // With rc still OK it has taken at least one byte, so the loop comes to an end.
        while (rc == BRV_RC_OK && left > 0) {
            uint32_t taken = 0;
            rc = appendData(p, left, taken);
            p += taken;
            left -= taken;
        }
    }
    // The caller gave the buffer up before the call, whatever its outcome.
    {
        std::lock_guard<std::mutex> lock(mPool.mutex);
        mPool.outstanding[in->bufferHandle] = false;
        ++mPool.sent;
    }
    mPool.freed.notify_one();
    return rc;
}
