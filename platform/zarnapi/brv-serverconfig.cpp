/*
 * Reads and writes the settings of a server root as keyword lines. parse starts from a default
 * object, applies the lines in order, checks the text widths and only then assigns the result to
 * itself, so a refused text leaves the settings as they were. load reads the file whole and hands
 * it to parse, while toText writes the same keywords from the current values. The management
 * classes come from repeated MC lines, and findClass serves both the duplicate check here and the
 * sessions.
 */
#include "platform/zarnapi/brv-serverconfig.h"

#include <cstdio>

#include "platform/zarnapi/brv-date.h"
#include "platform/zarnapi/brv-file.h"
#include "platform/zarnapi/brv-optionfile.h"

namespace {
bool toU(const std::string& s, uint64_t max, uint64_t& v)
{
    return BRV_OptionFile::parseUnsigned(s, max, v);
}
}  // namespace

bool BRV_ServerConfig::parse(const std::string& text, std::string& error)
{
    BRV_ServerConfig c;
    // The default object already holds a STANDARD class. Without this step an MC line for STANDARD
    // would be refused as a duplicate. A text with no MC line therefore ends with no class at all.
    c.classes.clear();
    size_t lineNo = 0;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        ++lineNo;
        std::vector<std::string> w = BRV_OptionFile::words(line);
        if (w.empty() || w[0][0] == '*')
            continue;
        std::string key = BRV_OptionFile::upper(w[0]);
        std::string v = w.size() > 1 ? w[1] : "";
        uint64_t n = 0;
        // A keyword alone on its line is refused here, so the branches below can rely on w[1].
        bool ok = w.size() >= 2;
        if (!ok) {
        } else if (key == "SERVERNAME") {
            c.serverName = v;
        } else if (key == "SERVERTYPE") {
            c.serverType = line.substr(line.find(w[1]));
            // The type may consist of several words, so it comes from the line itself and the
            // blanks or carriage return at its end have to be cut off.
            while (!c.serverType.empty() && (c.serverType.back() == ' ' || c.serverType.back() == '\r'))
                c.serverType.pop_back();
        } else if (key == "VERSION") {
            unsigned a, b, cc, d;
            char tail;
            ok = std::sscanf(v.c_str(), "%u.%u.%u.%u%c", &a, &b, &cc, &d, &tail) == 4 && a < 65536 && b < 65536 &&
                 cc < 65536 && d < 65536;
            c.version[0] = static_cast<uint16_t>(a);
            c.version[1] = static_cast<uint16_t>(b);
            c.version[2] = static_cast<uint16_t>(cc);
            c.version[3] = static_cast<uint16_t>(d);
        } else if (key == "HOST") {
            c.host = v;
        } else if (key == "PORT") {
            // The limit equals the width of the field, so the cast loses nothing. The assignment
            // also runs after a failed check, but c is thrown away then. The other numeric
            // keywords work the same way.
            ok = toU(v, 65535, n);
            c.port = static_cast<uint16_t>(n);
        } else if (key == "NODETYPE") {
            c.nodeType = v;
        } else if (key == "MAXOBJPERTXN") {
            ok = toU(v, 65535, n);
            c.maxObjPerTxn = static_cast<uint32_t>(n);
        } else if (key == "MAXBYTESPERTXN") {
            ok = toU(v, UINT32_MAX, n);
            c.maxBytesPerTxn = static_cast<uint32_t>(n);
        } else if (key == "CAPACITY") {
            ok = toU(v, INT64_MAX, c.capacity);
        } else if (key == "MEDIACLASS") {
            ok = toU(v, 255, n);
            c.mediaClass = static_cast<uint8_t>(n);
        } else if (key == "VOLUME") {
            ok = toU(v, UINT32_MAX, n);
            c.volume = static_cast<uint32_t>(n);
        } else if (key == "FSYNC") {
            ok = BRV_OptionFile::parseYesNo(v, c.fsync);
        } else if (key == "BUFLEN") {
            ok = toU(v, 1u << 30, n) && n > 0;
            c.bufLen = static_cast<uint32_t>(n);
        } else if (key == "BUFWAIT") {
            ok = toU(v, UINT32_MAX, n);
            c.bufWait = static_cast<uint32_t>(n);
        } else if (key == "MAXSESSIONS") {
            ok = toU(v, UINT32_MAX, n);
            c.maxSessions = static_cast<uint32_t>(n);
        } else if (key == "FIRSTID") {
            // Zero is refused because the session code treats object id 0 as no object.
            ok = toU(v, INT64_MAX, c.firstId) && c.firstId > 0;
        } else if (key == "PWITERATIONS") {
            // The bounds are those that BRV_PasswordHash::derive enforces, so a count it would
            // throw on is refused while the settings are read.
            ok = toU(v, 0x7FFFFFFF, n) && n > 0;
            c.pwIterations = static_cast<uint32_t>(n);
        } else if (key == "DOMAIN") {
            c.domain = v;
        } else if (key == "POLICYSET") {
            c.policySet = v;
        } else if (key == "POLICYDATE") {
            // The date and the time are two words; they are joined again with one blank, however
            // many stood between them.
            ok = w.size() == 3 && BRV_Date::parse(w[1] + " " + w[2], c.policyDate);
        } else if (key == "DEFAULTMC") {
            c.defaultClass = v;
        } else if (key == "GRACEBACKUP") {
            ok = toU(v, 65535, n);
            c.graceBackup = static_cast<uint16_t>(n);
        } else if (key == "GRACEARCHIVE") {
            ok = toU(v, 65535, n);
            c.graceArchive = static_cast<uint16_t>(n);
        } else if (key == "MC") {
            // MC <name> ARCHIVE yes|no RETVER <days>|NOLIMIT
            MgmtClass m;
            m.name = v;
            ok = w.size() == 6 && BRV_OptionFile::upper(w[2]) == "ARCHIVE" &&
                 BRV_OptionFile::parseYesNo(w[3], m.archive) && BRV_OptionFile::upper(w[4]) == "RETVER";
            if (ok && BRV_OptionFile::upper(w[5]) == "NOLIMIT") {
                // A negative value stands for no limit; toText turns it back into NOLIMIT, and
                // sendObj gives such objects an unlimited expiry date.
                m.retverDays = -1;
            } else if (ok) {
                ok = toU(w[5], 9999, n);
                m.retverDays = static_cast<int32_t>(n);
            }
            // findClass looks at the classes read so far, so the second of two MC lines with the
            // same name fails and the first never gets replaced.
            ok = ok && !m.name.empty() && m.name.size() <= BRV_MCNAME_MAX && c.findClass(m.name) == nullptr;
            if (ok)
                c.classes.push_back(m);
        } else {
            ok = false;
        }
        if (!ok) {
            error = "server.conf line " + std::to_string(lineNo) + ": bad " + key + " line";
            return false;
        }
    }
    // The values are references into c, so the check must run while c is still the object being
    // built. It runs after the last line, so its message names the keyword but no line number, and
    // it covers the defaults too.
    struct Width {
        const char* key;
        const std::string& value;
        size_t max;
    };
    // The widths of the session-information fields these texts are reported in.
    const Width widths[] = {
        {"SERVERNAME", c.serverName, 64}, {"SERVERTYPE", c.serverType, 33}, {"HOST", c.host, 65},
        {"NODETYPE", c.nodeType, 16},     {"DOMAIN", c.domain, 30},         {"POLICYSET", c.policySet, 31},
        {"DEFAULTMC", c.defaultClass, 30}};
    for (const Width& wd : widths) {
        if (wd.value.size() > wd.max) {
            error = std::string("server.conf: ") + wd.key + " is longer than " + std::to_string(wd.max) + " bytes";
            return false;
        }
    }
    *this = c;
    return true;
}

std::string BRV_ServerConfig::toText() const
{
    // The leading '*' makes parse skip this line when the text is read back.
    std::string s = "* Server root settings; rewritten by brvadm.\n";
    auto put = [&s](const std::string& k, const std::string& v) { s += k + " " + v + "\n"; };
    put("SERVERNAME", serverName);
    put("SERVERTYPE", serverType);
    put("VERSION", std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) +
                       "." + std::to_string(version[3]));
    put("HOST", host);
    put("PORT", std::to_string(port));
    put("NODETYPE", nodeType);
    put("MAXOBJPERTXN", std::to_string(maxObjPerTxn));
    put("MAXBYTESPERTXN", std::to_string(maxBytesPerTxn));
    put("CAPACITY", std::to_string(capacity));
    put("MEDIACLASS", std::to_string(mediaClass));
    put("VOLUME", std::to_string(volume));
    put("FSYNC", fsync ? "yes" : "no");
    put("BUFLEN", std::to_string(bufLen));
    put("BUFWAIT", std::to_string(bufWait));
    put("MAXSESSIONS", std::to_string(maxSessions));
    put("FIRSTID", std::to_string(firstId));
    put("PWITERATIONS", std::to_string(pwIterations));
    put("DOMAIN", domain);
    put("POLICYSET", policySet);
    put("POLICYDATE", BRV_Date::text(policyDate));
    put("DEFAULTMC", defaultClass);
    put("GRACEBACKUP", std::to_string(graceBackup));
    put("GRACEARCHIVE", std::to_string(graceArchive));
    for (const MgmtClass& m : classes)
        put("MC", m.name + " ARCHIVE " + (m.archive ? "yes" : "no") + " RETVER " +
                      (m.retverDays < 0 ? std::string("NOLIMIT") : std::to_string(m.retverDays)));
    return s;
}

bool BRV_ServerConfig::load(const std::string& path, std::string& error)
{
    std::string text;
    if (!BRV_File::readWhole(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    // As parse begins with the defaults, loading again does not add to the earlier settings: a
    // keyword that has gone from the file returns to its default value.
    return parse(text, error);
}

// Compares names byte for byte, with case. The pointer leads into classes, so it must not be kept
// across a change of that vector or a successful parse. Null means that there is no such class.
const BRV_ServerConfig::MgmtClass* BRV_ServerConfig::findClass(const std::string& name) const
{
    for (const MgmtClass& m : classes) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}
