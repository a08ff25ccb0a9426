/*
 * Opens, prunes and writes log files that are either plain, growing at the end, or wrapping, with
 * a header line that names the next write offset and the maximum size. utOpenLog creates the file
 * and has utWrapFile convert it to the kind the record asks for; a maximum of 0 means plain and
 * pruned by age. A write then runs as utCheckWrap, the record, utSetNextWrite, in this order and
 * under the file's lock if it can be had. Changes to a whole log go through a temporary file
 * renamed over it. The marker texts are shared by all records.
 */
#include "clientlib/ut/logutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "clientlib/nls/amsglog.h"
#include "clientlib/nls/amsgrtrv.h"
#include "clientlib/nls/nlmbconv.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/trace.h"
#include "clientlib/winnt/psfile.h"
#include "platform/korvane-pslayer.h"

namespace {
// The 13 bytes of "LOGHEADERREC " and 12 of offset make 25, which is where the maximum field
// starts; utWrapFile overwrites that field in place.
constexpr size_t kHeaderOffsetBytes = 25;  // "LOGHEADERREC " and the offset field
constexpr size_t kPieceSize = 512;         // pruning reads pieces of at most 511 bytes
constexpr uint32_t kProgressLines = 25000;
constexpr const char* kBuildDate = " " __DATE__ " " __TIME__;

// Stand-ins for the repository's marker texts when it has none.
constexpr const char* kDefaultWrapMarker = "\n<<<<<<<<<<<<<<<<<<<< LOG WRAPPED HERE >>>>>>>>>>>>>>>>>>>>\n";
constexpr const char* kDefaultEndMarker = "<<<<<<<<<<<<<<<<<<<< END OF LOG DATA >>>>>>>>>>>>>>>>>>>>";

// Helpers such as wrapMarkerLine read the two strings directly, so the public functions that reach
// them call loadMarkers first.
std::once_flag gMarkersOnce;
std::string gWrapMarker;  // message 11144, set once
std::string gEndMarker;   // message 11143, set once

// Threads that arrive together wait for one load. Afterwards the strings stay unchanged, which
// keeps the pointers given out by utWrapMarker and utEndMarker valid. The texts from nlMsgOnly are
// copied and then freed here.
void loadMarkers()
{
    std::call_once(gMarkersOnce, [] {
        char* pWrap = nlMsgOnly(11144, nullptr);
        char* pEnd = nlMsgOnly(11143, nullptr);
        gWrapMarker = pWrap != nullptr && *pWrap != 0 ? pWrap : kDefaultWrapMarker;
        gEndMarker = pEnd != nullptr && *pEnd != 0 ? pEnd : kDefaultEndMarker;
        // The end marker is written with a newline of its own.
        while (!gEndMarker.empty() && gEndMarker.back() == '\n')
            gEndMarker.pop_back();
        std::free(pWrap);
        std::free(pEnd);
    });
}

utLogRec gErrorLog;
utLogRec gSchedLog;
bool gErrorLogEnabled = false;  // guarded by the repository lock

// Keeps the trailing slash so that a file name can be appended directly: "logs/a.log" gives
// "logs/", and a bare "a.log" gives an empty text, which leaves names relative to the current
// directory.
std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void reportCannotOpen(const char* name, int error)
{
    nlprintf(1398, name, error, std::strerror(error));
}

// A read error answers false just as a failed open does, but content then holds the part read so
// far.
bool readFile(const char* path, std::string& content)
{
    std::FILE* pFile = pslayer::openFile(path, "r");
    if (pFile == nullptr)
        return false;
    content.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
        content.append(buffer, got);
    bool ok = !std::ferror(pFile);
    std::fclose(pFile);
    return ok;
}

// The offset is padded to 12 characters and the maximum to 10, so either can be rewritten later
// without moving the bytes behind it. The second line end makes a blank line, and the first record
// starts after it.
std::string wrapHeader(uint32_t nextWrite, int32_t maxSize)
{
    return nlFormat("LOGHEADERREC %-12lu", nextWrite) +
           nlFormat("%-10u Orvane Halvex 8.1.9.0 DEVBUILD             %s\n\n", maxSize, kBuildDate);
}

// "<date> <time> <text>" in the current formats, stamped now; *pNow gets
// the time stamped.
std::string stampedText(const std::string& text, utDate* pNow = nullptr)
{
    utDate now;
    utGetLocalDate(&now);
    if (pNow != nullptr)
        *pNow = now;
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(&now, dateText, timeText);
    return std::string(dateText) + " " + timeText + " " + text;
}

// Offset of the first line start at or after pos.
size_t lineStartFrom(const std::string& content, size_t pos)
{
    // In "ab\ncd\n", pos 1 gives 3, pos 3 is already a line start and stays 3, and pos 4 gives 6,
    // the size. A position past the end also gives the size, so callers can use the result as an
    // offset without a further check.
    if (pos == 0 || pos > content.size())
        return pos > content.size() ? content.size() : 0;
    if (content[pos - 1] == '\n')
        return pos;
    size_t newline = content.find('\n', pos);
    return newline == std::string::npos ? content.size() : newline + 1;
}

// The whole lines from start (moved to a line start) up to end.
std::string linesBetween(const std::string& content, size_t start, size_t end, size_t floor)
{
    // The floor keeps the header out of the result when a computed start falls inside it. A start
    // at or past the end gives an empty text.
    if (start < floor)
        start = floor;
    start = lineStartFrom(content, start);
    if (end > content.size())
        end = content.size();
    return start < end ? content.substr(start, end - start) : std::string();
}

// Offset of the wrap-marker line at or after from: the line that starts with
// the marker's text without the line ends around it.
size_t wrapMarkerLine(const std::string& content, size_t from)
{
    // The marker usually begins and ends with a line end, while the search compares at line
    // starts, so both are stripped first. A marker of nothing but line ends would match everywhere
    // and is treated as not found.
    std::string key = gWrapMarker;
    while (!key.empty() && key.front() == '\n')
        key.erase(0, 1);
    while (!key.empty() && key.back() == '\n')
        key.pop_back();
    if (key.empty())
        return std::string::npos;
    for (size_t pos = lineStartFrom(content, from); pos < content.size();) {
        if (content.compare(pos, key.size(), key) == 0)
            return pos;
        size_t newline = content.find('\n', pos);
        if (newline == std::string::npos)
            break;
        pos = newline + 1;
    }
    return std::string::npos;
}

// Where the records before a wrap marker line end: the marker's own leading
// line end is not part of them.
size_t endBeforeMarker(const std::string& content, size_t markerLine)
{
    // In "rec\n\n<<<" the marker line starts at 5 and the byte at 4 is the marker's own line end,
    // so the records end at 4 and "rec\n" is kept whole. A marker that was not found is passed on
    // as npos.
    if (markerLine != std::string::npos && markerLine > 0 && !gWrapMarker.empty() && gWrapMarker[0] == '\n' &&
        content[markerLine - 1] == '\n')
        return markerLine - 1;
    return markerLine;
}

bool startsWithDate(const char* text, size_t length)
{
    // Dates are taken from exactly 10 characters, copied out because the text goes on behind them
    // and the parser needs a terminated string.
    if (length < 10)
        return false;
    char first[11];
    std::memcpy(first, text, 10);
    first[10] = 0;
    utDate date{};
    return utParseDate(first, &date) == UT_PARSE_OK;
}

void countLines(const std::string& text, uint32_t* pLines)
{
    // Message 1530 is issued at each 25,000th line end; a last line without a line end is not
    // counted.
    for (char c : text)
        if (c == '\n' && ++*pLines % kProgressLines == 0)
            nlprintf(1530, *pLines);
}

// Writes content into a new file next to the log (created exclusively) and
// renames it over the log, so that the log holds either its old or its new
// content whatever fails. The log's file mode is kept.
int32_t replaceLog(utLogRec* rec, const std::string& logPath, const std::string& content, const char* failTrace)
{
    // The temporary file is made in the log's own directory because a rename can replace a file
    // only within one file system.
    std::string tempName;
    std::FILE* pTemp = pslayer::createUniqueFile(directoryOf(logPath),
                                                 "brvprune" + std::to_string(pslayer::processId()), ".log", &tempName);
    if (pTemp == nullptr) {
        rec->error = static_cast<uint32_t>(errno);
        nlprintf(2036, (directoryOf(logPath) + "brvprune").c_str(), errno, std::strerror(errno));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't open temp file <%s>.\nerrno = %d, %s\n", logPath.c_str(),
                     errno, std::strerror(errno));
        return -1;
    }
    bool written = std::fwrite(content.data(), 1, content.size(), pTemp) == content.size();
    // The data is forced to disk before the rename; otherwise a crash could leave the log's name
    // on a file whose content was never stored. The first error found is the one reported, and
    // fclose is checked too because it can still fail to write.
    int32_t syncError = written ? pslayer::syncFile(pTemp) : errno;
    int error = written && syncError == 0 ? 0 : (syncError != 0 ? syncError : errno);
    if (std::fclose(pTemp) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        rec->error = static_cast<uint32_t>(error);
        nlprintf(1521, tempName.c_str(), error, std::strerror(error));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, failTrace, error, std::strerror(error));
        std::remove(tempName.c_str());
        return -1;
    }
    // The new file would otherwise carry the mode it was created with. A failure here is ignored,
    // as the content matters more than the mode.
    uint32_t mode = 0;
    if (pslayer::fileMode(logPath.c_str(), &mode) == 0)
        pslayer::setFileMode(tempName.c_str(), mode);
    if (std::rename(tempName.c_str(), logPath.c_str()) != 0) {
        error = errno;
        rec->error = static_cast<uint32_t>(error);
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't copy from temp file back to <%s>. errno = %d, %s\n",
                     logPath.c_str(), error, std::strerror(error));
        std::remove(tempName.c_str());
        return -1;
    }
    return 0;
}

// Reopens a wrapping log for update at offset nextWrite.
int32_t reopenForUpdate(utLogRec* rec, const char* path, int32_t nextWrite)
{
    // Opened with "r+" since an append stream would send each write to the end of the file
    // whatever the seek, and a wrapping log is written in its middle and in its header.
    std::FILE* pFile = pslayer::openFile(path, "r+");
    if (pFile == nullptr) {
        rec->error = static_cast<uint32_t>(errno);
        reportCannotOpen(path, errno);
        return -1;
    }
    rec->file = pFile;
    rec->nextWrite = nextWrite;
    std::fseek(pFile, nextWrite, SEEK_SET);
    return 0;
}

int32_t reopenForAppend(utLogRec* rec, const char* path)
{
    // Append mode puts each record at the current end, even when another program has extended the
    // log in the meantime.
    std::FILE* pFile = pslayer::openFile(path, "a+");
    if (pFile == nullptr) {
        int error = errno;
        rec->error = static_cast<uint32_t>(error);
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't reopen <%s> after pruning. errno = %d, %s\n", path,
                     error, std::strerror(error));
        reportCannotOpen(path, error);
        return -1;
    }
    rec->file = pFile;
    return 0;
}

// Appends a log's old content to the record's save file (in the log's
// directory unless its name has one); nothing without a save name.
int32_t saveOldContent(utLogRec* rec, const char* path, const std::string& content)
{
    // Called before the log is rewritten, so that a failure here leaves the log with its old
    // content.
    if (rec->saveName == nullptr || content.empty())
        return 0;
    std::string saveName = rec->saveName;
    if (saveName.find('/') == std::string::npos)
        saveName = directoryOf(path) + saveName;
    std::FILE* pSave = pslayer::openFile(saveName.c_str(), "a");
    if (pSave == nullptr) {
        rec->error = static_cast<uint32_t>(errno);
        reportCannotOpen(saveName.c_str(), errno);
        return -1;
    }
    bool written = std::fwrite(content.data(), 1, content.size(), pSave) == content.size();
    // Kept before fclose, which may change errno.
    int error = errno;
    if (std::fclose(pSave) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        rec->error = static_cast<uint32_t>(error);
        nlprintf(1521, saveName.c_str(), error, std::strerror(error));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "error writing to log file.\nerrno = %d, %s\n", error,
                     std::strerror(error));
        return -1;
    }
    return 0;
}

// Writes a freshly built wrapping log: header, kept lines, end marker. The
// oldest kept lines are dropped where header, lines, a wrap marker and the
// end marker would not fit the maximum together, so that the next wrap
// stays within it.
int32_t rewriteWrapping(utLogRec* rec, const char* path, std::string kept, const char* failTrace)
{
    // Built with offset 0 because the real offset is known only once the kept lines are in place;
    // the field has a fixed width, so filling it in below does not shift anything.
    std::string content = wrapHeader(0, rec->maxSize);
    // The position of the first line end plus 2 steps over that line end and the blank line,
    // giving the offset of the first record. utWrapFile and utCheckWrap compute the same value as
    // line length plus 1.
    rec->headerLineLength = static_cast<int32_t>(content.find('\n') + 2);
    // The 2 matches the two spare bytes in utCheckWrap's test. Without the same reserve the first
    // record written after a rewrite could wrap at once or pass the maximum.
    int64_t room = static_cast<int64_t>(rec->maxSize) - static_cast<int64_t>(content.size()) -
                   static_cast<int64_t>(gWrapMarker.size()) - static_cast<int64_t>(gEndMarker.size()) - 2;
    if (room < 0)
        room = 0;
    // With 1,000 bytes kept and room for 600, the first 400 go, and so does the rest of the line
    // that byte 400 falls in. With no room everything goes.
    if (static_cast<int64_t>(kept.size()) > room)
        kept.erase(0, lineStartFrom(kept, kept.size() - static_cast<size_t>(room)));
    content += kept;
    uint32_t nextWrite = static_cast<uint32_t>(content.size());
    // Taken before the end marker is added, so the next record overwrites the marker instead of
    // following it.
    content.replace(0, kHeaderOffsetBytes, nlFormat("LOGHEADERREC %-12lu", nextWrite));
    content += gEndMarker + "\n";
    if (replaceLog(rec, path, content, failTrace) != 0)
        return -1;
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utSetNextWrite(): nextWrite for END OF DATA is %d .\n", nextWrite);
    return reopenForUpdate(rec, path, static_cast<int32_t>(nextWrite));
}
}  // namespace

// ---- Records -------------------------------------------------------------------

void utInitLogRec(utLogRec* rec, int32_t maxSize, const char* saveName, uint32_t retentionDays, char pruneMode,
                  int32_t spare, int32_t unicode)
{
    // Clearing closes the record's file and frees its name, so rec must be zeroed or set up
    // earlier, never raw memory, and saveName must not be the record's own name. The copy made
    // here belongs to the record until the next clear.
    utClearLogRec(rec);
    rec->maxSize = maxSize;
    rec->saveName = saveName == nullptr ? nullptr : strdup(saveName);
    rec->retentionDays = retentionDays;
    rec->pruneMode = pruneMode;
    rec->spare = spare;
    rec->unicode = unicode;
}

void utClearLogRec(utLogRec* rec)
{
    if (rec == nullptr)
        return;
    if (rec->file != nullptr)
        std::fclose(rec->file);
    std::free(rec->saveName);
    std::memset(rec, 0, sizeof *rec);
}

const char* utWrapMarker()
{
    loadMarkers();
    return gWrapMarker.c_str();
}

const char* utEndMarker()
{
    loadMarkers();
    return gEndMarker.c_str();
}

const utDate* utRecLastWrite(const utLogRec* rec)
{
    return &rec->lastWrite;
}

void utSetLastWrite(utLogRec* rec, const utDate* date)
{
    rec->lastWrite = *date;
}

// ---- Opening -------------------------------------------------------------------

std::FILE* utOpenLog(utLogRec* rec, const char* path)
{
    loadMarkers();
    if (rec == nullptr || path == nullptr || *path == 0 || std::strlen(path) > UT_LOG_PATH_MAX)
        return nullptr;
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "Opening log file '%s'\n", path);
    nlCopyBounded(rec->path, sizeof rec->path, path);
    // Noted before the open below creates the file; afterwards a new log could no longer be told
    // from an old one.
    bool existed = pslayer::fileExists(path);
    if (!existed) {
        std::string directory = directoryOf(path);
        // "/" alone is the root, which is there.
        if (directory.size() > 1) {
            directory.pop_back();
            if (!pslayer::isDirectory(directory.c_str()) && utBuildPath(directory.c_str()) != 0) {
                rec->error = EACCES;
                nlprintf(1398, path, EACCES, std::strerror(EACCES));
                return nullptr;
            }
        }
    }
    // Opening for append creates a missing file and shows that an existing one can be written,
    // without touching its content. utWrapFile reads the file next and so needs it to exist.
    std::FILE* pCreate = pslayer::openFile(path, "a");
    if (pCreate == nullptr) {
        rec->error = static_cast<uint32_t>(errno);
        reportCannotOpen(path, errno);
        return nullptr;
    }
    // Only a new file gets the mark: in append mode it would land behind the records of an
    // existing log.
    if (!existed && rec->unicode) {
        static const unsigned char kMark[2] = {0xFF, 0xFE};
        std::fwrite(kMark, 1, 2, pCreate);
    }
    std::fclose(pCreate);
    // A stream left from an earlier open is closed here because utWrapFile stores a new one in the
    // record and may replace the file under this name.
    if (rec->file != nullptr) {
        std::fclose(rec->file);
        rec->file = nullptr;
    }
    if (utWrapFile(rec, path, existed ? 0 : 1) != 0) {
        if (rec->file != nullptr)
            std::fclose(rec->file);
        rec->file = nullptr;
        return nullptr;
    }
    // Without a buffer each write reaches the file at once, where other programs that use the log
    // can see it.
    std::setvbuf(rec->file, nullptr, _IONBF, 0);
    rec->isOpen = 1;
    return rec->file;
}

std::FILE* utOpenLogW(utLogRec* rec, const char16_t* path)
{
    std::string narrowPath;
    if (path == nullptr || nlWideToMb(path, narrowPath, nullptr) != 0) {
        // A null or unconvertible path is reported through the record as EINVAL; a null record is
        // let through here and refused by utOpenLog.
        if (rec != nullptr)
            rec->error = EINVAL;
        return nullptr;
    }
    return utOpenLog(rec, narrowPath.c_str());
}

// Brings the file into the form the record asks for and leaves rec->file open on it. A header with
// a positive maximum stays wrapping, resized if needed; a header with maximum 0 becomes plain; no
// header with maximum 0 stays plain and is pruned; no header with a maximum becomes wrapping.
// Below, W is the wrap marker's length, H the offset of the first record, O and Mo the offset and
// maximum in the header, Mn the maximum wanted and d the file size.
int32_t utWrapFile(utLogRec* rec, const char* path, int32_t newFile)
{
    loadMarkers();
    const int64_t W = static_cast<int64_t>(gWrapMarker.size());
    std::string content;
    if (!readFile(path, content)) {
        rec->error = static_cast<uint32_t>(errno);
        reportCannotOpen(path, errno);
        return -1;
    }
    size_t firstLineEnd = content.find('\n');
    size_t firstLength = firstLineEnd == std::string::npos ? content.size() : firstLineEnd + 1;
    // The same limit as the header buffer in utCheckWrap, so both arrive at the same header
    // length.
    if (firstLength > 4096)
        firstLength = 4096;
    const int64_t H = static_cast<int64_t>(firstLength) + 1;
    rec->headerLineLength = static_cast<int32_t>(H);
    std::string firstLine = content.substr(0, firstLength);
    long offset = 0;
    long maximum = 0;
    // Both numbers must be read. A plain log, or a header cut off after its offset, counts as
    // having no header.
    bool header = std::sscanf(firstLine.c_str(), "LOGHEADERREC %ld %ld", &offset, &maximum) == 2;
    const int64_t O = offset;
    const int64_t Mo = maximum;
    const int64_t Mn = rec->maxSize;
    const int64_t d = static_cast<int64_t>(content.size());

    // A write offset before the first record, past the maximum or past the
    // end of the file is a damaged header: writing there would grow the file
    // (sparse, up to the offset) instead of wrapping. The log restarts with a
    // line that says so; its old content goes to the save file, if any.
    if (header && Mn > 0 && (O < H || O > Mo || O > d)) {
        rec->wrapping = 1;
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                     "utWrapFile(): damaged header of <%s>: offset %lld, max %lld; the log restarts.\n", path,
                     static_cast<long long>(O), static_cast<long long>(Mo));
        if (saveOldContent(rec, path, content) != 0)
            return -1;
        std::string line =
            stampedText(nlFormat("The header of log file %s was damaged (next write offset %lld, "
                                 "maximum %lld); the log restarts here.\n",
                                 path, static_cast<long long>(O), static_cast<long long>(Mo)));
        return rewriteWrapping(rec, path, line, "error writing to log file.\nerrno = %d, %s\n");
    }

    if (header && Mn > 0) {
        rec->wrapping = 1;
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utWrapFile(): got offset %d and max %d of <%s>.\n",
                     static_cast<int32_t>(O), static_cast<int32_t>(Mo), path);
        // A wrap pads the file up to its maximum, so a size below Mo is taken as not yet wrapped.
        // With Mo 10,000, Mn 5,000 and d 3,000 the content already fits, and changing the maximum
        // field is enough; a larger maximum needs no move either.
        if (Mn >= Mo || (d < Mo && d <= Mn)) {
            if (reopenForUpdate(rec, path, static_cast<int32_t>(O)) != 0)
                return -1;
            if (Mn != Mo) {
                std::string field = nlFormat("%-10u", static_cast<uint32_t>(Mn));
                std::fseek(rec->file, static_cast<long>(kHeaderOffsetBytes), SEEK_SET);
                std::fwrite(field.data(), 1, field.size(), rec->file);
                std::fflush(rec->file);
                // Back to the write position, since the stream now stands behind the maximum
                // field.
                std::fseek(rec->file, static_cast<long>(O), SEEK_SET);
            }
            return 0;
        }
        // The log must shrink, and the oldest lines go first. With W 60 and Mn 5,000, an unwrapped
        // file of 8,000 bytes is kept from 3,061 on. A wrapped one with H 100 and O 8,000 keeps
        // only its newest run, from 3,160 to 8,000. In each branch the computed start is positive,
        // so the cast to size_t cannot wrap round. rewriteWrapping trims further where needed.
        std::string kept;
        if (d < Mo)
            kept = linesBetween(content, static_cast<size_t>(W + 1 + d - Mn), static_cast<size_t>(O),
                                static_cast<size_t>(H));
        else if (Mn < O)
            kept = linesBetween(content, static_cast<size_t>(H + O + W - Mn), static_cast<size_t>(O),
                                static_cast<size_t>(H));
        else if (Mn < O + W + 1)
            kept = linesBetween(content, static_cast<size_t>(W + O - Mn + 1), static_cast<size_t>(O),
                                static_cast<size_t>(H));
        else {
            // Here the newest run fits and part of the older one behind O is kept as well. With Mo
            // 10,000, Mn 8,000, W 60 and O 3,000 the older part starts at 5,061, dropping the
            // 2,061 bytes after O. It is put before the newest run to restore the order of time;
            // without a wrap marker its end is unknown and it is left out.
            size_t from = static_cast<size_t>(Mo + W - Mn + 1 + O);
            size_t marker = endBeforeMarker(content, wrapMarkerLine(content, static_cast<size_t>(O)));
            if (marker != std::string::npos)
                kept = linesBetween(content, from, marker, static_cast<size_t>(O));
            kept += linesBetween(content, static_cast<size_t>(H), static_cast<size_t>(O), static_cast<size_t>(H));
        }
        uint32_t lines = 0;
        countLines(kept, &lines);
        return rewriteWrapping(rec, path, kept, "error writing to temp file.\nerrno = %d, %s\n");
    }

    if (header && Mn == 0) {
        rec->wrapping = 0;
        if (!newFile) {
            nlprintf(1529, path);
            // The older records lie behind the end of the newer ones, up to
            // the wrap marker; they come first.
            std::string ordered;
            // At O stands the end marker, followed by what is left of a partly overwritten record.
            // Lines are skipped until one starts with a date, which is the first whole older
            // record.
            size_t pos = lineStartFrom(content, static_cast<size_t>(O));
            while (pos < content.size() && !startsWithDate(content.c_str() + pos, content.size() - pos)) {
                size_t newline = content.find('\n', pos);
                pos = newline == std::string::npos ? content.size() : newline + 1;
            }
            size_t marker = endBeforeMarker(content, wrapMarkerLine(content, pos));
            if (pos < content.size())
                ordered = content.substr(pos, (marker == std::string::npos ? content.size() : marker) - pos);
            ordered += linesBetween(content, static_cast<size_t>(H), static_cast<size_t>(O), static_cast<size_t>(H));
            uint32_t lines = 0;
            countLines(ordered, &lines);
            if (replaceLog(rec, path, ordered, "error writing to temp temp file.\nerrno = %d, %s\n") != 0)
                return -1;
            // Pruning runs on the reordered file because it relies on the oldest records coming
            // first.
            std::FILE* pHolder = nullptr;
            if (utPruneFile(rec, path, rec->pruneMode == 'S' ? rec->saveName : nullptr, &pHolder, rec->retentionDays) !=
                0)
                return -1;
        }
        return reopenForAppend(rec, path);
    }

    if (!header && Mn == 0) {
        std::FILE* pHolder = nullptr;
        if (utPruneFile(rec, path, rec->pruneMode == 'S' ? rec->saveName : nullptr, &pHolder, rec->retentionDays) != 0)
            return -1;
        return reopenForAppend(rec, path);
    }

    // A plain log becomes a wrapping log; its old content goes to the save file.
    rec->wrapping = 1;
    // The old lines are not carried over into the wrapping log, so a failed save stops the change
    // before anything is lost.
    if (saveOldContent(rec, path, content) != 0)
        return -1;
    if (!newFile)
        nlprintf(1528, path);
    return rewriteWrapping(rec, path, std::string(), "error writing to log file.\nerrno = %d, %s\n");
}

// Puts the stream where the next record of size bytes belongs, wrapping to the start first if it
// would not fit. The offset is read from the file each time, since another program may have
// written since the last call. The caller writes the record straight after this and then calls
// utSetNextWrite. For a plain or closed log nothing happens.
void utCheckWrap(utLogRec* rec, int32_t size)
{
    if (rec == nullptr || !rec->wrapping || rec->file == nullptr)
        return;
    loadMarkers();
    std::FILE* pFile = rec->file;
    std::fflush(pFile);
    std::fseek(pFile, 0, SEEK_SET);
    char header[4097];
    unsigned nextWrite = 0;
    // An unreadable header leaves rec->nextWrite at its last known value, and writing goes on from
    // there.
    if (std::fgets(header, sizeof header, pFile) == nullptr || std::sscanf(header, "LOGHEADERREC %u", &nextWrite) != 1)
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utCheckWrap: invalid header or read error (ignored)\n");
    else if (nextWrite < static_cast<unsigned>(rec->headerLineLength) ||
             nextWrite > static_cast<unsigned>(rec->maxSize))
        // Outside the log: seeking there would grow the file. The records go
        // on after the header, as after a wrap.
        rec->nextWrite = rec->headerLineLength;
    else
        rec->nextWrite = static_cast<int32_t>(nextWrite);
    const int64_t W = static_cast<int64_t>(gWrapMarker.size());
    const int64_t E = static_cast<int64_t>(gEndMarker.size());
    const int64_t Mn = rec->maxSize;
    // The record must leave room for the end marker, a later wrap marker and two single bytes.
    // With Mn 1,000, W 60, E 50 and a size of 100, offset 788 still fits (939 against 939), while
    // 789 wraps.
    if (Mn - W - 1 < static_cast<int64_t>(size) + E + rec->nextWrite + 1) {
        std::fseek(pFile, rec->nextWrite, SEEK_SET);
        std::fwrite(gWrapMarker.data(), 1, gWrapMarker.size(), pFile);
        // Fills the file up to exactly Mn bytes, blanking old records behind the marker. For
        // offset 789 and W 60, 151 bytes remain: a star right-aligned in 150 columns and a line
        // end. One remaining byte is a case of its own because the star form needs at least two.
        int64_t remaining = Mn - (rec->nextWrite + W);
        if (remaining == 1)
            std::fputs("\n", pFile);
        else if (remaining > 1)
            std::fprintf(pFile, "%*s\n", static_cast<int>(remaining - 1), "*");
        std::fflush(pFile);
        std::fseek(pFile, 0, SEEK_SET);
        if (std::fgets(header, sizeof header, pFile) != nullptr)
            rec->headerLineLength = static_cast<int32_t>(std::strlen(header) + 1);
        // Only the record is changed here; the header in the file keeps the old offset until
        // utSetNextWrite runs after the write.
        rec->nextWrite = rec->headerLineLength;
    }
    // Needed even without a wrap, because reading the header moved the stream, and C requires a
    // seek between reading and writing.
    std::fseek(pFile, rec->nextWrite, SEEK_SET);
}

// Makes the record just written part of the log: stores the offset behind it in the header and
// puts the end marker there. The stream must still stand directly behind the record, since ftell
// supplies the offset.
void utSetNextWrite(utLogRec* rec)
{
    if (rec == nullptr || !rec->wrapping || rec->file == nullptr)
        return;
    loadMarkers();
    std::FILE* pFile = rec->file;
    std::fflush(pFile);
    rec->nextWrite = static_cast<int32_t>(std::ftell(pFile));
    // Exactly 25 bytes, so the maximum that follows in the header line is left alone.
    std::string field = nlFormat("LOGHEADERREC %-12lu", static_cast<uint32_t>(rec->nextWrite));
    std::fseek(pFile, 0, SEEK_SET);
    std::fwrite(field.data(), 1, field.size(), pFile);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utSetNextWrite(): nextWrite for END OF DATA is %d .\n",
                 rec->nextWrite);
    std::fseek(pFile, rec->nextWrite, SEEK_SET);
    std::fputs(gEndMarker.c_str(), pFile);
    std::fputs("\n", pFile);
    std::fflush(pFile);
    // Leaves the stream in front of the end marker, which the next record then overwrites.
    std::fseek(pFile, rec->nextWrite, SEEK_SET);
}

// ---- Pruning -------------------------------------------------------------------

std::FILE* openTemp(utLogRec* rec, const char* logPath, char* nameOut, size_t nameSize)
{
    // Made next to the log so that the finished file can be renamed over it; a null path means the
    // current directory. The name goes back to the caller, who has to rename or remove the file.
    std::string name;
    std::FILE* pTemp = pslayer::createUniqueFile(directoryOf(logPath == nullptr ? "" : logPath),
                                                 "brvprune" + std::to_string(pslayer::processId()), ".log", &name);
    if (pTemp == nullptr) {
        if (rec != nullptr)
            rec->error = static_cast<uint32_t>(errno);
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't open temp file <%s>.\nerrno = %d, %s\n",
                     (directoryOf(logPath == nullptr ? "" : logPath) + "brvprune").c_str(), errno,
                     std::strerror(errno));
        return nullptr;
    }
    std::setvbuf(pTemp, nullptr, _IONBF, 0);
    nlCopyBounded(nameOut, nameSize, name.c_str());
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "openTemp: tmp file is %s\n", name.c_str());
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Temporary error file <%s> opened.\n", name.c_str());
    return pTemp;
}

// Skips lines until one carries a date within the retention time, then copies the rest to a
// temporary file that replaces the log. Skipped lines go to the save file if one is named. Relies
// on the log being in order of time. Returns -1 with pruneFailed set when the work could not be
// done, and the log is then unchanged.
int32_t utPruneFile(utLogRec* rec, const char* path, const char* saveName, std::FILE** holder, uint32_t retentionDays)
{
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Log Pruner started.\nLog Retention Days = %u.\n", retentionDays);
    rec->pruneFailed = 0;
    // Returns before any file is opened, so such a log is not even read.
    if (retentionDays == UT_KEEP_FOREVER)
        return 0;
    // A stream the caller still holds would go on pointing at the old file after the rename, so it
    // is closed and cleared.
    if (holder != nullptr && *holder != nullptr) {
        std::fclose(*holder);
        *holder = nullptr;
    }
    std::FILE* pLog = pslayer::openFile(path, "r");
    if (pLog == nullptr) {
        int error = errno;
        rec->pruneFailed = 1;
        rec->error = static_cast<uint32_t>(error);
        reportCannotOpen(path, error);
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't open <%s> for pruning. errno = %d, %s\n", path, error,
                     std::strerror(error));
        return -1;
    }
    std::string directory = directoryOf(path);
    std::FILE* pSave = nullptr;
    std::string saveFile;
    if (saveName != nullptr && *saveName != 0) {
        // Any directory in the name is dropped: for a log in "/logs/", "old/x.sav" becomes
        // "/logs/x.sav". saveOldContent, by contrast, keeps a directory that is given.
        saveFile = directory + fileNameOf(saveName);
        pSave = pslayer::openFile(saveFile.c_str(), "a");
        if (pSave == nullptr) {
            int error = errno;
            rec->pruneFailed = 1;
            rec->error = static_cast<uint32_t>(error);
            nlprintf(2036, saveFile.c_str(), error, std::strerror(error));
            trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                         "Couldn't open save file <%s> to save pruned log entries.\nerrno = %d, %s\n", saveFile.c_str(),
                         error, std::strerror(error));
            std::fclose(pLog);
            return -1;
        }
    }
    char tempName[UT_LOG_PATH_SIZE + 64];
    std::FILE* pTemp = openTemp(rec, path, tempName, sizeof tempName);
    if (pTemp == nullptr) {
        int error = errno;
        rec->pruneFailed = 1;
        nlprintf(2036, (directory + "brvprune").c_str(), error, std::strerror(error));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't open temp file <%s> for pruning.\nerrno = %d, %s\n",
                     (directory + "brvprune").c_str(), error, std::strerror(error));
        std::fclose(pLog);
        if (pSave != nullptr)
            std::fclose(pSave);
        return -1;
    }
    // Pruning writes line by line, so a buffer takes the place of the unbuffered setting from
    // openTemp.
    std::setvbuf(pTemp, nullptr, _IOFBF, 65536);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utPruneFile: tmp file is %s\n", tempName);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                 "Log file <%s> opened for pruning.\nTemporary file <%s> opened for pruning.\n", path, tempName);

    utDate today;
    utGetLocalDate(&today);
    uint32_t read = 0;
    uint32_t pruned = 0;
    bool keeping = false;
    char piece[kPieceSize];
    // Shared cleanup for write errors inside the loop, where all streams are still open; after the
    // loop each exit closes what is left itself. A null traceText means the temporary file failed,
    // any other text the save file.
    auto fail = [&](const char* traceText, int error) {
        rec->pruneFailed = 1;
        rec->error = static_cast<uint32_t>(error);
        nlprintf(1521, traceText == nullptr ? tempName : saveFile.c_str(), error, std::strerror(error));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                     traceText == nullptr ? "error writing to temp pruning file.\nerrno = %d, %s\n" : traceText, error,
                     std::strerror(error));
        std::fclose(pLog);
        if (pSave != nullptr)
            std::fclose(pSave);
        std::fclose(pTemp);
        std::remove(tempName);
        return -1;
    };
    // A line longer than 511 bytes arrives in several pieces, and each counts as a line in the
    // totals.
    while (std::fgets(piece, sizeof piece, pLog) != nullptr) {
        ++read;
        size_t length = std::strlen(piece);
        // Once set, keeping stays set, so later lines are copied without looking at their dates.
        // Undated lines share the fate of what precedes them. With a retention of 30, a distance
        // of 29 days starts keeping and 30 does not.
        if (!keeping && length >= 10 && startsWithDate(piece, length)) {
            char first[11];
            std::memcpy(first, piece, 10);
            first[10] = 0;
            utDate date = today;
            // The result needs no check, as startsWithDate has just parsed the same 10 characters.
            utParseDate(first, &date);
            keeping = utDaysBetween(&today, &date) < retentionDays;
        }
        if (keeping) {
            if (std::fwrite(piece, 1, length, pTemp) != length)
                return fail(nullptr, errno);
            continue;
        }
        ++pruned;
        if (pSave != nullptr && std::fwrite(piece, 1, length, pSave) != length)
            return fail("error writing to saved pruning recs file.\nerrno = %d, %s\n", errno);
    }
    bool readFailed = std::ferror(pLog) != 0;
    // Taken before the fclose calls below, which may overwrite errno.
    int readError = errno;
    std::fclose(pLog);
    // The pruned lines must be on disk in the save file before the log that still contains them is
    // replaced; otherwise a crash could lose them from both.
    if (pSave != nullptr && (std::fflush(pSave) != 0 || pslayer::syncFile(pSave) != 0)) {
        int error = errno;
        pLog = nullptr;
        rec->pruneFailed = 1;
        rec->error = static_cast<uint32_t>(error);
        nlprintf(1521, saveFile.c_str(), error, std::strerror(error));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "error writing to saved pruning recs file.\nerrno = %d, %s\n",
                     error, std::strerror(error));
        std::fclose(pSave);
        std::fclose(pTemp);
        std::remove(tempName);
        return -1;
    }
    if (pSave != nullptr)
        std::fclose(pSave);
    if (readFailed) {
        // A log that could not be read to its end is left as it is.
        rec->pruneFailed = 1;
        rec->error = static_cast<uint32_t>(readError);
        std::fclose(pTemp);
        std::remove(tempName);
        return -1;
    }
    // Same order as in replaceLog: content on disk first, then the rename.
    int32_t syncError = pslayer::syncFile(pTemp);
    if (std::fclose(pTemp) != 0 && syncError == 0)
        syncError = errno;
    if (syncError != 0) {
        rec->pruneFailed = 1;
        rec->error = static_cast<uint32_t>(syncError);
        nlprintf(1521, tempName, syncError, std::strerror(syncError));
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "error writing to temp pruning file.\nerrno = %d, %s\n", syncError,
                     std::strerror(syncError));
        std::remove(tempName);
        return -1;
    }
    // With nothing pruned the temporary file is merely a copy, so it is removed and the log itself
    // is not replaced.
    if (pruned > 0) {
        uint32_t mode = 0;
        if (pslayer::fileMode(path, &mode) == 0)
            pslayer::setFileMode(tempName, mode);
        // The log is still whole when the rename fails, so this returns 0 and the caller can
        // reopen the unpruned file; rec->error keeps the cause.
        if (std::rename(tempName, path) != 0) {
            int error = errno;
            rec->error = static_cast<uint32_t>(error);
            trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                         "Couldn't copy from temp file back to <%s> after pruning. errno = %d, %s\noriginal log not "
                         "pruned.",
                         path, error, std::strerror(error));
            std::remove(tempName);
            return 0;
        }
    } else if (std::remove(tempName) != 0) {
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "Couldn't remove temporary pruning file %s. rc = %d\n", tempName,
                     errno);
        return 0;
    }
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                 "Log Pruner: %lu lines processed. %lu lines pruned.\nLog Pruner finished.\n", read, pruned);
    return 0;
}

int32_t utBuildPath(const char* path)
{
    if (path == nullptr || *path == 0) {
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "utBuildPath(): input name is empty, exiting.\n");
        return -1;
    }
    if (psMkdirPath(path, nullptr) == 0)
        return 0;
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                 "utBuildPath(): failed to create directory, internal program error.\n");
    return -1;
}

// ---- The library's two logs ----------------------------------------------------

utLogRec* nlErrorLogRec()
{
    return &gErrorLog;
}

utLogRec* nlSchedLogRec()
{
    return &gSchedLog;
}

bool nlErrorLogOpen()
{
    std::lock_guard<std::recursive_mutex> guard(nlGetMutex());
    return gErrorLogEnabled && gErrorLog.isOpen && gErrorLog.file != nullptr;
}

bool nlSchedLogOpen()
{
    return gSchedLog.isOpen && gSchedLog.file != nullptr;
}

// The error log has a switch of its own, which may be set before the log is opened. The schedule
// log uses isOpen as its switch, so enabling it takes effect only while its file is open, and
// disabling leaves that file open for a later enable.
void nlSetLogsEnabled(int32_t enabled)
{
    {
        std::lock_guard<std::recursive_mutex> guard(nlGetMutex());
        gErrorLogEnabled = enabled != 0;
    }
    gSchedLog.isOpen = enabled != 0 && gSchedLog.file != nullptr ? 1 : 0;
}

namespace {
// Writes one stamped or plain text to a log: wrap check, write, next-write
// mark. Returns the characters written, or -1 (errno set).
//
// Several programs of the system write the same log, so the write holds the
// file's advisory lock from the header read (in utCheckWrap) through the
// header update (utSetNextWrite); a wrapping log's write offset is only ever
// taken from the header under that lock.
int32_t writeRecord(utLogRec* rec, const char* text, bool stamped, bool endLine)
{
    size_t length = std::strlen(text);
    bool needNewline = length == 0 || text[length - 1] != '\n';
    // Stamping an empty text yields just the date and time with their blanks. It is made for
    // unstamped writes too, because it also sets lastWrite and its length is used for the wrap
    // check.
    std::string stamp = stampedText("", &rec->lastWrite);
    std::string line = stamped ? stamp + text : std::string(text);
    if (endLine && needNewline)
        line += '\n';
    // A lock that cannot be taken does not stop the write; the result is kept only so that no
    // unlock is tried without it.
    bool locked = pslayer::lockStream(rec->file, true) == 0;
    // The wrap check plans for a stamped record: date, time, two blanks, text.
    utCheckWrap(rec, static_cast<int32_t>(stamp.size() + length));
    int32_t result = static_cast<int32_t>(line.size());
    // utSetNextWrite is skipped after a failure, so a wrapping log's header still names the offset
    // before the incomplete record and a later write goes over it.
    if (std::fwrite(line.data(), 1, line.size(), rec->file) != line.size() || std::fflush(rec->file) != 0) {
        rec->error = static_cast<uint32_t>(errno);
        result = -1;
    } else
        utSetNextWrite(rec);
    if (locked)
        pslayer::lockStream(rec->file, false);
    return result;
}
}  // namespace

int32_t nlWriteErrorLog(const char* text)
{
    if (text == nullptr)
        return UT_RC_NO_TEXT;
    // Held through the whole write, so threads of this process take turns on the shared record;
    // the file lock in writeRecord does the same between programs.
    std::lock_guard<std::recursive_mutex> guard(nlGetMutex());
    if (!gErrorLogEnabled || !gErrorLog.isOpen || gErrorLog.file == nullptr)
        return 0;
    // The returned count includes the stamp and an added line end, so it exceeds the length of
    // text.
    int32_t written = writeRecord(&gErrorLog, text, true, true);
    return written < 0 ? UT_RC_WRITE_FAILED : written;
}

int32_t nlWriteErrorLogW(const char16_t* text)
{
    if (text == nullptr)
        return UT_RC_NO_TEXT;
    std::string narrowText;
    // Any failed conversion is answered with UT_RC_NO_MEMORY, whatever its cause.
    if (nlWideToMb(text, narrowText, nullptr) != 0)
        return UT_RC_NO_MEMORY;
    return nlWriteErrorLog(narrowText.c_str());
}

int32_t nlWriteSchedLog(const char* text)
{
    if (text == nullptr || !nlSchedLogOpen())
        return 0;
    nlsRepository* pState = nlGetControl();
    {
        std::lock_guard<std::recursive_mutex> guard(nlGetMutex());
        // While the first cache entry holds message 11025 the text is dropped and 0 returned, as
        // for a closed log.
        if (pState != nullptr && pState->cache[0] != nullptr && pState->cache[0]->msgNum == 11025)
            return 0;
    }
    // A line may arrive in several calls and is stamped once. "Node " at a line start is written
    // with a stamp, and "up\n" after it without one. With no repository each text is stamped.
    bool lineStart = pState == nullptr || pState->schedLineStart != 0;
    int32_t written = writeRecord(&gSchedLog, text, lineStart, false);
    size_t length = std::strlen(text);
    // An empty text at a line start writes only the stamp and clears the mark, so the next text
    // continues that line without a second stamp.
    if (pState != nullptr)
        pState->schedLineStart = length > 0 && text[length - 1] == '\n' ? 1 : 0;
    return written < 0 ? UT_RC_WRITE_FAILED : written;
}

int32_t nlWriteSchedLogW(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    std::string narrowText;
    if (nlWideToMb(text, narrowText, nullptr) != 0)
        return UT_RC_NO_MEMORY;
    return nlWriteSchedLog(narrowText.c_str());
}
