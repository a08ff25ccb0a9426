// One open session of the library: the node signed on, its state machine
// (IDLE, QUERY, TXN, SENDING, GET, GETTING, and EXPIRED for a logon whose
// password has expired), the open query, transaction, send or get, and the
// session's API buffers.
//
// Threading: the library takes mutex() around every call on the handle, so
// the members below are guarded by it, except the buffer pool, which has its
// own lock because brvRequestBuffer may wait for a buffer while another
// thread sends one back. Lock order: mutex() before the pool's lock.
#ifndef BRV_SESSION_H
#define BRV_SESSION_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/zarnapi/brv-catalogue.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "platform/zarnapi/brv-serverconfig.h"
#include "platform/zarnapi/brv-store.h"
#include "platform/zarnapi/brvapi.h"

class BRV_Log;

class BRV_Session {
public:
    enum class State { Idle, Query, Txn, Sending, Get, Getting, Expired };

    struct Settings {
        uint32_t handle = 0;
        std::shared_ptr<BRV_Store> store;
        std::unique_ptr<BRV_Catalogue> catalogue;
        BRV_ServerConfig config;
        BRV_OptionFile options;
        std::string optionFilePath;
        std::string tcpServerAddress;  // from the option string, when given
        BRV_Catalogue::NodeRow node;
        std::string owner;
        std::string appType;
        bool expired = false;
        bool useBuffers = false;
        uint8_t numBuffers = 0;
        BRV_Log* log = nullptr;
    };

    explicit BRV_Session(Settings settings);
    ~BRV_Session();
    BRV_Session(const BRV_Session&) = delete;
    BRV_Session& operator=(const BRV_Session&) = delete;

    std::mutex& mutex() { return mMutex; }
    bool closed() const { return mClosed; }
    State state() const { return mState; }
    uint32_t handle() const { return mS.handle; }

    // Each of these is called with mutex() held.
    int16_t querySessInfo(brvSessInfo* info);
    int16_t logEvent(brvLogEventRec* event);
    int16_t bindMC(brvObjName* name, uint32_t sendType, brvBindRec* bind);
    int16_t registerFS(brvRegFSRec* fs);
    int16_t updateFS(const char* fsName, brvUpdFSRec* upd, uint32_t action);
    int16_t beginQuery(uint32_t type, void* query);
    int16_t getNextQObj(brvDataBlk* data);
    int16_t endQuery();
    int16_t beginTxn();
    int16_t endTxn(uint8_t vote, uint16_t* reason);
    int16_t deleteObj(uint32_t delType, brvDelInfo* del);
    int16_t sendObj(uint32_t sendType, brvArchSendRec* send, brvObjName* name, brvObjAttr* attr, brvDataBlk* data);
    int16_t sendData(brvDataBlk* data);
    int16_t endSendObj();
    int16_t beginGetData(uint8_t mountWait, uint32_t getType, brvGetList* list);
    int16_t getObj(brvUint64* objId, brvDataBlk* data);
    int16_t getData(brvDataBlk* data);
    int16_t endGetData();
    // Aborts whatever is open and invalidates the session.
    void close();

    // The buffer calls take mutex() themselves where they need it.
    int16_t requestBuffer(brvReqBufOut* out);
    int16_t sendBufferData(brvSendBufIn* in);
    int16_t releaseBuffer(brvRelBufIn* in);

    // Text helpers shared with the library.
    static bool fieldText(const char* field, size_t width, std::string& out);
    static bool pointerText(const char* p, size_t max, std::string& out);
    static bool putText(char* field, size_t width, const std::string& s);
    static uint64_t toU64(const brvUint64& v) { return (uint64_t(v.hi) << 32) | v.lo; }
    static brvUint64 fromU64(uint64_t v) { return brvUint64{uint32_t(v >> 32), uint32_t(v)}; }

private:
    struct Name {
        std::string fs, hl, ll;
        uint8_t type = 1;
        std::string key() const { return fs + '\0' + hl + '\0' + ll; }
    };
    // The bytes taken by brvSendData reach the data file in pieces of
    // kWriteChunk: callers send blocks of a few KiB plus a header, and a
    // write per block, at offsets off the page size, cost the writing thread
    // about twice the time of the same bytes in 64 KiB pieces (larger pieces
    // gained nothing more on the test machine and at times made the kernel
    // slower to find page cache for them). What is still pending is written
    // before the object's sync at brvEndSendObj.
    //
    // Whole pages of zeros are not written: the data file holds a hole
    // there, which reads as zeros. A stream's container stores each file in
    // a block of the data mover's size, so a container of 32 files of 4 KiB
    // was three quarters zeros, all of them written and synced.
    //
    // An object whose bytes all fit in that first piece gets no data file:
    // its bytes go into the catalogue with its row, in the same commit, so
    // that one sync of the catalogue's log makes both durable. A larger one
    // opens its data file when the piece is full.
    static constexpr size_t kWriteChunk = size_t(64) << 10;
    // On a durable root the object's sync at brvEndSendObj would otherwise
    // find every byte of a large object still dirty in the page cache and
    // wait for the device to write all of it then, after the stream has
    // ended: every kWriteOutStep bytes written, the device is asked to start
    // on them (nothing is waited for, nothing becomes durable earlier), so
    // it writes while the stream still comes. The step is small enough that
    // an object of 1 MiB (a stream of one such file) starts its pages a few
    // times while its bytes still arrive: with a step of 8 MiB such a
    // stream began nothing and its sync waited for every byte.
    static constexpr uint64_t kWriteOutStep = uint64_t(256) << 10;
    struct Send {
        BRV_Catalogue::ObjectRow row;
        BRV_File file;  // opened when the bytes outgrow the first piece
        uint64_t usedAtStart = 0;
        std::unique_ptr<char[]> pending;  // kWriteChunk bytes, allocated at the first data
        size_t pendingLength = 0;
        uint64_t sinceWriteOut = 0;  // bytes written to the file since its last write-out began
        uint64_t ordinal = 0;        // its id's place among the ids the session took, from 1
        bool named = false;          // its id's empty data file was made ahead, its name durable
        bool freshName = false;      // its data file was created for it: the commit syncs the directory
        bool holes = false;          // pages of zeros were left out of its data file
    };
    // Ids are handed out to the session in blocks, each recorded as pending in
    // one commit: the first block by a commit of its own that does not sync,
    // the next ones by the commit of the objects that were sent before (when
    // few are left, see below), so an object costs no commit of its
    // own. The first block is made durable by the first commit of objects,
    // or by a sync of the log before any data file is named by its ids, so
    // no data file is ever named by an id that a crash could hand out again.
    // An object's data file is created when its bytes outgrow the first
    // piece, and only then: most ids go to objects the catalogue keeps whole
    // (a backup's stubs), and a file made for each of them cost a creation in
    // a directory that only grows. A created name is made durable by one sync
    // of the directory before the commit that names it. Where the session's
    // objects with data files come at a steady distance in ids (a stream's
    // containers between their stubs), the files of the next ids at that
    // distance, up to kNamedAhead of those it holds, are made empty with it,
    // under the same sync of the directory, so the objects that take them
    // need no sync of their own; a guess that missed is removed when its id
    // goes to an object without a data file. What is left when the session
    // ends is removed and goes back to no one: ids of objects are never reused.
    // A commit takes the next block when fewer ids are left than kTxnsAhead
    // transactions of its size would take (at least kIdRefill, at most
    // kMostIdsWanted), and a block as large as that, at least kIdBlock: a
    // stream of 32 files takes 33 ids a transaction, and the data files of
    // the next streams' containers can be named only within the ids held.
    static constexpr uint64_t kIdBlock = 64;
    static constexpr uint64_t kIdRefill = 16;
    static constexpr uint64_t kTxnsAhead = 8;
    static constexpr uint64_t kMostIdsWanted = 1024;
    static constexpr size_t kNamedAhead = 32;
    struct Txn {
        std::vector<BRV_Catalogue::ObjectRow> objects;
        std::vector<uint64_t> deletes;
        std::set<uint64_t> deleteSet;
        uint32_t operations = 0;
        uint64_t bytes = 0;
        std::vector<BRV_Catalogue::Inlined> inlined;  // bytes of objects without a data file
        int16_t deferred = 0;                         // failure found before the commit (sync of a data file)
        bool freshNames = false;                      // an object's data file was created in the transaction
    };
    struct Query {
        uint32_t type = 0;
        std::unique_ptr<BRV_Catalogue::Cursor> cursor;
        std::string hl, ll, owner, descr;
        bool anyDescr = true;
        uint8_t objType = BRV_OBJTYPE_ANY;
        brvDate insLow{}, insHigh{}, expLow{}, expHigh{};
        std::vector<std::string> prepared;  // responses of file-space and class queries
        size_t next = 0;
        bool delivered = false;
        bool ended = false;
    };
    struct GetItem {
        uint64_t id = 0;
        uint64_t size = 0;
        BRV_File file;
        bool inlined = false;  // its bytes came from the catalogue
        std::string bytes;
    };
    struct BufferPool {
        std::mutex mutex;
        std::condition_variable freed;
        uint32_t length = 0;
        std::vector<std::unique_ptr<char[]>> buffers;  // allocated when first handed out
        std::vector<bool> outstanding;
        bool closed = false;
        // Buffers handed out, taken back by a send (whatever its outcome)
        // and given back unsent; written to the library's log when the
        // session closes, so that tests can check every buffer came back once.
        uint64_t requested = 0;
        uint64_t sent = 0;
        uint64_t released = 0;
    };

    static int16_t parseName(const brvObjName* rec, Name& name);
    bool fsRegistered(const std::string& fs);
    void fillArchiveResponse(const BRV_Catalogue::ObjectRow& row, brvArchResp* resp) const;
    bool passesFilter(const BRV_Catalogue::ObjectRow& row) const;
    int16_t commitTxn();
    void rollbackTxn();
    void endQueryState();
    void endGetState();
    int16_t appendData(const char* data, uint32_t length, uint32_t& taken);
    // false when a write failed (errno set); the pending bytes are then lost
    // and the send can only fail.
    bool writeData(const char* data, size_t length);
    bool flushData();
    // Counts bytes that reached the data file and starts their write-out
    // every kWriteOutStep on a durable root.
    void written(size_t length);
    // Opens the data file of the object being sent; false when it cannot be made.
    bool openDataFile();
    int16_t checkOperationLimit() const;
    // The next id; named tells whether its empty data file is made already.
    uint64_t takeId(bool& named);
    void holdIds(const BRV_Catalogue::IdRange& ids);
    // Makes empty data files for the held ids that the objects every stride
    // after the one being sent will take; true when they were made and
    // their names, with the sent one's, synced.
    bool nameAhead(uint64_t stride);
    uint64_t idsLeft() const;
    void dropIds();
    void log(const std::string& line) const;

    std::mutex mMutex;
    Settings mS;
    State mState;
    bool mClosed = false;
    BRV_File mRootLock;
    std::set<std::string> mRegisteredFs;
    // Names bound in the session, by Name::key(). Hashed: a backup binds
    // every file's stub, so an ordered set grew a comparison of the long
    // common prefix (file space and directory) per level for each name.
    std::unordered_set<std::string> mBound;
    std::unique_ptr<Send> mSend;
    Txn mTxn;
    std::vector<BRV_Catalogue::IdRange> mIds;  // pending for the session, not used yet, ascending
    bool mIdsDurable = true;                   // their commits synced the log
    std::vector<uint64_t> mNamed;              // held ids whose empty data files were made ahead, ascending
    uint64_t mIdsTaken = 0;                    // ids the session handed to objects
    uint64_t mLastFileOrdinal = 0;             // the last object of the session that needed a data file
    // Syncs the session made of data files and of the data directory; with
    // the catalogue's durable commits, written to the library's log when the
    // session ends.
    uint64_t mDataSyncs = 0;
    uint64_t mDirectorySyncs = 0;
    uint64_t mWriteOuts = 0;     // early write-outs of data files begun
    uint64_t mFilesCreated = 0;  // data files created, for objects or ahead of them
    Query mQuery;
    std::vector<GetItem> mGetItems;
    size_t mGetNext = 0;
    GetItem* mGetCurrent = nullptr;
    uint64_t mGetOffset = 0;
    BufferPool mPool;
};

#endif
