/*
 * Turns the text that sqlplus and olsnodes write into lines, tokens, numbers, node names and a
 * version, for use by a derived class that supplies dbIssueSQLCmd. Query output goes from a file
 * through readLines to toTokenLines or parseVersion, while cluster output comes back as one string
 * that parseActiveNodes takes apart. The object itself keeps the user name given to the cluster
 * tools and the version. initVersion has to succeed once before getVersion can answer.
 */
#include "common/dbcontrol/qel-oraclectlbase.h"

#include <memory>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-fileioexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/base/qel-system.h"
#include "library/base/qel-temporaryfile.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-toolrunner.h"

// The version stays unset here because the query needs dbIssueSQLCmd, whose override cannot be
// reached while the base class is still being constructed.
QEL_OracleCtlBase::QEL_OracleCtlBase(const QEL_CString& switchUser) : mSwitchUserName(switchUser)
{
    QEL_TRACE(APPLICATION_MIN, "switch user = '" << mSwitchUserName << "'");
}

QEL_OracleCtlBase::~QEL_OracleCtlBase() = default;

QEL_OracleCtlBase& QEL_OracleCtlBase::operator=(const QEL_OracleCtlBase& other)
{
    // Self-assignment passes through; any other assignment goes to raiseIllegalAccess, and no
    // member is copied.
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

// ---- Output readers ---------------------------------------------------------

void QEL_OracleCtlBase::splitTokens(const QEL_CString& line, QEL_CString& first, QEL_CString& second)
{
    first = QEL_CString();
    second = QEL_CString();
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    size_t pos = 0;
    const size_t length = line.length();
    // pos carries over between the two passes, so the second search starts where the first token
    // ended.
    for (QEL_CString* target : {&first, &second}) {
        while (pos < length && isSeparator(line[pos])) {
            ++pos;
        }
        size_t start = pos;
        while (pos < length && !isSeparator(line[pos])) {
            ++pos;
        }
        *target = line.subString(start, pos - start);
    }
}

std::vector<QEL_OracleCtlBase::TokenLine> QEL_OracleCtlBase::readTokenLines(const QEL_CString& fileName)
{
    std::vector<QEL_CString> lines;
    try {
        lines = readLines(fileName);
    } catch (const QEL_FileIOException&) {
        QEL_TRACE(APPLICATION_MIN, "failed to open the output file: " << fileName);
        // The message carries the file name. Code that calls readLines directly, as initVersion
        // does, gets the QEL_FileIOException itself.
        throw QEL_Exception(QEL_MsgString(6210, "VQM6210E", fileName.data()));
    }
    return toTokenLines(lines);
}

std::vector<QEL_OracleCtlBase::TokenLine> QEL_OracleCtlBase::toTokenLines(const std::vector<QEL_CString>& lines)
{
    // The C library's line reading into a 1024-byte buffer: a longer line
    // arrives in pieces of at most 1023 characters.
    constexpr size_t kPiece = 1023;
    std::vector<TokenLine> result;
    for (const QEL_CString& line : lines) {
        // Each piece is split into tokens by itself, so a line of 2000 characters becomes two
        // entries of 1023 and 977, and a word across the cut is divided. An empty string adds no
        // entry.
        for (size_t start = 0; start < line.length(); start += kPiece) {
            TokenLine entry;
            entry.text = line.subString(start, std::min(kPiece, line.length() - start));
            splitTokens(entry.text, entry.first, entry.second);
            result.push_back(entry);
        }
    }
    return result;
}

std::vector<QEL_CString> QEL_OracleCtlBase::readLines(const QEL_CString& fileName)
{
    QEL_File file(fileName, QEL_CString("r"));
    std::vector<QEL_CString> lines;
    // An empty string from readLine ends the loop, so it serves as the end mark and is never
    // stored.
    for (QEL_CString line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        lines.push_back(line);
    }
    return lines;
}

// No separator is put between the lines; the text has line ends only where the strings carry them.
QEL_CString QEL_OracleCtlBase::joinLines(const std::vector<QEL_CString>& lines)
{
    QEL_CString text;
    for (const QEL_CString& line : lines) {
        text.append(line);
    }
    return text;
}

// Reads only the digits at the start: "19c" gives 19. Text without a leading digit gives 0, the
// same answer as a real "0", so a caller that must tell them apart has to check the text itself.
uint64_t QEL_OracleCtlBase::leadingNumber(const QEL_CString& text)
{
    QEL_CString trimmed = text.trim(QEL_CString::both);
    size_t digits = 0;
    while (digits < trimmed.length() && trimmed[digits] >= '0' && trimmed[digits] <= '9') {
        ++digits;
    }
    if (digits == 0) {
        return 0;
    }
    return QEL_System::parseUInt64(trimmed.subString(0, digits));
}

// ---- Cluster nodes ------------------------------------------------------------

int32_t QEL_OracleCtlBase::runClusterTool(const QEL_CString& program, const QEL_DatabaseTool::Arguments& arguments,
                                          QEL_CString& output, QEL_CString& shown)
{
    QEL_DatabaseTool::Command command = QEL_DatabaseTool::makeCommand(program, arguments, true, mSwitchUserName);
    // Set before the run, so callers can name the command in their message when the exit code is
    // not zero.
    shown = QEL_DatabaseTool::describe(command);
    return QEL_DatabaseTool::run(command, &output);
}

// Failure of the tool is not passed on: the output is emptied and no names are added. Names are
// appended without clearing the list, and the answer covers the whole list, so pass an empty one.
bool QEL_OracleCtlBase::getActiveClusterNodes(QEL_List<QEL_CString>& nodes, bool logErrors)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_CString output;
    try {
        QEL_CString shown;
        int32_t rc = runClusterTool(QEL_CString("olsnodes"), {QEL_CString("-s")}, output, shown);
        if (rc != 0) {
            throw QEL_Exception(QEL_MsgString(1220, "SYSTEM_COMMAND_NOT_SUCCESSFUL", shown.data(), output.data()));
        }
    } catch (const QEL_Exception& e) {
        QEL_TRACE(APPLICATION_MIN, "Caught exception: " << e.getMessage().toAscii());
        QEL_TRACE(APPLICATION_MIN, "Command output: " << output);
        if (logErrors) {
            QEL_DefaultLog::error(e.getMessage());
        }
        output = QEL_CString();
    }
    parseActiveNodes(output, nodes);
    return !nodes.isEmpty();
}

void QEL_OracleCtlBase::parseActiveNodes(const QEL_CString& output, QEL_List<QEL_CString>& nodes)
{
    QEL_System::Table table;
    QEL_System::parseTable(output, QEL_CString("\t"), table, false);
    for (const QEL_System::Row& row : table) {
        // The status must match exactly: "node1\tActive" adds node1, while "node2\tInactive" or a
        // row with one column is skipped.
        if (row.size() >= 2 && row[1] == "Active") {
            nodes.append(row[0].strip(QEL_CString::both, ' '));
        }
    }
}

// Unlike getActiveClusterNodes, a non-zero exit code is raised to the caller here.
QEL_CString QEL_OracleCtlBase::getLocalNodeName()
{
    QEL_CString output;
    QEL_CString shown;
    int32_t rc = runClusterTool(QEL_CString("olsnodes"), {QEL_CString("-l")}, output, shown);
    if (rc != 0) {
        throw QEL_Exception(QEL_MsgString(1220, "SYSTEM_COMMAND_NOT_SUCCESSFUL", shown.data(), output.data()));
    }
    return output.trim(QEL_CString::both);
}

bool QEL_OracleCtlBase::getRemoteActiveClusterNodes(QEL_List<QEL_CString>& nodes)
{
    // The answer is taken before the local node is removed. If only the local node is active, the
    // result is true with an empty list.
    bool active = getActiveClusterNodes(nodes, false);
    if (active) {
        QEL_CString local = getLocalNodeName();
        QEL_TRACE(APPLICATION_MIN, "Removing local node with name: '" << local << "' from node list.");
        nodes.remove(local);
    }
    return active;
}

// ---- Version ------------------------------------------------------------------

void QEL_OracleCtlBase::initVersion(const QEL_CString& role)
{
    QEL_TemporaryFile output;
    // Only the name is needed from here on: the query writes to the file by name and readLines
    // opens it again. The object must live until that read is done.
    output.close();
    dbIssueSQLCmd(QEL_CString("SELECT version from v$instance"), output.getFileName(), 18, true, role);
    std::vector<QEL_CString> lines = readLines(output.getFileName());
    // The member is replaced last, so a query or read that throws leaves an earlier version in
    // place. Empty output is parsed as empty text.
    mVersion =
        QEL_OnlyPointer<QEL_Version>(new QEL_Version(parseVersion(lines.empty() ? QEL_CString() : lines.front())));
}

QEL_Version QEL_OracleCtlBase::parseVersion(const QEL_CString& firstLine)
{
    QEL_CString versionText;
    QEL_StringTokenizer words(firstLine);
    for (QEL_CString word = words.nextToken(" "); !word.isEmpty(); word = words.nextToken(" ")) {
        QEL_TRACE(APPLICATION_MAX, "piece = " << word);
        QEL_CString trimmed = word.trim(QEL_CString::both);
        if (!trimmed.isEmpty()) {
            versionText = trimmed;
        }
    }
    uint16_t numbers[4] = {0, 0, 0, 0};
    QEL_StringTokenizer pieces(versionText);
    // Four parts are taken and further ones dropped: "19.3.0.0.0" gives 19, 3, 0, 0. A part
    // without leading digits counts as 0.
    for (int i = 0; i < 4; ++i) {
        // Kept in 16 bits, as the version holds them.
        numbers[i] = static_cast<uint16_t>(leadingNumber(pieces.nextToken(".", true)));
    }
    QEL_TRACE(APPLICATION_MIN, "extracted Version is=" << numbers[0] << " rel=" << numbers[1] << " mod=" << numbers[2]
                                                       << " fix=" << numbers[3]);
    return QEL_Version(QEL_WString("Oracle"), numbers[0], numbers[1], numbers[2], numbers[3]);
}

// Returns a copy, which a later initVersion does not change; before the first successful
// initVersion it throws VQM9203E.
QEL_Version QEL_OracleCtlBase::getVersion() const
{
    if (mVersion.get() == nullptr) {
        throw QEL_NullPointerException(
            QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), static_cast<int32_t>(__LINE__)));
    }
    return *mVersion.get();
}
