/*
 * Builds the text of rman command files from outside values and runs rman on it. The check methods
 * all end in checkText and differ in the bytes they forbid, according to the quoting around the
 * value. The building methods paste their arguments in unescaped, so a caller has to run the
 * matching check first. runRman takes the finished text with a masked twin for the trace and hands
 * back rman's return code and output.
 */
#include "common/handlers/qel-rmanscript.h"

#include <cstring>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-temporaryfile.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/korvane-toolrunner.h"
#include "common/dbcontrol/qel-databasetool.h"

void QEL_RMANScript::checkText(const char* pParameter, const std::string& value, const char* pForbidden, bool secret)
{
    for (char c : value) {
        // A NUL byte is refused as well, because strchr also matches the terminator of pForbidden;
        // an empty value passes.
        if (c == '\n' || c == '\r' || std::strchr(pForbidden, c) != nullptr) {
            throw QEL_IllegalParameterException(QEL_CString(pParameter), QEL_CString(secret ? "***" : value.c_str()),
                                                __FILE__, __LINE__);
        }
    }
}

void QEL_RMANScript::checkCatalog(const std::string& user, const std::string& password, const std::string& connect)
{
    checkText("catalog user", user, "\"");
    checkText("catalog password", password, "\"", true);
    checkText("catalog connect string", connect, "\"");
}

void QEL_RMANScript::checkName(const char* pParameter, const std::string& value)
{
    checkText(pParameter, value, "'\"");
}

void QEL_RMANScript::checkEnvValue(const char* pParameter, const std::string& value)
{
    // A comma or closing parenthesis would end the value inside the ENV=(...) list that
    // channelLines builds.
    checkText(pParameter, value, "'\",)");
}

std::string QEL_RMANScript::connectLines(const std::string& user, const std::string& password,
                                         const std::string& connect)
{
    return "connect target /\nconnect catalog " + user + "/\"" + password + "\"@" + connect + "\n";
}

std::string QEL_RMANScript::channelLines(int32_t count, const std::string& env)
{
    std::string text;
    // Counts from 1, so a count of 2 gives channels c1 and c2; zero or less gives an empty text.
    for (int32_t i = 1; i <= count; ++i) {
        text += "allocate channel 'c" + std::to_string(i) + "' type SBT parms 'ENV=(" + env + ")';\n";
    }
    return text;
}

std::string QEL_RMANScript::nameLines(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "'" : ",'") + names[i] + "'\n";
    }
    return text;
}

std::string QEL_RMANScript::trim(const std::string& text)
{
    const char* pBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(pBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    // For " ab\n" first is 1 and the last kept index is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(pBlanks) - first + 1);
}

std::vector<std::string> QEL_RMANScript::splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        // Skips the line feed: "a\n\nb\n" gives a, an empty line and b, with nothing after the
        // last feed.
        start = end + 1;
    }
    return lines;
}

QEL_MsgString QEL_RMANScript::text(const std::string& line)
{
    return QEL_MsgString(-1, QEL_WString(QEL_CString(line.c_str())), nullptr);
}

int32_t QEL_RMANScript::runRman(const std::string& text, const std::string& maskedText, std::string& output)
{
    QEL_TemporaryFile file;
    file.write(QEL_CString(text.c_str()));
    // Closed before the run so that rman finds the complete text; the object has to stay in scope
    // until run returns, since the file goes with it.
    file.close();
    QEL_TRACE(APPLICATION_MIN, "rman command file " << file.getFileName() << ":\n" << maskedText.c_str());
    QEL_DatabaseTool::Command command =
        QEL_DatabaseTool::makeCommand(QEL_CString("rman"), QEL_DatabaseTool::Arguments(), false);
    korvane::platform::setEnvironmentEntry(command.environment, "NLS_LANG=AMERICAN_AMERICA.US7ASCII");
    QEL_DatabaseTool::readInputFrom(command, file.getFileName());
    QEL_CString result;
    const int32_t rc = QEL_DatabaseTool::run(command, &result);
    QEL_TRACE(APPLICATION_MIN, "rman rc = " << rc);
    output += QEL_DatabaseTool::toStd(result);
    return rc;
}
