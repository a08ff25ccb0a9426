/*
 * Runs an incremental rman backup against an instance that it mounts and shuts down itself.
 * handleRequest writes the parameter file, checks all request texts, mounts the instance, runs
 * rman, writes stubs and result lines, and cleans up. The order matters: the temporary file names
 * can be asked only of the mounted instance, and the parameter file and control file copy are
 * removed only after the shutdown. handleMessage wraps this and sends the resulting code, 0 or 2,
 * back as the response.
 */
#include "common/handlers/qel-rmanincrementalbackuphandler.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "common/profiles/qel-resultlines.h"
#include "common/handlers/qel-rmanscript.h"
#include "common/pipeline/qel-sessionfactory.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-file.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "common/dbcontrol/qel-databasetool.h"
#include "common/dbcontrol/qel-oraclectl.h"
#include "common/dbcontrol/qel-oracledatabaseprofile.h"
#include "common/dbcontrol/qel-oracleutilfunctions.h"

namespace {

std::string toStd(const QEL_CString& text)
{
    return QEL_DatabaseTool::toStd(text);
}

// The temporary parameter file and the control file copy go with every
// request that got past the parameter file; a failed removal changes
// nothing about the request's outcome.
void removeQuietly(const QEL_CString& name)
{
    // Also called while another exception is being handled, where a failure escaping from here
    // would take the place of the original one.
    try {
        QEL_File::remove(name);
    } catch (const QEL_Exception& e) {
        QEL_TRACE(APPLICATION_MIN, "cannot remove " << name << ": " << e.getMessage().toAscii());
    }
}

// An empty name stands for a parameter without a value and passes. The exception carries only the
// source position, so the missing directory is named in the trace alone.
void checkDirectory(const QEL_CString& directory)
{
    if (!directory.isEmpty() && !QEL_System::isDirectory(directory)) {
        QEL_TRACE(APPLICATION_MIN, "missing directory " << directory);
        throw QEL_Exception(__FILE__, __LINE__);
    }
}

}  // namespace

// The control file copy's name is read from the environment once, here; a later change of the
// variable has no effect on this handler.
QEL_RMANIncrementalBackupHandler::QEL_RMANIncrementalBackupHandler(
    const std::shared_ptr<QEL_DravikConnector>& pcConnector, QEL_DataMover& dataMover)
    : QEL_VornHandler(pcConnector),
      mDataMover(dataMover.getWeakReference()),
      mControlFileCopy(QEL_System::getenv("VORN_BACKUP_CONTROLFILE"))
{}

QEL_RMANIncrementalBackupHandler::~QEL_RMANIncrementalBackupHandler() = default;

bool QEL_RMANIncrementalBackupHandler::reportException(const QEL_Exception& exception)
{
    QEL_DefaultLog::error(exception.getMessage());
    return false;
}

// All checks come before the temporary file is created, so a failed check leaves no file behind.
// The caller owns the returned file and has to remove it.
QEL_CString QEL_RMANIncrementalBackupHandler::createParameterFile()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    if (mControlFileCopy.isEmpty()) {
        throw QEL_Exception(QEL_MsgString(7548, "QXM_31_REQUIRED"));
    }
    if (!QEL_File::exists(mControlFileCopy, 1)) {
        throw QEL_Exception(QEL_MsgString(7544, "NO_CNTRL_FOUND", mControlFileCopy.data()));
    }
    const QEL_CString sid = QEL_System::getenv("ORACLE_SID");
    QEL_OracleDatabaseProfile profile(sid);
    QEL_OracleDatabaseProfile::Parser parser(
        QEL_OracleUtilFunctions::getInitOraPath(QEL_System::getenv("ORACLE_HOME"), sid));
    parser.parse(profile);
    // The list is built anew rather than added to the profile's own, so the instance is mounted on
    // the copy and the original control files stay out of it.
    QEL_OracleDatabaseProfile::NameList controlFiles;
    controlFiles.append(mControlFileCopy);
    profile.setControlFiles(controlFiles);
    checkDirectory(profile.getUserDumpDest());
    checkDirectory(profile.getBackgroundDumpDest());
    checkDirectory(profile.getCoreDumpDest());
    QEL_OracleDatabaseProfile::NameList archives = profile.getArchiveDests();
    for (int32_t i = 0; i < archives.size(); ++i) {
        checkDirectory(archives.get(i));
    }
    // The object is only used to obtain a unique name. keepFile lets the file outlive it, and the
    // profile is then written by opening that name again.
    QEL_TemporaryFile temporary;
    temporary.close();
    temporary.keepFile();
    const QEL_CString name = temporary.getFileName();
    {
        // The inner block ends the writer before the file is read back for the trace.
        QEL_File file(name, QEL_CString("w"));
        profile.saveProfile(file);
    }
    dumpFileToTrace(QEL_WString(name));
    return name;
}

// Order and duplicates are kept, and an empty file gives an empty list without an error. Only a
// file that cannot be opened raises.
std::vector<std::string> QEL_RMANIncrementalBackupHandler::readNames(const QEL_CString& listFile)
{
    std::ifstream in(toStd(listFile));
    if (!in) {
        throw QEL_FileIOException(listFile, errno, QEL_FileIOException::OPEN);
    }
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        line = QEL_RMANScript::trim(line);
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

std::string QEL_RMANIncrementalBackupHandler::commandText(const QEL_RMANIncrementalBackupMessage& request,
                                                          const std::vector<std::string>& names,
                                                          const std::vector<std::string>& tempFiles,
                                                          const std::string& password)
{
    const std::string user = toStd(request.getCatalogUser());
    const std::string connect = toStd(request.getCatalogConnectString());
    const std::string profile = toStd(request.getProfilePath());
    const std::string bid = toStd(request.getTag());
    const std::string options = toStd(request.getBackupOptions());
    // Checks the password of the request, not the parameter, so building the masked text applies
    // the same test as building the real one.
    QEL_RMANScript::checkCatalog(user, toStd(request.getCatalogPassword()), connect);
    QEL_RMANScript::checkEnvValue("profile path", profile);
    QEL_RMANScript::checkEnvValue("backup id", bid);
    // The options go verbatim into the backup command, where a semicolon would end the command
    // early.
    QEL_RMANScript::checkText("backup options", options, ";");
    std::vector<std::string> backedUp;
    for (const std::string& name : names) {
        QEL_RMANScript::checkName("datafile", name);
        // Names are compared as exact strings, so a temporary file is recognised only when the
        // list spells it as the instance does.
        if (std::find(tempFiles.begin(), tempFiles.end(), name) != tempFiles.end()) {
            QEL_TRACE(APPLICATION_MIN, "skip temp file: " << name.c_str());
        } else {
            backedUp.push_back(name);
        }
    }
    std::string text = QEL_RMANScript::connectLines(user, password, connect);
    text += "run {\n";
    text += QEL_RMANScript::channelLines(request.getChannels(), "VORN_PROFILE=" + profile + ",VORN_BID=" + bid);
    // With options "filesperset 1", level 1, type 1 and tag B7 this gives "backup filesperset 1
    // incremental level=1 cumulative tag B7 datafile". Any other type omits "cumulative", which
    // rman takes as a differential backup.
    text += "backup " + options + " incremental level=" + std::to_string(request.getLevel()) +
            (request.getIncrementalType() == 1 ? " cumulative" : "") + " tag " + bid + " datafile \n";
    text += QEL_RMANScript::nameLines(backedUp);
    text += ";\n}\n";
    return text;
}

int32_t QEL_RMANIncrementalBackupHandler::handleRequest(const QEL_RMANIncrementalBackupMessage& request)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // Stands outside the try block: if it fails, no instance has been started and the control file
    // copy is kept.
    const QEL_CString parameterFile = createParameterFile();
    bool started = false;
    std::unique_ptr<QEL_OracleCtl> control;
    std::vector<std::string> names;
    int32_t rc = 0;
    try {
        // Unfit texts fail the request before the instance is touched.
        names = readNames(request.getDatafileListPath());
        (void)commandText(request, names, {}, "***");
        // The trial build of the command above gets an empty temporary file list, because the
        // instance can name those files only once it is mounted. Its text is dropped; only its
        // checks count.
        control = std::make_unique<QEL_OracleCtl>(QEL_System::getenv("ORACLE_SID"), false, QEL_CString());
        // Raised while started is still false, so the catch block does not shut down a database
        // that someone else is running.
        if (control->isRunning()) {
            throw QEL_Exception(QEL_MsgString(7549, "DB_STILL_RUNNING", QEL_System::getenv("ORACLE_SID").data(),
                                              QEL_System::getHostName().data()));
        }
        // Set before the call, so that a startup failing halfway is shut down too.
        started = true;
        control->dbStartupMount(parameterFile);
        QEL_OracleCtl::NameList temp = control->getTempFileNames();
        std::vector<std::string> tempFiles;
        for (int32_t i = 0; i < temp.size(); ++i) {
            tempFiles.push_back(toStd(temp.get(i)));
        }
        QEL_DefaultLog::info(QEL_MsgString(7542, "START_RMAN_INCR_BACKUP", request.getLevel()));
        std::string output;
        // The first text is for rman, the second is the same with the password masked.
        rc = QEL_RMANScript::runRman(commandText(request, names, tempFiles, toStd(request.getCatalogPassword())),
                                     commandText(request, names, tempFiles, "***"), output);
        bool cancelled = false;
        for (const std::string& line : QEL_RMANScript::splitLines(output)) {
            // The filter affects logging only. A line such as "RMAN> backup cancelled" is not
            // logged because of its '>', but it still sets the flag below.
            if (line.find("RMAN-06554") == std::string::npos && line.find("RMAN-06497") == std::string::npos &&
                line.find('>') == std::string::npos) {
                QEL_DefaultLog::log(QEL_RMANScript::text(line));
            }
            if (line.find("backup cancelled") != std::string::npos) {
                cancelled = true;
            }
        }
        // A cancelled run counts as failed even if rman returned 0, so no stubs are written for
        // it.
        if (cancelled) {
            QEL_DefaultLog::error(QEL_MsgString(7550, "RMAN_CANCELLED"));
            rc = 2;
        }
        if (rc == 0) {
            const std::string bid = toStd(request.getTag());
            const std::string level = bid + ":" + std::to_string(request.getLevel());
            const QEL_List<QEL_ServerInfo>& servers = request.getServers();
            QEL_DataMover::SessionFactoryPtr factory;
            // The factory is fetched only if there is a server to write to; with an empty list it
            // stays null and the loop below never touches it.
            if (!servers.isEmpty()) {
                QEL_CountedPointer<QEL_DataMover> dataMover(mDataMover);
                factory = dataMover->requireSessionFactory();
            }
            // For tag B7 and level 1 a datafile's stub is marked "B7:1" and a temporary file's
            // "B7:tmp". Two servers and three names make six stubs.
            for (int32_t s = 0; s < servers.size(); ++s) {
                for (const std::string& name : names) {
                    const bool isTemp = std::find(tempFiles.begin(), tempFiles.end(), name) != tempFiles.end();
                    // The joined ":tmp" string is a temporary that lives until the end of this
                    // whole call, so its pointer stays valid for the call.
                    factory->writeIncrementalStub(servers.get(s), QEL_CString(name.c_str()),
                                                  QEL_CString(isTemp ? (bid + ":tmp").c_str() : level.c_str()));
                }
            }
        }
        // One return code covers the whole run, so all names are reported alike, including the
        // temporary files left out of the backup.
        for (const std::string& name : names) {
            const QEL_CString file = QEL_DatabaseTool::fromStd(name);
            QEL_ResultLines::write(
                rc == 0 ? QEL_ResultLines::saved(request.getTag(), file) : QEL_ResultLines::error(file),
                QEL_ResultLines::Entry::LOG);
        }
    } catch (const QEL_Exception&) {
        // A failing shutdown is only traced here, so the final throw passes on the exception that
        // ended the request.
        if (started) {
            QEL_DefaultLog::info(QEL_MsgString(6205, "VQM6205I", "shutdown"));
            try {
                control->dbShutdown();
            } catch (const QEL_Exception& e) {
                QEL_TRACE(APPLICATION_MIN, "shutdown failed: " << e.getMessage().toAscii());
            }
        }
        removeQuietly(parameterFile);
        removeQuietly(mControlFileCopy);
        throw;
    }
    QEL_DefaultLog::info(QEL_MsgString(6205, "VQM6205I", "shutdown"));
    // Outside the first try block, so a failing shutdown is not attempted a second time. The files
    // are removed in either case, and the failure then goes to the caller.
    try {
        control->dbShutdown();
    } catch (const QEL_Exception&) {
        removeQuietly(parameterFile);
        removeQuietly(mControlFileCopy);
        throw;
    }
    removeQuietly(parameterFile);
    removeQuietly(mControlFileCopy);
    // Any other return code of rman is reduced to 2.
    return rc == 0 ? 0 : 2;
}

QEL_OnlyPointer<QEL_Serializable> QEL_RMANIncrementalBackupHandler::handleMessage(
    QEL_OnlyPointer<QEL_Serializable> message)
{
    QEL_TRACE(COMM_MIN, "QEL_RMANIncrementalBackupHandler::handleMessage");
    const QEL_RMANIncrementalBackupMessage& request =
        QEL_RMANIncrementalBackupMessage::asRMANIncrementalBackupMessage(*message.get());
    QEL_RMANIncrementalBackupMessage::Response response(handleRequest(request));
    // Checked after the backup has run, so a missing connector costs the response but not the
    // backup.
    if (!getCommunicator()) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), __LINE__));
    }
    sendObject(response);
    return QEL_OnlyPointer<QEL_Serializable>();
}
