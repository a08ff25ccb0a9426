#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashset.h"
#include "library/base/qel-list.h"
#include "library/base/qel-valhash.h"

// Talks to the local SAP HANA system through hdbsql, one statement per
// process. It never holds a password: every call names an entry of the
// hdbsql user store (the key), from which hdbsql takes host, port, user and
// password. The result rows go into a temporary file (mode 0600) that the
// operation reads back and removes; rows are comma-separated, text fields in
// double quotes, without header.
//
// hdbsql is started with an argument vector, never through a shell:
//     hdbsql [-e -ssltrustcert] -x -U <key> -a [-d <database>] -o <file> <statement>
// The statement is one argument. Texts from outside are checked before any
// tool starts: the key and a database name must not be empty (a database
// name may be left out), begin with "-", or hold white space or control
// characters (VQM9206E); literals put into statements refuse control
// characters and have every single quote doubled.
//
// With a user name (root only), hdbsql runs as that user and the output file
// is handed to that user first. When the first connection fails, every later
// call adds "-e -ssltrustcert" (an encrypted connection that trusts any
// server certificate), which is logged as a warning naming the key.
//
// The row readers are class-wide, so that they can be tried on any text.
//
// Threading: no lock. Each caller makes its own object and uses it on one
// thread; the cached container answer and the snapshot id are unguarded.
class QEL_HanaCtl : public QEL_ConcurrentObject {
public:
    enum HanaBackupState : int32_t { UNKNOWN = 0, RUNNING = 1, FAILED = 2, SUCCESSFUL = 3 };
    enum BackupType : int32_t { FULL = 1, INCREMENTAL = 2, DIFFERENTIAL = 3 };
    using Lines = QEL_List<QEL_CString>;
    // Output lines, each with its line end as read.
    using Rows = std::vector<QEL_CString>;
    using DataPaths = QEL_HashSet<QEL_CString, QEL_CString, QEL_ValHash<QEL_CString>>;

    // Checks the key and the caller, then probes the connection once.
    QEL_HanaCtl(const QEL_CString& keystoreEntry, const QEL_CString& userName);
    ~QEL_HanaCtl() noexcept(false) override;
    QEL_HanaCtl(const QEL_HanaCtl&) = delete;
    // Only to itself; any other assignment raises QEL_IllegalAccessException
    // VQM9201E.
    QEL_HanaCtl& operator=(const QEL_HanaCtl& other);

    // Runs one statement with its rows into outputFile. A non-zero exit
    // raises VQM6243E (command, host, the output file's text and what the
    // tool printed).
    void hdbsqlCommand(const QEL_CString& statement, const QEL_CString& outputFile, bool noHeader,
                       const QEL_CString& databaseName);

    // Whether the system holds several databases; asked once per object.
    bool isMDC();
    // Bytes the storage side is to protect. A first row that is no number
    // raises VQM6243E.
    uint64_t getProtectSize();
    // VQM9206E for another type than FULL, INCREMENTAL or DIFFERENTIAL.
    QEL_CString buildSizeEstimationQuery(int32_t backupType);
    int64_t getEstimatedSizeForService(const QEL_CString& databaseName, int32_t volumeId, int32_t backupType);
    uint64_t getEstimatedSizeForExtendedStorage(const QEL_CString& databaseName);
    uint64_t getLogFileSizeForExtendedStorage(const QEL_CString& pipeName, const QEL_CString& databaseName);
    uint64_t getLogSegmentSize(const QEL_CString& sid, const QEL_CString& databaseName);
    Lines getSuccessfulBackupIds(const QEL_CString& databaseName);
    Lines getSuccessfulCompleteDataBackupIds(const QEL_CString& databaseName);
    // A HanaBackupState.
    int32_t getBackupState(const QEL_CString& externalBackupId, const QEL_CString& databaseName);
    // Host -> data directory.
    DataPaths getDataPaths();
    uint64_t prepareSnapshot(const QEL_CString& comment);
    void commitSnapshot(int32_t success, const QEL_CString& comment);
    QEL_CString queryHanaParameter(const QEL_CString& key, const QEL_CString& databaseName);

    // The value of the first line that begins with the key, in an ini file
    // that exists as a regular file; empty otherwise.
    static QEL_CString getIniFileParameter(const QEL_CString& fileName, const QEL_CString& key);
    // Service and stream numbers in the names of backup pipes; -1 when the
    // name carries none.
    static int64_t parseForServiceId(const QEL_CString& pipeName);
    static int64_t parseForStreamId(const QEL_CString& pipeName);
    // Raises QEL_IllegalAccessException VQM9201E: the memory size of the
    // machine is not available.
    static void estimateFromMemorySize();

    // ---- Row readers ----------------------------------------------------------
    // Non-empty rows after trimming.
    static int32_t countRows(const Rows& rows);
    // The size in the first row; VQM6243E with the statement and the rows
    // when it does not begin with a digit.
    static uint64_t readProtectSize(const Rows& rows, const QEL_CString& statement);
    // The size of one volume in the estimate rows (database name, on a
    // system with several databases, volume id, size); 0 when none matches.
    static int64_t readServiceSize(const Rows& rows, bool mdc, const QEL_CString& databaseName, int32_t volumeId);
    // The number of the last non-empty row; 0 without one.
    static uint64_t readLastNumber(const Rows& rows);
    // The last non-empty row without its quotes and commas.
    static QEL_CString readDiskPath(const Rows& rows);
    // Trimmed and unquoted rows, empty ones left out.
    static Lines readTexts(const Rows& rows);
    static int32_t readBackupState(const Rows& rows);
    static void readDataPaths(const Rows& rows, DataPaths& paths);
    // HOST before SYSTEM before DEFAULT.
    static QEL_CString readHanaParameter(const Rows& rows);

    // ---- Checks of outside texts ---------------------------------------------
    // The trimmed key, refused as the class comment says.
    static QEL_CString checkedKey(const QEL_CString& key);
    static void checkDatabaseName(const QEL_CString& databaseName);
    // Control characters refused (VQM9206E naming the parameter), then every
    // single quote doubled.
    static QEL_CString quoteLiteral(const char* pParameter, const QEL_CString& value);

    const QEL_CString& getHdbsqlOptions() const { return mHdbsqlOptions; }

private:
    // Runs the statement into a new temporary file and answers its rows.
    Rows query(const QEL_CString& statement, const QEL_CString& databaseName);
    QEL_CString snapshotDatabase();

    QEL_CString mKeystoreEntry;  // trimmed and checked
    QEL_CString mUserName;       // empty: run as this process
    int32_t mMdcState = 0;       // 0 not asked, 1 several databases, 2 one
    uint64_t mSnapshotId = 0;    // recorded by prepareSnapshot; 0 none
    QEL_CString mHdbsqlOptions;  // "" or "-e -ssltrustcert "
};
