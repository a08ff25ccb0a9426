/*
 * Turns the text of an input list into entries of the file list, with one reader each for backup,
 * restore, inquire and delete. A line is either an option, which takes effect as soon as it is
 * parsed, or an entry, whose name is made absolute against the client's directory. The backup
 * reader parses all lines first, then examines all names together, and only then lists them, so
 * every option line is in effect before the first entry is placed. The other three share
 * readListEntries and differ in the callback they give it. Each reader sets mNumFiles at its end.
 */
#include "dravik/planner/qel-para.h"

#include <cerrno>
#include <optional>

#include "common/profiles/qel-resultlines.h"
#include "common/storage/qel-brevik-exception.h"
#include "common/pipeline/qel-zarntask.h"
#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-inputlistgrammar.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/zarnapi/brvapi.h"

namespace {

// Empty when the server can store a stub of that name, else why not. Every
// attempt at such a file would fail alike, and only after its data was
// sent, so it is never handed to a stream.
QEL_CString unstorableName(const QEL_WString& name)
{
    try {
        // The check reports a bad name by throwing, and the text of that exception becomes the
        // reason. Other exceptions pass through to the caller.
        QEL_ZarnTask::checkStubName(name, BRV_DELIMITER);
    } catch (const QEL_Brevik::Exception& e) {
        return e.what();
    }
    return QEL_CString();
}

}  // namespace

// ---- names ----------------------------------------------------------------------------------------

QEL_CString QEL_Para::resolveName(const QEL_CString& name) const
{
    // An empty name stays empty, which the callers take as "no entry". An absolute name is
    // returned as it is, not normalised: "/a/../b" stays "/a/../b".
    if (name.isEmpty() || name[0] == '/') {
        return name;
    }
    const QEL_CString joined = QEL_System::makeAbsolutePath(name, mClientDir.toAscii());
    const QEL_CString normalised = QEL_System::normalizePath(joined);
    // If normalising yields nothing, the joined path is still better than an empty name, which
    // would drop the entry.
    return normalised.isEmpty() ? joined : normalised;
}

// ---- line parsers ------------------------------------------------------------------------------------

QEL_CString QEL_Para::parseInputLineFromBackupFile(const QEL_CString& line, uint64_t& size, bool& sizeGiven, bool& pipe)
{
    // Reset before anything is parsed, so a blank or option line doesn't leave values from the
    // line before. An empty result means that the line holds no entry.
    sizeGiven = false;
    pipe = false;
    size = 0;
    const QEL_CString stripped = QEL_InputListGrammar::strip(line);
    if (stripped.isEmpty()) {
        return QEL_CString();
    }
    QEL_InputListGrammar::BackupSpec spec;
    switch (QEL_InputListGrammar::parseBackupLine(stripped, spec)) {
    case QEL_InputListGrammar::LineKind::SoftwareId:
        // Option lines are carried out here as a side effect of parsing, and the caller sees them
        // as lines without an entry.
        parseSoftwareIdLine(stripped);
        return QEL_CString();
    case QEL_InputListGrammar::LineKind::ToolOption:
        parseToolOptionLine(stripped);
        return QEL_CString();
    case QEL_InputListGrammar::LineKind::Entry:
        break;
    }
    size = spec.size;
    sizeGiven = spec.sizeGiven;
    pipe = spec.pipe;
    return resolveName(spec.name);
}

QEL_CString QEL_Para::parseInputLineFromRestoreFile(const QEL_CString& line, QEL_CString& backupId, QEL_CString& target)
{
    QEL_InputListGrammar::RestoreSpec spec;
    // Cleared first, so a line that doesn't parse returns an empty name together with an empty id
    // and target.
    backupId = QEL_CString();
    target = QEL_CString();
    if (!QEL_InputListGrammar::parseRestoreEntry(line, spec)) {
        return QEL_CString();
    }
    backupId = spec.backupId;
    target = spec.target;
    return resolveName(spec.name);
}

void QEL_Para::parseSoftwareIdLine(const QEL_CString& line)
{
    const QEL_CString id = QEL_InputListGrammar::parseSoftwareIdLine(line);
    QEL_TRACE(DRAVIK_MIN, "spec.data()=" << id.data());
}

// Narrows servers to the one that the stanza in the options names. Options without a stanza leave
// the list alone. Since the other servers are dropped for good, a later line can only name the
// same one again: with servers A and B, a line for B followed by one for A throws.
void QEL_Para::parseToolOptionLine(const QEL_CString& line)
{
    const QEL_CString options = QEL_InputListGrammar::toolOptions(line);
    QEL_DefaultLog::info(QEL_MsgString(5640, "TOOLOPTION_RECEIVED", options.data()));
    QEL_CString stanza;
    if (!QEL_InputListGrammar::findStanza(options, stanza)) {
        return;
    }
    const QEL_WString wanted(stanza);
    auto selected = servers.end();
    // The loop doesn't stop at a match, so if several names are equal apart from case, the last
    // one is kept.
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if ((*it)->getBREVIKServername().compareTo(wanted, QEL_CString::ignoreCase) == 0) {
            QEL_DefaultLog::info(QEL_MsgString(5641, "STANZA_SELECTED", (*it)->getBREVIKServername().data()));
            selected = it;
        }
    }
    // Thrown before servers is touched, so an unknown stanza leaves the full list in place.
    if (selected == servers.end()) {
        throw QEL_Exception(QEL_MsgString(5642, "STANZA_NOT_FOUND", stanza.data()));
    }
    // Moved out before the clear, which would otherwise destroy the selected server too.
    std::unique_ptr<Brevikserver> pKept = std::move(*selected);
    servers.clear();
    servers.push_back(std::move(pKept));
}

// ---- readers ---------------------------------------------------------------------------------------------

int32_t QEL_Para::readbackupfile()
{
    // Done before the list is read; assignSortfileDisks further down belongs to the same kind of
    // run.
    if (Parameter.database_type == DB_TREVLE && Parameter.bi_caller == BRBACKUP &&
        Parameter.bi_request == REQUEST_NEW) {
        readsortfile();
    }
    QEL_CString inputFile;
    QEL_TRACE(DRAVIK_MIN, "reading inputfile: " << narrowText(Parameter.input_file, inputFile));
    int32_t count = 0;
    double total = 0;
    const bool diskDoNothing = mFakeMode.isEnabled() && mFakeMode.isDiskDoNothing();
    struct Line {
        QEL_CString name;
        uint64_t givenSize = 0;
        bool sizeGiven = false;
        bool pipe = false;
    };
    const std::vector<QEL_CString> texts = QEL_InputListGrammar::splitLines(Parameter.input_text);
    std::vector<Line> lines;
    std::vector<QEL_CString> names;
    lines.reserve(texts.size());
    names.reserve(texts.size());
    for (const QEL_CString& text : texts) {
        Line line;
        line.name = parseInputLineFromBackupFile(text, line.givenSize, line.sizeGiven, line.pipe);
        if (!line.name.isEmpty()) {
            // names and lines grow together, so index i means the same file in both, and in the
            // statuses returned for names.
            names.push_back(line.name);
            lines.push_back(std::move(line));
        }
    }
    // One change to the client's rights for the whole list.
    std::vector<QEL_ReadAccess::Status> statuses;
    // Without the client's rights no file can be judged, so reading ends before a single entry is
    // listed.
    if (mReadAccess.examine(names, statuses) != 0) {
        error(messageText(QEL_ClientFileScope::refusal(getClientIdentity(), Parameter.input_file.toAscii())), 2, true);
        return -1;
    }
    // The entries take their places in the file list when the list is read,
    // or when reading it stops.
    std::optional<ListedBatch> batch;
    // A batch is used only when neither entries nor names exist yet. Otherwise pBatch is null and
    // the entries are listed without one.
    if (mFileList.empty() && mFileNames.size() == 0) {
        batch.emplace(*this, lines.size());
    }
    ListedBatch* const pBatch = batch ? &*batch : nullptr;
    struct Placing {
        ListedBatch* pBatch;
        // Covers the ways out of the loop below by return or exception, so entries read up to then
        // still reach the list. It is declared after batch and so destroyed before it. On the
        // normal way place() runs twice, here and after the loop, and must bear that.
        ~Placing()
        {
            if (pBatch != nullptr) {
                pBatch->place();
            }
        }
    };
    Placing placing{pBatch};
    for (size_t i = 0; i < lines.size(); ++i) {
        const QEL_CString& name = lines[i].name;
        bool sizeGiven = lines[i].sizeGiven;
        const bool pipe = lines[i].pipe;
        const QEL_ReadAccess::Status& status = statuses[i];
        int64_t size = static_cast<int64_t>(lines[i].givenSize);
        // Widened once for the check and the entries of every copy.
        const QEL_WString wideName(name);
        const QEL_CString unstorable = unstorableName(wideName);
        // The name check holds in a simulation too, while a missing or unreadable file doesn't
        // matter if the disk isn't read. If both apply, the name is what gets reported.
        if (!unstorable.isEmpty() || (!diskDoNothing && (!status.found || !status.readable))) {
            if (!unstorable.isEmpty()) {
                QEL_DefaultLog::error(QEL_MsgString(5006, "VQM5006E", unstorable.data()));
            } else {
                QEL_DefaultLog::error(QEL_MsgString(1209, "VQM1209E", name.data()));
            }
            QEL_ResultLines::write(QEL_ResultLines::error(name), QEL_ResultLines::Entry::LOG);
            // A bad file is still listed, as FAILED with size 0, and the other files go on.
            // calc_rc later finds it and makes the backup return 2. count grows only if the entry
            // was accepted.
            if (listEntry(pBatch,
                          Listed{wideName, NameHash()(wideName), 0, Fileinfo::FAILED, count + 1, 0, 0, false})) {
                ++count;
            }
            continue;
        } else if (diskDoNothing) {
            // In a simulation the size given in the line wins. Without one, the real size is used
            // if the file can be read.
            if (status.found && status.readable && !sizeGiven) {
                size = status.size;
            }
        } else if (status.isDirectory) {
            // Unlike a bad file, a directory ends the reading altogether.
            error(messageText(QEL_MsgString(1207, "VQM1207E")), 2, true);
            return -1;
        } else if (status.isRegular) {
            // The real size replaces the one in the line: with 100 given and 4096 on disk, 4096
            // counts and is not marked as given.
            size = status.size;
            sizeGiven = false;
        } else {
            // Neither file nor directory, so there is no real size to take. The line's size is
            // marked as given, even if the line had none.
            sizeGiven = true;
        }
        count = listBackupFile(pBatch, wideName, size, sizeGiven, count, total, pipe);
    }
    if (pBatch != nullptr) {
        // The steps below work on the file list, so the batch has to be placed now and not only
        // when the function ends.
        pBatch->place();
    }
    if (Parameter.bi_function == BACKUP && Parameter.bi_caller != BRARCHIVE && Parameter.bi_request != REQUEST_OLD &&
        Parameter.compression != 0 && Parameter.compr_info_given) {
        loadCompressedFileInfo();
        if (!mComprFileList.empty()) {
            sortfiles();
        }
    }
    mNumFiles = count;
    mTotalSize = total;
    // Numbered only after the possible sort, so the numbers follow the final order.
    numberFileList();
    classifyDisks();
    if (Parameter.sort_file_given && Parameter.bi_caller == BRBACKUP && Parameter.bi_request == REQUEST_NEW) {
        assignSortfileDisks();
    }
    // Comes after both steps that deal with the disks of the entries, so it sees their final
    // result.
    markUsedDisks();
    return count;
}

// Gives readEntry the text that classify left in rest for each entry line. Blank lines are
// skipped, and option lines are carried out at once. pListKind serves only the trace.
void QEL_Para::readListEntries(bool toolOptions, const char* pListKind,
                               const std::function<void(const QEL_CString&)>& readEntry)
{
    for (const QEL_CString& raw : QEL_InputListGrammar::splitLines(Parameter.input_text)) {
        const QEL_CString line = QEL_InputListGrammar::strip(raw);
        if (line.isEmpty()) {
            continue;
        }
        QEL_CString rest;
        bool ebid = false;
        switch (QEL_InputListGrammar::classify(line, toolOptions, rest, ebid)) {
        case QEL_InputListGrammar::LineKind::SoftwareId:
            parseSoftwareIdLine(line);
            // This continues the loop over the lines, whereas the break of an entry line only
            // leaves the switch.
            continue;
        case QEL_InputListGrammar::LineKind::ToolOption:
            parseToolOptionLine(line);
            continue;
        case QEL_InputListGrammar::LineKind::Entry:
            break;
        }
        if (ebid) {
            QEL_TRACE(DRAVIK_MIN, "Found #EBID tag, this is a SAP Hana " << pListKind << "." << line.data());
        }
        readEntry(rest);
    }
}

int32_t QEL_Para::readrestorefile()
{
    int32_t count = 0;
    readListEntries(true, "restore", [this, &count](const QEL_CString& listEntry) {
        QEL_CString backupId;
        QEL_CString target;
        const QEL_CString name = parseInputLineFromRestoreFile(listEntry, backupId, target);
        if (name.isEmpty()) {
            return;
        }
        auto pEntry = std::make_unique<Fileinfo>(name);
        pEntry->backupId = QEL_WString(backupId);
        pEntry->target = QEL_WString(target);
        // Only accepted entries count here, unlike in the inquire and delete readers, which count
        // each line that parses.
        if (addFileinfo(pEntry)) {
            ++count;
        }
    });
    // Only a simulation without the storage side loads the compression data here.
    if (Parameter.bi_function == RESTORE && Parameter.compr_info_given && mFakeMode.isEnabled() &&
        mFakeMode.isZarnDoNothing()) {
        loadCompressedFileInfo();
        if (!mComprFileList.empty()) {
            sortfiles();
        }
    }
    mNumFiles = count;
    mNumRestoreFiles = count;
    return count;
}

// An entry may consist of a backup id alone: an empty name is left empty and not resolved to the
// client's directory.
void QEL_Para::addIdAndNameEntry(const QEL_CString& backupId, const QEL_CString& name, bool translateQuotes)
{
    auto pEntry = std::make_unique<Fileinfo>();
    pEntry->backupId = QEL_WString(backupId);
    QEL_TRACE(DRAVIK_MAX, "found backupid: " << backupId.data());
    if (name.isEmpty()) {
        QEL_TRACE(DRAVIK_MAX, "found empty filename");
    } else {
        const QEL_CString resolved = resolveName(name);
        const QEL_CString fileName = translateQuotes ? QEL_InputListGrammar::translateQuotes(resolved) : resolved;
        pEntry->name = QEL_WString(fileName);
        QEL_TRACE(DRAVIK_MAX, "found filename: " << fileName.data());
    }
    // A line repeated is counted by the caller but listed once.
    addFileinfo(pEntry);
}

int32_t QEL_Para::readinquirefile()
{
    int32_t count = 0;
    readListEntries(true, "inquire", [this, &count](const QEL_CString& listEntry) {
        QEL_InputListGrammar::IdAndName spec;
        if (QEL_InputListGrammar::parseInquireEntry(listEntry, spec)) {
            ++count;
            addIdAndNameEntry(spec.backupId, spec.name, true);
        }
    });
    mNumFiles = count;
    return count;
}

int32_t QEL_Para::readdeletefile()
{
    int32_t count = 0;
    // Tool options are switched off for this list, and quotes in names stay as they are, unlike in
    // the inquire list.
    readListEntries(false, "delete", [this, &count](const QEL_CString& listEntry) {
        QEL_InputListGrammar::IdAndName spec;
        if (QEL_InputListGrammar::parseDeleteEntry(listEntry, spec)) {
            ++count;
            addIdAndNameEntry(spec.backupId, spec.name, false);
        }
    });
    mNumFiles = count;
    return count;
}
