/*
 * Asks an SAP HANA system for sizes, backup states, paths and parameters by running hdbsql once
 * for each statement. A query writes its rows to a temporary file, reads them back as lines, and
 * passes them to a row reader that picks out the wanted value. The constructor settles the key,
 * the user and the connection options that later calls use. Whether the system holds several
 * databases is asked once and remembered, because it changes the statements and the layout of
 * their rows. Closing a snapshot depends on the id that preparing it left in the object.
 */
#include "common/dbcontrol/qel-hanactl.h"

#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/qel-databasetool.h"
#include "common/dbcontrol/qel-oraclectlbase.h"

namespace {

// Serves two purposes: the constructor runs it to test the connection, and isMDC counts its rows.
constexpr const char* kProbeStatement = "select DATABASE_NAME from M_DATABASES";
// hdbsqlCommand splits this text at blanks, so an option that itself holds a blank could not be
// given here.
constexpr const char* kTrustAnyCertificate = "-e -ssltrustcert ";
constexpr const char* kKeyParameter = "name of entry in keystore";

QEL_CString trimmed(const QEL_CString& text)
{
    return text.trim(QEL_CString::both);
}

QEL_CString unquoted(const QEL_CString& text)
{
    return text.strip(QEL_CString::both, '"');
}

// Takes an unsigned char so that bytes from 0x80 on, as in UTF-8 names, pass. As negative signed
// values they would fall under the first comparison and be refused.
bool isWhiteOrControl(unsigned char c)
{
    return c <= 0x20 || c == 0x7F;
}

// Blank, tab, line feed, carriage return and every other control character
// refused; the caller trims first where the value may carry them at its ends.
void checkName(const QEL_CString& value, const char* pParameter)
{
    // A value that starts with a dash could be taken for an option by the tool that receives it.
    // The test for empty comes first, so the first character is not read from an empty text.
    bool refused = value.isEmpty() || value[0] == '-';
    for (size_t i = 0; !refused && i < value.length(); ++i) {
        refused = isWhiteOrControl(static_cast<unsigned char>(value[i]));
    }
    if (refused) {
        throw QEL_IllegalParameterException(value.isEmpty() ? QEL_CString("<empty>") : value, QEL_CString(pParameter),
                                            __FILE__, __LINE__);
    }
}

QEL_CString systemSchema(bool mdc)
{
    return QEL_CString(mdc ? "SYS_DATABASES" : "SYS");
}

}  // namespace

QEL_HanaCtl::QEL_HanaCtl(const QEL_CString& keystoreEntry, const QEL_CString& userName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "QEL_HanaCtl: key=" << keystoreEntry << " user=" << userName);
    // The key and the user name must be in place before the probe below, because hdbsqlCommand
    // reads both members.
    mKeystoreEntry = checkedKey(keystoreEntry);
    if (!userName.isEmpty()) {
        // The class library answers -1 for every user id, so the question
        // goes to the platform.
        if (korvane::platform::effectiveUserId() != 0) {
            throw QEL_IllegalParameterException("userName", "caller must be root", __FILE__, __LINE__);
        }
        mUserName = userName;
    }
    QEL_TRACE(APPLICATION_MIN, "run as user: '" << mUserName << "'");

    // The probe's rows are not read; it only decides the connection options.
    QEL_TemporaryFile probe;
    // hdbsql writes the file by its name, so this process does not need its own handle.
    probe.close();
    try {
        hdbsqlCommand(QEL_CString(kProbeStatement), probe.getFileName(), true, QEL_CString());
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(APPLICATION_MIN, "connection probe failed: " << exception.getMessage().toAscii());
        // The new options are not tried here. The object is constructed all the same, and if they
        // fail too, the first real query reports it.
        mHdbsqlOptions = kTrustAnyCertificate;
        // Set-ups rely on this fall-back, but it gives up the check of the
        // server's certificate, so it is never silent.
        QEL_DefaultLog::warning(QEL_MsgString(
            -1,
            QEL_WString(QEL_CString("The SAP HANA connection with the user-store key ") + mKeystoreEntry +
                        " failed; hdbsql now connects with -e -ssltrustcert, which trusts any server certificate."),
            nullptr));
    }
}

QEL_HanaCtl::~QEL_HanaCtl() noexcept(false) = default;

QEL_HanaCtl& QEL_HanaCtl::operator=(const QEL_HanaCtl& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// ---- Checks of outside texts -------------------------------------------------------

QEL_CString QEL_HanaCtl::checkedKey(const QEL_CString& key)
{
    const QEL_CString checked = trimmed(key);
    checkName(checked, kKeyParameter);
    return checked;
}

// Nothing is trimmed here, unlike for the key: a name with a blank at either end is refused.
void QEL_HanaCtl::checkDatabaseName(const QEL_CString& databaseName)
{
    checkName(databaseName, "database name");
}

// Gives the inside of an SQL literal; the caller adds the enclosing quotes. A value such as it's
// becomes it''s, so its quote stays part of the text. Blanks are allowed here, unlike in names,
// but control characters raise an exception.
QEL_CString QEL_HanaCtl::quoteLiteral(const char* pParameter, const QEL_CString& value)
{
    for (size_t i = 0; i < value.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F) {
            throw QEL_IllegalParameterException(QEL_CString(pParameter), value, __FILE__, __LINE__);
        }
    }
    return value.replaceAll(QEL_CString("'"), QEL_CString("''"));
}

// ---- Running a statement ------------------------------------------------------------

void QEL_HanaCtl::hdbsqlCommand(const QEL_CString& statement, const QEL_CString& outputFile, bool noHeader,
                                const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Repeated here although some callers have checked already, because this is the point that
    // every statement passes on its way to the command line. Empty is allowed and leaves the
    // database option out.
    if (!databaseName.isEmpty()) {
        checkDatabaseName(databaseName);
    }
    QEL_DatabaseTool::Arguments arguments;
    QEL_StringTokenizer options(mHdbsqlOptions);
    // The tokenizer signals its end with an empty word. The fall-back text "-e -ssltrustcert "
    // therefore gives two arguments, and empty options give none.
    for (QEL_CString word = options.nextToken(" "); !word.isEmpty(); word = options.nextToken(" ")) {
        arguments.push_back(word);
    }
    arguments.push_back(QEL_CString("-x"));
    arguments.push_back(QEL_CString("-U"));
    arguments.push_back(mKeystoreEntry);
    if (noHeader) {
        arguments.push_back(QEL_CString("-a"));
    }
    if (!databaseName.isEmpty()) {
        arguments.push_back(QEL_CString("-d"));
        arguments.push_back(databaseName);
    }
    arguments.push_back(QEL_CString("-o"));
    arguments.push_back(outputFile);
    // The whole statement is one argument, so its blanks and quotes need no further quoting for a
    // shell.
    arguments.push_back(statement);
    const QEL_DatabaseTool::Command command =
        QEL_DatabaseTool::makeCommand(QEL_CString("hdbsql"), arguments, false, mUserName);
    // Described once, for the trace and for the message of a failure alike.
    const QEL_CString shown = QEL_DatabaseTool::describe(command);

    // The mode is narrowed before hdbsql runs, so the rows are not open to other users while they
    // are being written.
    QEL_File::chmod(0600, outputFile);
    if (!mUserName.isEmpty()) {
        // hdbsql, running as the user, writes the file itself. The platform
        // layer has no owner change of its own, so chown runs like any tool:
        // an argument vector, the names after "--".
        const QEL_DatabaseTool::Command handOver =
            QEL_DatabaseTool::makeCommand(QEL_CString("chown"), {QEL_CString("--"), mUserName, outputFile}, true);
        QEL_CString handOverOutput;
        // A failed change of owner stops the call here, since hdbsql could then not write its
        // result as the other user.
        if (QEL_DatabaseTool::run(handOver, &handOverOutput) != 0) {
            throw QEL_Exception(QEL_MsgString(6243, "VQM6243E", QEL_DatabaseTool::describe(handOver).data(),
                                              QEL_System::getHostName().data(), handOverOutput.data()));
        }
    }

    QEL_TRACE(APPLICATION_MIN, "executing command: '" << shown << "'");
    QEL_CString console;
    const int32_t rc = QEL_DatabaseTool::run(command, &console);
    QEL_TRACE(APPLICATION_MIN, "rc = " << rc);
    // Traced before the exit code is looked at, so that the output of a failed statement is in the
    // trace too.
    dumpFileToTrace(QEL_WString(outputFile));
    if (rc != 0) {
        // What hdbsql says of a failure goes to its standard error, so that
        // comes with the output file's text.
        const QEL_CString text = QEL_OracleCtlBase::joinLines(QEL_OracleCtlBase::readLines(outputFile)) + console;
        throw QEL_Exception(
            QEL_MsgString(6243, "VQM6243E", shown.data(), QEL_System::getHostName().data(), text.data()));
    }
}

// The rows come back without a header line, which the readers count on: readProtectSize, for one,
// takes the first line as its value. The temporary file lives until the lines have been read, and
// a failed statement leaves through the exception of hdbsqlCommand.
QEL_HanaCtl::Rows QEL_HanaCtl::query(const QEL_CString& statement, const QEL_CString& databaseName)
{
    QEL_TemporaryFile output;
    output.close();
    hdbsqlCommand(statement, output.getFileName(), true, databaseName);
    return QEL_OracleCtlBase::readLines(output.getFileName());
}

// ---- Queries -----------------------------------------------------------------------

bool QEL_HanaCtl::isMDC()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // The state is 0 while unknown, 1 for several databases and 2 otherwise. Two rows, say
    // SYSTEMDB and HA1, give 1; a single row gives 2. When the query throws, the state stays 0 and
    // the next call asks again.
    if (mMdcState == 0) {
        const int32_t count = countRows(query(QEL_CString(kProbeStatement), QEL_CString()));
        mMdcState = count > 1 ? 1 : 2;
        QEL_TRACE(APPLICATION_MAX, "databases: " << count << " isMDC=" << (mMdcState == 1));
    }
    return mMdcState == 1;
}

uint64_t QEL_HanaCtl::getProtectSize()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // The sum runs over all rows of the view, so the answer is a single line; with several
    // databases the view is taken from the schema that covers them all.
    const QEL_CString statement = QEL_CString("select sum(allocated_page_size) from ") +
                                  (isMDC() ? "SYS_DATABASES." : "") + "M_CONVERTER_STATISTICS";
    return readProtectSize(query(statement, QEL_CString()), statement);
}

QEL_CString QEL_HanaCtl::buildSizeEstimationQuery(int32_t backupType)
{
    // Checked before isMDC, so an unknown type is refused without a statement being run.
    if (backupType != FULL && backupType != INCREMENTAL && backupType != DIFFERENTIAL) {
        throw QEL_IllegalParameterException("unknown backup type", "full/incr/diff", __FILE__, __LINE__);
    }
    // The column order is a contract with readServiceSize: database name, volume id and size with
    // several databases, volume id and size without.
    const bool mdc = isMDC();
    if (backupType == FULL) {
        return mdc ? QEL_CString(
                         "select database_name,volume_id,sum(allocated_page_size) from "
                         "SYS_DATABASES.M_CONVERTER_STATISTICS group by volume_id,database_name")
                   : QEL_CString(
                         "select volume_id,sum(allocated_page_size) from SYS.M_CONVERTER_STATISTICS "
                         "group by volume_id");
    }
    // The estimates are matched to a volume through host and port. The inner select groups the
    // converter statistics by these columns, so that each volume joins once and not once for each
    // of its statistics rows.
    const QEL_CString schema = systemSchema(mdc);
    return QEL_CString(mdc ? "select database_name,volume_id,ESTIMATED_SIZE from "
                           : "select volume_id,ESTIMATED_SIZE from ") +
           schema + ".M_BACKUP_SIZE_ESTIMATIONS inner join (select host,port,volume_id from " + schema +
           ".M_CONVERTER_STATISTICS group by volume_id,host,port) foo on foo.host=M_BACKUP_SIZE_ESTIMATIONS.host and "
           "foo.port=M_BACKUP_SIZE_ESTIMATIONS.port where ENTRY_TYPE_NAME=" +
           (backupType == INCREMENTAL ? "'incremental data backup'" : "'differential data backup'");
}

int64_t QEL_HanaCtl::getEstimatedSizeForService(const QEL_CString& databaseName, int32_t volumeId, int32_t backupType)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN,
              "getEstimatedSizeForService " << volumeId << " db='" << databaseName << "' type=" << backupType);
    const bool mdc = isMDC();
    // The name and the kind of system must agree: with several databases the rows are told apart
    // by name, and without them there is no name column to compare with.
    if (mdc && databaseName.isEmpty()) {
        throw QEL_IllegalParameterException("empty", "database name", __FILE__, __LINE__);
    }
    if (!mdc && !databaseName.isEmpty()) {
        throw QEL_IllegalParameterException("database name", "empty", __FILE__, __LINE__);
    }
    // The statement fetches every volume and the reader picks the one wanted. The connection gets
    // no database name; the name serves to compare rows.
    return readServiceSize(query(buildSizeEstimationQuery(backupType), QEL_CString()), mdc, databaseName, volumeId);
}

uint64_t QEL_HanaCtl::getEstimatedSizeForExtendedStorage(const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "getEstimatedSizeForExtendedStorage db='" << databaseName << "'");
    // This check stands outside the try block, so a malformed name reaches the caller as an
    // exception, while a failed query is logged and answered with 0.
    if (!databaseName.isEmpty()) {
        checkDatabaseName(databaseName);
    }
    try {
        return readLastNumber(query(
            QEL_CString("select sum(TOTAL_SIZE) from SYS.M_ES_DBSPACES where DBSPACE_NAME='ES_USER'"), databaseName));
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::log(exception.getMessage());
    }
    return 0;
}

uint64_t QEL_HanaCtl::getLogFileSizeForExtendedStorage(const QEL_CString& pipeName, const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // As in the size query above, a bad name raises an exception; failures from here on are logged
    // and give 0.
    if (!databaseName.isEmpty()) {
        checkDatabaseName(databaseName);
    }
    try {
        const QEL_CString disk = readDiskPath(
            query(QEL_CString("select path,subpath from SYS.M_DISKS where usage_type='LOG_ES'"), databaseName));
        // With the disk path /hana/log and the database HA1 this gives /hana/log/es_HA1/eslog. If
        // that directory does not exist, /hana/log/es/eslog is used instead.
        QEL_CString directory = QEL_System::makeAbsolutePath(
            QEL_CString("eslog"), QEL_System::makeAbsolutePath(QEL_CString("es_") + databaseName, disk));
        const QEL_CString logName = QEL_System::baseName(pipeName);
        QEL_TRACE(APPLICATION_MAX, "row=" << disk << " directory=" << directory << " log=" << logName);
        if (!QEL_File::exists(directory, 2)) {
            QEL_TRACE(APPLICATION_MIN, "Path to log files does not exist, create path without SID.");
            directory = QEL_System::makeAbsolutePath(QEL_CString("eslog"),
                                                     QEL_System::makeAbsolutePath(QEL_CString("es"), disk));
        }
        const int64_t size = QEL_File::getSize(QEL_System::makeAbsolutePath(logName, directory));
        QEL_TRACE(APPLICATION_MAX, "size=" << size);
        // A size of zero or less becomes 0 before the cast, since a negative number would turn
        // into a huge unsigned one.
        return size > 0 ? static_cast<uint64_t>(size) : 0;
    } catch (const QEL_Exception& exception) {
        QEL_DefaultLog::log(exception.getMessage());
    }
    return 0;
}

uint64_t QEL_HanaCtl::getLogSegmentSize(const QEL_CString& sid, const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    const QEL_CString key("log_segment_size");
    // For the sid HA1 this is /usr/sap/HA1/SYS/global/hdb/custom/config. A database named DB1 has
    // its own file below it, DB_DB1/global.ini, which is read before the global.ini of the whole
    // system.
    const QEL_CString config = QEL_System::makeAbsolutePath(QEL_CString("SYS/global/hdb/custom/config"),
                                                            QEL_System::makeAbsolutePath(sid, QEL_CString("/usr/sap")));
    if (!databaseName.isEmpty()) {
        const uint64_t size = QEL_OracleCtlBase::leadingNumber(getIniFileParameter(
            QEL_System::makeAbsolutePath(QEL_CString("global.ini"),
                                         QEL_System::makeAbsolutePath(QEL_CString("DB_") + databaseName, config)),
            key));
        // A result of 0 counts as not set for this database, and the system-wide file decides. The
        // number is returned as it stands in the file, with no conversion of units.
        if (size != 0) {
            return size;
        }
    }
    return QEL_OracleCtlBase::leadingNumber(
        getIniFileParameter(QEL_System::makeAbsolutePath(QEL_CString("global.ini"), config), key));
}

QEL_CString QEL_HanaCtl::getIniFileParameter(const QEL_CString& fileName, const QEL_CString& key)
{
    QEL_TRACE(APPLICATION_MIN, "getIniFileParameter " << fileName << " key=" << key);
    // A missing file gives the same empty answer as a missing key, so callers need not tell the
    // two apart.
    if (!QEL_File::exists(fileName, 1)) {
        return QEL_CString();
    }
    for (const QEL_CString& line : QEL_OracleCtlBase::readLines(fileName)) {
        const QEL_CString text = trimmed(line);
        // The first line that begins with the key decides, and later ones are not read. From
        // log_segment_size=1024 the pieces are the key and 1024, and the last one is returned.
        if (text.index(key) != 0) {
            continue;
        }
        // Sections play no part; the value is the last piece after "=".
        QEL_StringTokenizer pieces(text);
        QEL_CString value;
        for (QEL_CString piece = pieces.nextToken("="); !piece.isEmpty(); piece = pieces.nextToken("=")) {
            value = piece;
        }
        return value;
    }
    return QEL_CString();
}

QEL_HanaCtl::Lines QEL_HanaCtl::getSuccessfulBackupIds(const QEL_CString& databaseName)
{
    // The inner select narrows the catalog to successful entries, and the join brings in their
    // files. One backup can have several files with the same external id, hence the distinct.
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    return readTexts(query(QEL_CString("select distinct EXTERNAL_BACKUP_ID from M_BACKUP_CATALOG_FILES inner join "
                                       "(select ENTRY_ID from M_BACKUP_CATALOG where STATE_NAME='successful') backups "
                                       "on M_BACKUP_CATALOG_FILES.ENTRY_ID=backups.ENTRY_ID"),
                           databaseName));
}

QEL_HanaCtl::Lines QEL_HanaCtl::getSuccessfulCompleteDataBackupIds(const QEL_CString& databaseName)
{
    // Differs from getSuccessfulBackupIds in the inner select, which also asks for the entry type,
    // so that log, incremental and differential backups drop out.
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    return readTexts(query(QEL_CString("select distinct EXTERNAL_BACKUP_ID from M_BACKUP_CATALOG_FILES inner join "
                                       "(select ENTRY_ID from M_BACKUP_CATALOG where ENTRY_TYPE_NAME='complete data "
                                       "backup' and STATE_NAME='successful') backups on "
                                       "M_BACKUP_CATALOG_FILES.ENTRY_ID=backups.ENTRY_ID"),
                           databaseName));
}

int32_t QEL_HanaCtl::getBackupState(const QEL_CString& externalBackupId, const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // A quote in the id would otherwise end the literal and change the query.
    const QEL_CString statement =
        QEL_CString(
            "select distinct STATE_NAME from M_BACKUP_CATALOG inner join (select EXTERNAL_BACKUP_ID,ENTRY_ID "
            "from M_BACKUP_CATALOG_FILES ) foo on M_BACKUP_CATALOG.ENTRY_ID=foo.ENTRY_ID where "
            "foo.EXTERNAL_BACKUP_ID='") +
        quoteLiteral("external backup id", externalBackupId) + "' ";
    // Several catalog entries may share the external id, so more than one state can come back;
    // readBackupState reduces them to one answer.
    return readBackupState(query(statement, databaseName));
}

QEL_HanaCtl::DataPaths QEL_HanaCtl::getDataPaths()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    DataPaths paths(47);
    readDataPaths(query(QEL_CString("select HOST,PATH,SUBPATH from M_DISKS where USAGE_TYPE='DATA'"), QEL_CString()),
                  paths);
    return paths;
}

// The system database is named expressly when there are several databases. An empty name makes
// hdbsqlCommand leave the database option out.
QEL_CString QEL_HanaCtl::snapshotDatabase()
{
    return isMDC() ? QEL_CString("SYSTEMDB") : QEL_CString();
}

uint64_t QEL_HanaCtl::prepareSnapshot(const QEL_CString& comment)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Quoted before anything is sent, so a comment with control characters is refused before a
    // snapshot is created.
    const QEL_CString literal = quoteLiteral("comment", comment);
    const QEL_CString database = snapshotDatabase();
    QEL_CString create = QEL_CString("BACKUP DATA ") + (isMDC() ? "FOR FULL SYSTEM " : "") + "CREATE SNAPSHOT";
    if (!comment.isEmpty()) {
        create += QEL_CString(" COMMENT '") + literal + "'";
    }
    try {
        query(create, database);
    } catch (const QEL_Exception& exception) {
        // A snapshot that is already prepared is found by the query below.
        QEL_TRACE(APPLICATION_MIN, "create snapshot failed: " << exception.getMessage().toAscii());
    }
    // The comment is what identifies the snapshot, so the search uses the same quoted text as the
    // creation. If the creation failed and no prepared snapshot carries this comment, the result
    // is empty.
    const Rows rows = query(QEL_CString("select BACKUP_ID from M_BACKUP_CATALOG where ENTRY_TYPE_NAME='data snapshot' "
                                        "and STATE_NAME='prepared' and comment = '") +
                                literal + "'",
                            database);
    // The id stays in the object for commitSnapshot; 0 stands for no snapshot. Should several rows
    // match, the first one counts.
    mSnapshotId = rows.empty() ? 0 : QEL_OracleCtlBase::leadingNumber(rows.front());
    return mSnapshotId;
}

void QEL_HanaCtl::commitSnapshot(int32_t success, const QEL_CString& comment)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "commitSnapshot id=" << mSnapshotId);
    // Without an id from prepareSnapshot on this same object there is nothing to close, and no
    // statement is sent.
    if (mSnapshotId == 0) {
        return;
    }
    QEL_CString statement = QEL_CString("BACKUP DATA ") + (isMDC() ? "FOR FULL SYSTEM " : "") +
                            "CLOSE SNAPSHOT BACKUP_ID " + QEL_DatabaseTool::fromStd(std::to_string(mSnapshotId));
    // Exactly 1 means success. Any other value closes the snapshot as unsuccessful, and the
    // comment is then not used.
    if (success == 1) {
        statement += QEL_CString(" SUCCESSFUL '") + quoteLiteral("comment", comment) + "'";
    } else {
        statement += " UNSUCCESSFUL";
    }
    query(statement, snapshotDatabase());
}

QEL_CString QEL_HanaCtl::queryHanaParameter(const QEL_CString& key, const QEL_CString& databaseName)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // The statement returns the key's value from every layer it is set in; the choice between the
    // layers is made in readHanaParameter.
    return readHanaParameter(query(
        QEL_CString("select LAYER_NAME,VALUE from SYS.M_INIFILE_CONTENTS where KEY='") + quoteLiteral("key", key) + "'",
        databaseName));
}

// ---- Pipe names and memory ----------------------------------------------------------

int64_t QEL_HanaCtl::parseForServiceId(const QEL_CString& pipeName)
{
    QEL_TRACE(APPLICATION_MIN, "parseForServiceId: " << pipeName);
    if (pipeName.length() <= 2) {
        return -1;
    }
    // Underscores from position 1 on, in order.
    std::vector<size_t> underscores;
    for (size_t i = 1; i < pipeName.length(); ++i) {
        if (pipeName[i] == '_') {
            underscores.push_back(i);
        }
    }
    // The field between two underscores, counted from the last.
    auto fieldBefore = [&](size_t fromLast) -> int64_t {
        // A field needs an underscore on both sides, so fromLast + 1 of them must exist. Without
        // this test the subtraction in the index below would wrap around.
        if (underscores.size() < fromLast + 1) {
            return -1;
        }
        const size_t start = underscores[underscores.size() - fromLast - 1] + 1;
        const size_t end = underscores[underscores.size() - fromLast];
        return static_cast<int64_t>(QEL_OracleCtlBase::leadingNumber(pipeName.subString(start, end - start)));
    };
    if (pipeName.contains("log_backup")) {
        // From log_backup_2_0_100_200 the underscores are at 3, 10, 12, 14 and 18. The fourth from
        // the end is at 10 and the third at 12, so the field is the 2 at position 11.
        return fieldBefore(3);
    }
    if (pipeName.contains("databackup")) {
        // Here the field lies between the last two underscores: COMPLETE_databackup_2_1 gives 2.
        return fieldBefore(1);
    }
    return -1;
}

int64_t QEL_HanaCtl::parseForStreamId(const QEL_CString& pipeName)
{
    QEL_TRACE(APPLICATION_MIN, "parseForServiceId: " << pipeName);
    const int32_t last = pipeName.lastIndexOf('_');
    if (pipeName.length() <= 2 || !pipeName.contains("databackup") || last < 0) {
        return -1;
    }
    // The stream is the number after the last underscore, so COMPLETE_databackup_2_1 gives 1. Log
    // backup names have been answered with -1 above.
    return static_cast<int64_t>(QEL_OracleCtlBase::leadingNumber(pipeName.subString(static_cast<size_t>(last) + 1)));
}

void QEL_HanaCtl::estimateFromMemorySize()
{
    QEL_TRACE(APPLICATION_MIN, "Let's assume we receive half of this machines memory size for full backups.");
    QEL_System::getPhysicalMemorySize();
}

// ---- Row readers --------------------------------------------------------------------

int32_t QEL_HanaCtl::countRows(const Rows& rows)
{
    int32_t count = 0;
    for (const QEL_CString& row : rows) {
        // Blank lines in the output are not rows; counting them could make one database look like
        // several.
        count += trimmed(row).isEmpty() ? 0 : 1;
    }
    return count;
}

uint64_t QEL_HanaCtl::readProtectSize(const Rows& rows, const QEL_CString& statement)
{
    const QEL_CString first = rows.empty() ? QEL_CString() : trimmed(rows.front());
    QEL_TRACE(APPLICATION_MIN, "protect size line = " << first);
    // An error text is no size: the storage side would be told 0.
    if (first.isEmpty() || first[0] < '0' || first[0] > '9') {
        throw QEL_Exception(QEL_MsgString(6243, "VQM6243E", statement.data(), QEL_System::getHostName().data(),
                                          QEL_OracleCtlBase::joinLines(rows).data()));
    }
    return QEL_OracleCtlBase::leadingNumber(first);
}

// With several databases, the row "HA1",3,1048576 for HA1 and volume 3 has its first comma at 5,
// so the volume field starts at 6. The next comma, at 7, ends it, and 1048576 is returned. A
// volume that no row names gives 0.
int64_t QEL_HanaCtl::readServiceSize(const Rows& rows, bool mdc, const QEL_CString& databaseName, int32_t volumeId)
{
    for (const QEL_CString& row : rows) {
        const QEL_CString line = trimmed(row);
        if (line.isEmpty()) {
            continue;
        }
        size_t start = 0;
        if (mdc) {
            const int32_t comma = line.indexOf(',');
            // The missing comma is tested first, since its negative position must not be cast to a
            // length. Quotes are taken off the name before it is compared, because the caller
            // passes it without them.
            if (comma < 0 || unquoted(line.subString(0, static_cast<size_t>(comma))) != databaseName) {
                continue;
            }
            start = static_cast<size_t>(comma) + 1;
        }
        // The comma after the volume id is looked for from one character into
        // the field on.
        const int32_t comma = start + 1 <= line.length() ? line.index(",", start + 1) : -1;
        if (comma < 0) {
            continue;
        }
        const QEL_CString volume = line.subString(start, static_cast<size_t>(comma) - start);
        // A negative volume id would become a huge number in the cast, so the second condition
        // keeps it from matching a row.
        if (QEL_OracleCtlBase::leadingNumber(volume) == static_cast<uint64_t>(static_cast<int64_t>(volumeId)) &&
            volumeId >= 0) {
            return static_cast<int64_t>(
                QEL_OracleCtlBase::leadingNumber(line.subString(static_cast<size_t>(comma) + 1)));
        }
    }
    return 0;
}

// The last line that is not blank wins, and with no such line the answer is 0.
uint64_t QEL_HanaCtl::readLastNumber(const Rows& rows)
{
    uint64_t value = 0;
    for (const QEL_CString& row : rows) {
        const QEL_CString line = trimmed(row);
        if (!line.isEmpty()) {
            value = QEL_OracleCtlBase::leadingNumber(line);
        }
    }
    return value;
}

QEL_CString QEL_HanaCtl::readDiskPath(const Rows& rows)
{
    QEL_CString last;
    for (const QEL_CString& row : rows) {
        const QEL_CString line = trimmed(row);
        if (!line.isEmpty()) {
            last = line;
        }
    }
    // Dropping the quotes and the comma joins the two columns into one path:
    // "/hana/log","/mnt00001" becomes /hana/log/mnt00001. With several disks, the last row is the
    // one used.
    return last.replaceAll(QEL_CString("\""), QEL_CString()).replaceAll(QEL_CString(","), QEL_CString());
}

QEL_HanaCtl::Lines QEL_HanaCtl::readTexts(const Rows& rows)
{
    Lines texts;
    for (const QEL_CString& row : rows) {
        // Trimmed first, because a blank outside the quotes would keep them from being stripped.
        // Values that are empty after that are left out of the list.
        const QEL_CString text = unquoted(trimmed(row));
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

int32_t QEL_HanaCtl::readBackupState(const Rows& rows)
{
    int32_t count = 0;
    QEL_CString last;
    for (const QEL_CString& row : rows) {
        const QEL_CString state = unquoted(trimmed(row));
        if (state.isEmpty()) {
            continue;
        }
        // One failed or running entry settles the answer at once, whatever the other rows say; if
        // both occur, the earlier row decides.
        if (state == "failed") {
            return FAILED;
        }
        if (state == "running") {
            return RUNNING;
        }
        ++count;
        last = state;
    }
    QEL_TRACE(APPLICATION_MAX, "last state=" << last << " count=" << count);
    // Success needs exactly one state, and it must be successful. No rows at all, or successful
    // beside some third state, give UNKNOWN.
    return count == 1 && last == "successful" ? SUCCESSFUL : UNKNOWN;
}

void QEL_HanaCtl::readDataPaths(const Rows& rows, DataPaths& paths)
{
    for (const QEL_CString& row : rows) {
        const QEL_CString line = trimmed(row);
        const int32_t first = line.indexOf(',');
        // Lines without a comma, blank ones among them, hold no host and path and are skipped.
        if (first < 0) {
            continue;
        }
        const QEL_CString host = unquoted(line.subString(0, static_cast<size_t>(first)));
        const QEL_CString rest = line.subString(static_cast<size_t>(first) + 1);
        const int32_t second = rest.indexOf(',');
        // The subpath may be missing. The row "h1","/data","/mnt1" stores /data/mnt1 for h1, while
        // "h1","/data" stores /data; no separator is added between the two parts.
        const QEL_CString path = unquoted(second < 0 ? rest : rest.subString(0, static_cast<size_t>(second)));
        const QEL_CString subpath =
            second < 0 ? QEL_CString() : unquoted(rest.subString(static_cast<size_t>(second) + 1));
        if (!path.isEmpty()) {
            paths.put(host, path + subpath);
        }
    }
}

// Collects the layers first and chooses afterwards, so the order of the rows does not matter
// between layers. When one layer has several rows, its last one counts.
QEL_CString QEL_HanaCtl::readHanaParameter(const Rows& rows)
{
    QEL_CString defaultValue;
    QEL_CString systemValue;
    QEL_CString hostValue;
    for (const QEL_CString& row : rows) {
        const QEL_CString line = trimmed(row);
        const int32_t comma = line.indexOf(',');
        if (comma < 0) {
            continue;
        }
        const QEL_CString layer = unquoted(line.subString(0, static_cast<size_t>(comma)));
        const QEL_CString value = unquoted(line.subString(static_cast<size_t>(comma) + 1));
        if (layer == "DEFAULT") {
            defaultValue = value;
        } else if (layer == "SYSTEM") {
            systemValue = value;
        } else if (layer == "HOST") {
            hostValue = value;
        }
    }
    // The most specific layer wins: host before system before default. With 1024 as DEFAULT and
    // 512 as SYSTEM the answer is 512. An empty value counts as not set, so the next layer is
    // used.
    if (!hostValue.isEmpty()) {
        return hostValue;
    }
    return systemValue.isEmpty() ? defaultValue : systemValue;
}
