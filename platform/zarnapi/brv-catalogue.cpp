/*
 * Keeps a store's nodes, file spaces, objects and id bookkeeping in one SQLite database in WAL
 * mode. Object ids are first reserved in the pending table under a token. commitObjects then turns
 * them into object rows, adjusts the used bytes and moves deleted ids to trash, in one
 * transaction. Ordinary statements come from statement() and exec(), which first end the read
 * transaction that queries may have left open. query() keeps that transaction open, picks an
 * index, and hands out a Cursor over a cached statement. Writers choose between a synced commit
 * and a light one, which a crash may lose.
 */
#include "platform/zarnapi/brv-catalogue.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-logvfs.h"
#include "platform/zarnapi/brv-pattern.h"

namespace {
// A connection that meets another's lock retries for up to one minute before SQLite reports it
// busy, so a long write elsewhere shows as a delay and not as an error.
constexpr int kBusyTimeoutMs = 60000;
// The log's shared index: its first region, and the version its header
// names in the layout read here.
constexpr int kLogIndexRegion = 32768;
constexpr uint32_t kLogIndexVersion = 3007000;
constexpr size_t kLogIndexInitialised = 12;  // the header's byte set once it is valid

// Names, descriptions and owners are BLOB columns and compare byte by byte; node names and tokens
// are TEXT. In SQLite a BLOB never equals a TEXT, so a value bound with the wrong one of bindBlob
// and bindText finds no row and raises no error.
const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE node(name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL,"
    " iterations INTEGER NOT NULL, archdel INTEGER NOT NULL, backdel INTEGER NOT NULL,"
    " expired INTEGER NOT NULL, compression INTEGER NOT NULL);"
    "CREATE TABLE fs(node TEXT NOT NULL, name BLOB NOT NULL, type BLOB NOT NULL, info BLOB NOT NULL,"
    " backstart INTEGER NOT NULL, backend INTEGER NOT NULL, protect INTEGER NOT NULL,"
    " PRIMARY KEY(node, name)) WITHOUT ROWID;"
    "CREATE TABLE obj(id INTEGER PRIMARY KEY, node TEXT NOT NULL, fs BLOB NOT NULL, hl BLOB NOT NULL,"
    " ll BLOB NOT NULL, objtype INTEGER NOT NULL, owner BLOB NOT NULL, descr BLOB NOT NULL,"
    " mc BLOB NOT NULL, insdate INTEGER NOT NULL, expdate INTEGER NOT NULL, estimate INTEGER NOT NULL,"
    " compressed INTEGER NOT NULL, objinfo BLOB NOT NULL, size INTEGER NOT NULL, media INTEGER NOT NULL,"
    " volume INTEGER NOT NULL);"
    "CREATE INDEX obj_hl ON obj(node, fs, hl, ll);"
    "CREATE INDEX obj_ll ON obj(node, fs, ll);"
    "CREATE INDEX obj_descr ON obj(node, fs, descr);"
    "CREATE INDEX obj_name_descr ON obj(node, fs, hl, ll, descr);"
    "CREATE TABLE pending(id INTEGER PRIMARY KEY, token TEXT NOT NULL);"
    "CREATE INDEX pending_token ON pending(token);"
    "CREATE TABLE trash(id INTEGER PRIMARY KEY);";

// The bytes of small objects, kept in the catalogue beside their rows, so
// that the commit's one sync of the log makes data and entry durable
// together. Made at the first open of a catalogue without it: a new one, or
// one of a root made before, whose objects all keep their data files.
const char* kObjDataTable = "CREATE TABLE IF NOT EXISTS objdata(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)";

// A name's objects by their description: a restore asks for a file's
// object of one backup ("<backup id>*"), and each backup of the file stores
// one under the same name, so the index of names alone led the query through
// every backup the store holds. Made at the first open of a catalogue
// without it; SQLite keeps it up to date for every writer, those that do not
// know it too, and nothing names it but the queries that choose it.
const char* kNameDescrIndex = "CREATE INDEX IF NOT EXISTS obj_name_descr ON obj(node, fs, hl, ll, descr)";

// The order is a contract: readObject reads these 17 columns by position 0 to 16, and
// insertObject's parameters 1 to 17 follow the same order. The queries that spell the list out
// themselves must change with it.
const char* kObjColumns =
    "id, node, fs, hl, ll, objtype, owner, descr, mc, insdate, expdate, estimate, compressed, objinfo,"
    " size, media, volume";

// A NULL and a zero-length blob both come back as an empty string, because SQLite returns a null
// pointer for either. Callers that must tell them apart need another column, as findObjectBytes
// does.
std::string blob(sqlite3_stmt* st, int col)
{
    const void* p = sqlite3_column_blob(st, col);
    // Asked for after the blob itself, the order in which SQLite guarantees that pointer and
    // length belong together.
    int n = sqlite3_column_bytes(st, col);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

// SQLite copies the bytes, so the string may go before the statement is stepped. An empty string
// still has a non-null data(), so it is bound as a zero-length blob and not as NULL, which the NOT
// NULL columns would refuse.
void bindBlob(sqlite3_stmt* st, int idx, const std::string& s)
{
    sqlite3_bind_blob(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// For the TEXT columns only: node names and pending tokens. The length is passed, so the string is
// not cut at a zero byte while binding.
void bindText(sqlite3_stmt* st, int idx, const std::string& s)
{
    sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// The node and file space writers list the key columns last, so that one
// binding serves the insert and the update.
void bindNode(sqlite3_stmt* st, const BRV_Catalogue::NodeRow& row)
{
    bindBlob(st, 1, row.password.salt());
    bindBlob(st, 2, row.password.hash());
    sqlite3_bind_int64(st, 3, row.password.iterations());
    sqlite3_bind_int(st, 4, row.archiveDelete);
    sqlite3_bind_int(st, 5, row.backupDelete);
    sqlite3_bind_int(st, 6, row.expired);
    sqlite3_bind_int(st, 7, row.compression);
    bindText(st, 8, row.name);
}

// Parameters 1 to 5 are the details and 6 and 7 the key. The node is bound as text and the file
// space name as a blob, to match the column types.
void bindFs(sqlite3_stmt* st, const BRV_Catalogue::FsRow& row)
{
    bindBlob(st, 1, row.type);
    bindBlob(st, 2, row.info);
    sqlite3_bind_int64(st, 3, row.backupStart);
    sqlite3_bind_int64(st, 4, row.backupEnd);
    sqlite3_bind_int64(st, 5, static_cast<int64_t>(row.protectSize));
    bindText(st, 6, row.node);
    bindBlob(st, 7, row.name);
}

// The file space columns after its key, type to protect, from column first on.
void readFsDetails(sqlite3_stmt* st, int first, BRV_Catalogue::FsRow& row)
{
    row.type = blob(st, first);
    row.info = blob(st, first + 1);
    row.backupStart = sqlite3_column_int64(st, first + 2);
    row.backupEnd = sqlite3_column_int64(st, first + 3);
    row.protectSize = static_cast<uint64_t>(sqlite3_column_int64(st, first + 4));
}

// Resets a cached statement when the scope ends, so its read lock goes.
struct Reset {
    sqlite3_stmt* st;
    ~Reset()
    {
        // The result is ignored: it only repeats the error of the last step, which the caller has
        // already checked.
        sqlite3_reset(st);
        // Drops pointers bound with SQLITE_STATIC, such as the object bytes in commitObjects, so
        // that the cached statement does not keep them beyond their owner's life.
        sqlite3_clear_bindings(st);
    }
};
}  // namespace

// Makes an empty file first, which SQLite accepts as an empty database, and then fills it through
// an ordinary connection. The exclusive creation means an existing catalogue is never overwritten:
// the call fails instead. firstId is the first id that takeIds will hand out.
void BRV_Catalogue::create(const std::string& path, uint64_t firstId)
{
    {
        // SQLite gives its -wal and -shm files the mode of the database file.
        BRV_File f = BRV_File::createExclusive(path);
        if (!f.isOpen())
            throw BRV_Error(BRV_RC_IO_ERROR, "cannot create " + path + ": " + BRV_File::lastErrorText());
    }
    // Opening already adds the objdata table, which is why kSchema does not create it. The
    // description index needs the obj table, which does not exist yet, so kSchema brings that
    // index along itself.
    BRV_Catalogue c(path, true);
    c.exec("BEGIN IMMEDIATE");
    c.exec(kSchema);
    // Can be prepared only now, since SQLite resolves the table name when it prepares the
    // statement.
    sqlite3_stmt* st = c.statement("INSERT INTO meta(key, value) VALUES (?, ?)");
    // nextid is the lowest id not yet given out, usedbytes the running sum of the object sizes.
    // Later code updates both rows in place and never inserts them, so they must exist from the
    // start.
    const std::pair<const char*, int64_t> rows[] = {
        {"schema", 1}, {"nextid", static_cast<int64_t>(firstId)}, {"usedbytes", 0}};
    for (const auto& r : rows) {
        Reset reset{st};
        sqlite3_bind_text(st, 1, r.first, -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, r.second);
        if (sqlite3_step(st) != SQLITE_DONE)
            c.fail("initialise meta");
    }
    c.exec("COMMIT");
}

// The connection is opened without SQLite's mutex, so one catalogue object must not be used by two
// threads at once. With durable false, commits never sync, and a crash of the system can cost more
// than the last of them.
BRV_Catalogue::BRV_Catalogue(const std::string& path, bool durable) : mDurable(durable)
{
    if (!BRV_File::isRegularFile(path))
        throw BRV_Error(BRV_RC_SERVER_NOT_FOUND, "no catalogue at " + path);
    // Without the create flag a file that vanishes after the check above is an error, and no empty
    // database appears in its place.
    int rc = sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, BRV_LogVfs::name());
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It carries the message and
        // still has to be closed; it is null only when there was no memory for it.
        std::string msg = mDb ? sqlite3_errmsg(mDb) : "out of memory";
        sqlite3_close(mDb);
        mDb = nullptr;
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot open catalogue " + path + ": " + msg);
    }
    // Set before the first statement, since switching the journal mode or adding schema can
    // already meet another connection's lock.
    sqlite3_busy_timeout(mDb, kBusyTimeoutMs);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        // Every commit that must survive a crash has synced the log already;
        // the last connection's checkpoint at close would only add two syncs
        // to the end of each run. The log stays bounded by the automatic
        // checkpoints, and the next opener reads it as it stands.
        sqlite3_db_config(mDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        addMissingSchema();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the connection is
        // taken down here. The statements go first because sqlite3_close refuses while one is
        // left.
        for (auto& st : mStatements)
            sqlite3_finalize(st.second);
        mStatements.clear();
        sqlite3_close(mDb);
        mDb = nullptr;
        throw;
    }
}

// Looks before it writes, so that opening a complete catalogue takes no write lock. The table
// objdata is added whenever it is missing, the description index only if there is an obj table to
// put it on.
void BRV_Catalogue::addMissingSchema()
{
    sqlite3_stmt* st = statement(
        "SELECT name FROM sqlite_master WHERE (type = 'table' AND name IN ('obj', 'objdata'))"
        " OR (type = 'index' AND name = 'obj_name_descr')");
    bool objects = false, bytes = false, index = false;
    {
        // The scope ends this read before the write transaction begins, so that the write lock is
        // not requested on top of an older snapshot, which SQLite would refuse.
        Reset reset{st};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            objects = objects || name == "obj";
            bytes = bytes || name == "objdata";
            index = index || name == "obj_name_descr";
        }
        if (rc != SQLITE_DONE)
            fail("read the schema");
    }
    // A catalogue being created gets the index with its tables.
    if (bytes && (index || !objects))
        return;
    // Two connections may both have found something missing. The write lock lets one go first, and
    // IF NOT EXISTS turns the second one's work into nothing.
    inWriteTransaction([&] {
        exec(kObjDataTable);
        if (objects)
            exec(kNameDescrIndex);
    });
}

// Cursors must be gone before the catalogue: their destructor resets a statement and clears a flag
// that both live in mQueries.
BRV_Catalogue::~BRV_Catalogue()
{
    // Calls SQLite directly because endQueryTransaction may throw, which a destructor must not do.
    if (mKept)
        sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr);
    for (auto& s : mStatements)
        sqlite3_finalize(s.second);
    for (auto& q : mQueries)
        sqlite3_finalize(q.second.statement);
    sqlite3_close(mDb);
}

// Prepares each SQL text once and hands out the cached statement afterwards. It stays the
// catalogue's: callers reset it, through Reset, and never finalize it. Since there is one
// statement per text, it must not be fetched again while an outer loop is still stepping it.
sqlite3_stmt* BRV_Catalogue::statement(const char* sql)
{
    // Needed on a cache hit too. A write started inside the queries' old snapshot could be
    // refused, and a read would not see what others have committed since.
    endQueryTransaction();
    auto it = mStatements.find(sql);
    if (it != mStatements.end())
        return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(mDb, sql, -1, &st, nullptr) != SQLITE_OK)
        fail("prepare");
    mStatements[sql] = st;
    return st;
}

void BRV_Catalogue::exec(const char* sql)
{
    // SQLite does not nest transactions, so a BEGIN would fail while the queries' own is still
    // open.
    endQueryTransaction();
    char* err = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before it is freed; it was allocated by SQLite and has to go back
        // through sqlite3_free.
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw BRV_Error(BRV_RC_IO_ERROR, std::string("catalogue: ") + msg);
    }
}

// Always throws. The text is that of the connection's most recent call, so this has to follow the
// failing call directly, with no other SQLite call in between.
void BRV_Catalogue::fail(const char* what)
{
    throw BRV_Error(BRV_RC_IO_ERROR, std::string("catalogue ") + what + ": " + sqlite3_errmsg(mDb));
}

// A writer takes the write lock at once, so waiting for other writers happens here, under the busy
// timeout. With a plain BEGIN the lock would be asked for at the first write, when the snapshot
// already read may be out of date and waiting no longer helps.
void BRV_Catalogue::begin(bool write)
{
    exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    // Set only once BEGIN has succeeded; commit uses it to tell a write from a mere read.
    mWriting = write;
}

// Ends a transaction opened by begin. Only a write on a durable connection outside
// inLightTransaction counts as durable; a read such as snapshot() ends without gathering or
// counting. If this throws, the caller is expected to call rollback, which also clears mWriting.
void BRV_Catalogue::commit()
{
    const bool durable = mWriting && mDurable && !mLight;
    // A commit that syncs the log writes its frames in one call, just
    // before that sync; one that does not sync writes them as it goes.
    sqlite3_file* log = nullptr;
    // If the log's file handle cannot be had or does not take the setting, the commit simply goes
    // ahead without gathering.
    const bool gathering = durable &&
                           sqlite3_file_control(mDb, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
                           BRV_LogVfs::setGathering(log, true);
    try {
        exec("COMMIT");
    } catch (...) {
        // Switched off before the error leaves, so that what is written to the log afterwards is
        // not held back as well.
        if (gathering)
            BRV_LogVfs::setGathering(log, false);
        throw;
    }
    int rc = SQLITE_OK;
    // Switching gathering off reports through rc how the collected write went. An error there has
    // to be raised here, because COMMIT itself has already returned success.
    if (gathering && BRV_LogVfs::setGathering(log, false, &rc) && rc != SQLITE_OK)
        throw BRV_Error(BRV_RC_IO_ERROR, "catalogue: the log's frames were not written");
    if (durable)
        ++mDurableCommits;
    mWriting = false;
}

// May be called whatever state the transaction is in. SQLite ends a transaction itself after some
// errors, a full disk for instance, and a ROLLBACK would then fail, hence the autocommit test. The
// result is ignored so that the caller's original error is the one that travels on.
void BRV_Catalogue::rollback()
{
    mWriting = false;
    if (!sqlite3_get_autocommit(mDb))
        sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Runs body between begin and commit, and rolls back and rethrows if either body or commit throws.
// The body must not start a transaction of its own, because SQLite would refuse the second BEGIN.
template <class Body>
auto BRV_Catalogue::inWriteTransaction(Body body) -> decltype(body())
{
    // Outside the try block: if BEGIN fails there is nothing to roll back.
    begin(true);
    try {
        // A void result cannot be stored in a variable, so the two kinds of body need separate
        // branches. In both, the body's Reset guards have run by the time commit is called.
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            commit();
        } else {
            // Kept until the commit has succeeded, so a caller never receives, say, ids from a
            // transaction that was undone.
            auto result = body();
            commit();
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

// Runs a statement whose single parameter is an id and which returns no rows. An id that matches
// nothing still ends in SQLITE_DONE and is no error; a statement that yielded a row would be
// reported as a failure.
void BRV_Catalogue::stepWithId(const char* sql, uint64_t id, const char* what)
{
    sqlite3_stmt* st = statement(sql);
    Reset reset{st};
    sqlite3_bind_int64(st, 1, static_cast<int64_t>(id));
    if (sqlite3_step(st) != SQLITE_DONE)
        fail(what);
}

// Like inWriteTransaction, but the commit does not sync the log. SQLite refuses to change the
// synchronous setting inside a transaction, so it is lowered before BEGIN and raised again after
// the commit or rollback. A connection that is not durable runs with OFF and is left there, since
// setting FULL at the end would make it sync from then on.
template <class Body>
void BRV_Catalogue::inLightTransaction(Body body)
{
    // In WAL mode a commit under NORMAL keeps the database whole through a
    // crash and only may be lost with it; the setting is the connection's.
    if (mDurable)
        exec("PRAGMA synchronous=NORMAL");
    // Tells commit not to gather the log's frames and not to count this commit as a durable one.
    mLight = true;
    try {
        inWriteTransaction(body);
    } catch (...) {
        mLight = false;
        // Bypasses exec, which could throw and replace the error being passed on.
        if (mDurable)
            sqlite3_exec(mDb, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        throw;
    }
    mLight = false;
    if (mDurable)
        exec("PRAGMA synchronous=FULL");
}

// One transaction covers the whole list, so either each id is dealt with or none is. An empty list
// returns without touching the database. Repeated or unknown ids do no harm, as stepWithId accepts
// a statement that changes nothing.
void BRV_Catalogue::deleteIds(const char* sql, const std::vector<uint64_t>& ids, const char* what)
{
    if (ids.empty())
        return;
    inLightTransaction([&] {
        for (uint64_t id : ids)
            stepWithId(sql, id, what);
    });
}

// Expects the caller's transaction to be open. The id comes from the row and is not assigned by
// SQLite; one that already exists violates the primary key, and the exception then undoes the
// caller's whole transaction.
void BRV_Catalogue::insertObject(const ObjectRow& r)
{
    sqlite3_stmt* st = statement(
        "INSERT INTO obj(id, node, fs, hl, ll, objtype, owner, descr, mc, insdate, expdate, estimate,"
        " compressed, objinfo, size, media, volume)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Reset reset{st};
    bindObject(st, r);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail("insert object");
}

// Returns false and leaves row untouched if there is no such node. Errors are thrown, so false
// always means absent.
bool BRV_Catalogue::findNode(const std::string& name, NodeRow& row)
{
    sqlite3_stmt* st = statement(
        "SELECT name, salt, hash, iterations, archdel, backdel, expired, compression FROM node WHERE name = ?");
    Reset reset{st};
    bindText(st, 1, name);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail("find node");
    // Copied at once, since SQLite's pointer is good only until the statement is stepped or reset.
    row.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    row.password = BRV_PasswordHash(blob(st, 1), blob(st, 2), static_cast<uint32_t>(sqlite3_column_int64(st, 3)));
    row.archiveDelete = sqlite3_column_int(st, 4) != 0;
    row.backupDelete = sqlite3_column_int(st, 5) != 0;
    row.expired = sqlite3_column_int(st, 6) != 0;
    row.compression = static_cast<uint8_t>(sqlite3_column_int(st, 7));
    return true;
}

// A name that already exists violates the primary key and throws, unlike in insertFs, which
// reports it by its return value.
void BRV_Catalogue::insertNode(const NodeRow& row)
{
    sqlite3_stmt* st = statement(
        "INSERT INTO node(salt, hash, iterations, archdel, backdel, expired, compression,"
        " name) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    Reset reset{st};
    bindNode(st, row);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail("insert node");
}

// A name that does not exist matches no row and passes without an error, so callers that care must
// look the node up first.
void BRV_Catalogue::updateNode(const NodeRow& row)
{
    sqlite3_stmt* st = statement(
        "UPDATE node SET salt = ?, hash = ?, iterations = ?, archdel = ?, backdel = ?,"
        " expired = ?, compression = ? WHERE name = ?");
    Reset reset{st};
    bindNode(st, row);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail("update node");
}

// Collects the names first and then reads each node through findNode, which keeps the decoding of
// a row in one place.
std::vector<BRV_Catalogue::NodeRow> BRV_Catalogue::listNodes()
{
    std::vector<std::string> names;
    {
        sqlite3_stmt* st = statement("SELECT name FROM node ORDER BY name");
        Reset reset{st};
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (rc != SQLITE_DONE)
            fail("list nodes");
    }
    std::vector<NodeRow> rows;
    for (const std::string& n : names) {
        NodeRow r;
        // Outside a transaction each lookup sees the latest state, so a node removed since the
        // names were read is left out of the list.
        if (findNode(n, r))
            rows.push_back(r);
    }
    return rows;
}

bool BRV_Catalogue::findFs(const std::string& node, const std::string& name, FsRow& row)
{
    sqlite3_stmt* st = statement("SELECT type, info, backstart, backend, protect FROM fs WHERE node = ? AND name = ?");
    Reset reset{st};
    bindText(st, 1, node);
    bindBlob(st, 2, name);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail("find file space");
    // The query selects only the detail columns, so the key is filled in from the arguments that
    // matched it.
    row.node = node;
    row.name = name;
    readFsDetails(st, 0, row);
    return true;
}

// Returns true if the row was added and false if that node already has a file space of this name,
// whose details then stay as they were. The primary key decides, so two sessions adding the same
// one cannot both get true.
bool BRV_Catalogue::insertFs(const FsRow& row)
{
    sqlite3_stmt* st = statement(
        "INSERT OR IGNORE INTO fs(type, info, backstart, backend, protect, node, name)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)");
    Reset reset{st};
    bindFs(st, row);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail("insert file space");
    // An ignored insert changes no rows, which is how the two outcomes are told apart.
    return sqlite3_changes(mDb) > 0;
}

void BRV_Catalogue::updateFs(const FsRow& row)
{
    // A file space's marks (backup start and end, protect size) are the
    // server's bookkeeping: a crash keeps the catalogue whole and may lose
    // the last of them, and the next commit that syncs makes them durable
    // too. A backup marks three file spaces at its start and at its end.
    inLightTransaction([&] {
        sqlite3_stmt* st = statement(
            "UPDATE fs SET type = ?, info = ?, backstart = ?, backend = ?, protect = ?"
            " WHERE node = ? AND name = ?");
        Reset reset{st};
        bindFs(st, row);
        if (sqlite3_step(st) != SQLITE_DONE)
            fail("update file space");
    });
}

// An empty node lists the file spaces of every node. The numbered parameter ?1 is used twice in
// the condition but bound once.
std::vector<BRV_Catalogue::FsRow> BRV_Catalogue::listFs(const std::string& node)
{
    sqlite3_stmt* st = statement(
        "SELECT node, name, type, info, backstart, backend, protect FROM fs"
        " WHERE ?1 = '' OR node = ?1 ORDER BY node, name");
    Reset reset{st};
    bindText(st, 1, node);
    std::vector<FsRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        FsRow r;
        r.node = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        r.name = blob(st, 1);
        readFsDetails(st, 2, r);
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE)
        fail("list file spaces");
    return rows;
}

// Hands out count consecutive ids and records each as pending under token. With the counter at 100
// and a count of 3, the range is 100 up to but not including 103, ids 100 to 102 become pending
// and the counter moves to 103. Must run inside a write transaction: between the read and the
// update of the counter, another session could otherwise take the same ids.
BRV_Catalogue::IdRange BRV_Catalogue::takeIds(const std::string& token, uint64_t count)
{
    IdRange range;
    {
        sqlite3_stmt* st = statement("SELECT value FROM meta WHERE key = 'nextid'");
        Reset reset{st};
        if (sqlite3_step(st) != SQLITE_ROW)
            fail("read id counter");
        range.first = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
    }
    range.end = range.first + count;
    {
        sqlite3_stmt* st = statement("UPDATE meta SET value = ? WHERE key = 'nextid'");
        Reset reset{st};
        sqlite3_bind_int64(st, 1, static_cast<int64_t>(range.end));
        if (sqlite3_step(st) != SQLITE_DONE)
            fail("advance id counter");
    }
    // These rows tie the ids to their token until commitObjects turns them into objects or
    // dropPending gives them up.
    sqlite3_stmt* st = statement("INSERT INTO pending(id, token) VALUES (?, ?)");
    for (uint64_t id = range.first; id < range.end; ++id) {
        Reset reset{st};
        sqlite3_bind_int64(st, 1, static_cast<int64_t>(id));
        bindText(st, 2, token);
        if (sqlite3_step(st) != SQLITE_DONE)
            fail("record pending id");
    }
    return range;
}

// On a durable connection the reservation is synced before the ids are returned.
BRV_Catalogue::IdRange BRV_Catalogue::reserveIds(const std::string& token, uint64_t count)
{
    return inWriteTransaction([&] { return takeIds(token, count); });
}

// A crash may lose this reservation together with its step of the counter, until a later synced
// commit carries it along. A caller that needs it to last before it goes on can call syncLog.
BRV_Catalogue::IdRange BRV_Catalogue::reserveIdsLightly(const std::string& token, uint64_t count)
{
    IdRange range;
    inLightTransaction([&] { range = takeIds(token, count); });
    return range;
}

// Makes earlier light commits durable on a durable connection: they already stand in the same log,
// so the sync of this later commit covers them too.
void BRV_Catalogue::syncLog()
{
    // A commit that changes nothing writes nothing to the log, and a row
    // written back unchanged is not written either: this one skips an id
    // (ids are never reused, gaps are harmless).
    inWriteTransaction([&] { exec("UPDATE meta SET value = value + 1 WHERE key = 'nextid'"); });
}

// The end is exclusive: a range from 100 to 103 drops ids 100, 101 and 102. An empty range returns
// before any transaction is begun. Ids no longer pending are passed over.
void BRV_Catalogue::dropPending(const IdRange& range)
{
    if (range.first >= range.end)
        return;
    inLightTransaction([&] {
        sqlite3_stmt* st = statement("DELETE FROM pending WHERE id >= ? AND id < ?");
        Reset reset{st};
        sqlite3_bind_int64(st, 1, static_cast<int64_t>(range.first));
        sqlite3_bind_int64(st, 2, static_cast<int64_t>(range.end));
        if (sqlite3_step(st) != SQLITE_DONE)
            fail("drop pending ids");
    });
}

void BRV_Catalogue::dropPending(const std::vector<uint64_t>& ids)
{
    deleteIds("DELETE FROM pending WHERE id = ?", ids, "drop pending id");
}

uint64_t BRV_Catalogue::usedBytes()
{
    sqlite3_stmt* st = statement("SELECT value FROM meta WHERE key = 'usedbytes'");
    Reset reset{st};
    if (sqlite3_step(st) != SQLITE_ROW)
        fail("read used bytes");
    return static_cast<uint64_t>(sqlite3_column_int64(st, 0));
}

// Parameter n is the nth name in kObjColumns, one more than the index readObject uses for the same
// field. The dates are stored packed into integers, and readObject unpacks them.
void BRV_Catalogue::bindObject(sqlite3_stmt* st, const ObjectRow& r)
{
    sqlite3_bind_int64(st, 1, static_cast<int64_t>(r.id));
    bindText(st, 2, r.node);
    bindBlob(st, 3, r.fs);
    bindBlob(st, 4, r.hl);
    bindBlob(st, 5, r.ll);
    sqlite3_bind_int(st, 6, r.objType);
    bindBlob(st, 7, r.owner);
    bindBlob(st, 8, r.descr);
    bindBlob(st, 9, r.mc);
    sqlite3_bind_int64(st, 10, BRV_Date::pack(r.insDate));
    sqlite3_bind_int64(st, 11, BRV_Date::pack(r.expDate));
    sqlite3_bind_int64(st, 12, static_cast<int64_t>(r.estimate));
    sqlite3_bind_int(st, 13, r.compressed);
    bindBlob(st, 14, r.objInfo);
    sqlite3_bind_int64(st, 15, static_cast<int64_t>(r.size));
    sqlite3_bind_int(st, 16, r.media);
    sqlite3_bind_int64(st, 17, r.volume);
}

// The statement must stand on a row whose first 17 columns are those of kObjColumns, in that
// order. More columns may follow from index 17 on, as in findObjectBytes.
void BRV_Catalogue::readObject(sqlite3_stmt* st, ObjectRow& r)
{
    r.id = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
    r.node = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    r.fs = blob(st, 2);
    r.hl = blob(st, 3);
    r.ll = blob(st, 4);
    r.objType = static_cast<uint8_t>(sqlite3_column_int(st, 5));
    r.owner = blob(st, 6);
    r.descr = blob(st, 7);
    r.mc = blob(st, 8);
    r.insDate = BRV_Date::unpack(sqlite3_column_int64(st, 9));
    r.expDate = BRV_Date::unpack(sqlite3_column_int64(st, 10));
    r.estimate = static_cast<uint64_t>(sqlite3_column_int64(st, 11));
    r.compressed = sqlite3_column_int(st, 12) != 0;
    r.objInfo = blob(st, 13);
    r.size = static_cast<uint64_t>(sqlite3_column_int64(st, 14));
    r.media = static_cast<uint8_t>(sqlite3_column_int(st, 15));
    r.volume = static_cast<uint32_t>(sqlite3_column_int64(st, 16));
}

// Applies one session's additions and deletions as a unit: object rows, inlined bytes, pending
// ids, trash and the used bytes change together or not at all. Returns BRV_RC_CAPACITY_EXHAUSTED
// if the result would not fit, and throws on database errors; in both cases removed is empty.
// After success it holds the ids that were really deleted. If more is given, a further batch of
// ids is reserved within the same commit, which saves a transaction for it.
int16_t BRV_Catalogue::commitObjects(const std::vector<ObjectRow>& added, const std::vector<uint64_t>& deleted,
                                     const std::string& node, uint64_t capacity, std::vector<uint64_t>& removed,
                                     Reservation* more, const std::vector<Inlined>& inlined)
{
    removed.clear();
    if (more != nullptr)
        more->range = IdRange();
    begin(true);
    try {
        // Read under the write lock, so no other session can change the sum before it is written
        // back below.
        uint64_t used = usedBytes();
        uint64_t freed = 0;
        for (uint64_t id : deleted) {
            // The node condition keeps a session from deleting another node's object. RETURNING
            // yields the size with the deletion itself. An id listed twice finds no row the second
            // time, so its size is counted once.
            sqlite3_stmt* st = statement("DELETE FROM obj WHERE id = ? AND node = ? RETURNING size");
            Reset reset{st};
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(id));
            bindText(st, 2, node);
            int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                freed += static_cast<uint64_t>(sqlite3_column_int64(st, 0));
                removed.push_back(id);
                // The statement has returned its one row and must be stepped again to run to its
                // end.
                rc = sqlite3_step(st);
            }
            // An object another session deleted meanwhile is simply gone already.
            if (rc != SQLITE_DONE)
                fail("delete object");
        }
        uint64_t grown = 0;
        for (const ObjectRow& r : added)
            grown += r.size;
        // The subtraction is clamped because the values are unsigned. With 100 used, 30 freed and
        // 50 added the result is 120; if 130 were freed, it would be 0 + 50 and not a huge wrapped
        // number.
        uint64_t after = used - (freed > used ? used : freed) + grown;
        // A capacity of 0 means no limit, and filling the store exactly is allowed. The test comes
        // before the inserts, so a refused commit has only its deletions to undo.
        if (capacity > 0 && after > capacity) {
            rollback();
            // The rollback has brought these objects back, so they must not be reported as
            // deleted.
            removed.clear();
            return BRV_RC_CAPACITY_EXHAUSTED;
        }
        // The id stays in trash until forgetTrash is called for it, so the record of a deletion
        // outlives the object row.
        for (uint64_t id : removed) {
            stepWithId("DELETE FROM objdata WHERE id = ?", id, "remove object bytes");
            stepWithId("INSERT OR IGNORE INTO trash(id) VALUES (?)", id, "record trash");
        }
        // The object row appears and the pending row goes in one transaction, so no other
        // connection can see an id that is in both tables or in neither.
        for (const ObjectRow& r : added) {
            insertObject(r);
            stepWithId("DELETE FROM pending WHERE id = ?", r.id, "drop pending id");
        }
        for (const Inlined& in : inlined) {
            sqlite3_stmt* st = statement("INSERT INTO objdata(id, bytes) VALUES (?, ?)");
            Reset reset{st};
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(in.id));
            // Bound without a copy: the bytes belong to the caller's vector, and Reset lets go of
            // them at the end of each round.
            sqlite3_bind_blob(st, 2, in.bytes.data(), static_cast<int>(in.bytes.size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE)
                fail("store object bytes");
        }
        {
            sqlite3_stmt* st = statement("UPDATE meta SET value = ? WHERE key = 'usedbytes'");
            Reset reset{st};
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(after));
            if (sqlite3_step(st) != SQLITE_DONE)
                fail("update used bytes");
        }
        // Held in a local variable and passed on only after the commit, so that the caller never
        // uses ids whose reservation was undone.
        IdRange taken;
        if (more != nullptr && more->count > 0)
            taken = takeIds(more->token, more->count);
        commit();
        if (more != nullptr)
            more->range = taken;
        return BRV_RC_OK;
    } catch (...) {
        rollback();
        removed.clear();
        throw;
    }
}

// The light transaction is enough here: if a crash loses it, the ids are merely in trash again and
// can be forgotten once more.
void BRV_Catalogue::forgetTrash(const std::vector<uint64_t>& ids)
{
    deleteIds("DELETE FROM trash WHERE id = ?", ids, "forget trash");
}

// Shared by the two object lookups. The SQL must take the id as ?1 and the node as ?2 and begin
// its result with the columns of kObjColumns. Returns false without touching row if nothing
// matches.
template <class Extra>
bool BRV_Catalogue::findObjectBy(const char* sql, const std::string& node, uint64_t id, ObjectRow& row, Extra extra)
{
    sqlite3_stmt* st = statement(sql);
    Reset reset{st};
    sqlite3_bind_int64(st, 1, static_cast<int64_t>(id));
    bindText(st, 2, node);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail("find object");
    readObject(st, row);
    // Runs while the statement still stands on the row; once Reset has acted, its columns can no
    // longer be read.
    extra(st);
    return true;
}

// An empty node finds the object whichever node it belongs to; otherwise an object of another node
// counts as not found.
bool BRV_Catalogue::findObject(const std::string& node, uint64_t id, ObjectRow& row)
{
    return findObjectBy(
        "SELECT id, node, fs, hl, ll, objtype, owner, descr, mc, insdate, expdate, estimate, compressed,"
        " objinfo, size, media, volume FROM obj WHERE id = ?1 AND (?2 = '' OR node = ?2)",
        node, id, row, [](sqlite3_stmt*) {});
}

// Fetches the row and any inlined bytes in one statement, so both come from the same state of the
// catalogue. The left join keeps objects without an objdata row: they are found too, with inlined
// false and bytes empty.
bool BRV_Catalogue::findObjectBytes(const std::string& node, uint64_t id, ObjectRow& row, bool& inlined,
                                    std::string& bytes)
{
    return findObjectBy(
        "SELECT obj.id, node, fs, hl, ll, objtype, owner, descr, mc, insdate, expdate, estimate, compressed,"
        " objinfo, size, media, volume, objdata.id IS NOT NULL, objdata.bytes"
        " FROM obj LEFT JOIN objdata ON objdata.id = obj.id WHERE obj.id = ?1 AND (?2 = '' OR node = ?2)",
        node, id, row, [&](sqlite3_stmt* st) {
            // Tests the joined id and not the bytes, because an inlined object of length zero
            // would look the same as one that is not inlined.
            inlined = sqlite3_column_int(st, 17) != 0;
            bytes = inlined ? blob(st, 18) : std::string();
        });
}

// A null mLent marks a statement that belongs to this cursor alone and is finalized with it.
// Otherwise it is only borrowed, and resetting it and clearing the flag allows query() to lend it
// again.
BRV_Catalogue::Cursor::~Cursor()
{
    if (mLent == nullptr) {
        sqlite3_finalize(mStmt);
        return;
    }
    sqlite3_reset(mStmt);
    sqlite3_clear_bindings(mStmt);
    *mLent = false;
}

// Copies the log's shared header and returns true only if its layout and version are the ones
// known here and it is marked initialised. On false the caller cannot tell whether something was
// committed and must not keep a transaction open.
bool BRV_Catalogue::readLogHeader(unsigned char header[])
{
    sqlite3_file* file = nullptr;
    // Mapping shared memory needs file methods of version 2 or later. The zero passed for the
    // extend argument below maps the region only if it already exists, and a null region then
    // means there is no index yet.
    if (sqlite3_file_control(mDb, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
        file->pMethods == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
        return false;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kLogIndexRegion, 0, &region) != SQLITE_OK || region == nullptr)
        return false;
    // A writer stores the header's second copy, then this first one, once
    // its commit's frames are written. Each word read here is its old or its
    // new value: a header equal to the kept one means no commit ended since,
    // one caught in the middle of a write differs and only ends the kept
    // transaction early. The acquire loads keep the snapshot's reads after.
    uint32_t* shared = static_cast<uint32_t*>(const_cast<void*>(region));
    uint32_t words[kLogHeaderBytes / sizeof(uint32_t)];
    for (size_t i = 0; i < std::size(words); ++i)
        words[i] = std::atomic_ref<uint32_t>(shared[i]).load(std::memory_order_acquire);
    std::memcpy(header, words, kLogHeaderBytes);
    uint32_t version = 0;
    std::memcpy(&version, header, sizeof version);
    return version == kLogIndexVersion && header[kLogIndexInitialised] == 1;
}

// Lets successive queries share one read transaction for as long as nobody has committed. If the
// header has changed, the old transaction is ended and a new one begun, so each query still sees
// the latest committed state.
void BRV_Catalogue::keepQueryTransaction()
{
    // Read before the transaction's first step takes its snapshot: an
    // unchanged header later means nothing committed since, and the
    // snapshot is the catalogue as it stands.
    unsigned char header[kLogHeaderBytes];
    const bool known = readLogHeader(header);
    if (mKept) {
        if (known && std::memcmp(header, mKeptHeader, kLogHeaderBytes) == 0)
            return;
        endQueryTransaction();
    }
    // A query inside a transaction of the caller's own is part of it.
    if (!sqlite3_get_autocommit(mDb))
        return;
    // Counts fresh snapshots, not queries: a query that reuses the kept transaction has returned
    // above.
    ++mQueryTransactions;
    // With no header to compare later, the query runs in the implicit transaction of its own
    // statement and nothing is kept.
    if (!known)
        return;
    if (sqlite3_exec(mDb, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("begin the queries' transaction");
    // This is the header read before BEGIN. If a commit falls between the two, the snapshot is
    // newer than the header kept, and the next query only starts afresh once without need.
    std::memcpy(mKeptHeader, header, kLogHeaderBytes);
    mKept = true;
}

void BRV_Catalogue::endQueryTransaction()
{
    if (!mKept)
        return;
    // Cleared before COMMIT, so that after a failure neither a later statement nor the destructor
    // tries to end the same transaction again.
    mKept = false;
    if (sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("end the queries' transaction");
}

// Serves rows from one of two places: the sorted buffer that ordered() filled, or the statement
// itself. Returns false at the end and throws if a step fails.
bool BRV_Catalogue::Cursor::next(ObjectRow& row)
{
    if (mBuffered) {
        if (mNextHeld >= mHeld.size())
            return false;
        // Moved out of the buffer, so a cursor can be walked only once.
        row = std::move(mHeld[mNextHeld++]);
        return true;
    }
    if (mDone)
        return false;
    // start() has already taken the first step; its waiting row is delivered before the statement
    // is stepped again.
    if (!mHaveRow) {
        int rc = sqlite3_step(mStmt);
        if (rc != SQLITE_ROW) {
            // Set before the error check, so that calls after a failure return false and do not
            // run the reset statement from its beginning.
            mDone = true;
            // Ends the statement's read snapshot, unless the queries keep one.
            sqlite3_reset(mStmt);
            if (rc != SQLITE_DONE)
                throw BRV_Error(BRV_RC_IO_ERROR, "catalogue query failed");
            return false;
        }
        ++*mRows;
    }
    mHaveRow = false;
    readObject(mStmt, row);
    return true;
}

// Returns a cursor over candidate rows in order of id. The SQL tests only the node, the file space
// and the ranges taken from the patterns' literal prefixes, so it can yield rows that a pattern
// with wildcards does not match; the rest of the pattern is not applied here.
std::unique_ptr<BRV_Catalogue::Cursor> BRV_Catalogue::query(const QuerySpec& q)
{
    // Pick the index whose range is narrowest: an exact high-level name (with
    // the low-level prefix inside it, and, for an exact low-level name, the
    // description's prefix inside that), else the longest literal prefix of
    // the low-level name, high-level name or description. The choice and the
    // form of each range make the statement's shape; each shape is prepared
    // once per connection, and the names only ever reach it as bound values.
    enum Index : unsigned { kScan, kHlExact, kLl, kHl, kDescr, kNameDescr };
    enum Form : unsigned { kNone, kEqual, kFromTo, kFrom };  // = ?, >= ? AND < ?, >= ?
    struct Range {
        const char* column = nullptr;
        Form form = kNone;
    };
    Index index = kScan;
    Range ranges[3];
    // Values in the order of the parameters from ?3 on. It must match the order of the ranges,
    // since the SQL below numbers them by walking that array.
    std::vector<std::string> binds;
    // Adds one condition and its values: one for an exact name, two for a prefix that has an upper
    // bound, and one for a prefix without, where only the lower bound can be tested.
    const auto range = [&](Range& r, const char* column, const std::string& prefix, bool literal) {
        r.column = column;
        binds.push_back(prefix);
        if (literal) {
            r.form = kEqual;
            return;
        }
        std::string upper = BRV_Pattern::prefixUpperBound(prefix);
        r.form = upper.empty() ? kFrom : kFromTo;
        if (!upper.empty())
            binds.push_back(std::move(upper));
    };
    const std::string llPrefix = BRV_Pattern::literalPrefix(q.ll);
    if (BRV_Pattern::isLiteral(q.hl)) {
        index = kHlExact;
        range(ranges[0], "hl", q.hl, true);
        if (!llPrefix.empty())
            range(ranges[1], "ll", llPrefix, BRV_Pattern::isLiteral(q.ll));
        const std::string descrPrefix = q.anyDescr ? std::string() : BRV_Pattern::literalPrefix(q.descr);
        // A description helps only under an exact low-level name: within an index, the columns
        // after a range no longer narrow the search.
        if (ranges[1].form == kEqual && !descrPrefix.empty()) {
            index = kNameDescr;
            range(ranges[2], "descr", descrPrefix, BRV_Pattern::isLiteral(q.descr));
        }
    } else {
        const std::string hlPrefix = BRV_Pattern::literalPrefix(q.hl);
        const std::string descrPrefix = q.anyDescr ? std::string() : BRV_Pattern::literalPrefix(q.descr);
        // On equal lengths the low-level name wins, then the high-level name: prefixes of 4, 4 and
        // 2 bytes choose obj_ll.
        size_t best = std::max({llPrefix.size(), hlPrefix.size(), descrPrefix.size()});
        bool llExact = BRV_Pattern::isLiteral(q.ll);
        bool descrExact = !q.anyDescr && BRV_Pattern::isLiteral(q.descr);
        // An exact low-level name is preferred whatever its length, even to a longer prefix of the
        // high-level name.
        if (llExact || (best > 0 && best == llPrefix.size())) {
            index = kLl;
            range(ranges[0], "ll", llPrefix, llExact);
        } else if (best > 0 && best == hlPrefix.size()) {
            index = kHl;
            range(ranges[0], "hl", hlPrefix, false);
        } else if (descrExact || best > 0) {
            index = kDescr;
            range(ranges[0], "descr", descrPrefix, descrExact);
        }
    }
    // Each form fits in two bits, with the index above them. An exact high-level name alone gives
    // 1 << 6 | 1 << 4 = 80; exact names with a bounded description prefix give 5 << 6 | 1 << 4 | 1
    // << 2 | 2 = 342. The index also fixes which columns the ranges name, so equal shapes mean
    // equal SQL.
    const unsigned shape = (index << 6) | (ranges[0].form << 4) | (ranges[1].form << 2) | ranges[2].form;
    // Comes before the statement is run, so that its first step takes the snapshot inside the kept
    // transaction. Queries are prepared directly and not through statement(), which would end that
    // transaction again.
    keepQueryTransaction();
    CachedQuery& cached = mQueries[shape];
    if (cached.statement == nullptr || cached.lent) {
        // Indexed by the values of enum Index, so the two lists must keep the same order. INDEXED
        // BY makes preparing fail if the index is missing or cannot be used, where SQLite would
        // otherwise quietly choose another plan.
        static const char* const kIndexes[] = {"",
                                               "INDEXED BY obj_hl ",
                                               "INDEXED BY obj_ll ",
                                               "INDEXED BY obj_hl ",
                                               "INDEXED BY obj_descr ",
                                               "INDEXED BY obj_name_descr "};
        std::string sql =
            std::string("SELECT ") + kObjColumns + " FROM obj " + kIndexes[index] + "WHERE node = ?1 AND fs = ?2";
        // ?1 and ?2 are the node and file space. An exact high-level name with a bounded low-level
        // prefix then reads hl = ?3 AND ll >= ?4 AND ll < ?5.
        int next = 3;
        for (const Range& r : ranges) {
            if (r.form == kNone)
                continue;
            const std::string column = std::string(" AND ") + r.column;
            sql += column + (r.form == kEqual ? " = ?" : " >= ?") + std::to_string(next++);
            if (r.form == kFromTo)
                sql += column + " < ?" + std::to_string(next++);
        }
        // The index of names and descriptions gives the rows of one name in
        // the order of their descriptions: they are few, and sorted here,
        // where a sorter of the statement's own cost more than the search.
        if (index != kNameDescr)
            sql += " ORDER BY id";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            fail("prepare query");
        // A shape already lent to an open cursor gets a statement of its own.
        if (cached.statement == nullptr)
            cached.statement = st;
        else
            return ordered(start(std::unique_ptr<Cursor>(new Cursor(st, nullptr, &mQueryRows)), q, binds),
                           index == kNameDescr);
    }
    // The cursor holds the address of this flag and clears it when it is destroyed, so the entry
    // has to stay in place in mQueries until then.
    cached.lent = true;
    return ordered(start(std::unique_ptr<Cursor>(new Cursor(cached.statement, &cached.lent, &mQueryRows)), q, binds),
                   index == kNameDescr);
}

// For the name and description index, reads the cursor to its end, sorts the rows by id and lets
// next() serve them from memory. Callers thus get the same order as from the statements with ORDER
// BY id. Other cursors pass through unread.
std::unique_ptr<BRV_Catalogue::Cursor> BRV_Catalogue::ordered(std::unique_ptr<Cursor> c, bool byDescription)
{
    if (!byDescription)
        return c;
    std::vector<ObjectRow> rows;
    ObjectRow row;
    while (c->next(row))
        rows.push_back(std::move(row));
    std::sort(rows.begin(), rows.end(), [](const ObjectRow& a, const ObjectRow& b) { return a.id < b.id; });
    c->mHeld = std::move(rows);
    c->mBuffered = true;
    return c;
}

// Binds the values and takes the first step, whose row waits in the cursor for next(). If that
// step fails, the exception destroys the cursor, which gives a lent statement back.
std::unique_ptr<BRV_Catalogue::Cursor> BRV_Catalogue::start(std::unique_ptr<Cursor> c, const QuerySpec& q,
                                                            const std::vector<std::string>& binds)
{
    sqlite3_stmt* st = c->mStmt;
    bindText(st, 1, q.node);
    bindBlob(st, 2, q.fs);
    // binds[0] belongs to ?3, because the first two parameters are the node and file space.
    for (size_t i = 0; i < binds.size(); ++i)
        bindBlob(st, static_cast<int>(i + 3), binds[i]);
    // The first step fixes the snapshot at the start of the query.
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        c->mHaveRow = true;
        ++mQueryRows;
    } else if (rc == SQLITE_DONE) {
        c->mDone = true;
        // A query without rows releases the statement's read at once instead of holding it for the
        // cursor's life.
        sqlite3_reset(st);
    } else {
        fail("run query");
    }
    return c;
}

// An empty node stands for all nodes. The file space has a flag of its own, so fs is ignored if
// allFs is true, and an empty fs is otherwise compared like any other name. The whole result is
// held in memory.
std::vector<BRV_Catalogue::ObjectRow> BRV_Catalogue::listObjects(const std::string& node, const std::string& fs,
                                                                 bool allFs)
{
    sqlite3_stmt* st = statement(
        "SELECT id, node, fs, hl, ll, objtype, owner, descr, mc, insdate, expdate, estimate, compressed,"
        " objinfo, size, media, volume FROM obj WHERE (?1 = '' OR node = ?1) AND (?3 OR fs = ?2) ORDER BY id");
    Reset reset{st};
    bindText(st, 1, node);
    bindBlob(st, 2, fs);
    sqlite3_bind_int(st, 3, allFs);
    std::vector<ObjectRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ObjectRow r;
        readObject(st, r);
        rows.push_back(r);
    }
    if (rc != SQLITE_DONE)
        fail("list objects");
    return rows;
}

uint64_t BRV_Catalogue::objectCount()
{
    sqlite3_stmt* st = statement("SELECT count(*) FROM obj");
    Reset reset{st};
    if (sqlite3_step(st) != SQLITE_ROW)
        fail("count objects");
    return static_cast<uint64_t>(sqlite3_column_int64(st, 0));
}

// Reads objects, pending ids, trash and inlined sizes in one read transaction so that they agree.
// Read separately, an id committed after the objects were listed and before the pending ids were
// would show up in neither.
BRV_Catalogue::Snapshot BRV_Catalogue::snapshot()
{
    Snapshot s;
    // A plain BEGIN takes no write lock; the first SELECT fixes the state that the later ones see
    // too.
    begin(false);
    try {
        s.objects = listObjects("", "", true);
        sqlite3_stmt* st = statement("SELECT id FROM pending");
        {
            Reset reset{st};
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                s.pending.insert(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
            if (rc != SQLITE_DONE)
                fail("list pending ids");
        }
        std::vector<uint64_t> trash = trashIds();
        s.trash.insert(trash.begin(), trash.end());
        // Only the length of each blob is selected, so the object bytes are not copied into
        // memory.
        sqlite3_stmt* sd = statement("SELECT id, length(bytes) FROM objdata");
        {
            Reset reset{sd};
            int rc;
            while ((rc = sqlite3_step(sd)) == SQLITE_ROW)
                s.inlined[static_cast<uint64_t>(sqlite3_column_int64(sd, 0))] =
                    static_cast<uint64_t>(sqlite3_column_int64(sd, 1));
            if (rc != SQLITE_DONE)
                fail("list object bytes");
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    return s;
}

// Gives each token once, however many ids are pending under it.
std::vector<std::string> BRV_Catalogue::pendingTokens()
{
    sqlite3_stmt* st = statement("SELECT DISTINCT token FROM pending");
    Reset reset{st};
    std::vector<std::string> tokens;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        tokens.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE)
        fail("list pending tokens");
    return tokens;
}

// An unknown token gives an empty list, not an error.
std::vector<uint64_t> BRV_Catalogue::pendingIds(const std::string& token)
{
    sqlite3_stmt* st = statement("SELECT id FROM pending WHERE token = ? ORDER BY id");
    Reset reset{st};
    bindText(st, 1, token);
    std::vector<uint64_t> ids;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids.push_back(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
    if (rc != SQLITE_DONE)
        fail("list pending ids");
    return ids;
}

std::vector<uint64_t> BRV_Catalogue::trashIds()
{
    sqlite3_stmt* st = statement("SELECT id FROM trash ORDER BY id");
    Reset reset{st};
    std::vector<uint64_t> ids;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids.push_back(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
    if (rc != SQLITE_DONE)
        fail("list trash");
    return ids;
}

// Adds objects with ids chosen by the caller, past the reservation: pending is not touched and no
// capacity is checked. The counter and the used bytes are brought up to date in the same
// transaction, so that ids given out later do not collide with these.
void BRV_Catalogue::insertObjectsDirect(const std::vector<ObjectRow>& rows)
{
    inWriteTransaction([&] {
        uint64_t maxId = 0, bytes = 0;
        for (const ObjectRow& r : rows) {
            insertObject(r);
            maxId = std::max(maxId, r.id);
            bytes += r.size;
        }
        // The counter only moves forward. At 500, a highest id of 120 leaves it at 500, while a
        // highest id of 700 moves it to 701.
        sqlite3_stmt* st = statement("UPDATE meta SET value = max(value, ?) WHERE key = 'nextid'");
        {
            Reset reset{st};
            sqlite3_bind_int64(st, 1, static_cast<int64_t>(maxId + 1));
            if (sqlite3_step(st) != SQLITE_DONE)
                fail("advance id counter");
        }
        // Added to the stored value inside the statement, so the sum need not be read first.
        sqlite3_stmt* su = statement("UPDATE meta SET value = value + ? WHERE key = 'usedbytes'");
        Reset reset{su};
        sqlite3_bind_int64(su, 1, static_cast<int64_t>(bytes));
        if (sqlite3_step(su) != SQLITE_DONE)
            fail("update used bytes");
    });
}
