/*
 * Builds the tagged text lines, such as #SAVED, #ERROR or #NOTFOUND, that report the outcome for a
 * backup object, and hands finished lines to the default log. The builders only return text: a
 * caller passes the result to write, which picks the log call by entry kind. Each builder ends its
 * line with a line feed, and some also begin with one. Spacing, quoting and leading line feeds
 * differ between variants of one tag, so they are not interchangeable.
 */
#include "common/profiles/qel-resultlines.h"

#include <cstdio>

#include "common/messages/qel-productversion.h"
#include "common/profiles/qel-backupidentifier.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"

namespace {

// The text goes between the quotes unchanged.
QEL_CString doubleQuoted(const QEL_CString& text)
{
    return QEL_CString("\"") + text + "\"";
}

// The largest value has 20 digits, so 32 bytes hold it with its terminator. The cast makes the
// argument match %llu whatever type uint64_t stands for.
QEL_CString decimal(uint64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
    return QEL_CString(buffer);
}

QEL_CString decimal(int64_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    return QEL_CString(buffer);
}

}  // namespace

QEL_CString QEL_ResultLines::softwareId()
{
    // Four int values of at most 11 characters, three dots and the terminator need 48 bytes.
    char version[64];
    std::snprintf(version, sizeof version, "%i.%i.%i.%i", QEL_ProductVersion::kVersion, QEL_ProductVersion::kRelease,
                  QEL_ProductVersion::kLevel, QEL_ProductVersion::kSublevel);
    return QEL_CString("#SOFTWAREID ") + doubleQuoted("trevle 1.05") + " " +
           doubleQuoted(QEL_CString("Orvane Brisquel - Korvane HANA(R) ") + version) + "\n";
}

QEL_CString QEL_ResultLines::saved(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("\n#SAVED ") + backupId + " " + file + "\n";
}

// The size is unsigned and so takes the unsigned overload of decimal.
QEL_CString QEL_ResultLines::savedHana(const QEL_CString& backupId, const QEL_CString& file, uint64_t bytes)
{
    return QEL_CString("\n#SAVED ") + backupId + " " + quoteString(file) + " " + decimal(bytes) + "\n";
}

QEL_CString QEL_ResultLines::error(const QEL_CString& file)
{
    return QEL_CString("\n#ERROR ") + file + "\n";
}

QEL_CString QEL_ResultLines::errorWithoutBlankLine(const QEL_CString& file)
{
    return QEL_CString("#ERROR ") + file + "\n";
}

// Two blanks follow the tag here, as in notFoundDeleteHana, where the other #ERROR lines have one.
QEL_CString QEL_ResultLines::errorHanaDelete(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("#ERROR  ") + doubleQuoted(backupId) + " " + doubleQuoted(file) + "\n";
}

QEL_CString QEL_ResultLines::restored(const QEL_CString& backupId, const QEL_CString& file, bool hana)
{
    // The parentheses are needed: + binds tighter than ?:, so without them the whole text before
    // it would become the condition.
    return QEL_CString("\n#RESTORED ") + backupId + " " + (hana ? quoteString(file) : file) + "\n";
}

QEL_CString QEL_ResultLines::restoredIncremental(const QEL_CString& tag, const QEL_CString& name)
{
    return QEL_CString("#RESTORED ") + tag + " " + name + "\n";
}

QEL_CString QEL_ResultLines::notFound(const QEL_CString& file)
{
    return QEL_CString("#NOTFOUND ") + file + "\n";
}

QEL_CString QEL_ResultLines::notFoundWithBlankLine(const QEL_CString& file)
{
    return QEL_CString("\n") + notFound(file);
}

QEL_CString QEL_ResultLines::notFoundHana(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("#NOTFOUND ") + backupId + " " + quoteString(file) + "\n";
}

QEL_CString QEL_ResultLines::notFoundDelete(const QEL_CString& backupId)
{
    return QEL_CString("#NOTFOUND ") + backupId + "\n";
}

QEL_CString QEL_ResultLines::notFoundDeleteHana(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("#NOTFOUND  ") + doubleQuoted(backupId) + " " + doubleQuoted(file) + "\n";
}

QEL_CString QEL_ResultLines::backup(const QEL_CString& backupId)
{
    return QEL_CString("#BACKUP ") + backupId + "\n";
}

QEL_CString QEL_ResultLines::backupFile(const QEL_CString& backupId, const QEL_CString& file, bool hana)
{
    return QEL_CString("#BACKUP ") + backupId + " " + (hana ? quoteString(file) : file) + "\n";
}

// A negative level leaves the level out. Generation 3 with level 0 gives "#BACKUP id 3 level0",
// with level -1 "#BACKUP id 3".
QEL_CString QEL_ResultLines::backupGeneration(const QEL_CString& backupId, int64_t generation, int32_t level)
{
    QEL_CString line = QEL_CString("#BACKUP ") + backupId + " " + decimal(generation);
    if (level >= 0) {
        line += " level";
        // The cast selects the signed overload; a plain int32_t would be ambiguous between the
        // two.
        line += decimal(static_cast<int64_t>(level));
    }
    return line + "\n";
}

QEL_CString QEL_ResultLines::backupDetail(const QEL_CString& backupId, const QEL_CString& file,
                                          const QEL_CString& detail)
{
    // A tab, not a blank, separates the detail from the file name.
    return QEL_CString("#BACKUP ") + backupId + " " + file + "\t" + detail + "\n";
}

QEL_CString QEL_ResultLines::deleted(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("#DELETED ") + doubleQuoted(backupId) + " " + doubleQuoted(file) + "\n";
}

QEL_CString QEL_ResultLines::notDeleted(const QEL_CString& backupId, const QEL_CString& file)
{
    return QEL_CString("#NOTDELETED ") + doubleQuoted(backupId) + " " + doubleQuoted(file) + "\n";
}

void QEL_ResultLines::write(const QEL_CString& line, Entry entry)
{
    // Number -1: no catalogue entry and no message id, so the log's severity
    // test finds none and the text is written as it stands.
    const QEL_MsgString message(-1, QEL_WString(line), nullptr);
    // An entry that matches none of the cases writes nothing.
    switch (entry) {
    case Entry::LOG:
        QEL_DefaultLog::log(message);
        break;
    case Entry::INFO:
        QEL_DefaultLog::info(message);
        break;
    case Entry::ERROR:
        QEL_DefaultLog::error(message);
        break;
    }
}
