// brvadm: administration of a storage server root from the command line.
// Passwords are read from standard input or from a file, never from argv.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-error.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-optionfile.h"
#include "tools/brvadm/brv-admin.h"
#include "tools/brvadm/brv-apiclient.h"

namespace {
// Goes to standard error with exit code 2 for a missing or unknown command, and is appended to the
// errors for a wrong argument count or a bad node option.
const char* kUsage =
    "usage: brvadm COMMAND ...\n"
    "  init-root ROOT [KEY=VALUE ...]        create a server root (KEY as in server.conf, e.g. FSYNC=no)\n"
    "  add-node ROOT NODE [--password-file F] [--archive-delete yes|no] [--backup-delete yes|no]\n"
    "                     [--compression N]   password from F or the first line of standard input\n"
    "  set-node ROOT NODE [--archive-delete yes|no] [--backup-delete yes|no] [--expired yes|no]\n"
    "                     [--compression N] [--password-file F | --password-stdin]\n"
    "  define-mc ROOT NAME [--archive yes|no] [--retver DAYS|NOLIMIT] [--default]\n"
    "  list-nodes ROOT\n"
    "  list-objects ROOT [--node N] [--fs FS]\n"
    "  dump-object ROOT ID\n"
    "  list-fs ROOT [--node N]\n"
    "  actlog ROOT\n"
    "  verify ROOT\n"
    "  store OPTFILE NODE FS HL LL FILE [--descr D] [--password-file F]\n"
    "  fetch OPTFILE NODE ID FILE [--password-file F]\n";

// Positionals keep their order, and the first is the server root or, for store and fetch, the
// option file. An option given twice keeps its last value.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // "--x" -> value ("" for flags)
};

// Splits the arguments from index from onwards. An option not listed in flags takes the next
// argument as its value, whatever that looks like: "--fs --node" stores "--node" as the value of
// "--fs". A new option without a value must therefore be added to the flags list in run, or it
// swallows the argument after it. Returns false only when the last option lacks its value.
bool parseArgs(int argc, char** argv, int from, const std::vector<std::string>& flags, Args& a)
{
    for (int i = from; i < argc; ++i) {
        std::string s = argv[i];
        // True only for a leading "--"; an argument with a single dash counts as positional.
        if (s.rfind("--", 0) == 0) {
            bool flag = false;
            for (const std::string& f : flags)
                flag = flag || f == s;
            if (flag) {
                a.options[s] = "";
            } else {
                if (i + 1 >= argc)
                    return false;
                a.options[s] = argv[++i];
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return true;
}

// Names are bytes; control bytes are shown escaped so they cannot act on the terminal.
std::string shown(const std::string& s)
{
    std::string out;
    // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 names, pass through
    // unchanged instead of comparing as negative. A tab becomes \x09, which also keeps the
    // tab-separated listings in their columns.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Returns false only for a value that is present but not a yes or no. A missing option leaves out
// unset, which lets callers tell "not given" from "no".
bool yesNo(const Args& a, const char* key, std::optional<bool>& out)
{
    auto it = a.options.find(key);
    if (it == a.options.end())
        return true;
    bool v;
    if (!BRV_OptionFile::parseYesNo(it->second, v))
        return false;
    out = v;
    return true;
}

// Uses the file if --password-file is given, otherwise one line of standard input.
// --password-stdin isn't looked at here; set-node uses it to decide whether to call this at all,
// so the file wins when both are given.
std::string readPassword(const Args& a)
{
    std::string text;
    auto it = a.options.find("--password-file");
    if (it != a.options.end()) {
        if (!BRV_File::readWhole(it->second, text))
            throw BRV_Error(BRV_RC_IO_ERROR, "cannot read the password file " + it->second);
    } else {
        std::getline(std::cin, text);
    }
    return BRV_Admin::firstLine(text);
}

// Fills only the settings that were given and leaves the password to the caller. False means that
// a value didn't parse.
bool nodeSettings(const Args& a, BRV_Admin::NodeSettings& s)
{
    if (!yesNo(a, "--archive-delete", s.archiveDelete) || !yesNo(a, "--backup-delete", s.backupDelete) ||
        !yesNo(a, "--expired", s.expired))
        return false;
    auto it = a.options.find("--compression");
    if (it != a.options.end()) {
        uint64_t n;
        // The limit of 255 makes the value fit the 8-bit field, so the cast below loses nothing.
        if (!BRV_OptionFile::parseUnsigned(it->second, 255, n))
            return false;
        s.compression = static_cast<uint8_t>(n);
    }
    return true;
}

std::string option(const Args& a, const char* key, const std::string& dflt = "")
{
    auto it = a.options.find(key);
    return it == a.options.end() ? dflt : it->second;
}

// Writes one object as one tab-separated line. Fields that may hold arbitrary bytes go through
// shown, so a tab or line end inside a name can't split the row.
void printObject(const BRV_Catalogue::ObjectRow& o)
{
    std::cout << o.id << '\t' << o.node << '\t' << shown(o.fs) << '\t' << shown(o.hl) << '\t' << shown(o.ll) << '\t'
              << o.size << '\t' << shown(o.mc) << '\t' << BRV_Date::text(o.insDate) << '\t' << BRV_Date::text(o.expDate)
              << '\t' << shown(o.descr) << '\n';
}

// Returns 0 on success, 1 when verify finds problems and 2 for a missing or unknown command or
// arguments that can't be split. Other failures are thrown to main. A new command that doesn't
// work on an existing server root must be handled before the BRV_Admin object is created.
int run(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << kUsage;
        return 2;
    }
    std::string cmd = argv[1];
    Args a;
    if (!parseArgs(argc, argv, 2, {"--default", "--password-stdin"}, a) || a.positional.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& root = a.positional[0];
    // Counts all positionals including the first, so "add-node ROOT NODE" needs 2. Options don't
    // count.
    auto need = [&](size_t n) {
        if (a.positional.size() != n)
            throw BRV_Error(BRV_RC_BAD_RECORD, "wrong number of arguments for " + cmd + "\n" + kUsage);
    };

    if (cmd == "init-root") {
        BRV_ServerConfig c;
        // Starts from the complete default configuration and appends the overrides as further
        // lines: FSYNC=no becomes "FSYNC no" after the defaults. This relies on parse letting a
        // later line replace an earlier one with the same key.
        std::string text = c.toText();
        for (size_t i = 1; i < a.positional.size(); ++i) {
            std::string kv = a.positional[i];
            // Splits at the first '=', so the value itself may contain more of them.
            std::string::size_type eq = kv.find('=');
            if (eq == std::string::npos)
                throw BRV_Error(BRV_RC_BAD_RECORD, "expected KEY=VALUE, got '" + kv + "'");
            text += kv.substr(0, eq) + " " + kv.substr(eq + 1) + "\n";
        }
        std::string error;
        // The whole text is parsed before initRoot is called, so a bad setting leaves nothing
        // created on disk.
        if (!c.parse(text, error))
            throw BRV_Error(BRV_RC_BAD_RECORD, error);
        BRV_Admin::initRoot(root, c);
        std::cout << "initialised server root " << root << " (server " << c.serverName << ")\n";
        return 0;
    }
    // These two commands work through a client session, so their first positional is an option
    // file and no server root is opened.
    if (cmd == "store" || cmd == "fetch") {
        need(cmd == "store" ? 6 : 4);
        std::string password = readPassword(a);
        // Logs on at once; the password isn't needed afterwards, since later calls use the session
        // handle.
        BRV_ApiClient client(a.positional[0], a.positional[1], password);
        std::fill(password.begin(), password.end(), '\0');
        if (cmd == "store") {
            uint64_t id = client.store(a.positional[2], a.positional[3], a.positional[4], option(a, "--descr"),
                                       a.positional[5], 256 * 1024);
            std::cout << id << '\n';
        } else {
            uint64_t id = 0;
            // The limit admits the full 64-bit range, matching the ids that store prints.
            if (!BRV_OptionFile::parseUnsigned(a.positional[2], UINT64_MAX, id))
                throw BRV_Error(BRV_RC_BAD_RECORD, "bad object id " + a.positional[2]);
            uint64_t n = client.fetch(id, a.positional[3], 256 * 1024);
            std::cout << n << '\n';
        }
        return 0;
    }

    // Throws if the root isn't initialised. This happens before the remaining command names are
    // compared, so a mistyped command on a bad root reports the root.
    BRV_Admin admin(root);
    if (cmd == "add-node" || cmd == "set-node") {
        need(2);
        BRV_Admin::NodeSettings s;
        // Checked before a password is read or a node is touched, so a bad option changes nothing.
        if (!nodeSettings(a, s))
            throw BRV_Error(BRV_RC_BAD_RECORD, "bad option value\n" + std::string(kUsage));
        if (cmd == "add-node") {
            // A new node's password travels as its own argument, and s.password stays unset.
            std::string password = readPassword(a);
            admin.addNode(a.positional[1], password, s);
            std::fill(password.begin(), password.end(), '\0');
            std::cout << "node " << BRV_OptionFile::upper(a.positional[1]) << " added\n";
        } else {
            // Without either option the password stays unset and standard input isn't read. With
            // one, the new password also clears "expired" unless --expired is given.
            if (a.options.count("--password-file") || a.options.count("--password-stdin"))
                s.password = readPassword(a);
            admin.setNode(a.positional[1], s);
            std::cout << "node " << BRV_OptionFile::upper(a.positional[1]) << " updated\n";
        }
        return 0;
    }
    if (cmd == "define-mc") {
        need(2);
        BRV_ServerConfig::MgmtClass mc;
        mc.name = a.positional[1];
        std::optional<bool> archive;
        if (!yesNo(a, "--archive", archive))
            throw BRV_Error(BRV_RC_BAD_RECORD, "bad --archive value");
        // A class accepts archives unless --archive no is given.
        mc.archive = archive.value_or(true);
        // Upper-cased first, so "nolimit" works as well. No limit is stored as -1 and is also the
        // default; otherwise 0 to 9999 days are accepted, so "--retver 30" stores 30.
        std::string retver = BRV_OptionFile::upper(option(a, "--retver", "NOLIMIT"));
        uint64_t days = 0;
        if (retver == "NOLIMIT")
            mc.retverDays = -1;
        else if (BRV_OptionFile::parseUnsigned(retver, 9999, days))
            mc.retverDays = static_cast<int32_t>(days);
        else
            throw BRV_Error(BRV_RC_BAD_RECORD, "bad --retver value " + retver);
        admin.defineClass(mc, a.options.count("--default") > 0);
        std::cout << "class " << mc.name << " defined\n";
        return 0;
    }
    if (cmd == "list-nodes") {
        need(1);
        for (const BRV_Catalogue::NodeRow& n : admin.nodes())
            std::cout << n.name << "\tarchive-delete=" << (n.archiveDelete ? "yes" : "no")
                      << "\tbackup-delete=" << (n.backupDelete ? "yes" : "no")
                      << "\texpired=" << (n.expired ? "yes" : "no") << "\tcompression=" << int(n.compression) << '\n';
        return 0;
    }
    if (cmd == "list-objects") {
        need(1);
        // Taken from the presence of --fs and not from its value, so that a file space with an
        // empty name can still be asked for.
        bool allFs = !a.options.count("--fs");
        for (const BRV_Catalogue::ObjectRow& o : admin.objects(option(a, "--node"), option(a, "--fs"), allFs))
            printObject(o);
        return 0;
    }
    if (cmd == "dump-object") {
        need(2);
        uint64_t id = 0;
        BRV_Catalogue::ObjectRow o;
        // The lookup runs only if the id parses; a malformed id and an unknown one give the same
        // error.
        if (!BRV_OptionFile::parseUnsigned(a.positional[1], UINT64_MAX, id) || !admin.object(id, o))
            throw BRV_Error(BRV_RC_OBJ_UNKNOWN, "no object " + a.positional[1]);
        std::cout << "id          " << o.id << "\nnode        " << o.node << "\nfile space  " << shown(o.fs)
                  << "\nhigh level  " << shown(o.hl) << "\nlow level   " << shown(o.ll) << "\ntype        "
                  << int(o.objType) << "\nowner       " << shown(o.owner) << "\ndescription " << shown(o.descr)
                  << "\nclass       " << shown(o.mc) << "\ninserted    " << BRV_Date::text(o.insDate)
                  << "\nexpires     " << BRV_Date::text(o.expDate) << "\nestimate    " << o.estimate << "\ncompressed  "
                  << (o.compressed ? "yes" : "no") << "\nsize        " << o.size << "\nmedia class " << int(o.media)
                  << "\nvolume      " << o.volume << "\nobject info " << o.objInfo.size() << " bytes\n";
        for (size_t i = 0; i < o.objInfo.size(); i += 16) {
            char line[128];
            int n = std::snprintf(line, sizeof line, "  %04zx ", i);
            // n is the length written so far, and each byte is printed at that position. The
            // unsigned cast keeps a byte such as 0xFF from being sign-extended to ffffffff.
            for (size_t j = i; j < i + 16 && j < o.objInfo.size(); ++j)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x",
                                   static_cast<unsigned char>(o.objInfo[j]));
            std::cout << line << '\n';
        }
        return 0;
    }
    if (cmd == "list-fs") {
        need(1);
        // Backup times are stored packed, and 0 means that none was recorded, shown as "-".
        for (const BRV_Catalogue::FsRow& f : admin.filespaces(option(a, "--node")))
            std::cout << f.node << '\t' << shown(f.name) << '\t' << shown(f.type) << '\t' << shown(f.info)
                      << "\tbackup-start=" << (f.backupStart ? BRV_Date::text(BRV_Date::unpack(f.backupStart)) : "-")
                      << "\tbackup-end=" << (f.backupEnd ? BRV_Date::text(BRV_Date::unpack(f.backupEnd)) : "-")
                      << "\tprotect=" << f.protectSize << '\n';
        return 0;
    }
    if (cmd == "actlog") {
        need(1);
        std::cout << admin.activityLog();
        return 0;
    }
    // Problems are listed first and the summary line follows in either case. The exit code tells
    // scripts the result without reading the text.
    if (cmd == "verify") {
        need(1);
        BRV_Admin::VerifyReport r = admin.verify();
        for (const std::string& p : r.problems)
            std::cout << "problem: " << p << '\n';
        std::cout << "verify: " << r.objects << " objects, " << r.bytes << " bytes, "
                  << (r.ok() ? "ok" : std::to_string(r.problems.size()) + " problems") << '\n';
        return r.ok() ? 0 : 1;
    }
    std::cerr << "unknown command " << cmd << "\n" << kUsage;
    return 2;
}
}  // namespace

// Turns exceptions into one message on standard error and exit code 1. A wrong number of arguments
// arrives here as a BRV_Error, so it ends with 1 although it prints the usage text.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const BRV_ApiClient::Failure& e) {
        std::cerr << "brvadm: " << e.what() << '\n';
        return 1;
    } catch (const BRV_Error& e) {
        std::cerr << "brvadm: " << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "brvadm: " << e.what() << '\n';
        return 1;
    }
}
