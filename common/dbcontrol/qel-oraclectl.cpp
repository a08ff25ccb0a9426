/*
 * Drives a local Oracle database around a backup: finds its mode, lists its files and tablespaces,
 * makes it fit for copying and brings it back afterwards. Statements go as scripts into
 * short-lived sqlplus processes, whose output lands in temporary files that the parse methods
 * read, while cluster-wide stops and status go through srvctl. The first dbGetMode fixes the
 * original mode and later calls move the current one; the restore methods compare the two.
 * dbPrepare therefore comes before dbQuiesce, which needs its lists and its online or offline
 * decision, and dbRestoreOriginalState comes last. sqlplus can exit with 0 although a statement
 * failed, so many methods judge by output text or by asking the mode again.
 */
#include "common/dbcontrol/qel-oraclectl.h"

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-oracleutilfunctions.h"
#include "common/dbcontrol/qel-stringutilfunctions.h"

namespace {

// Mode names double as SQL*Plus commands: the restore methods run mDbOrigMode as a statement, so a
// changed text here changes what is executed. kUnknown is the exception; it marks a mode or an
// spfile name that has not been asked for yet.
const char* const kShutdown = "shutdown";
const char* const kNoMount = "startup nomount";
const char* const kRestrictNoMount = "startup restrict nomount";
const char* const kMount = "startup mount";
const char* const kRestrictMount = "startup restrict mount";
const char* const kOpen = "startup";
const char* const kRestrictOpen = "startup restrict";
const char* const kUnknown = "unknown";
const char* const kSysdba = "sysdba";

bool beginsWith(const QEL_CString& text, const char* pPrefix)
{
    return text.index(pPrefix) == 0;
}

bool anyLineContains(const std::vector<QEL_CString>& lines, const char* pText)
{
    for (const QEL_CString& line : lines) {
        if (line.contains(pText)) {
            return true;
        }
    }
    return false;
}

bool anyLineBeginsWith(const std::vector<QEL_CString>& lines, const char* pText)
{
    for (const QEL_CString& line : lines) {
        if (beginsWith(line, pText)) {
            return true;
        }
    }
    return false;
}

bool contains(const QEL_List<QEL_CString>& list, const QEL_CString& value)
{
    return list.indexOf(value) >= 0;
}

QEL_Exception plainException(const char* pText)
{
    return QEL_Exception(QEL_MsgString(-1, QEL_WString(pText), nullptr));
}

// A numbered message whose catalogue text ends where the tool's output is
// to follow.
[[noreturn]] void raiseWithOutput(const QEL_MsgString& message, const QEL_CString& output)
{
    // The exception is built from the message first and then gets the longer text. The output is
    // joined on without a separator, so the catalogue text has to bring its own.
    QEL_Exception exception(message);
    QEL_WString text(message);
    text.append(QEL_WString(output));
    exception.setText(text);
    throw exception;
}

// The caller passes its own __LINE__, so that the message points at the place of the broken
// precondition and not at this helper.
[[noreturn]] void raiseIllegalState(int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), line));
}

}  // namespace

// ---- Construction -------------------------------------------------------------

QEL_OracleCtl::QEL_OracleCtl(const QEL_CString& sid, bool initData, const QEL_CString& oracleHome)
    : QEL_OracleCtl(static_cast<int32_t>(korvane::platform::realUserId()), sid, initData, oracleHome)
{
    QEL_TRACE(APPLICATION_MIN, "mOracleHome = " << mOracleHome);
}

// Both modes start as unknown, which makes the first dbGetMode record the original mode. With
// initData set, construction already runs sqlplus and may mount and shut down the database;
// without it the lists stay empty until dbPrepare or dbInitData.
QEL_OracleCtl::QEL_OracleCtl(int32_t uid, const QEL_CString& sid, bool initData, const QEL_CString& oracleHome)
    : QEL_OracleCtlBase(QEL_CString()),
      mSwitchUser(false),
      mUid(uid),
      mIsInitialized(false),
      mDbOrigMode(kUnknown),
      mDbCurrMode(kUnknown),
      mDbIsSuspended(false),
      mIsDBinOriginalState(true),
      mSPFileName(kUnknown),
      mOnlineBackup(true),
      mOracleSid(sid),
      mOracleHome(oracleHome),
      mUsesAsm(false)
{
    QEL_TRACE(APPLICATION_MIN, "running in restricted mode");
    // Must precede dbInitData, because each tool command built there asks getSwitchUser for the
    // user to run as.
    initSwitchUser();
    if (initData) {
        dbInitData();
    }
}

// dbResume comes first since it needs the kept session; it sends its own quit and drops the
// session. The second step thus meets a session only when no resume was due, for instance after a
// suspend that the database refused. Exceptions are traced and dropped, so that destruction goes
// on.
QEL_OracleCtl::~QEL_OracleCtl()
{
    try {
        if (mDbIsSuspended) {
            dbResume();
        }
        if (mSuspendSession.get() != nullptr) {
            QEL_DatabaseTool::write(*mSuspendSession.get(), QEL_CString("quit\n"));
        }
    } catch (const QEL_Exception& e) {
        QEL_TRACE(APPLICATION_MIN, "ignored exception during cleanup: " << e.getMessage().toAscii());
    } catch (...) {
        QEL_TRACE(APPLICATION_MIN, "ignored exception during cleanup");
    }
}

QEL_OracleCtl& QEL_OracleCtl::operator=(const QEL_OracleCtl& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

void QEL_OracleCtl::initSwitchUser()
{
    // Only a superuser process runs its tools as another user; the switch
    // happens in each tool's child, never in this process.
    if (korvane::platform::effectiveUserId() == 0) {
        korvane::platform::UserIdentity identity;
        // The user id must belong to an account, because the child processes are started under the
        // account's name; an id without one is refused here, before any tool runs.
        if (!korvane::platform::lookupUser(static_cast<uint32_t>(mUid), identity)) {
            throw QEL_IllegalParameterException(QEL_CString("uid"), QEL_System::toString(static_cast<int64_t>(mUid)),
                                                __FILE__, __LINE__);
        }
        mSwitchUser = true;
        setSwitchUser(QEL_DatabaseTool::fromStd(identity.name));
    }
    QEL_TRACE(APPLICATION_MIN, "switch user = '" << getSwitchUser() << "'");
}

// ---- Checks of outside texts ----------------------------------------------------

void QEL_OracleCtl::checkScriptText(const char* pParameter, const QEL_CString& value)
{
    // The texts checked here end up in a script that SQL*Plus reads line by line. A line break
    // would end the current line and turn the rest into a command of its own, and "&" would start
    // a substitution variable.
    for (size_t i = 0; i < value.length(); ++i) {
        // The unsigned cast keeps bytes from 0x80 on, as in UTF-8 names. Byte 0xC3 is 195 here and
        // passes; as a signed char it would be -61, below 0x20, and be refused.
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F || c == '&') {
            throw QEL_IllegalParameterException(QEL_CString(pParameter), value, __FILE__, __LINE__);
        }
    }
}

// The check runs before the doubling, so a refused value is reported as it was given. Doubling
// keeps the value inside its SQL literal: a'b becomes a''b, which Oracle reads back as a'b.
QEL_CString QEL_OracleCtl::quoteLiteral(const char* pParameter, const QEL_CString& value)
{
    checkScriptText(pParameter, value);
    return value.replaceAll(QEL_CString("'"), QEL_CString("''"));
}

// runTableSpaceStatement puts the name between double quotes, so a double quote inside it would
// end the identifier early. Blanks and single quotes are harmless there and stay allowed.
void QEL_OracleCtl::checkTablespaceName(const QEL_CString& name)
{
    checkScriptText("tablespace", name);
    if (name.indexOf('"') >= 0) {
        throw QEL_IllegalParameterException(QEL_CString("tablespace"), name, __FILE__, __LINE__);
    }
}

// The name is written without quotes after "pfile=", so a blank, a quote or a semicolon would cut
// it short or end the statement. This is stricter than quoteLiteral, which serves texts placed
// inside quotes.
void QEL_OracleCtl::checkParameterFileName(const QEL_CString& name)
{
    checkScriptText("pfile", name);
    for (char c : {' ', '\'', '"', ';'}) {
        if (name.indexOf(c) >= 0) {
            throw QEL_IllegalParameterException(QEL_CString("pfile"), name, __FILE__, __LINE__);
        }
    }
}

// ---- Runner ---------------------------------------------------------------------

void QEL_OracleCtl::raiseCommandFailed(const QEL_CString& statement, const QEL_CString& output) const
{
    QEL_CString shownStatement = statement;
    QEL_CString shownOutput = output;
    // Output is shortened only together with a long statement, and then its end is kept. A
    // statement of 1200 characters with 5000 characters of output shows the first 1000 plus "..."
    // and the output from position 4700; with a short statement the whole output is shown.
    if (statement.length() > 1000) {
        shownStatement = statement.subString(0, 1000) + "...";
        if (output.length() > 1000) {
            shownOutput = output.subString(output.length() - 300);
        }
    }
    throw QEL_Exception(
        QEL_MsgString(6243, "VQM6243E", shownStatement.data(), QEL_System::getHostName().data(), shownOutput.data()));
}

// Writes a complete script (login, settings, statement, exit), feeds it to sqlplus as standard
// input and sends the output to outputFile. sqlplus starts with /nolog, so the login happens
// through the script's first line, and no session state carries over from one call to the next.
void QEL_OracleCtl::dbIssueSQLCmd(const QEL_CString& statement, const QEL_CString& outputFile, uint32_t lineSize,
                                  bool quiet, const QEL_CString& role)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "statement = " << statement);
    // The role becomes part of the login line, so it passes the same check as other script texts
    // before anything is written.
    checkScriptText("role", role);
    QEL_TemporaryFile sql;
    QEL_TRACE(APPLICATION_MIN, "sql file = " << sql.getFileName());
    sql.writeLine(QEL_CString("conn / as ") + role + ";");
    sql.writeLine(QEL_CString("set sqlcase MIXED"));
    // 0 writes no width, which leaves it to a "set linesize" inside the statement or to the
    // SQL*Plus default. Rows wider than the line are wrapped, and the parsers have to join them
    // again.
    if (lineSize != 0) {
        sql.writeLine(QEL_CString("set linesize ") + QEL_System::toString(static_cast<int64_t>(lineSize)) + ";");
    }
    // Quiet output has neither headings nor page breaks nor a row count, so each line can be taken
    // as data. The other form keeps the heading, which the state-driven parsers need in order to
    // find the first row.
    if (quiet) {
        sql.writeLine(QEL_CString("set pagesize 0;"));
        sql.writeLine(QEL_CString("set feedback off;"));
    } else {
        // Fixes the prompt text, because the row parsers take "SQL>" as the end of the rows; a
        // site profile with another prompt would otherwise hide that mark.
        sql.writeLine(QEL_CString("set sqlp \"SQL> \";"));
    }
    sql.writeLine(statement);
    // A semicolon on its own line ends and runs a last statement that carries none. In a text of
    // several statements the earlier ones must bring their own.
    sql.writeLine(QEL_CString(";"));
    sql.writeLine(QEL_CString("exit"));
    // Closed before the tool starts, so that sqlplus finds the whole script in the file.
    sql.close();
    if (traceEnabled(APPLICATION_MIN)) {
        dumpFileToTrace(QEL_WString(sql.getFileName()));
    }
    QEL_DatabaseTool::Command command = QEL_DatabaseTool::makeCommand(
        getCommandPrefix() + "sqlplus", {QEL_CString("-s"), QEL_CString("/nolog")}, false, getSwitchUser());
    QEL_DatabaseTool::readInputFrom(command, sql.getFileName());
    QEL_DatabaseTool::writeOutputTo(command, outputFile);
    QEL_TRACE(APPLICATION_MAX,
              "uid = " << korvane::platform::realUserId() << ", euid = " << korvane::platform::effectiveUserId());
    int32_t rc = QEL_DatabaseTool::run(command);
    QEL_TRACE(APPLICATION_MIN, "rc = " << rc);
    if (traceEnabled(APPLICATION_MIN)) {
        dumpFileToTrace(QEL_WString(outputFile));
    }
    // A zero code says that sqlplus itself ended normally. Without "whenever sqlerror" in the
    // script, an ORA- error in the statement still ends with 0, so callers that need certainty
    // look at the output or at the mode.
    if (rc == 0) {
        return;
    }
    // The leading newline sets the tool's output apart from the message text in front of it.
    QEL_CString output("\n");
    output.append(joinLines(readLines(outputFile)));
    raiseCommandFailed(statement, output);
}

// Runs a ready script as it is: the login stands on the command line, and no settings, terminator
// or exit are added, so the script must bring what it needs. On a non-zero code the message shows
// the script's file name in the place of the statement.
QEL_CString QEL_OracleCtl::runscript(const QEL_CString& scriptFile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TemporaryFile outputFile;
    // Only the name is needed here, since the child process writes the file.
    outputFile.close();
    QEL_DatabaseTool::Command command = QEL_DatabaseTool::makeCommand(
        getCommandPrefix() + "sqlplus", {QEL_CString("-s"), QEL_CString("/"), QEL_CString("as"), QEL_CString("sysdba")},
        false, getSwitchUser());
    QEL_DatabaseTool::readInputFrom(command, scriptFile);
    QEL_DatabaseTool::writeOutputTo(command, outputFile.getFileName());
    if (traceEnabled(APPLICATION_MIN)) {
        dumpFileToTrace(QEL_WString(scriptFile));
    }
    int32_t rc = QEL_DatabaseTool::run(command);
    QEL_CString output = joinLines(readLines(outputFile.getFileName()));
    if (rc != 0) {
        raiseCommandFailed(scriptFile, output);
    }
    return output;
}

// The file belongs to the caller, which reads the rows through its name. Callers that want only
// the text use runStatement.
std::unique_ptr<QEL_TemporaryFile> QEL_OracleCtl::runQuery(const QEL_CString& statement, uint32_t lineSize, bool quiet)
{
    auto output = std::make_unique<QEL_TemporaryFile>();
    output->close();
    dbIssueSQLCmd(statement, output->getFileName(), lineSize, quiet, QEL_CString(kSysdba));
    return output;
}

QEL_CString QEL_OracleCtl::runStatement(const QEL_CString& statement, uint32_t lineSize, bool quiet)
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, lineSize, quiet);
    return joinLines(readLines(output->getFileName()));
}

QEL_CString QEL_OracleCtl::getCommandPrefix() const
{
    QEL_TRACE(APPLICATION_MAX, "mOracleHome = " << mOracleHome);
    return QEL_CString();
}

QEL_CString QEL_OracleCtl::getToolCommand(const QEL_CString& tool) const
{
    return tool + " ";
}

// A home given to the constructor wins over ORACLE_HOME. With neither, it raises instead of
// answering an empty text, because a path such as "/dbs/spfileX.ora" would then start at the root
// directory.
QEL_CString QEL_OracleCtl::getOracleHome() const
{
    QEL_CString home = mOracleHome.isEmpty() ? QEL_System::getenv("ORACLE_HOME") : mOracleHome;
    if (home.isEmpty()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return home;
}

// Follows the same order as getOracleHome: the constructor's value, then ORACLE_SID, then an
// exception.
QEL_CString QEL_OracleCtl::getOracleSid() const
{
    QEL_CString sid = mOracleSid.isEmpty() ? QEL_System::getenv("ORACLE_SID") : mOracleSid;
    if (sid.isEmpty()) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return sid;
}

QEL_CString QEL_OracleCtl::getDefaultPfileName() const
{
    return QEL_OracleUtilFunctions::getInitOraPath(getOracleHome(), getOracleSid());
}

// The comparison is exact and respects case: "run" gives false, while "RUN" or "run {" gives true.
bool QEL_OracleCtl::isNotRmanBlockKeyword(const QEL_CString& text)
{
    for (const char* keyword : {"run", "{", "allocate", "release", "}"}) {
        if (text == keyword) {
            return false;
        }
    }
    return true;
}

void QEL_OracleCtl::traceFileContent(const QEL_CString& fileName)
{
    dumpFileToTrace(QEL_WString(fileName));
}

void QEL_OracleCtl::logCommand(const QEL_CString& command)
{
    QEL_DefaultLog::log(QEL_MsgString(6205, "VQM6205I", command.data()));
}

// ---- Modes ----------------------------------------------------------------------

void QEL_OracleCtl::dbGetMode()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    std::unique_ptr<QEL_TemporaryFile> output =
        runQuery(QEL_CString("select status, logins from v$instance"), 0, false);
    QEL_CString mode = parseMode(readTokenLines(output->getFileName()));
    QEL_TRACE(APPLICATION_MIN, "Oracle mode is: " << mode);
    // Only the first answer is kept as the original mode, so this has to happen before any change
    // to the database. An answer that parseMode could not read is the empty text, not kUnknown,
    // and is kept as well; RestoreStateforOnlineDB raises on it.
    if (mDbOrigMode == kUnknown) {
        mDbOrigMode = mode;
        mIsDBinOriginalState = true;
    }
    mDbCurrMode = mode;
}

// The first line with a known status decides. "OPEN ALLOWED" gives "startup", "MOUNTED RESTRICTED"
// gives "startup restrict mount", and ORA-01034 (Oracle not available) means shut down. Heading
// and dash lines match nothing and are passed over; the empty text means that no mode was
// recognised.
QEL_CString QEL_OracleCtl::parseMode(const std::vector<TokenLine>& lines)
{
    for (const TokenLine& line : lines) {
        if (line.first == "ORA-01034:") {
            return QEL_CString(kShutdown);
        }
        const char* allowed = nullptr;
        const char* restricted = nullptr;
        if (line.first == "STARTED") {
            allowed = kNoMount;
            restricted = kRestrictNoMount;
        } else if (line.first == "MOUNTED") {
            allowed = kMount;
            restricted = kRestrictMount;
        } else if (line.first == "OPEN") {
            allowed = kOpen;
            restricted = kRestrictOpen;
        } else {
            continue;
        }
        if (line.second == "ALLOWED") {
            return QEL_CString(allowed);
        }
        if (line.second == "RESTRICTED") {
            return QEL_CString(restricted);
        }
        // The status was known but the logins value was not; later lines could not settle the
        // mode, so the search ends here.
        return QEL_CString();
    }
    return QEL_CString();
}

// Asks the database anew and so also updates mDbCurrMode. Any answer other than shut down counts
// as running, including nomount and a mode that was not recognised.
bool QEL_OracleCtl::isRunning()
{
    dbGetMode();
    return mDbCurrMode != kShutdown;
}

bool QEL_OracleCtl::isOpen()
{
    dbGetMode();
    return mDbCurrMode == kOpen || mDbCurrMode == kRestrictOpen;
}

// ---- Suspend and resume -----------------------------------------------------------

void QEL_OracleCtl::dbSuspend()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Nothing happens in an offline backup, where the database is shut down anyway, or when the
    // database is already suspended, which keeps a second call from replacing the session needed
    // for the resume.
    if (mOnlineBackup && !mDbIsSuspended) {
        QEL_DefaultLog::log(QEL_MsgString(6212, "VQM6212I"));
        QEL_TRACE(APPLICATION_MIN, "prepare the connection for the resume ...");
        mSuspendOutput = QEL_OnlyPointer<QEL_TemporaryFile>(new QEL_TemporaryFile());
        mSuspendOutput->close();
        // The kept session is the connection through which dbResume resumes
        // the database: a suspended database takes no new logins.
        QEL_DatabaseTool::Command command = QEL_DatabaseTool::makeCommand(
            getCommandPrefix() + "sqlplus", {QEL_CString("/"), QEL_CString("as"), QEL_CString("sysdba")}, false,
            getSwitchUser());
        // The pipe stays open after the start, so that dbResume can write its command into the
        // session later.
        command.input = korvane::platform::ToolInput::Pipe;
        QEL_DatabaseTool::writeOutputTo(command, mSuspendOutput->getFileName());
        mSuspendSession = QEL_OnlyPointer<korvane::platform::ToolProcess>(new korvane::platform::ToolProcess());
        QEL_DatabaseTool::start(*mSuspendSession.get(), command);
        QEL_DatabaseTool::write(*mSuspendSession.get(), QEL_CString("commit;\n"));
        // The kept session must be logged in before the suspend goes out, because afterwards a
        // login is no longer possible. No answer is read from it here, so the pause between the
        // two steps gives it the time.
        QEL_System::sleep(static_cast<uint64_t>(125), QEL_CString("VORN_SUSPEND_WAIT_TIME"), false);
        // The suspend runs in a sqlplus process of its own, with its own output file. That keeps
        // its "System altered" out of mSuspendOutput, where dbResume looks for the answer to the
        // resume.
        std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("alter system suspend"), 0, false);
        std::vector<QEL_CString> lines = readLines(output->getFileName());
        if (anyLineBeginsWith(lines, "System altered")) {
            mDbIsSuspended = true;
        }
        if (!mDbIsSuspended) {
            throw QEL_Exception(QEL_MsgString(6213, "VQM6213E", joinLines(lines).data()));
        }
        // Raised after mDbIsSuspended is set, so that the forced failure leaves a state from which
        // dbResume or the destructor still resumes the database.
        if (QEL_System::isEnvSet("QXM_XXX_FAIL_SUSPEND")) {
            throw plainException("*** injected error: suspend failed");
        }
    }
    QEL_TRACE(APPLICATION_MIN, "mDbIsSuspended = " << mDbIsSuspended);
}

void QEL_OracleCtl::dbResume()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Makes the call harmless when no suspend took place, so it can be used in cleanup paths
    // without a test.
    if (!mDbIsSuspended) {
        return;
    }
    QEL_DefaultLog::log(QEL_MsgString(6214, "VQM6214I"));
    if (mSuspendSession.get() != nullptr) {
        QEL_DatabaseTool::write(*mSuspendSession.get(), QEL_CString("alter system resume;\n"));
        QEL_DatabaseTool::write(*mSuspendSession.get(), QEL_CString("quit\n"));
        int32_t rc = -1;
        // Waiting for the session to end comes before reading its file; otherwise the answer to
        // the resume might not have been written yet.
        mSuspendSession->finish(rc);
        QEL_TRACE(APPLICATION_MIN, "rc = " << rc);
        // The process has ended, so the pointer is dropped to keep the destructor from writing to
        // it.
        mSuspendSession = QEL_OnlyPointer<korvane::platform::ToolProcess>();
    }
    std::vector<QEL_CString> lines;
    if (mSuspendOutput.get() != nullptr) {
        lines = readLines(mSuspendOutput->getFileName());
    }
    for (const QEL_CString& line : lines) {
        QEL_TRACE(APPLICATION_MIN, "line = " << line);
    }
    // The flag falls only on a confirmed resume. The "commit" sent earlier to this session does
    // not answer with "System altered", so a match belongs to the resume.
    if (anyLineBeginsWith(lines, "System altered")) {
        mDbIsSuspended = false;
    }
    if (mDbIsSuspended) {
        throw QEL_Exception(QEL_MsgString(6215, "VQM6215E", joinLines(lines).data()));
    }
    QEL_TRACE(APPLICATION_MIN, "mDbIsSuspended = " << mDbIsSuspended);
}

// ---- State operations ---------------------------------------------------------------

int32_t QEL_OracleCtl::guardedChange(const char* pStatement, const char* pSkipMode, bool skipWhenEqual,
                                     const char* pWanted)
{
    dbGetMode();
    // With skipWhenEqual true, the change is skipped when the mode already is pSkipMode; with
    // false, when it is anything else. dbShutdown passes shutdown and true, so a stopped database
    // is left alone; dbStartupNoMount passes shutdown and false, so only a stopped database is
    // started.
    if ((mDbCurrMode == pSkipMode) == skipWhenEqual) {
        return NOTHING_TO_DO;
    }
    runStatement(QEL_CString(pStatement));
    // Set before the result is known: even a change that missed its goal may have moved the
    // database, and dbRestoreOriginalState has to act on it.
    mIsDBinOriginalState = false;
    dbGetMode();
    // A missed goal is answered and not raised; the caller decides, as getDatabaseName does for
    // NOT_REACHED.
    return mDbCurrMode == pWanted ? DONE : NOT_REACHED;
}

int32_t QEL_OracleCtl::dbShutdown()
{
    return guardedChange(kShutdown, kShutdown, true, kShutdown);
}

int32_t QEL_OracleCtl::dbStartupNoMount()
{
    return guardedChange(kNoMount, kShutdown, false, kNoMount);
}

// The statement differs from the wanted mode text here, because a started instance is mounted with
// "alter database", while "startup mount" is for a stopped one.
int32_t QEL_OracleCtl::dbAlterMount()
{
    return guardedChange("alter database mount", kMount, true, kMount);
}

void QEL_OracleCtl::dbStartupMount(const QEL_CString& parameterFile)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    if (!parameterFile.isEmpty()) {
        checkParameterFileName(parameterFile);
    }
    dbGetMode();
    if (mDbCurrMode == kMount) {
        return;
    }
    QEL_CString sid = getOracleSid();
    // Without a named file Oracle looks for its default parameter files, so at least one must
    // exist. For SID ORCL these are the path from getDefaultPfileName and
    // <home>/dbs/spfileORCL.ora. Testing first gives a clear message before anything is started.
    if (parameterFile.isEmpty()) {
        QEL_CString spfile = getOracleHome() + "/dbs/spfile" + sid + ".ora";
        if (!QEL_File::exists(getDefaultPfileName(), 1) && !QEL_File::exists(spfile, 1)) {
            throw QEL_Exception(QEL_MsgString(8510, "ORA_DEFAULT_PROFILES_NOT_FOUND", sid.data()));
        }
    }
    logCommand(QEL_CString(kMount));
    QEL_CString statement(kMount);
    if (!parameterFile.isEmpty()) {
        statement.append(" pfile=");
        statement.append(parameterFile);
    }
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    mIsDBinOriginalState = false;
    dbGetMode();
    // The new mode decides, since sqlplus also ends with 0 when the startup fails. The output is
    // read only for the message.
    if (mDbCurrMode != kMount) {
        QEL_CString text = joinLines(readLines(output->getFileName()));
        throw QEL_Exception(
            QEL_MsgString(1062, "FAILED_TO_MOUNT_DATABASE", QEL_System::getHostName().data(), text.data()));
    }
}

// Starts only from a stopped database and answers NOTHING_TO_DO otherwise. Unlike the variant
// without a parameter file, it raises when nomount is not reached and so never answers
// NOT_REACHED.
int32_t QEL_OracleCtl::dbStartupNoMount(const QEL_CString& parameterFile)
{
    checkParameterFileName(parameterFile);
    dbGetMode();
    if (mDbCurrMode != kShutdown) {
        return NOTHING_TO_DO;
    }
    logCommand(QEL_CString(kNoMount));
    QEL_CString output = runStatement(QEL_CString(kNoMount) + "  pfile=" + parameterFile);
    mIsDBinOriginalState = false;
    dbGetMode();
    if (mDbCurrMode != kNoMount) {
        raiseWithOutput(QEL_MsgString(1086, "DB_STARTUP_NOMOUNT_FAILED"), output);
    }
    return DONE;
}

void QEL_OracleCtl::dbShutdownTransactional()
{
    // A transactional shutdown lets running transactions finish. If the database is still up
    // afterwards, an abort follows, which does not wait and leaves crash recovery to the next
    // startup; only when that fails too does the method raise.
    runStatement(QEL_CString("shutdown transactional"));
    dbGetMode();
    if (mDbCurrMode == kShutdown) {
        return;
    }
    logCommand(QEL_CString("shutdown abort"));
    runStatement(QEL_CString("shutdown abort"));
    dbGetMode();
    if (mDbCurrMode != kShutdown) {
        throw QEL_Exception(QEL_MsgString(6209, "VQM6209E"));
    }
}

void QEL_OracleCtl::dbShutdownCluster()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_CString name = getDatabaseName();
    // Works like dbShutdownTransactional but for all instances of the database: srvctl stops them,
    // and the status asked for next tells whether an abort is needed.
    srvctlStop(name, QEL_CString("transactional"));
    NameList running;
    NameList notRunning;
    srvctlStatus(name, running, notRunning);
    if (running.isEmpty()) {
        return;
    }
    logCommand(QEL_CString("shutdown abort"));
    srvctlStop(name, QEL_CString("abort"));
    // srvctlStatus appends to its lists, so nodes from the first answer must go; otherwise an
    // instance stopped in the meantime would still count as running.
    running.clear();
    notRunning.clear();
    srvctlStatus(name, running, notRunning);
    if (!running.isEmpty()) {
        QEL_CString nodes = QEL_StringUtilFunctions::join(notRunning, QEL_CString(","));
        QEL_DefaultLog::error(QEL_MsgString(8811, "ORA_DB_SHUTDOWN_FAILED", name.data(), nodes.data()));
        throw QEL_Exception(QEL_MsgString(6209, "VQM6209E"));
    }
    if (mDbCurrMode != kShutdown) {
        throw QEL_Exception(QEL_MsgString(6209, "VQM6209E"));
    }
}

// Success is judged by "Database altered" in the output. The mode fields are not touched here, so
// mDbCurrMode keeps its old value until the next dbGetMode.
void QEL_OracleCtl::dbOpen(bool resetLogs)
{
    QEL_CString statement("alter database open");
    if (resetLogs) {
        statement.append(" resetlogs");
    }
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    if (!anyLineBeginsWith(lines, "Database altered")) {
        throw QEL_Exception(QEL_MsgString(1123, "FAILED_TO_OPEN_DATABASE", joinLines(lines).data()));
    }
}

void QEL_OracleCtl::dbRecover()
{
    if (mDbCurrMode == kUnknown) {
        dbGetMode();
    }
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("recover database"), 1000, true);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    // ORA-00264 means that no recovery is required and counts as success, just like a completed
    // media recovery. Any other output raises with the full text.
    if (!anyLineContains(lines, "ORA-00264") && !anyLineContains(lines, "Media recovery complete.")) {
        raiseWithOutput(QEL_MsgString(1161, "DATABASE_RECOVER_FAILED"), joinLines(lines));
    }
}

void QEL_OracleCtl::dbRecoverDataGuard()
{
    if (mDbCurrMode == kUnknown) {
        dbGetMode();
    }
    // Mounts the standby and then activates it, which turns it into a primary database. The first
    // statement carries its own semicolon; the runner supplies the one for the last.
    runStatement(QEL_CString("ALTER DATABASE MOUNT STANDBY DATABASE EXCLUSIVE;\n"
                             "ALTER DATABASE ACTIVATE STANDBY DATABASE"),
                 1000, true);
    // Comes before the restart below, because Oracle changes the log mode only while the database
    // is mounted and not open.
    if (isArchiveLogMode()) {
        dbArchiveLogOff();
    }
    std::unique_ptr<QEL_TemporaryFile> output =
        runQuery(QEL_CString("SHUTDOWN IMMEDIATE;\nSTARTUP;\nselect database_role from v$database"), 1000, true);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    // Both marks come from one script: STARTUP prints "Database opened" and the query after it
    // prints the role. An opened database that still is a standby counts as a failure.
    bool opened = anyLineContains(lines, "Database opened");
    bool primary = anyLineContains(lines, "PRIMARY");
    QEL_TRACE(APPLICATION_MIN, "database opened = " << opened << ", primary = " << primary);
    if (!opened || !primary) {
        raiseWithOutput(QEL_MsgString(1161, "DATABASE_RECOVER_FAILED"), joinLines(lines));
    }
}

void QEL_OracleCtl::dbSetInQueryMode()
{
    // The v$ views for data files and control files need a mounted database. A stopped one is
    // started up to mount, a started one is mounted, and a mounted or open one stays as it is.
    if (mDbCurrMode == kShutdown) {
        QEL_TRACE(APPLICATION_MIN, "is offline");
        dbStartupMount(QEL_CString());
    } else if (mDbCurrMode == kNoMount || mDbCurrMode == kRestrictNoMount) {
        logCommand(QEL_CString("mount"));
        runStatement(QEL_CString("alter database mount"));
        mIsDBinOriginalState = false;
        dbGetMode();
    }
}

void QEL_OracleCtl::CheckReadMode()
{
    // v$database can be read only once the database is mounted, so there is no open mode to check
    // in these modes.
    if (mDbCurrMode == kNoMount || mDbCurrMode == kShutdown) {
        return;
    }
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("select open_mode from v$database"), 0, false);
    QEL_CString text;
    for (const QEL_CString& line : readLines(output->getFileName())) {
        text.append(line);
        QEL_CString first;
        QEL_CString second;
        splitTokens(line, first, second);
        if (first == "ORA-01034:") {
            QEL_TRACE(APPLICATION_MIN, "db is shutdown");
            return;
        }
        if (first == "MOUNTED") {
            return;
        }
        if (first == "READ") {
            // "READ ONLY" is refused, as is "READ ONLY WITH APPLY", whose second word is the same;
            // "READ WRITE" passes. Another second word raises VQM6239E with the lines read so far.
            if (second == "ONLY") {
                throw QEL_Exception(QEL_MsgString(6203, "VQM6203E"));
            }
            if (second == "WRITE") {
                QEL_TRACE(APPLICATION_MIN, "db is in write mode");
                return;
            }
            throw QEL_Exception(QEL_MsgString(6239, "VQM6239E", text.data()));
        }
    }
    // Reached when no line named a known state; an unreadable answer is treated as an error and
    // not as writable.
    throw QEL_Exception(QEL_MsgString(6239, "VQM6239E", text.data()));
}

void QEL_OracleCtl::CheckIsCDB()
{
    if (mDbCurrMode == kNoMount || mDbCurrMode == kShutdown) {
        return;
    }
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("select cdb from v$database"), 0, false);
    // ORA-00904 means that v$database has no CDB column, as in Oracle releases before multitenant
    // databases, so there is nothing to refuse. Only a clear "YES" raises; output with none of the
    // three answers passes.
    for (const QEL_CString& line : readLines(output->getFileName())) {
        QEL_CString first;
        QEL_CString second;
        splitTokens(line, first, second);
        if (first == "ORA-00904:") {
            QEL_TRACE(APPLICATION_MIN, "CDB not a valid identifier, so everything should be fine.");
            return;
        }
        if (first == "NO") {
            return;
        }
        if (first == "YES") {
            throw QEL_Exception(QEL_MsgString(6296, "VQM6296E"));
        }
    }
}

void QEL_OracleCtl::dbCheckMountMode()
{
    // The mode is only logged; dbPrepare goes on after it.
    if (mDbCurrMode == kNoMount || mDbCurrMode == kRestrictMount) {
        QEL_DefaultLog::log(QEL_MsgString(6204, "VQM6204E"));
    }
}

void QEL_OracleCtl::dbPrepare()
{
    QEL_DefaultLog::log(QEL_MsgString(6201, "VQM6201I"));
    // Has to come before anything that mounts the database, because the first call fixes the mode
    // to which the restore returns.
    dbGetMode();
    CheckReadMode();
    if (mOnlineBackup) {
        dbCheckMountMode();
    }
    // Mounts the database if needed, so that CheckIsCDB after it can read v$database.
    dbSetInQueryMode();
    CheckIsCDB();
    // Looks at the original mode, because the current one is mounted by now. A database that was
    // down needs no backup mode, so the backup becomes an offline one.
    if (mDbOrigMode == kShutdown && mOnlineBackup) {
        QEL_TRACE(APPLICATION_MIN, "db is offline - switch to offline backup");
        mOnlineBackup = false;
    }
    // Comes after the online or offline decision, since InitTableSpaces reads the tablespaces only
    // for an online backup.
    dbInitData();
}

void QEL_OracleCtl::dbInitData()
{
    // May run only once per object: the parsers append to the lists, so a second run would enter
    // every file twice.
    if (mIsInitialized) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    bool started = false;
    if (!isRunning()) {
        dbStartupMount(QEL_CString());
        started = true;
    }
    dbInitDataFiles();
    InitControlFileInfo();
    InitTableSpaces();
    initVersion(QEL_CString(kSysdba));
    initRedoLogFileNames();
    initTempTableSpaces();
    initReadOnlyTableSpaces();
    initDatabaseName();
    // Shuts down only what this method started. When called from dbPrepare, the database is
    // already mounted and stays so for the steps that follow.
    if (started) {
        dbShutdown();
    }
    mIsInitialized = true;
}

// Asks once and keeps the name. The parameter can be read as soon as an instance runs, so a
// stopped database is started only to nomount, without opening any of its files, and is shut down
// again afterwards.
QEL_CString QEL_OracleCtl::getDatabaseName()
{
    if (mDbName.isEmpty()) {
        bool started = false;
        if (!isRunning()) {
            int32_t rc = dbStartupNoMount();
            QEL_TRACE(APPLICATION_MIN, "dbStartupNoMount rc = " << rc);
            if (rc == NOT_REACHED) {
                throw QEL_Exception(QEL_MsgString(6523, "VQM6523E", mOracleSid.data()));
            }
            started = true;
        }
        mDbName = getParameter(QEL_CString("db_name"));
        if (started) {
            dbShutdown();
        }
    }
    return mDbName;
}

// Builds one script with a line per tablespace, so that a single sqlplus run handles them all. For
// USERS and the tail "begin backup;" the line is: alter tablespace "USERS" begin backup;
void QEL_OracleCtl::runTableSpaceStatement(const char* pTail, bool onlyInBackupMode)
{
    QEL_CString statement;
    NameIterator it(mTableSpaces, true);
    while (it.next()) {
        const QEL_CString& name = it.current();
        // Oracle does not accept temporary and read-only tablespaces for backup mode; with the
        // error rule below, a single one of them would end the whole begin run.
        if (contains(mTempTableSpaces, name) || contains(mReadOnlyTableSpaces, name)) {
            continue;
        }
        if (onlyInBackupMode && !contains(mBackupModeTableSpaces, name)) {
            continue;
        }
        checkTablespaceName(name);
        if (!statement.isEmpty()) {
            statement.append("\n");
        }
        statement.append("alter tablespace \"");
        statement.append(name);
        statement.append("\" ");
        statement.append(pTail);
    }
    // Only the begin run stops at the first error. When backup mode is being ended, SQL*Plus goes
    // on after an error, so one tablespace that fails does not keep the later ones in backup mode.
    if (!onlyInBackupMode) {
        // A tablespace that cannot enter backup mode ends sqlplus with code
        // 2, which the runner reports.
        statement.prepend(statement.isEmpty() ? "whenever sqlerror exit 2;" : "whenever sqlerror exit 2;\n");
    }
    runStatement(statement);
}

void QEL_OracleCtl::dbQuiesce()
{
    // An online backup keeps the database available and puts its tablespaces into backup mode; an
    // offline one needs all instances down, so the files no longer change.
    if (mOnlineBackup) {
        QEL_DefaultLog::log(QEL_MsgString(6230, "VQM6230I"));
        runTableSpaceStatement("begin backup;", false);
    } else {
        logCommand(QEL_CString("shutdown transactional"));
        dbShutdownCluster();
    }
    mIsDBinOriginalState = false;
}

// Asks the database which tablespaces are in backup mode instead of relying on what dbQuiesce did,
// so an "end backup" goes only to those that need it. The names still come from mTableSpaces,
// which must have been loaded.
void QEL_OracleCtl::EndTableBackup()
{
    QEL_DefaultLog::log(QEL_MsgString(6231, "VQM6231I"));
    initTableSpacesInBackupMode();
    runTableSpaceStatement("end backup;", true);
}

void QEL_OracleCtl::RestoreStateforOfflineDB()
{
    QEL_TRACE(APPLICATION_MIN, "mIsDBinOriginalState = " << mIsDBinOriginalState << ", mDbOrigMode = " << mDbOrigMode
                                                         << ", mDbCurrMode = " << mDbCurrMode);
    // Set before the work, so that a failed restore is not tried again by a later
    // dbRestoreOriginalState.
    mIsDBinOriginalState = true;
    try {
        // These modes are reached by a startup command, which Oracle accepts only on a stopped
        // database, so a running one is shut down first.
        if (mDbOrigMode == kNoMount || mDbOrigMode == kRestrictNoMount || mDbOrigMode == kRestrictMount) {
            if (mDbCurrMode != kShutdown) {
                runStatement(QEL_CString(kShutdown));
            }
        }
        // The mode text is the command itself: an original mode of "startup restrict" is restored
        // by running exactly that. A failure is logged and kept from the caller, unlike in
        // RestoreStateforOnlineDB.
        logCommand(mDbOrigMode);
        runStatement(mDbOrigMode);
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::log(e.getMessage());
        QEL_TRACE(APPLICATION_MIN, "caught and ignored Ex while restore state:" << e.getMessage().toAscii());
    }
}

void QEL_OracleCtl::RestoreStateforOnlineDB()
{
    QEL_TRACE(APPLICATION_MIN, "mIsDBinOriginalState = " << mIsDBinOriginalState << ", mDbOrigMode = " << mDbOrigMode
                                                         << ", mDbCurrMode = " << mDbCurrMode);
    mIsDBinOriginalState = true;
    if (mDbOrigMode == kShutdown) {
        runStatement(QEL_CString(kShutdown));
    } else if (mDbOrigMode == kNoMount || mDbOrigMode == kRestrictNoMount || mDbOrigMode == kRestrictMount) {
        // Backup mode has to end before the shutdown, because the tablespaces can be altered only
        // while the database is up. The restart that follows brings back the lower or restricted
        // mode.
        EndTableBackup();
        runStatement(QEL_CString(kShutdown));
        runStatement(mDbOrigMode);
    } else if (mDbOrigMode == kMount || mDbOrigMode == kRestrictOpen || mDbOrigMode == kOpen) {
        // An online backup did not move the database out of these modes, so ending backup mode is
        // all there is to undo.
        EndTableBackup();
    } else {
        // Reached when the original mode was never asked for or was not recognised; guessing a
        // command could leave the database in a wrong state.
        raiseIllegalState(__LINE__);
    }
}

void QEL_OracleCtl::dbRestoreOriginalState()
{
    if (mIsDBinOriginalState) {
        return;
    }
    // Uses the flag as it stands now, which dbPrepare may have switched to offline after
    // construction.
    if (mOnlineBackup) {
        RestoreStateforOnlineDB();
    } else {
        RestoreStateforOfflineDB();
    }
}

void QEL_OracleCtl::dbFlashbackOff()
{
    QEL_TRACE(APPLICATION_MIN, "Turn off flashback");
    runStatement(QEL_CString("alter database flashback off"));
}

// Oracle accepts this only while the database is mounted and not open; the caller has to see to
// that.
void QEL_OracleCtl::dbArchiveLogOff()
{
    QEL_TRACE(APPLICATION_MIN, "Switch db to noarchive log mode");
    runStatement(QEL_CString("alter database noarchivelog"));
}

void QEL_OracleCtl::setNoRecoveryThroughResetlogs(bool on)
{
    // A parameter name that begins with an underscore must stand in double quotes. With
    // scope=MEMORY the setting holds only for the running instance and is gone after a restart.
    QEL_CString statement("alter system set \"_no_recovery_through_resetlogs\"");
    statement.append(on ? "=TRUE scope=MEMORY" : "=FALSE scope=MEMORY");
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    if (!anyLineContains(readLines(output->getFileName()), "System altered")) {
        throw plainException("ERROR: alter system command is failed\n");
    }
}

void QEL_OracleCtl::dbBackupControlFileToTrace(const QEL_CString& target)
{
    // The result is an SQL script that creates the control file anew, in its RESETLOGS form, and
    // not a binary copy of the control file.
    QEL_CString statement("alter database backup controlfile to trace as '");
    statement.append(quoteLiteral("target", target));
    statement.append("' resetlogs");
    runStatement(statement);
}

void QEL_OracleCtl::createSPFileCopy(const QEL_CString& target)
{
    // isUsingSPFile must have been called first and have found an spfile: "unknown" means not
    // asked yet, empty means that the instance runs without one.
    if (mSPFileName.isEmpty() || mSPFileName == kUnknown) {
        raiseIllegalState(__LINE__);
    }
    QEL_CString statement("create pfile = '");
    statement.append(quoteLiteral("target", target));
    statement.append("' from spfile");
    QEL_CString output = runStatement(statement);
    // A failed "create pfile" still ends sqlplus with 0, so the presence of the file is the test
    // and the output serves only the message.
    if (!QEL_File::exists(target, 1)) {
        throw QEL_Exception(QEL_MsgString(6240, "VQM6240E", output.data()));
    }
}

// ---- Catalogue queries ------------------------------------------------------------------

namespace {

// The heading block above the rows: heading word, dashes, NAME, dashes.
// Answers true when the line moved the state on (states 0 to 3).
bool walkHeading(int32_t& state, const QEL_CString& first, const char* pHeading)
{
    // For "FILE#", "------", "NAME", "------" the state goes from 0 to 4. Up to then the answer is
    // true even for a line that does not match, so callers skip anything printed before or between
    // the heading lines; only at 4 or above is a line left to them.
    switch (state) {
    case 0:
        if (first == pHeading)
            state = 1;
        return true;
    case 1:
        if (beginsWith(first, "------"))
            state = 2;
        return true;
    case 2:
        if (first == "NAME")
            state = 3;
        return true;
    case 3:
        if (beginsWith(first, "------"))
            state = 4;
        return true;
    default:
        return false;
    }
}

// A name whose column SQL*Plus wrapped: the first tokens of the following
// lines up to one without a token are its continuation.
QEL_CString readWrappedName(const std::vector<QEL_OracleCtlBase::TokenLine>& lines, size_t& next,
                            const QEL_CString& first)
{
    // The position is shared with the caller and ends up behind the blank line, so the next line
    // read starts a new row. "/u01/oradata/us", "ers01.dbf" and a blank line give
    // "/u01/oradata/users01.dbf". The blank line matters: without it the next row would be joined
    // on.
    QEL_CString name = first;
    while (next < lines.size()) {
        const QEL_OracleCtlBase::TokenLine& line = lines[next++];
        if (line.first.isEmpty()) {
            break;
        }
        name.append(line.first);
    }
    return name;
}

}  // namespace

void QEL_OracleCtl::GetFiles(const QEL_CString& statement)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    QEL_CString text;
    // The flag is only ever raised: a later call that finds no ASM path must not take back what an
    // earlier one found.
    if (parseFileRows(readTokenLines(output->getFileName()), mDataFiles, text)) {
        mUsesAsm = true;
    }
    // The list gathers both calls from dbInitDataFiles. On the second, the data files are already
    // in it, so a database without temporary files does not raise.
    if (mDataFiles.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(6207, "VQM6207E", text.data()));
    }
}

// After the heading, state 4 expects a file number and state 5 the name below it, so a row covers
// two or more lines. All lines read here go into text, for the caller's error message.
bool QEL_OracleCtl::parseFileRows(const std::vector<TokenLine>& lines, NameList& files, QEL_CString& text)
{
    bool asmUsed = false;
    int32_t state = 0;
    size_t next = 0;
    bool stop = false;
    while (!stop && next < lines.size()) {
        const TokenLine& line = lines[next++];
        text.append(line.text);
        if (line.first.isEmpty() || walkHeading(state, line.first, "FILE#")) {
            continue;
        }
        if (state == 4) {
            // A row's file number stands alone on its line.
            if (line.first == "FILE#") {
                // SQL*Plus repeats the heading on each new page, so the heading is walked again
                // before the next row.
                state = 1;
            } else if (!line.second.isEmpty()) {
                // A second word means that this is no file number. The closing "12 rows selected."
                // looks like number 12 at first, and its "rows" ends the reading.
                stop = true;
            } else {
                state = 5;
            }
            continue;
        }
        if (beginsWith(line.first, "SQL>")) {
            stop = true;
            continue;
        }
        QEL_CString name = readWrappedName(lines, next, line.first);
        files.append(name);
        if (QEL_OracleUtilFunctions::isAsmPath(name)) {
            asmUsed = true;
        }
        QEL_TRACE(APPLICATION_MIN, "file = " << name);
        state = 4;
    }
    return asmUsed;
}

void QEL_OracleCtl::dbInitDataFiles()
{
    // NAME is 525 wide on a line of 128, so SQL*Plus puts it on a line of its own below the
    // number. parseFileRows relies on that layout; other widths would set number and name side by
    // side and end the parse at the first row.
    const QEL_CString prefix(
        "column FILE# format 99999\ncolumn NAME format a525\nset pagesize 512\nset linesize 128\n");
    GetFiles(prefix + "select file#, name from v$datafile");
    GetFiles(prefix + "select file#, name from v$tempfile");
}

void QEL_OracleCtl::GetNames(const QEL_CString& statement)
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    parseNameRows(readTokenLines(output->getFileName()), mTableSpaces);
    if (mTableSpaces.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(6206, "VQM6206E"));
    }
}

// Takes the first word of each line between a NAME heading and the next blank line. For NAME,
// dashes, SYSTEM, SYSAUX, a blank line and "6 rows selected." the result is SYSTEM and SYSAUX. The
// blank line switches collecting off, and the heading of a further page switches it on again.
void QEL_OracleCtl::parseNameRows(const std::vector<TokenLine>& lines, NameList& names)
{
    bool collecting = false;
    for (const TokenLine& line : lines) {
        if (!collecting) {
            collecting = line.first == "NAME";
            continue;
        }
        if (line.first.isEmpty() || line.first == "SQL>") {
            collecting = false;
            continue;
        }
        if (line.first != "NAME" && !beginsWith(line.first, "------")) {
            names.append(line.first);
            QEL_TRACE(APPLICATION_MIN, "tablespace = " << line.first);
        }
    }
}

void QEL_OracleCtl::InitTableSpaces()
{
    // Only the begin and end of backup mode walk this list, and an offline backup uses neither, so
    // the list stays empty there.
    if (mOnlineBackup) {
        GetNames(
            QEL_CString("column NAME format a525\nset pagesize 512\nset linesize 128\nselect name from v$tablespace"));
    }
}

void QEL_OracleCtl::InitControlFileInfo()
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(
        QEL_CString(
            "column NAME format a525\nset pagesize 512\nset linesize 128\nselect status, name from v$controlfile"),
        0, false);
    parseControlFileRows(readTokenLines(output->getFileName()), mControlFiles);
    if (mControlFiles.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(6208, "VQM6208E"));
    }
}

// Works like parseFileRows without the step for a number: Oracle leaves STATUS empty for a control
// file in order, so the line above the name is blank and is skipped. The name itself may again be
// wrapped over several lines.
void QEL_OracleCtl::parseControlFileRows(const std::vector<TokenLine>& lines, NameList& files)
{
    int32_t state = 0;
    size_t next = 0;
    while (next < lines.size()) {
        const TokenLine& line = lines[next++];
        if (line.first.isEmpty() || walkHeading(state, line.first, "STATUS")) {
            continue;
        }
        if (line.first == "STATUS") {
            state = 1;
            continue;
        }
        if (beginsWith(line.first, "SQL>")) {
            break;
        }
        QEL_CString name = readWrappedName(lines, next, line.first);
        files.append(name);
        QEL_TRACE(APPLICATION_MIN, "control file = " << name);
    }
}

// Quiet output holds nothing but rows, so each non-blank line is one entry. The padding at the end
// of the column must go, or the names would not match those in mTableSpaces. Values are appended,
// and the list is not cleared first.
void QEL_OracleCtl::readQuietList(const QEL_CString& statement, NameList& list)
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 100, true);
    for (const QEL_CString& line : readLines(output->getFileName())) {
        QEL_CString value = line.trim(QEL_CString::trailing);
        if (!value.isEmpty()) {
            list.append(value);
        }
    }
}

void QEL_OracleCtl::initReadOnlyTableSpaces()
{
    readQuietList(QEL_CString("select tablespace_name from dba_tablespaces where status='READ ONLY'"),
                  mReadOnlyTableSpaces);
}

void QEL_OracleCtl::initTempTableSpaces()
{
    readQuietList(QEL_CString("select tablespace_name from dba_tablespaces where contents='TEMPORARY'"),
                  mTempTableSpaces);
}

void QEL_OracleCtl::initTableSpacesInBackupMode()
{
    // Backup status is kept per data file, so a tablespace with three active files appears three
    // times. That does no harm, because the list is only searched for a name and never walked.
    readQuietList(QEL_CString("SELECT t.name FROM V$DATAFILE d, V$TABLESPACE t, V$BACKUP b WHERE d.TS#=t.TS# AND "
                              "b.FILE#=d.FILE# AND b.status='ACTIVE'"),
                  mBackupModeTableSpaces);
}

void QEL_OracleCtl::initRedoLogFileNames()
{
    std::unique_ptr<QEL_TemporaryFile> output =
        runQuery(QEL_CString("set pagesize 512\nselect MEMBER from v$logfile"), 128, false);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    parseRedoLogMembers(lines, mRedoLogFiles);
    if (mRedoLogFiles.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(1162, "ONLINE_LOGS_NOT_DETERMINED", joinLines(lines).data()));
    }
}

// Takes whole lines and not first words, so a path with blanks stays in one piece. Rows begin
// after the dashes below MEMBER and end at the first blank line; state 3 is final, which keeps the
// closing row count out of the list.
void QEL_OracleCtl::parseRedoLogMembers(const std::vector<QEL_CString>& lines, NameList& members)
{
    int32_t state = 0;
    for (const QEL_CString& raw : lines) {
        QEL_CString line = raw.trim(QEL_CString::trailing);
        if (state == 0 && line == "MEMBER") {
            state = 1;
        } else if (state == 1 && line.length() >= 9 && beginsWith(line, "-------")) {
            state = 2;
        } else if (state == 2) {
            if (line.isEmpty()) {
                state = 3;
            } else {
                members.append(line);
                QEL_TRACE(APPLICATION_MIN, "redo log member = " << line);
            }
        }
    }
}

QEL_OracleCtl::NameList QEL_OracleCtl::getTempFileNames()
{
    // A non-empty list is reused; an empty result is not remembered, so a database without
    // temporary files is asked on each call.
    if (mTempFiles.isEmpty()) {
        std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("select name from v$tempfile"), 160, true);
        std::vector<QEL_CString> lines = readLines(output->getFileName());
        for (const QEL_CString& line : lines) {
            if (!line.trim(QEL_CString::both).isEmpty()) {
                mTempFiles.append(line.trim(QEL_CString::both));
            }
        }
        // Lines are stored before the output is tested for "ERROR", so the list has to be cleared
        // first; otherwise the next call would return the error text as file names.
        QEL_CString text = joinLines(lines);
        if (text.contains("ERROR")) {
            mTempFiles.clear();
            throw QEL_Exception(QEL_MsgString(6207, "VQM6207E", text.data()));
        }
    }
    return mTempFiles;
}

QEL_OracleCtl::NameIterator QEL_OracleCtl::getControlFileIterator()
{
    if (mControlFiles.isEmpty()) {
        InitControlFileInfo();
    }
    return NameIterator(mControlFiles, true);
}

// Nothing is loaded here, unlike in getControlFileIterator, so there is nothing to walk before
// dbInitData has run. The same holds for the redo log files.
QEL_OracleCtl::NameIterator QEL_OracleCtl::getDataFileIterator() const
{
    return NameIterator(mDataFiles, true);
}

QEL_OracleCtl::NameIterator QEL_OracleCtl::getRedoLogFileIterator() const
{
    return NameIterator(mRedoLogFiles, true);
}

QEL_CString QEL_OracleCtl::getParameter(const QEL_CString& name)
{
    QEL_TRACE(APPLICATION_MIN, "parameter = " << name);
    QEL_CString statement("set pagesize 512\nselect value from v$parameter where name='");
    statement.append(quoteLiteral("name", name));
    statement.append("'");
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 128, false);
    QEL_CString value = parseParameterValue(readLines(output->getFileName()));
    QEL_TRACE(APPLICATION_MIN, "value = " << value);
    return value;
}

// Answers the first line below the dashes. VALUE, "------", "ORCL" gives "ORCL"; a parameter
// without a value leaves a blank line and gives the empty text, as does an unknown name, for which
// no heading is printed.
QEL_CString QEL_OracleCtl::parseParameterValue(const std::vector<QEL_CString>& lines)
{
    int32_t state = 0;
    for (const QEL_CString& line : lines) {
        if (beginsWith(line, "VALUE")) {
            state = 1;
        } else if (beginsWith(line, "-----")) {
            state = 2;
        } else if (state == 2) {
            return line.trim(QEL_CString::both);
        }
    }
    return QEL_CString();
}

void QEL_OracleCtl::initDatabaseName()
{
    mDbName = getParameter(QEL_CString("db_name"));
}

bool QEL_OracleCtl::isUsingSPFile()
{
    // Asked once: afterwards the field holds the path, or the empty text for an instance started
    // from a plain parameter file. createSPFileCopy depends on this answer.
    if (mSPFileName == kUnknown) {
        mSPFileName = getParameter(QEL_CString("spfile"));
    }
    QEL_TRACE(APPLICATION_MIN, "mSPFileName = " << mSPFileName);
    return !mSPFileName.isEmpty();
}

uint64_t QEL_OracleCtl::getProtectSize()
{
    // The wider number format keeps large sums in plain digits. At the default width of 10, a size
    // of 123456789012 would be printed in exponent form, 1.2346E+11, and its leading digits are
    // not the size.
    const QEL_CString statement("set numw 25\nselect sum(bytes) from dba_data_files");
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 200, true);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    QEL_CString first = lines.empty() ? QEL_CString() : lines.front().trim(QEL_CString::both);
    QEL_TRACE(APPLICATION_MIN, "protect size line = " << first);
    // An error text is no size: telling the storage side 0 would be wrong.
    if (first.isEmpty() || first[0] < '0' || first[0] > '9') {
        raiseCommandFailed(statement, joinLines(lines));
    }
    return leadingNumber(first);
}

// The last non-blank line is the answer, so output that comes before the value does not disturb
// it. All lines are also added to outputText, because an error text would be answered like a
// value; callers test it for "ERROR".
QEL_CString QEL_OracleCtl::readSingleValue(const QEL_CString& statement, uint32_t lineSize, QEL_CString& outputText)
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, lineSize, true);
    QEL_CString answer;
    for (const QEL_CString& line : readLines(output->getFileName())) {
        outputText.append(line);
        QEL_CString trimmed = line.trim(QEL_CString::both);
        if (!trimmed.isEmpty()) {
            answer = trimmed;
        }
    }
    return answer;
}

uint64_t QEL_OracleCtl::getDbId()
{
    QEL_CString text;
    QEL_CString answer = readSingleValue(QEL_CString("select dbid from v$database"), 100, text);
    uint64_t dbid = leadingNumber(answer);
    // 0 also stands for an answer without leading digits, so it is refused like an error text; a
    // caller never receives 0 as an id.
    if (text.contains("ERROR") || dbid == 0) {
        throw QEL_Exception(QEL_MsgString(1123, "FAILED_TO_OPEN_DATABASE", text.data()));
    }
    return dbid;
}

QEL_CString QEL_OracleCtl::getInstanceName()
{
    QEL_CString text;
    QEL_CString answer = readSingleValue(QEL_CString("select instance_name from v$instance"), 100, text);
    if (text.contains("ERROR")) {
        throw QEL_Exception(QEL_MsgString(1123, "FAILED_TO_OPEN_DATABASE", text.data()));
    }
    return answer;
}

QEL_CString QEL_OracleCtl::getDatabaseUniqueName()
{
    const QEL_CString statement("select db_unique_name from v$database");
    QEL_CString text;
    QEL_CString answer = readSingleValue(statement, 128, text);
    if (text.contains("ERROR")) {
        raiseCommandFailed(statement, text);
    }
    QEL_TRACE(APPLICATION_MIN, "db_unique_name = " << answer);
    // An empty name is an error of its own here, while getInstanceName hands an empty answer on to
    // its caller.
    if (answer.isEmpty()) {
        throw plainException("ERROR: DB_UNIQUE_NAME is NULL\n");
    }
    return answer;
}

bool QEL_OracleCtl::isArchiveLogMode()
{
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(QEL_CString("select log_mode from v$database"), 0, false);
    // The first line that begins with a known mode decides. Output without one, such as an error
    // text, gives false, so false does not prove that the database answered.
    for (const QEL_CString& line : readLines(output->getFileName())) {
        QEL_CString first;
        QEL_CString second;
        splitTokens(line, first, second);
        if (first == "ARCHIVELOG") {
            QEL_TRACE(APPLICATION_MIN, "db is in archive log mode");
            return true;
        }
        if (first == "NOARCHIVELOG") {
            QEL_TRACE(APPLICATION_MIN, "db is in noarchive log mode");
            return false;
        }
    }
    return false;
}

bool QEL_OracleCtl::isPrimaryDatabase()
{
    const QEL_CString statement("select database_role from v$database");
    std::unique_ptr<QEL_TemporaryFile> output = runQuery(statement, 0, false);
    std::vector<QEL_CString> lines = readLines(output->getFileName());
    int32_t role = parseRole(lines);
    // An unreadable role raises instead of counting as "not primary", so callers can trust false
    // to mean a standby.
    if (role < 0) {
        raiseCommandFailed(statement, joinLines(lines));
    }
    return role == 1;
}

// Answers 1 for a primary, 0 for a standby and -1 when no line names either. "PHYSICAL STANDBY"
// gives 0; both words are needed, so a line that merely begins with "PHYSICAL" is not taken for a
// role.
int32_t QEL_OracleCtl::parseRole(const std::vector<QEL_CString>& lines)
{
    for (const QEL_CString& line : lines) {
        QEL_CString first;
        QEL_CString second;
        splitTokens(line, first, second);
        QEL_TRACE(APPLICATION_MAX, "line = " << line << ", first token = " << first);
        if (first == "PRIMARY") {
            return 1;
        }
        if ((first == "LOGICAL" || first == "PHYSICAL") && second == "STANDBY") {
            return 0;
        }
    }
    return -1;
}

// ---- Cluster commands ---------------------------------------------------------------------

QEL_DatabaseTool::Command QEL_OracleCtl::buildSrvctlCommand(const QEL_CString& dbName, const QEL_CString& action,
                                                            const QEL_CString& option) const
{
    // Each part is an argument of its own. Stopping ORCL with abort gives: srvctl stop database -d
    // ORCL -o abort; a status call passes an empty option and leaves "-o" out.
    QEL_DatabaseTool::Arguments arguments{action, QEL_CString("database"), QEL_CString("-d"), dbName};
    if (!option.isEmpty()) {
        arguments.push_back(QEL_CString("-o"));
        arguments.push_back(option);
    }
    return QEL_DatabaseTool::makeCommand(QEL_CString("srvctl"), arguments, true, getSwitchUser());
}

// Appends to both lists, so a caller that asks twice has to clear them in between. Without a
// successful exit the node states are unknown, and it raises instead of reporting empty lists,
// which would read as "nothing runs".
void QEL_OracleCtl::srvctlStatus(const QEL_CString& dbName, NameList& running, NameList& notRunning)
{
    QEL_DatabaseTool::Command command = buildSrvctlCommand(dbName, QEL_CString("status"), QEL_CString());
    QEL_CString output;
    int32_t rc = QEL_DatabaseTool::run(command, &output);
    if (rc != 0) {
        throw QEL_Exception(QEL_MsgString(1220, "SYSTEM_COMMAND_NOT_SUCCESSFUL",
                                          QEL_DatabaseTool::describe(command).data(), output.data()));
    }
    parseSrvctlStatus(output, running, notRunning);
}

void QEL_OracleCtl::parseSrvctlStatus(const QEL_CString& output, NameList& running, NameList& notRunning)
{
    NameList lines;
    QEL_StringUtilFunctions::split(output, QEL_CString("\n"), lines);
    QEL_TRACE(APPLICATION_MIN, "number of lines = " << lines.size());
    NameIterator it(lines, true);
    while (it.next()) {
        const QEL_CString& line = it.current();
        QEL_TRACE(APPLICATION_MIN, "line = " << line);
        NameList words;
        QEL_StringUtilFunctions::split(line, QEL_CString(" "), words);
        // A blank line gives no words, and getLast below needs at least one.
        if (words.isEmpty()) {
            continue;
        }
        // The node is the last word: "Instance ORCL1 is running on node host1" puts host1 into
        // running. The order of the two tests does not matter, since "is not running" does not
        // contain "is running". Lines with neither phrase are ignored.
        const QEL_CString node = words.getLast();
        if (line.contains("is running")) {
            running.append(node);
        } else if (line.contains("is not running")) {
            notRunning.append(node);
        }
    }
    QEL_StringUtilFunctions::traceStringList(running);
    QEL_StringUtilFunctions::traceStringList(notRunning);
}

void QEL_OracleCtl::srvctlStop(const QEL_CString& dbName, const QEL_CString& option)
{
    // The result is judged by the status that the caller asks for next.
    QEL_CString output;
    // The code is only traced: dbShutdownCluster asks srvctlStatus after each stop and acts on
    // what still runs.
    int32_t rc = QEL_DatabaseTool::run(buildSrvctlCommand(dbName, QEL_CString("stop"), option), &output);
    QEL_TRACE(APPLICATION_MIN, "srvctl stop rc = " << rc);
}
