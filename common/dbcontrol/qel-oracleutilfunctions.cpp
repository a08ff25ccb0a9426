/*
 * Builds and takes apart Oracle file names as plain text; no function here opens or checks a file.
 * Two families share rules: the init-file functions agree on the ".ora_fromSPfile" marker, and the
 * ASM functions take the "+" as the start of a disk-group name and "/" as its usual end. Cloning a
 * path cuts out the group, has cloneDiskGroupName() rename it and joins the rest again. The one
 * call that leaves the process is isPolicyManaged(), which runs srvctl and searches its output.
 */
#include "common/dbcontrol/qel-oracleutilfunctions.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "common/dbcontrol/qel-databasetool.h"

namespace {
// The quote characters that may stand around a disk-group name in a
// parameter value; removed in this order.
QEL_CString unquoteDiskGroup(const QEL_CString& text)
{
    // White space is trimmed last so that blanks just inside the quotes go too: '"+DATA "' loses
    // the single quotes, then the double ones, then the blank, and +DATA is left.
    return text.strip(QEL_CString::both, '\'').strip(QEL_CString::both, '"').trim(QEL_CString::both);
}
}  // namespace

QEL_OracleUtilFunctions::~QEL_OracleUtilFunctions() = default;

QEL_OracleUtilFunctions& QEL_OracleUtilFunctions::operator=(const QEL_OracleUtilFunctions& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_CString QEL_OracleUtilFunctions::getInitOraPath(const QEL_CString& oracleHome, const QEL_CString& sid)
{
    // Works on a copy of the home; /u01/ora with SID ORCL gives /u01/ora/dbs/initORCL.ora.
    QEL_CString path(oracleHome);
    path.append("/dbs/init");
    path.append(sid);
    path.append(".ora");
    return path;
}

QEL_CString QEL_OracleUtilFunctions::getInitOraPathForSid(const QEL_CString& sid)
{
    // Without ORACLE_HOME this is no error: the result then starts at /dbs/init.
    return getInitOraPath(QEL_System::getenv("ORACLE_HOME"), sid);
}

QEL_CString QEL_OracleUtilFunctions::getPfileFromSpfileName(const QEL_CString& sid)
{
    return QEL_CString("init") + sid + ".ora_fromSPfile";
}

bool QEL_OracleUtilFunctions::isPfileFromSpfile(const QEL_CString& fileName)
{
    // The marker must stay the same text as the ending that getPfileFromSpfileName() appends. It
    // is searched anywhere in the text, so a full path is recognised as well as a bare name.
    return fileName.contains(".ora_fromSPfile");
}

QEL_CString QEL_OracleUtilFunctions::getRenamedgFileName(const QEL_CString& name)
{
    return QEL_System::getTempDirectory() + "/renamedg_" + name;
}

bool QEL_OracleUtilFunctions::isAsmPath(const QEL_CString& fileName)
{
    // White space is the one thing skipped, so a path that still has its opening quote is not
    // taken as an ASM path.
    QEL_CString text = fileName.trim(QEL_CString::leading);
    // The empty test comes first because text[0] needs at least one character.
    return !text.isEmpty() && text[0] == '+';
}

bool QEL_OracleUtilFunctions::isAsmPathWithoutBlank(const QEL_CString& text)
{
    QEL_TRACE(APPLICATION_MIN, "line.data() = " << text);
    int32_t plus = text.indexOf('+');
    if (plus < 0) {
        return false;
    }
    // Without a slash after the "+" the group runs to the end of the text.
    int32_t slash = text.index("/", static_cast<size_t>(plus));
    QEL_CString group = slash < 0 ? text.subString(static_cast<size_t>(plus))
                                  : text.subString(static_cast<size_t>(plus), static_cast<size_t>(slash - plus));
    group = unquoteDiskGroup(group);
    QEL_TRACE(APPLICATION_MAX, "dgName.data() = " << group);
    // Blanks at the ends are gone by now, so this finds inner ones: "+DATA /x" answers true,
    // "+DATA 1/x" false.
    return group.indexOf(' ') < 0;
}

QEL_CString QEL_OracleUtilFunctions::getDiskGroupName(const QEL_CString& asmPath)
{
    if (!isAsmPath(asmPath)) {
        throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__),
                                                      static_cast<int32_t>(__LINE__), "Path does not start with +"));
    }
    // isAsmPath() has made sure that a "+" exists, so the index is not negative and the cast keeps
    // its value.
    size_t plus = static_cast<size_t>(asmPath.indexOf('+'));
    int32_t slash = asmPath.index("/", plus);
    if (slash < 0) {
        return asmPath.subString(plus + 1);
    }
    // The extra 1 leaves out the "+" itself: in +DATA/ORCL/x plus is 0 and slash is 5, so 4
    // characters from index 1 give DATA.
    return asmPath.subString(plus + 1, static_cast<size_t>(slash) - plus - 1);
}

QEL_CString QEL_OracleUtilFunctions::cloneDiskGroupName(const QEL_CString& diskGroupName, const QEL_CString& suffix)
{
    QEL_TRACE(APPLICATION_MIN, "diskGroupName.data() = " << diskGroupName);
    // Trimmed first, so that the suffix joins the name itself and not a blank behind it.
    QEL_CString name = diskGroupName.trim(QEL_CString::trailing);
    int32_t open = name.indexOf('(');
    int32_t close = name.indexOf(')');
    if (open >= 0 && close >= 0) {
        if (close >= open) {
            // The count includes both brackets: in +DATA(HIGH) open is 5 and close is 10, so 6
            // characters go and suffix C1 gives +DATA_C1. With one bracket missing, the name keeps
            // all its text.
            name.remove(static_cast<size_t>(open), static_cast<size_t>(close - open + 1));
        } else {
            // A ")" before the first "(": the part from the first "(" to the
            // first ")" is empty, and nothing is dropped.
        }
    }
    name.append("_");
    name.append(suffix);
    QEL_TRACE(APPLICATION_MIN, "clonedDiskGroupName.data() = " << name);
    return name;
}

QEL_CString QEL_OracleUtilFunctions::cloneAsmPath(const QEL_CString& suffix, const QEL_CString& asmPath)
{
    QEL_TRACE(APPLICATION_MIN, "asmPath.data() = " << asmPath);
    int32_t plus = asmPath.indexOf('+');
    if (plus < 0) {
        // Text without a "+" names no disk group and comes back as it is.
        return asmPath;
    }
    int32_t split = -1;
    // The order is a priority, not a search for the nearest one: a quote counts when no slash
    // follows the "+". The search starts at the "+", so an opening quote before it is not taken as
    // the end: '+DATA' with suffix C1 splits at index 6 and gives '+DATA_C1'.
    for (const char* separator : {"/", "'", "\""}) {
        split = asmPath.index(separator, static_cast<size_t>(plus));
        if (split >= 0) {
            break;
        }
    }
    if (split < 0) {
        // No separator at all: the whole text is the group.
        return cloneDiskGroupName(asmPath, suffix);
    }
    return cloneDiskGroupName(asmPath.subString(0, static_cast<size_t>(split)), suffix) +
           asmPath.subString(static_cast<size_t>(split));
}

bool QEL_OracleUtilFunctions::isDiskGroupNameLengthValid(const QEL_CString& diskGroupName)
{
    QEL_TRACE(APPLICATION_MIN, "Disk group name is: " << diskGroupName << " has lenghth: " << diskGroupName.length());
    // The length is that of the text as passed, so a leading "+" uses up one of the 30 characters.
    return diskGroupName.length() <= 30;
}

QEL_CString QEL_OracleUtilFunctions::buildInstanceSid(const QEL_CString& dbName, int32_t type, uint32_t instanceNumber)
{
    QEL_TRACE(APPLICATION_MIN,
              "dbName.data() = " << dbName << ", type = " << type << ", instanceNumber = " << instanceNumber);
    QEL_CString sid;
    // The limit is on the characters kept, not on those read: MY_DB#PROD1 gives MYDBPROD, its
    // skipped characters costing nothing.
    for (size_t i = 0; i < dbName.length() && sid.length() < 8; ++i) {
        char c = dbName[i];
        if (c != '_' && c != '#' && c != '$') {
            sid.append(c);
        }
    }
    // The number comes on top of the 8 characters. MYDBPROD with instance 2 becomes MYDBPROD_2 for
    // type 1 and MYDBPROD2 for another type; 65536 has zero in its low 16 bits and adds nothing.
    uint32_t number = instanceNumber & 0xFFFFu;
    if (number != 0) {
        if (type == 1) {
            sid.append("_");
        }
        sid.append(QEL_System::toString(static_cast<int64_t>(number)));
    }
    return sid;
}

bool QEL_OracleUtilFunctions::isPolicyManaged(const QEL_CString& dbName)
{
    if (dbName.isEmpty()) {
        return false;
    }
    // The answer is what srvctl says, not its exit code: a config listing
    // that holds the words is policy managed however srvctl ended.
    QEL_DatabaseTool::Command command = QEL_DatabaseTool::makeCommand(
        QEL_CString("srvctl"), {QEL_CString("config"), QEL_CString("database"), QEL_CString("-d"), dbName}, true);
    QEL_TRACE(APPLICATION_MIN, "running '" << QEL_DatabaseTool::describe(command) << "'");
    QEL_CString output;
    // The exit code goes to the trace and nowhere else; when no output arrives, the answer is
    // false.
    int32_t rc = QEL_DatabaseTool::run(command, &output);
    bool managed = output.contains("policy managed");
    QEL_TRACE(APPLICATION_MIN, "rc = " << rc << ", policy managed = " << managed);
    return managed;
}

QEL_CString QEL_OracleUtilFunctions::replaceSidInDirectory(const QEL_CString& oldSid, const QEL_CString& newSid,
                                                           const QEL_CString& directory)
{
    QEL_TRACE(APPLICATION_MIN, "directoryName.data() = " << directory);
    const QEL_CString marker = QEL_CString("/") + oldSid;
    bool present = false;
    // The follower shows that the name ends there: with old SID ORCL, /u01/ORCL2/dbs holds "/ORCL"
    // but none of these forms, so it is returned unchanged. A SID at the very end of the text has
    // no follower and does not count.
    for (const char* follower : {"/", "'", "\"", " ", ",", "\n", "\t"}) {
        if (directory.contains(marker + follower)) {
            present = true;
            break;
        }
    }
    if (!present) {
        return directory;
    }
    QEL_TRACE(APPLICATION_MIN, "replacing ...");
    return directory.replaceFirst(marker, QEL_CString("/") + newSid);
}
