/*
 * Sets up the directory of a server and administers one that exists: its configuration, nodes,
 * classes and stored objects. initRoot lays out the files that the constructor later insists on.
 * After construction the methods work on two members, the catalogue for nodes, objects and file
 * spaces, and mConfig as the copy of server.conf in memory. Configuration changes go through
 * saveConfig, which keeps file and copy in step. Refused input is thrown as BRV_Error, whereas
 * verify collects what it finds in a report and repairs nothing.
 */
#include "tools/brvadm/brv-admin.h"

#include <algorithm>
#include <set>

#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "platform/zarnapi/brv-store.h"

namespace {
std::string path(const std::string& root, const char* name)
{
    return BRV_File::join(root, name);
}
}  // namespace

// Each step throws on failure and nothing is cleaned up. A run that stopped after making "data"
// leaves a root that the emptiness check refuses, so it has to be emptied before another try.
void BRV_Admin::initRoot(const std::string& root, const BRV_ServerConfig& config)
{
    if (root.empty() || root[0] != '/')
        throw BRV_Error(BRV_RC_BAD_RECORD, "the server root must be an absolute path: '" + root + "'");
    if (!BRV_File::makeDirectory(root))
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot create " + root + ": " + BRV_File::lastErrorText());
    // Keeps the steps below from writing over the catalogue and configuration of a server that
    // lives here already.
    if (!BRV_File::listDirectory(root).empty())
        throw BRV_Error(BRV_RC_BAD_RECORD, root + " is not empty");
    if (!BRV_File::makeDirectory(path(root, "data")) || !BRV_File::makeDirectory(path(root, "work")))
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot create the directories of " + root);
    BRV_Catalogue::create(path(root, "catalog.db"), config.firstId);
    // Opened only so that both files exist before the root counts as initialised; nothing is
    // written to them here.
    BRV_File lock = BRV_File::openLock(path(root, "lock"));
    BRV_File log = BRV_File::openAppend(path(root, "actlog.txt"));
    if (!lock.isOpen() || !log.isOpen())
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot create the files of " + root);
    // server.conf last: a root counts as initialised only once it is there.
    if (!BRV_File::replaceWhole(path(root, "server.conf"), config.toText()))
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot write server.conf: " + BRV_File::lastErrorText());
}

// The catalogue is opened last, after the root and its configuration have proved usable. A throw
// at any step means that no BRV_Admin exists, so the other methods can rely on both members.
BRV_Admin::BRV_Admin(const std::string& root) : mRoot(root)
{
    if (!BRV_Store::isInitialised(root))
        throw BRV_Error(BRV_RC_SERVER_NOT_FOUND, root + " is not an initialised server root");
    std::string error;
    if (!mConfig.load(path(root, "server.conf"), error))
        throw BRV_Error(BRV_RC_SERVER_NOT_FOUND, error);
    mCatalogue = std::make_unique<BRV_Catalogue>(path(root, "catalog.db"), true);
}

BRV_Admin::~BRV_Admin() = default;

// The text is parsed back into a throwaway object first, so a configuration that the parser would
// refuse at the next start never reaches the disk. mConfig changes only after the file is
// replaced: when this throws, the copy in memory is still the old one.
void BRV_Admin::saveConfig(const BRV_ServerConfig& config)
{
    std::string error;
    BRV_ServerConfig check;
    if (!check.parse(config.toText(), error))
        throw BRV_Error(BRV_RC_BAD_RECORD, error);
    if (!BRV_File::replaceWhole(path(mRoot, "server.conf"), config.toText()))
        throw BRV_Error(BRV_RC_IO_ERROR, "cannot write server.conf: " + BRV_File::lastErrorText());
    mConfig = config;
}

bool BRV_Admin::validNodeName(const std::string& name)
{
    if (name.empty() || name.size() > BRV_NODENAME_MAX)
        return false;
    // Allows the bytes 0x21 to 0x7E, so "NODE_1" passes and "NODE 1" does not. Bytes above 0x7F
    // fail whether char is signed, where they are negative, or unsigned.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool BRV_Admin::validPassword(const std::string& password)
{
    // The length 3 is needed: without it the string would end at the NUL and a password containing
    // one would pass. The limit counts bytes, so 64 characters of UTF-8 can be too long.
    return !password.empty() && password.size() <= 64 &&
           password.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string BRV_Admin::firstLine(const std::string& text)
{
    // Without a line end find gives npos and substr takes the whole text. "secret\r\nmore" gives
    // "secret"; one trailing carriage return is dropped, other blanks stay.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The password comes from its own parameter; a password inside settings is not looked at here.
void BRV_Admin::addNode(const std::string& name, const std::string& password, const NodeSettings& settings)
{
    if (!validNodeName(name))
        throw BRV_Error(BRV_RC_TEXT_TOO_LONG, "bad node name '" + name + "'");
    if (!validPassword(password))
        throw BRV_Error(BRV_RC_TEXT_TOO_LONG, "a password has 1 to 64 bytes and no line break");
    BRV_Catalogue::NodeRow row;
    // Names are stored in upper case and looked up that way by the other methods, so "alpha" and
    // "ALPHA" are the same node and the second is refused.
    row.name = BRV_OptionFile::upper(name);
    if (mCatalogue->findNode(row.name, row))
        throw BRV_Error(BRV_RC_NOT_ALLOWED, "node " + row.name + " exists already");
    // Only the hash goes into the row. Its cost comes from the configuration in force now, so a
    // later change of pwIterations affects new passwords only.
    row.password = BRV_PasswordHash::make(password, mConfig.pwIterations);
    // Settings left out get their defaults: archives may be deleted by the node, backups may not,
    // the password is not expired and compression is 0.
    row.archiveDelete = settings.archiveDelete.value_or(true);
    row.backupDelete = settings.backupDelete.value_or(false);
    row.expired = settings.expired.value_or(false);
    row.compression = settings.compression.value_or(0);
    mCatalogue->insertNode(row);
}

// Reads the row, changes the fields that are set and writes the row back whole. A bad password
// throws before the update, so the other settings of the same call are not stored either.
void BRV_Admin::setNode(const std::string& name, const NodeSettings& settings)
{
    BRV_Catalogue::NodeRow row;
    if (!mCatalogue->findNode(BRV_OptionFile::upper(name), row))
        throw BRV_Error(BRV_RC_LOGON_REFUSED, "no node " + BRV_OptionFile::upper(name));
    if (settings.password) {
        if (!validPassword(*settings.password))
            throw BRV_Error(BRV_RC_TEXT_TOO_LONG, "a password has 1 to 64 bytes and no line break");
        row.password = BRV_PasswordHash::make(*settings.password, mConfig.pwIterations);
        // A new password ends the expiry, but an explicit expired setting is applied further down
        // and wins: a password given with expired = true must be changed at the next chance.
        row.expired = false;
    }
    if (settings.archiveDelete)
        row.archiveDelete = *settings.archiveDelete;
    if (settings.backupDelete)
        row.backupDelete = *settings.backupDelete;
    if (settings.expired)
        row.expired = *settings.expired;
    if (settings.compression)
        row.compression = *settings.compression;
    mCatalogue->updateNode(row);
}

void BRV_Admin::defineClass(const BRV_ServerConfig::MgmtClass& mc, bool makeDefault)
{
    // Works on a copy, so mConfig is untouched if saveConfig refuses the result.
    BRV_ServerConfig c = mConfig;
    auto it = std::find_if(c.classes.begin(), c.classes.end(), [&](const auto& m) { return m.name == mc.name; });
    // A class of the same name is replaced in its place; names are compared exactly, without
    // folding case. Without makeDefault the default class stays what it was.
    if (it != c.classes.end())
        *it = mc;
    else
        c.classes.push_back(mc);
    if (makeDefault)
        c.defaultClass = mc.name;
    saveConfig(c);
}

std::vector<BRV_Catalogue::NodeRow> BRV_Admin::nodes()
{
    return mCatalogue->listNodes();
}

std::vector<BRV_Catalogue::ObjectRow> BRV_Admin::objects(const std::string& node, const std::string& fs, bool allFs)
{
    // Only the node name is folded to upper case; the file space name is passed on as given.
    return mCatalogue->listObjects(BRV_OptionFile::upper(node), fs, allFs);
}

bool BRV_Admin::object(uint64_t id, BRV_Catalogue::ObjectRow& row)
{
    return mCatalogue->findObject("", id, row);
}

std::vector<BRV_Catalogue::FsRow> BRV_Admin::filespaces(const std::string& node)
{
    return mCatalogue->listFs(BRV_OptionFile::upper(node));
}

std::string BRV_Admin::activityLog()
{
    std::string text;
    BRV_File::readWhole(path(mRoot, "actlog.txt"), text);
    return text;
}

// Other processes may store and delete while this runs. A data file exists
// only while its id is pending, an object or in the trash: it is written
// after its id is handed out and removed before its id leaves the pending
// list or the trash. So the directory is listed first and the catalogue read
// after it in one snapshot; a listed file that the snapshot knows under no
// id is reported only when it is still there, and an object whose file is
// missing only when it is still catalogued. A small object's bytes may be
// kept in the catalogue instead (its data file, if its id had one made in
// advance, stays empty), and an empty object needs no data file.
BRV_Admin::VerifyReport BRV_Admin::verify()
{
    VerifyReport r;
    std::string dataDir = path(mRoot, "data");
    std::vector<std::string> listed = BRV_File::listDirectory(dataDir);
    BRV_Catalogue::Snapshot snapshot = mCatalogue->snapshot();
    // Holds ids as decimal text, the form of the data file names, so the listing can be compared
    // with it directly.
    std::set<std::string> catalogued;
    for (const BRV_Catalogue::ObjectRow& o : snapshot.objects) {
        ++r.objects;
        // Adds up the catalogue's sizes, whatever the checks below find, so objects with a missing
        // file count as well.
        r.bytes += o.size;
        std::string name = std::to_string(o.id);
        catalogued.insert(name);
        int64_t size = BRV_File::fileSize(BRV_File::join(dataDir, name));
        BRV_Catalogue::ObjectRow still;
        auto kept = snapshot.inlined.find(o.id);
        if (kept != snapshot.inlined.end()) {
            // One object gives at most one problem here: if the kept bytes differ from its size, a
            // data file beside them is not mentioned.
            if (kept->second != o.size)
                r.problems.push_back("object " + name + ": catalogue keeps " + std::to_string(kept->second) +
                                     " bytes, its size is " + std::to_string(o.size));
            else if (size > 0)
                r.problems.push_back("object " + name + ": data file has " + std::to_string(size) +
                                     " bytes beside those the catalogue keeps");
        } else if (size < 0) {
            if (o.size == 0)
                continue;
            // Asks the live catalogue again, not the snapshot. Only the answer counts; the row in
            // "still" is not used.
            if (mCatalogue->findObject("", o.id, still))  // else deleted since the snapshot
                r.problems.push_back("object " + name + ": data file missing");
        } else if (static_cast<uint64_t>(size) != o.size) {
            r.problems.push_back("object " + name + ": data file has " + std::to_string(size) + " bytes, catalogue " +
                                 std::to_string(o.size));
        }
    }
    for (const std::string& name : listed) {
        if (catalogued.count(name))
            continue;
        uint64_t id = 0;
        // A name that is not a number can be neither pending nor in the trash, so it skips both
        // tests below and is reported at once.
        bool numeric = BRV_OptionFile::parseUnsigned(name, INT64_MAX, id);
        if (numeric && (snapshot.pending.count(id) || snapshot.trash.count(id)))
            continue;
        if (numeric && BRV_File::fileSize(BRV_File::join(dataDir, name)) < 0)
            continue;  // removed with its id after the listing
        r.problems.push_back("data file " + name + " belongs to no object");
    }
    const std::pair<const char*, uint32_t> modes[] = {
        {"", 0700}, {"data", 0700}, {"work", 0700}, {"catalog.db", 0600}, {"server.conf", 0600}, {"actlog.txt", 0600}};
    for (const auto& m : modes) {
        // The empty name in the table stands for the root directory itself.
        std::string p = *m.first ? path(mRoot, m.first) : mRoot;
        uint32_t mode = BRV_File::fileMode(p);
        // 077 covers the rights of group and others: 0640 leaves 040 and is reported, 0700 leaves
        // 0. The owner's own bits are not judged.
        if ((mode & 077) != 0)
            r.problems.push_back(p + " is open to group or others");
    }
    return r;
}
