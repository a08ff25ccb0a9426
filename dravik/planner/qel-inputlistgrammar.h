#pragma once

#include <cstdint>
#include <istream>
#include <string_view>
#include <vector>

#include "library/base/qel-cstring.h"

// The grammar of the input lists that the backup tools hand over (backup,
// restore, inquire and delete lists), of their software-id and tool-option
// lines, and of the sort file's lines. Pure text work: the planner resolves
// relative names, checks files and builds its entries on top of it.
//
// White space is blank, tab, carriage return and line feed. Tags are matched
// exactly, at the start of the stripped line, as prefixes. A backslash
// directly before a double quote stands for a double quote inside quoted
// names. Malformed lines raise the system's messages:
// VQM9211E (backup line), VQM9206E (restore line, software-id line),
// 5638 and 5639 (tool-option line), VQM9201E (a name, or a restore target,
// that is empty once its quotes are handled).
//
// Threading: stateless; any thread.
class QEL_InputListGrammar {
public:
    enum class LineKind { SoftwareId, ToolOption, Entry };

    struct BackupSpec {
        QEL_CString name;
        uint64_t size = 0;
        bool sizeGiven = false;
        bool pipe = false;
    };
    struct RestoreSpec {
        QEL_CString backupId;
        QEL_CString name;
        bool hasTarget = false;
        QEL_CString target;
    };
    // Inquire and delete lines: a backup id and a name, which may be empty.
    struct IdAndName {
        QEL_CString backupId;
        QEL_CString name;
    };
    struct SortFileLine {
        QEL_CString name;
        bool hasNumber = false;
        int32_t number = 0;  // the second word as atol reads it
    };

    // The text cut at each line feed; empty pieces are skipped, the text
    // after the last line feed is a line too.
    static std::vector<QEL_CString> splitLines(const QEL_CString& text);
    static QEL_CString strip(const QEL_CString& text);

    // A stripped, non-empty backup line. Entry lines fill spec.
    static LineKind parseBackupLine(const QEL_CString& line, BackupSpec& spec);
    // A file entry: quoted or plain name, then the size field.
    static void parseFileEntry(const QEL_CString& listEntry, BackupSpec& spec);
    // The unsigned decimal at the start of the field (0 when it has none),
    // saturating at 2^64 - 1.
    static uint64_t parseSize(const QEL_CString& field);

    // Line kind of a stripped restore, inquire or delete line (delete lists
    // know no tool options). Entry lines of "#EBID" lose the tag in rest.
    static LineKind classify(const QEL_CString& line, bool toolOptions, QEL_CString& rest, bool& ebid);

    // A stripped restore entry; false when it is empty once its
    // tabs are blanks.
    static bool parseRestoreEntry(const QEL_CString& line, RestoreSpec& spec);
    // False for a line without a word. The name is left unresolved, with
    // backslash-quote not yet translated (translateQuotes).
    static bool parseInquireEntry(const QEL_CString& line, IdAndName& spec);
    static bool parseDeleteEntry(const QEL_CString& line, IdAndName& spec);
    static QEL_CString translateQuotes(const QEL_CString& name);

    // The software id between the two double quotes after the first blank.
    static QEL_CString parseSoftwareIdLine(const QEL_CString& line);
    // The options of a tool-option line (5640 is the caller's) and, when
    // they name one, the stanza.
    static QEL_CString toolOptions(const QEL_CString& line);
    static bool findStanza(const QEL_CString& options, QEL_CString& stanza);

    // One sort-file line; false for a comment or a line without a word.
    static bool parseSortFileLine(const QEL_CString& line, SortFileLine& result);
    // Every line of a sort file, read in pieces of kSortFileLineLength.
    static std::vector<SortFileLine> readSortFile(std::istream& in);
    // The disk of a sort-file number: 100000 above it, kept in range.
    static int32_t sortFileDisk(int32_t number);
    // Sort-file lines are read in pieces of at most this many characters.
    static constexpr size_t kSortFileLineLength = 1024;

private:
    // The readers over the text itself, so a line is not copied for them.
    static void parseFileEntryText(std::string_view listEntry, BackupSpec& spec);
    static uint64_t parseSizeText(std::string_view field);
};
