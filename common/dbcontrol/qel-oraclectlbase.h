#pragma once

#include <cstdint>
#include <vector>

#include "library/base/qel-concurrentobject.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-version.h"
#include "common/dbcontrol/qel-databasetool.h"

// What every Oracle control object has: the user the tools run as, the
// Oracle version once read, the cluster node queries, and the two readers of
// tool output that the queries share.
//
// A superuser process runs every tool as the control object's user: the
// switch happens in the child (groups, group id, user id, and HOME, USER and
// LOGNAME from the password database); this process's own ids never change.
//
// Threading: an object is used by its creator's thread only; it holds no
// lock beyond the reference-count mutex of QEL_ConcurrentObject.
class QEL_OracleCtlBase : public QEL_ConcurrentObject {
public:
    // One line of the token reader: its first and second token (empty when
    // absent) and the line as read.
    struct TokenLine {
        QEL_CString first;
        QEL_CString second;
        QEL_CString text;
    };

    // The user name that the tools run as; empty runs them as this process.
    explicit QEL_OracleCtlBase(const QEL_CString& switchUser);
    ~QEL_OracleCtlBase() override;
    QEL_OracleCtlBase(const QEL_OracleCtlBase&) = delete;
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_OracleCtlBase& operator=(const QEL_OracleCtlBase& other);

    virtual bool isAsmUsed() const = 0;
    // Runs one statement through sqlplus into the output file; throws on
    // failure (VQM6243E for a non-zero exit code).
    virtual void dbIssueSQLCmd(const QEL_CString& statement, const QEL_CString& outputFile, uint32_t lineSize,
                               bool quiet, const QEL_CString& role) = 0;

    // "olsnodes -s": appends the nodes that olsnodes calls Active (blanks
    // trimmed) to the list and answers whether the list is not empty. A
    // failing olsnodes is traced, logged as an error when asked, and counts
    // as no active node.
    bool getActiveClusterNodes(QEL_List<QEL_CString>& nodes, bool logErrors);
    // "olsnodes -l" with white space trimmed; a non-zero exit code raises
    // message 1220.
    QEL_CString getLocalNodeName();
    // The active nodes without the local one.
    bool getRemoteActiveClusterNodes(QEL_List<QEL_CString>& nodes);

    // "SELECT version from v$instance" with the role: the last word of the
    // first output line, its first four "."-pieces as the numbers.
    void initVersion(const QEL_CString& role);
    // A copy of the stored version; QEL_NullPointerException VQM9203E
    // before initVersion.
    QEL_Version getVersion() const;

    const QEL_CString& getSwitchUser() const { return mSwitchUserName; }

    // The token reader: lines cut into pieces of at most 1023 characters,
    // tokens split at blanks, tabs and line feeds. VQM6210E naming the file
    // when it cannot be opened.
    static std::vector<TokenLine> readTokenLines(const QEL_CString& fileName);
    // The same cut of lines already read.
    static std::vector<TokenLine> toTokenLines(const std::vector<QEL_CString>& lines);
    // The version in the first line of the version query: its last word,
    // the first four "."-pieces of it as the numbers (0 for a missing one).
    static QEL_Version parseVersion(const QEL_CString& firstLine);
    // The nodes that an "olsnodes -s" listing calls Active, appended.
    static void parseActiveNodes(const QEL_CString& output, QEL_List<QEL_CString>& nodes);
    // The line reader: every line with its line end.
    static std::vector<QEL_CString> readLines(const QEL_CString& fileName);
    static QEL_CString joinLines(const std::vector<QEL_CString>& lines);
    // The first and second blank-, tab- or line-feed-separated words.
    static void splitTokens(const QEL_CString& line, QEL_CString& first, QEL_CString& second);
    // The unsigned decimal at the start of the trimmed text; 0 when the text
    // does not begin with a digit.
    static uint64_t leadingNumber(const QEL_CString& text);

protected:
    void setSwitchUser(const QEL_CString& user) { mSwitchUserName = user; }
    // A tool run with LANG=C, as the object's user, its output collected.
    int32_t runClusterTool(const QEL_CString& program, const QEL_DatabaseTool::Arguments& arguments,
                           QEL_CString& output, QEL_CString& shown);

private:
    QEL_CString mSwitchUserName;
    QEL_OnlyPointer<QEL_Version> mVersion;
};
