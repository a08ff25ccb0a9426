#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-temporaryfile.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/qel-oraclectlbase.h"

// Controls one local Oracle instance through its own tools. Every request is
// an SQL statement written into a temporary SQL file that sqlplus reads on
// standard input, connected as SYSDBA through operating-system
// authentication; sqlplus writes into a temporary output file that the
// operation reads back. Cluster requests run srvctl and olsnodes.
//
// The database mode is held as the SQL*Plus command that brings an instance
// into it ("shutdown", "startup nomount", "startup restrict nomount",
// "startup mount", "startup restrict mount", "startup", "startup restrict"),
// "unknown" before the first detection, or the empty text when the output
// matched none, so a recorded mode can be run again to restore it.
//
// Texts from outside that go into the SYSDBA scripts (parameter-file names,
// file targets, parameter names, tablespace names) are checked first: a line
// end, another control character or "&" is refused with VQM9206E naming the
// parameter, since a line end would start another SQL*Plus command and "&" a
// substitution; a quote inside single quotes is doubled; a double quote in a
// tablespace name, and a blank, quote or ";" in a parameter-file name, is
// refused.
//
// Threading: an object is used by its creator's thread only, one operation
// at a time; each operation waits for its tools. Objects may run at the
// same time: their files have unique names.
class QEL_OracleCtl : public QEL_OracleCtlBase {
public:
    using NameList = QEL_List<QEL_CString>;
    using NameIterator = QEL_UnsafeCollectionIterator<QEL_CString>;

    // Codes of the small start and stop operations.
    enum Result : int32_t { DONE = 0, NOTHING_TO_DO = 1, NOT_REACHED = 2 };

    // An empty SID or home means ORACLE_SID or ORACLE_HOME. The tools run
    // as this process's real user, or as the given user when the process is
    // the superuser.
    QEL_OracleCtl(const QEL_CString& sid, bool initData, const QEL_CString& oracleHome);
    QEL_OracleCtl(int32_t uid, const QEL_CString& sid, bool initData, const QEL_CString& oracleHome);
    // Resumes a suspended database and ends the kept session; nothing
    // leaves the destructor.
    ~QEL_OracleCtl() override;
    QEL_OracleCtl(const QEL_OracleCtl&) = delete;
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_OracleCtl& operator=(const QEL_OracleCtl& other);

    // ---- Runner ------------------------------------------------------------
    void dbIssueSQLCmd(const QEL_CString& statement, const QEL_CString& outputFile, uint32_t lineSize, bool quiet,
                       const QEL_CString& role) override;
    // "sqlplus -s / as sysdba" reading the script; its whole output, or
    // VQM6243E (script name, host, output) for a non-zero exit code.
    QEL_CString runscript(const QEL_CString& scriptFile);
    bool isAsmUsed() const override { return mUsesAsm; }
    QEL_CString getCommandPrefix() const;
    QEL_CString getToolCommand(const QEL_CString& tool) const;
    // The given value, else the environment's; QEL_IllegalAccessException
    // VQM9201E when neither is set.
    QEL_CString getOracleHome() const;
    QEL_CString getOracleSid() const;
    QEL_CString getDefaultPfileName() const;
    static bool isNotRmanBlockKeyword(const QEL_CString& text);
    static void traceFileContent(const QEL_CString& fileName);

    // ---- Modes -------------------------------------------------------------
    void dbGetMode();
    bool isRunning();
    bool isOpen();
    const QEL_CString& getOrigMode() const { return mDbOrigMode; }
    const QEL_CString& getCurrMode() const { return mDbCurrMode; }
    bool isDBinOriginalState() const { return mIsDBinOriginalState; }
    void setOnlineBackup(bool online) { mOnlineBackup = online; }
    bool isSwitchingUser() const { return mSwitchUser; }

    // ---- Suspend and resume ------------------------------------------------
    // A kept "sqlplus / as sysdba" session (its input a pipe, its output a
    // temporary file), then "alter system suspend". Only for an online
    // backup that is not suspended yet.
    void dbSuspend();
    // "alter system resume;" and "quit" through the kept session.
    void dbResume();
    bool isSuspended() const { return mDbIsSuspended; }

    // ---- State operations ----------------------------------------------------
    int32_t dbShutdown();
    int32_t dbStartupNoMount();
    int32_t dbAlterMount();
    void dbStartupMount(const QEL_CString& parameterFile);
    int32_t dbStartupNoMount(const QEL_CString& parameterFile);
    void dbShutdownTransactional();
    void dbShutdownCluster();
    void dbOpen(bool resetLogs);
    void dbRecover();
    void dbRecoverDataGuard();
    void dbSetInQueryMode();
    void dbQuiesce();
    void EndTableBackup();
    void RestoreStateforOfflineDB();
    void RestoreStateforOnlineDB();
    void dbRestoreOriginalState();
    void dbFlashbackOff();
    void dbArchiveLogOff();
    void setNoRecoveryThroughResetlogs(bool on);
    void dbBackupControlFileToTrace(const QEL_CString& target);
    void createSPFileCopy(const QEL_CString& target);
    void dbPrepare();
    void CheckReadMode();
    void CheckIsCDB();
    void dbCheckMountMode();
    void dbInitData();
    QEL_CString getDatabaseName();

    // ---- Catalogue queries -----------------------------------------------------
    void GetFiles(const QEL_CString& statement);
    void dbInitDataFiles();
    void GetNames(const QEL_CString& statement);
    void InitTableSpaces();
    void InitControlFileInfo();
    void initReadOnlyTableSpaces();
    void initTempTableSpaces();
    void initTableSpacesInBackupMode();
    void initRedoLogFileNames();
    NameList getTempFileNames();
    NameIterator getControlFileIterator();
    NameIterator getDataFileIterator() const;
    NameIterator getRedoLogFileIterator() const;
    QEL_CString getParameter(const QEL_CString& name);
    void initDatabaseName();
    bool isUsingSPFile();
    // The bytes of the data files. A first output line that is no number
    // (an error text) raises VQM6243E with the statement, host and output.
    uint64_t getProtectSize();
    uint64_t getDbId();
    QEL_CString getInstanceName();
    QEL_CString getDatabaseUniqueName();
    bool isArchiveLogMode();
    bool isPrimaryDatabase();

    const NameList& getDataFiles() const { return mDataFiles; }
    const NameList& getTableSpaces() const { return mTableSpaces; }
    const NameList& getControlFiles() const { return mControlFiles; }
    const NameList& getRedoLogFiles() const { return mRedoLogFiles; }

    // ---- Readers of the query output ----------------------------------------------
    // Each reads what sqlplus wrote for one query; the operations above run
    // the query and hand its output here.
    // The mode that the status and logins rows give ("" when none decides).
    static QEL_CString parseMode(const std::vector<TokenLine>& lines);
    // File rows under a FILE# and NAME heading, wrapped names joined;
    // appended to files. Answers whether a name is an ASM path; text gets
    // the lines read.
    static bool parseFileRows(const std::vector<TokenLine>& lines, NameList& files, QEL_CString& text);
    // Names under STATUS and NAME headings.
    static void parseControlFileRows(const std::vector<TokenLine>& lines, NameList& files);
    // First tokens under every NAME heading.
    static void parseNameRows(const std::vector<TokenLine>& lines, NameList& names);
    // Whole lines under the MEMBER heading and its dashes.
    static void parseRedoLogMembers(const std::vector<QEL_CString>& lines, NameList& members);
    // The first line under the VALUE heading and its dashes, trimmed.
    static QEL_CString parseParameterValue(const std::vector<QEL_CString>& lines);
    // 1 for a primary database, 0 for a logical or physical standby, -1
    // when no line tells.
    static int32_t parseRole(const std::vector<QEL_CString>& lines);

    // ---- Cluster commands --------------------------------------------------------
    // srvctl <action> database -d <name> [-o <option>], the name one argument.
    QEL_DatabaseTool::Command buildSrvctlCommand(const QEL_CString& dbName, const QEL_CString& action,
                                                 const QEL_CString& option) const;
    void srvctlStatus(const QEL_CString& dbName, NameList& running, NameList& notRunning);
    static void parseSrvctlStatus(const QEL_CString& output, NameList& running, NameList& notRunning);
    void srvctlStop(const QEL_CString& dbName, const QEL_CString& option);

    // ---- Checks of outside texts -------------------------------------------------
    // VQM9206E naming the parameter for a line end, another control
    // character or "&".
    static void checkScriptText(const char* pParameter, const QEL_CString& value);
    // Checked, then every single quote doubled.
    static QEL_CString quoteLiteral(const char* pParameter, const QEL_CString& value);
    static void checkTablespaceName(const QEL_CString& name);
    static void checkParameterFileName(const QEL_CString& name);

private:
    void initSwitchUser();
    // Runs the statement as sysdba into a new temporary output file, which
    // the caller reads and which goes with it.
    std::unique_ptr<QEL_TemporaryFile> runQuery(const QEL_CString& statement, uint32_t lineSize, bool quiet);
    QEL_CString runStatement(const QEL_CString& statement, uint32_t lineSize = 0, bool quiet = false);
    int32_t guardedChange(const char* pStatement, const char* pSkipMode, bool skipWhenEqual, const char* pWanted);
    void runTableSpaceStatement(const char* pTail, bool onlyInBackupMode);
    void readQuietList(const QEL_CString& statement, NameList& list);
    QEL_CString readSingleValue(const QEL_CString& statement, uint32_t lineSize, QEL_CString& outputText);
    void logCommand(const QEL_CString& command);
    [[noreturn]] void raiseCommandFailed(const QEL_CString& statement, const QEL_CString& output) const;

    bool mSwitchUser;
    int32_t mUid;
    bool mIsInitialized;
    QEL_CString mDbOrigMode;
    QEL_CString mDbCurrMode;
    NameList mDataFiles;
    NameList mTableSpaces;
    NameList mControlFiles;
    NameList mRedoLogFiles;
    NameList mTempFiles;
    NameList mTempTableSpaces;
    NameList mReadOnlyTableSpaces;
    NameList mBackupModeTableSpaces;
    bool mDbIsSuspended;
    QEL_OnlyPointer<korvane::platform::ToolProcess> mSuspendSession;
    QEL_OnlyPointer<QEL_TemporaryFile> mSuspendOutput;
    bool mIsDBinOriginalState;
    QEL_CString mSPFileName;
    bool mOnlineBackup;
    QEL_CString mOracleSid;
    QEL_CString mOracleHome;
    bool mUsesAsm;
    QEL_CString mDbName;
};
