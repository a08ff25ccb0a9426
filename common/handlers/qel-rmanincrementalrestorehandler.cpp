/*
 * Restores datafiles from an incremental rman backup in two external steps. With the instance
 * mounted, sqlplus asks the recovery catalogue for the highest checkpoint change number of the
 * tag, and rman then restores and recovers up to that number. The request's datafile list doubles
 * as the progress record: names are removed as they are reported restored, and those left over are
 * reported as errors. After a successful run the instance is shut down and its control file
 * replaces the one in the newest run directory. Both command texts are also built in a masked form
 * for the trace.
 */
#include "common/handlers/qel-rmanincrementalrestorehandler.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/profiles/qel-resultlines.h"
#include "common/handlers/qel-rmanscript.h"
#include "library/base/qel-file.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-pathjoin.h"
#include "common/dbcontrol/qel-databasetool.h"
#include "common/dbcontrol/qel-oraclectl.h"

namespace {

std::string toStd(const QEL_CString& text)
{
    return QEL_DatabaseTool::toStd(text);
}

// A file that cannot be opened gives an empty string, not an exception; parseChangeNumber then
// rejects it as output without a number.
std::string readAll(const QEL_CString& name)
{
    std::ifstream in(toStd(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The catalogue query's output, read by sqlplus from the 0600 query file
// and written into a 0600 file handed to it.
std::string runQuery(const std::string& text, const std::string& maskedText)
{
    // The connect line with the password is in this file and sqlplus is started with /nolog, so
    // the password does not appear among the process arguments. The file is closed before sqlplus
    // reads it.
    QEL_TemporaryFile query;
    query.write(QEL_CString(text.c_str()));
    query.close();
    QEL_TRACE(APPLICATION_MIN, "query file " << query.getFileName() << ":\n" << maskedText.c_str());
    QEL_TemporaryFile output;
    output.close();
    QEL_DatabaseTool::Command command =
        QEL_DatabaseTool::makeCommand(QEL_CString("sqlplus"), {QEL_CString("-s"), QEL_CString("/nolog")}, false);
    QEL_DatabaseTool::readInputFrom(command, query.getFileName());
    QEL_DatabaseTool::writeOutputTo(command, output.getFileName());
    // The return code is only traced. A failed query shows in the output, where parseChangeNumber
    // finds no number and raises.
    const int32_t rc = QEL_DatabaseTool::run(command);
    QEL_TRACE(APPLICATION_MIN, "sqlplus rc = " << rc);
    dumpFileToTrace(QEL_WString(output.getFileName()));
    return readAll(output.getFileName());
}

// Replaces a control file that is already in the newest run directory and never adds one. With run
// directory /backup/r2 and control file /data/cntrl.dbf, /backup/r2/cntrl.dbf is renamed to
// cntrl.dbf.bkp and the current file copied in its place. An unset SAPBACKUP raises, while a
// missing run directory, control file name or target simply ends the step.
void copyControlFile(const QEL_CString& controlFile)
{
    const QEL_CString sapbackup = QEL_System::getenv("SAPBACKUP");
    if (sapbackup.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(8, "VQM0008E", "SAPBACKUP", ""));
    }
    const QEL_CString run = QEL_RMANIncrementalRestoreHandler::newestRunDirectory(sapbackup);
    QEL_TRACE(APPLICATION_MIN, "run directory = " << run);
    if (run.isEmpty() || controlFile.isEmpty()) {
        return;
    }
    const QEL_CString target(korvane::platform::joinPath(run.data(), QEL_System::baseName(controlFile).data()).c_str());
    if (!QEL_File::exists(target, 1)) {
        return;
    }
    if (!QEL_File::rename(target, target + ".bkp")) {
        throw QEL_FileIOException(target, errno, QEL_FileIOException::OPEN);
    }
    if (!QEL_File::copyFile(controlFile, target)) {
        throw QEL_FileIOException(target, errno, QEL_FileIOException::OPEN);
    }
}

}  // namespace

QEL_RMANIncrementalRestoreHandler::QEL_RMANIncrementalRestoreHandler(
    const std::shared_ptr<QEL_DravikConnector>& pcConnector)
    : QEL_VornHandler(pcConnector)
{}

QEL_RMANIncrementalRestoreHandler::~QEL_RMANIncrementalRestoreHandler() = default;

// The tag and names are pasted into SQL and rman text, so queryText and commandText both call this
// before building anything.
void QEL_RMANIncrementalRestoreHandler::checkRequest(const QEL_RMANIncrementalRestoreMessage& request)
{
    const std::string tag = toStd(request.getTag());
    // The tag ends up inside a quoted SQL literal, so only ASCII letters, digits and the
    // underscore pass: "BK_01" is accepted, "BK-01" and an empty tag are not. Once fit is false,
    // no later character can make it true again.
    bool fit = !tag.empty() && tag.size() <= 30;
    for (char c : tag) {
        fit = fit && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    }
    if (!fit) {
        throw QEL_IllegalParameterException(QEL_CString("tag"), request.getTag(), __FILE__, __LINE__);
    }
    QEL_RMANScript::checkCatalog(toStd(request.getCatalogUser()), toStd(request.getCatalogPassword()),
                                 toStd(request.getCatalogConnectString()));
    QEL_RMANScript::checkEnvValue("profile path", toStd(request.getProfilePath()));
    for (int32_t i = 0; i < request.getDatafiles().size(); ++i) {
        QEL_RMANScript::checkName("datafile", toStd(request.getDatafiles().get(i)));
    }
}

std::string QEL_RMANIncrementalRestoreHandler::queryText(const QEL_RMANIncrementalRestoreMessage& request,
                                                         uint64_t dbId, const std::string& password)
{
    checkRequest(request);
    // Page size 0 suppresses the column headings. The number width of 20 keeps large change
    // numbers in plain digits, since the default width would print them in exponent form that
    // parseChangeNumber would cut short; the largest 64-bit signed value has 19 digits.
    return "connect " + toStd(request.getCatalogUser()) + "/\"" + password + "\"@" +
           toStd(request.getCatalogConnectString()) +
           "\nset pagesize 0\nset numwidth 20\nCALL DBMS_RCVMAN.SETDATABASE(null,null,null," + std::to_string(dbId) +
           ",null);\nselect max(rc_backup_datafile.CHECKPOINT_CHANGE#)\n"
           "    from rc_backup_files INNER JOIN rc_backup_datafile\n"
           "    on rc_backup_files.bs_key = rc_backup_datafile.bs_key \n"
           "    where rc_backup_files.tag='" +
           toStd(request.getTag()) + "';\nquit\n";
}

// Takes the last non-empty line that does not contain "Call", the reply to the CALL statement.
// From "Call completed.", an empty line and "  4711" the result is 4711. If no backup has the tag,
// max gives null, which prints as blank, and the method raises.
int64_t QEL_RMANIncrementalRestoreHandler::parseChangeNumber(const std::string& output)
{
    std::string last;
    std::string collected;
    for (const std::string& line : QEL_RMANScript::splitLines(output)) {
        const std::string trimmed = QEL_RMANScript::trim(line);
        collected += trimmed + "\n";
        if (!trimmed.empty() && trimmed.find("Call") == std::string::npos) {
            last = trimmed;
        }
    }
    // strtoll sets errno on overflow but does not clear it, so an old value would look like a
    // failure. pEnd still at the start means that the line does not begin with a number.
    errno = 0;
    char* pEnd = nullptr;
    const long long value = last.empty() ? 0 : std::strtoll(last.c_str(), &pEnd, 10);
    if (last.empty() || pEnd == last.c_str() || errno == ERANGE) {
        // The whole trimmed output goes into the message, so that an error text from sqlplus
        // reaches the log.
        throw QEL_Exception(QEL_MsgString(7552, "SCN_NOT_FOUND") + QEL_WString(QEL_CString(collected.c_str())));
    }
    return value;
}

std::string QEL_RMANIncrementalRestoreHandler::commandText(const QEL_RMANIncrementalRestoreMessage& request,
                                                           int64_t changeNumber, const std::string& password)
{
    checkRequest(request);
    std::vector<std::string> names;
    for (int32_t i = 0; i < request.getDatafiles().size(); ++i) {
        names.push_back(toStd(request.getDatafiles().get(i)));
    }
    const std::string nameLines = QEL_RMANScript::nameLines(names);
    std::string text = QEL_RMANScript::connectLines(toStd(request.getCatalogUser()), password,
                                                    toStd(request.getCatalogConnectString()));
    text += "run {\n";
    text += QEL_RMANScript::channelLines(request.getChannels(), "VORN_PROFILE=" + toStd(request.getProfilePath()));
    // Applies to both commands that follow, which also share the same list of names.
    text += "set until scn " + std::to_string(changeNumber) + ";\n";
    text += "restore datafile \n" + nameLines + ";\n";
    // With noredo rman applies the incremental backups only and does not look for archived logs.
    text += "recover datafile \n" + nameLines + " noredo;\n";
    text += "}\n";
    return text;
}

// Looks at direct subdirectories only and compares modification times; on a tie the one seen first
// stays. The result is empty if there is no subdirectory or the directory cannot be read.
QEL_CString QEL_RMANIncrementalRestoreHandler::newestRunDirectory(const QEL_CString& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path newest;
    fs::file_time_type newestTime;
    // The error_code forms keep file system errors from being thrown. An error while stepping on
    // ends the loop with the best entry found so far.
    for (fs::directory_iterator it(toStd(directory), error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        if (!it->is_directory(entryError)) {
            continue;
        }
        const fs::file_time_type time = it->last_write_time(entryError);
        // The empty path admits the first entry without a comparison, since newestTime has no real
        // value yet.
        if (!entryError && (newest.empty() || time > newestTime)) {
            newest = it->path();
            newestTime = time;
        }
    }
    return QEL_CString(newest.string().c_str());
}

// The request is not const because its datafile list is emptied on success. A failure before the
// startup is logged and gives 2 with an error line per datafile; one between startup and shutdown
// is logged and rethrown.
int32_t QEL_RMANIncrementalRestoreHandler::handleRequest(QEL_RMANIncrementalRestoreMessage& request)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    int32_t rc = 2;
    bool started = false;
    std::unique_ptr<QEL_OracleCtl> control;
    try {
        checkRequest(request);
        control = std::make_unique<QEL_OracleCtl>(QEL_CString(), false, QEL_CString());
        if (control->isRunning()) {
            throw QEL_Exception(QEL_MsgString(7549, "DB_STILL_RUNNING", QEL_System::getenv("ORACLE_SID").data(),
                                              QEL_System::getHostName().data()));
        }
        // Set before the call so that a partly finished startup is shut down as well, but after
        // the running check, so that a database already in use is left alone.
        started = true;
        control->dbStartupMount(QEL_CString());
        const uint64_t dbId = control->getDbId();
        const std::string password = toStd(request.getCatalogPassword());
        // rman stops before the number given to "set until scn", so one is added: for a checkpoint
        // at 4711 the limit is 4712, and 4711 itself is still included.
        const int64_t changeNumber =
            parseChangeNumber(runQuery(queryText(request, dbId, password), queryText(request, dbId, "***"))) + 1;
        QEL_DefaultLog::info(QEL_MsgString(7553, "RMAN_RESTORE", request.getTag().data()));
        std::string output;
        rc = QEL_RMANScript::runRman(commandText(request, changeNumber, password),
                                     commandText(request, changeNumber, "***"), output);
        for (const std::string& line : QEL_RMANScript::splitLines(output)) {
            QEL_DefaultLog::info(QEL_RMANScript::text(line));
        }
        (void)control->getControlFileIterator();
        // Read while the instance is still mounted. The first name is copied into a string of its
        // own, and an empty one makes copyControlFile return without copying.
        const QEL_OracleCtl::NameList& controlFiles = control->getControlFiles();
        const QEL_CString controlFile = controlFiles.isEmpty() ? QEL_CString() : controlFiles.get(0);
        QEL_DefaultLog::info(QEL_MsgString(6205, "VQM6205I", "shutdown"));
        control->dbShutdown();
        // From here on a failure must not trigger a second shutdown.
        started = false;
        if (rc == 0) {
            QEL_List<QEL_CString>& datafiles = request.getDatafiles();
            // Each name is removed only after its line is written, so if writing fails, the names
            // not yet reported are still in the list for the error loop below.
            while (!datafiles.isEmpty()) {
                QEL_ResultLines::write(QEL_ResultLines::restoredIncremental(request.getTag(), datafiles.get(0)),
                                       QEL_ResultLines::Entry::INFO);
                datafiles.removeAt(0);
            }
            const QEL_List<QEL_CString>& tempFiles = request.getRestoredNames();
            for (int32_t i = 0; i < tempFiles.size(); ++i) {
                QEL_ResultLines::write(QEL_ResultLines::restoredIncremental(request.getTag(), tempFiles.get(i)),
                                       QEL_ResultLines::Entry::INFO);
            }
            // Runs after the shutdown, when the instance no longer changes its control file.
            copyControlFile(controlFile);
        }
    } catch (const QEL_Exception& e) {
        QEL_DefaultLog::error(e.getMessage());
        // The inner handler only traces its own failure, so the bare throw still passes on the
        // exception caught outside.
        if (started) {
            QEL_DefaultLog::info(QEL_MsgString(6205, "VQM6205I", "shutdown"));
            try {
                control->dbShutdown();
            } catch (const QEL_Exception& shutdownFailure) {
                QEL_TRACE(APPLICATION_MIN, "shutdown failed: " << shutdownFailure.getMessage().toAscii());
            }
            throw;
        }
    }
    // Empty after a complete success. If rman failed, nothing was removed and each datafile gets
    // an error line.
    const QEL_List<QEL_CString>& left = request.getDatafiles();
    for (int32_t i = 0; i < left.size(); ++i) {
        QEL_ResultLines::write(QEL_ResultLines::errorWithoutBlankLine(left.get(i)), QEL_ResultLines::Entry::INFO);
    }
    return rc == 0 ? 0 : 2;
}

QEL_OnlyPointer<QEL_Serializable> QEL_RMANIncrementalRestoreHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(COMM_MIN, "QEL_RMANIncrementalRestoreHandler::handleMessage");
    QEL_RMANIncrementalRestoreMessage& request =
        QEL_RMANIncrementalRestoreMessage::asRMANIncrementalRestoreMessage(*message.get());
    // An exception rethrown by handleRequest leaves here, before a response exists. Otherwise the
    // response carries 0 or 2.
    QEL_RMANIncrementalRestoreMessage::Response response(handleRequest(request));
    if (!getCommunicator()) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    sendObject(response);
    return QEL_OnlyPointer<QEL_Serializable>();
}
