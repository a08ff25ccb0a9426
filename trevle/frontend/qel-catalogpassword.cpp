/*
 * Checks a catalog password by logging on with it, and stores it only after that logon succeeded.
 * The password comes from the caller or, when empty, from the console, and is checked together
 * with user and connect string before a process starts. The RMAN commands then go through a pipe,
 * and the exit status with the collected output decides between the exception and the write to the
 * server-entry file. This order keeps the old stored password in place on every failure before the
 * store.
 */
#include "trevle/frontend/qel-catalogpassword.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/profiles/qel-trevleprofile.h"
#include "common/profiles/qel-vqmfile.h"
#include "library/base/qel-consolehelpers.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/qel-databasetool.h"

namespace {

// A line end would start a command of its own in RMAN's input, a double
// quote would end the quoted password early.
bool fitsTheLogon(const QEL_CString& value)
{
    const std::string text = QEL_DatabaseTool::toStd(value);
    return text.find_first_of("\r\n\"") == std::string::npos;
}

QEL_Exception wrongPassword(const QEL_CString& detail)
{
    return QEL_Exception(QEL_MsgString(7546, "WRONG_CAT_PASSWORD") + QEL_WString(detail));
}

}  // namespace

int32_t catalogPassword(QEL_Profile& profile, const QEL_CString& password)
{
    QEL_TRACE(TRACE_ALL, "catalogPassword");
    QEL_TrevleProfile* pProfile = QEL_TrevleProfile::assertClass(&profile);
    const QEL_CString user = pProfile->getIncrementalCatalogUser();
    const QEL_CString connect = pProfile->getIncrementalCatalogConnectString();

    // Only an empty argument leads to the prompt. The typed characters are copied into secret
    // first and then overwritten in their buffer, so the copy has to come before the memset.
    QEL_CString secret = password;
    if (secret.length() == 0) {
        QEL_DefaultLog::log(QEL_MsgString(7545, "CAT_PASSWORD_PROMPT", user.data(), connect.data()));
        char* pTyped = readHiddenInput();
        secret = QEL_CString(pTyped);
        std::memset(pTyped, 0, std::strlen(pTyped));
    }
    // This runs after the prompt so that a typed password passes the same check as a given one.
    // All three values end up in the same command text.
    if (!fitsTheLogon(user) || !fitsTheLogon(secret) || !fitsTheLogon(connect)) {
        throw wrongPassword(
            QEL_CString("the catalog user, password and connect string may not hold a line end or '\"'"));
    }

    QEL_DatabaseTool::Command command =
        QEL_DatabaseTool::makeCommand(QEL_CString("rman"), QEL_DatabaseTool::Arguments(), false);
    // Fixes the language and character set of RMAN's messages, whatever the caller's environment
    // says, since its output becomes part of the exception text.
    korvane::platform::setEnvironmentEntry(command.environment, "NLS_LANG=AMERICAN_AMERICA.US7ASCII");
    command.input = korvane::platform::ToolInput::Pipe;
    korvane::platform::ToolProcess process;
    QEL_DatabaseTool::start(process, command);
    // For user rc, password pw and connect string db the second line reads: connect catalog
    // rc/"pw"@db. The closing quit ends RMAN once both logons were tried.
    std::string logon = "connect target /\nconnect catalog " + QEL_DatabaseTool::toStd(user) + "/\"" +
                        QEL_DatabaseTool::toStd(secret) + "\"@" + QEL_DatabaseTool::toStd(connect) + "\nquit\n";
    // A tool that ends before reading its input shows as its exit status.
    (void)process.writeInput(logon);
    std::fill(logon.begin(), logon.end(), '\0');
    int32_t exitCode = 0;
    std::string output;
    const int error = process.finish(exitCode, &output);
    if (error != 0 || exitCode != 0) {
        throw wrongPassword(QEL_DatabaseTool::fromStd(output));
    }

    QEL_Serializable::registerClass(new QEL_VqmFile());
    QEL_Serializable::registerClass(new QEL_VqmFile::ServerEntry());
    std::map<QEL_CString, QEL_CString> entries;
    entries[QEL_CString("INCREMENTAL_CATALOG_CONNECT_STRING")] = secret;
    QEL_VqmFile::storeEntries(pProfile->getConfigFile(), entries, true);
    return 0;
}
