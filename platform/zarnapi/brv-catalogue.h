// The catalogue of one server root: an SQLite database in WAL mode with a busy
// time-out, so several processes and threads share the root. Holds nodes,
// file spaces, committed objects, the bytes of small objects, the id
// counter, the ids handed out but not yet committed (with the token of the
// process that holds them) and the ids whose data files still have to be
// removed.
//
// One connection per session or admin object, with its statements prepared
// once; a connection is used by one thread at a time (the session's lock).
// Failures throw BRV_Error with BRV_RC_IO_ERROR.
//
// Durability: a connection of a durable root syncs its write-ahead log at
// the commits that must survive a crash (objects made visible, ids handed
// out), writing the commit's frames in one call just before that sync (see
// BRV_LogVfs); the bookkeeping that a later cleanup redoes anyway (dropping
// pending ids, forgetting removed trash) commits without a sync. A connection does
// not checkpoint when it closes: what its commits synced stays in the log
// for the next opener.
//
// Queries share one read transaction for as long as nothing commits: an
// inquiry asks for thousands of names one after another, and beginning and
// ending a transaction for each cost more than its search. Before each
// query the log's shared index header (what every writer of the root, of
// any process, changes in its commit) is compared with the one read before
// the kept transaction began; any difference ends it, and so does every
// other use of the connection. A query thus sees every commit that ended
// before it began. The kept transaction holds the log's read mark while the
// connection is idle after a query: others' commits meanwhile grow the log
// instead of restarting it, until the connection's next use or its end.
#ifndef BRV_CATALOGUE_H
#define BRV_CATALOGUE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-passwordhash.h"
#include "platform/zarnapi/brvapi.h"

struct sqlite3;
struct sqlite3_stmt;

class BRV_Catalogue {
public:
    struct NodeRow {
        std::string name;  // upper case
        BRV_PasswordHash password;
        bool archiveDelete = true;
        bool backupDelete = false;
        bool expired = false;
        uint8_t compression = 0;
    };
    struct FsRow {
        std::string node;
        std::string name;
        std::string type;
        std::string info;
        int64_t backupStart = 0;  // packed dates, 0 = never
        int64_t backupEnd = 0;
        uint64_t protectSize = 0;
    };
    struct ObjectRow {
        uint64_t id = 0;
        std::string node;
        std::string fs;
        std::string hl;
        std::string ll;
        uint8_t objType = 1;
        std::string owner;
        std::string descr;
        std::string mc;
        brvDate insDate{};
        brvDate expDate{};
        uint64_t estimate = 0;
        bool compressed = false;
        std::string objInfo;
        uint64_t size = 0;
        uint8_t media = BRV_MEDIA_CLASS_DISK;
        uint32_t volume = 0;
    };
    // Archive query: fs exact, hl/ll/descr patterns; the catalogue narrows the
    // rows by an index, the caller applies the full filter.
    struct QuerySpec {
        std::string node;
        std::string fs;
        std::string hl;
        std::string ll;
        bool anyDescr = true;
        std::string descr;
    };

    // Streams the candidate rows of a query in ascending id from one snapshot,
    // taken when the cursor is made. A cursor ends before its catalogue.
    class Cursor {
    public:
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        bool next(ObjectRow& row);  // false at the end

    private:
        friend class BRV_Catalogue;
        // lent: the catalogue's prepared statement, given back (reset) at the
        // end; null: the cursor's own, finalised at the end.
        Cursor(sqlite3_stmt* stmt, bool* lent, uint64_t* rows) : mStmt(stmt), mLent(lent), mRows(rows) {}
        sqlite3_stmt* mStmt;
        bool* mLent;
        uint64_t* mRows;  // the catalogue's count of rows its queries read
        bool mHaveRow = false;
        bool mDone = false;
        bool mBuffered = false;  // the rows were read at the start, into mHeld
        std::vector<ObjectRow> mHeld;
        size_t mNextHeld = 0;
    };

    static void create(const std::string& path, uint64_t firstId);
    BRV_Catalogue(const std::string& path, bool durable);
    ~BRV_Catalogue();
    BRV_Catalogue(const BRV_Catalogue&) = delete;
    BRV_Catalogue& operator=(const BRV_Catalogue&) = delete;

    bool findNode(const std::string& name, NodeRow& row);
    void insertNode(const NodeRow& row);
    void updateNode(const NodeRow& row);
    std::vector<NodeRow> listNodes();

    bool findFs(const std::string& node, const std::string& name, FsRow& row);
    bool insertFs(const FsRow& row);  // false when it was there already
    void updateFs(const FsRow& row);
    std::vector<FsRow> listFs(const std::string& node);  // "" = every node; by node, name

    // Ids handed out to a process and recorded as pending for its token, so
    // that its data files can be named before their objects commit.
    struct IdRange {
        uint64_t first = 0;
        uint64_t end = 0;  // one past the last
    };
    // Hands out count fresh ids in one durable commit.
    IdRange reserveIds(const std::string& token, uint64_t count);
    // The same without a sync: the ids may be lost in a crash, and so may be
    // handed out again, which is sound only while nothing durable is named
    // by them; syncLog() makes them durable before a data file is made.
    IdRange reserveIdsLightly(const std::string& token, uint64_t count);
    // Syncs the log with a commit of its own, so that every commit before is durable.
    void syncLog();
    // Ids of a token that will never commit (aborted, or left when a session
    // ends); a crash before this commit leaves them to the cleanup.
    void dropPending(const std::vector<uint64_t>& ids);
    void dropPending(const IdRange& range);
    uint64_t usedBytes();
    // Makes added visible and removes deleted (of node) in one transaction.
    // Returns BRV_RC_OK or BRV_RC_CAPACITY_EXHAUSTED (nothing done); removed
    // gets the ids whose data files are now to be unlinked. With more given
    // (a count above 0), the same commit hands out that many fresh ids to its
    // token, so a session's next objects cost no commit of their own.
    struct Reservation {
        std::string token;
        uint64_t count = 0;  // 0: none
        IdRange range;       // what was handed out
    };
    // The bytes of an added object kept in the catalogue instead of a data file.
    struct Inlined {
        uint64_t id = 0;
        std::string bytes;
    };
    int16_t commitObjects(const std::vector<ObjectRow>& added, const std::vector<uint64_t>& deleted,
                          const std::string& node, uint64_t capacity, std::vector<uint64_t>& removed,
                          Reservation* more = nullptr, const std::vector<Inlined>& inlined = {});
    void forgetTrash(const std::vector<uint64_t>& ids);
    // Write transactions committed with a sync of the log since the
    // connection opened (none when the root is not durable).
    uint64_t durableCommits() const { return mDurableCommits; }
    bool findObject(const std::string& node, uint64_t id, ObjectRow& row);  // node "" = any
    // The same, with the object's bytes when the catalogue keeps them
    // (inlined); otherwise they are in its data file.
    bool findObjectBytes(const std::string& node, uint64_t id, ObjectRow& row, bool& inlined, std::string& bytes);
    std::unique_ptr<Cursor> query(const QuerySpec& spec);
    // Candidate rows the queries of the connection have read so far, before
    // the caller's filter.
    uint64_t queryRowsRead() const { return mQueryRows; }
    // Read transactions the queries of the connection have begun so far.
    uint64_t queryTransactions() const { return mQueryTransactions; }
    std::vector<ObjectRow> listObjects(const std::string& node, const std::string& fs, bool allFs);
    uint64_t objectCount();

    // What a check of the store compares with the data directory, read in
    // one read transaction, so that an object committed meanwhile is either
    // an object or still pending here, never neither.
    struct Snapshot {
        std::vector<ObjectRow> objects;  // by id
        std::set<uint64_t> pending;
        std::set<uint64_t> trash;
        std::map<uint64_t, uint64_t> inlined;  // objects whose bytes the catalogue keeps: their length
    };
    Snapshot snapshot();

    std::vector<std::string> pendingTokens();
    std::vector<uint64_t> pendingIds(const std::string& token);
    std::vector<uint64_t> trashIds();

    // Bulk insert for tests and tools that build large roots quickly.
    void insertObjectsDirect(const std::vector<ObjectRow>& rows);

private:
    sqlite3_stmt* statement(const char* sql);
    void exec(const char* sql);
    [[noreturn]] void fail(const char* what);
    void begin(bool write);
    void commit();
    void rollback();
    // Runs body in a write transaction: committed when it returns, rolled
    // back when it throws.
    template <class Body>
    auto inWriteTransaction(Body body) -> decltype(body());
    // Steps a statement whose one parameter is an id; what names a failure.
    void stepWithId(const char* sql, uint64_t id, const char* what);
    // Steps it for each id in one write transaction that commits without a
    // sync; none, no transaction.
    void deleteIds(const char* sql, const std::vector<uint64_t>& ids, const char* what);
    // Runs body in a write transaction committed without a sync of the log.
    template <class Body>
    void inLightTransaction(Body body);
    // Inserts the range as pending for token (inside a write transaction).
    IdRange takeIds(const std::string& token, uint64_t count);
    void insertObject(const ObjectRow& row);
    // Runs sql (parameters: id, node) and reads its object row, then extra(statement).
    template <class Extra>
    bool findObjectBy(const char* sql, const std::string& node, uint64_t id, ObjectRow& row, Extra extra);
    // Gives a root made before the catalogue kept object bytes their table,
    // and one made before the index of names and descriptions that index.
    void addMissingSchema();
    // Binds the query's values to the cursor's statement and takes its first step.
    std::unique_ptr<Cursor> start(std::unique_ptr<Cursor> cursor, const QuerySpec& q,
                                  const std::vector<std::string>& binds);
    // A cursor of a statement without an order of its own reads its rows at
    // once and gives them in ascending id.
    static std::unique_ptr<Cursor> ordered(std::unique_ptr<Cursor> cursor, bool byDescription);
    static void readObject(sqlite3_stmt* st, ObjectRow& row);
    void bindObject(sqlite3_stmt* st, const ObjectRow& row);
    // Keeps the read transaction of the queries, or begins one when none is
    // kept or the log's index header moved since it began.
    void keepQueryTransaction();
    // Ends the kept read transaction, before any other use of the connection.
    void endQueryTransaction();
    // Copies the log's shared index header; false when the connection has
    // none that reads as expected (then every query is its own transaction).
    bool readLogHeader(unsigned char header[]);

    sqlite3* mDb = nullptr;
    bool mDurable = false;
    uint64_t mDurableCommits = 0;
    uint64_t mQueryRows = 0;
    uint64_t mQueryTransactions = 0;
    static constexpr size_t kLogHeaderBytes = 48;
    bool mKept = false;                                // a read transaction is kept for the queries
    unsigned char mKeptHeader[kLogHeaderBytes] = {};   // the log's index header read before it began
    bool mWriting = false;                             // the open transaction is a write transaction
    bool mLight = false;                               // the open write transaction commits without a sync
    std::map<const char*, sqlite3_stmt*> mStatements;  // keyed by the SQL literal
    struct CachedQuery {
        sqlite3_stmt* statement = nullptr;
        bool lent = false;  // a cursor holds it
    };
    std::map<unsigned, CachedQuery> mQueries;  // archive queries by shape (index and range forms)
};

#endif
