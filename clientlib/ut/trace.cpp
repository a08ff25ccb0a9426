/*
 * Formats trace text and writes it to a file, a standard stream or a registered handler, with a
 * table of class switches deciding which trace points speak. trInit comes first, since it creates
 * the locks; classes, limits and name follow, and trOpenFile opens the output. A trace call builds
 * its text, adds a prefix and passes it to emit, which picks the destination. A size-limited trace
 * reuses space by returning to the start of its file or by moving through a ring of segment files.
 * A failed write switches tracing off and is not reported as an error to the traced code.
 */
#include "clientlib/ut/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clientlib/nls/amsglog.h"
#include "clientlib/nls/nlmbconv.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/globalrc.h"
#include "clientlib/ut/logutils.h"
#include "clientlib/ut/trtestflags.h"
#include "clientlib/ut/utdate.h"
#include "clientlib/winnt/psthread.h"
#include "platform/korvane-pathjoin.h"
#include "platform/korvane-pslayer.h"

namespace {
constexpr size_t kMaxName = 6000;
constexpr size_t kMaxToken = 6255;
// Limit on the position prefix plus message body; the time and thread prefix is added after the
// cut and does not count towards it.
constexpr size_t kMaxLine = 19597;
constexpr uint64_t kMegabyte = 1048576;
constexpr const char* kBuildDate = " " __DATE__ " " __TIME__;
// Written after the newest record of a size-limited file but not counted in filePos, so the next
// record overwrites it.
constexpr const char* kEndOfData = "\nEND OF DATA\n\n";
constexpr int32_t kRcCannotOpen = 426;

// The program kinds of the CLIENTTYPE tag, each 14 characters; the last row
// stands for any other kind.
const char* const kClientKinds[14] = {
    "[Base        ]", "[Command     ]", "[Interactive ]", "[WebClient   ]", "[API         ]",
    "[Admin       ]", "[ClientAccept]", "[Agent       ]", "[Scheduler   ]", "[Journal     ]",
    "[Service     ]", "[Utility     ]", "[RemoteAgent ]", "[Unknown     ]",
};

// The process's trace state. `stateLock` serialises set-up, opening and
// stopping; `fileLock` serialises every write to a file output and the
// segment changes of a size-limited one. Lock order: stateLock, then
// fileLock. Plain fields read by trace points without a lock (active,
// consoleOutput, handlerMode) are set under stateLock.
struct TraceState {
    // False before trInit and after trTerm; the lock helpers then do nothing, because the mutexes
    // do not exist.
    bool exists = false;
    std::FILE* file = nullptr;
    bool fileIsStream = false;  // standard output or standard error
    // Receives a copy of the messages numbered up to 9999 that trMsg issues; this code never
    // closes it.
    std::FILE* echoFile = nullptr;
    // Offset of the first byte after the header line and its empty line, where a single wrapping
    // file restarts.
    int64_t fileStart = 0;
    // Offset at which the next record of a size-limited file goes. It is kept here because the
    // stream itself also moves to the header and past the end marker.
    int64_t filePos = 0;
    psMutex_t stateLock{};
    psMutex_t fileLock{};
    bool haveFileLock = false;
    std::string ident;
    // Thread that last asked for a banner; a different thread id makes trThreadBanner produce a
    // new one.
    uint32_t lastThread = 0;
    int32_t clientType = 0;
    int32_t threadNumber = 0;
    int32_t anySpecial = 0;
    int32_t wrapMode = 0;
    // Makes the next trSetFlags turn on time stamps and source positions before it reads its list;
    // set again whenever tracing is stopped.
    int32_t defaultsPending = 0;
    int32_t consoleOutput = 1;
    // First name given since the last stop, without a segment suffix; the segment names are
    // derived from it.
    std::string requestedName;
    std::string fileName;
    trConsoleHandler consoleHandler = nullptr;
    void* consoleArg = nullptr;
    trThreadTagFunction threadTag = trThreadBanner;
    // Total limit over all segments; 0 means that no total was set.
    uint32_t maxMB = 0;
    int32_t maxSet = 0;
    uint32_t segSizeMB = 0;
    // Segments are numbered from 1 to segCount, and a count of 1 means one file without a number
    // in its name.
    uint32_t segCount = 1;
    uint32_t curSeg = 1;
    uint32_t prevSeg = 0;
    uint32_t lastSegMB = 0;
    // Set only while checkSegment changes files. It makes openOutput start the file afresh, name
    // the previous segment and skip its own room check.
    int32_t continuing = 0;
    int32_t active = 0;
    int32_t handlerMode = 0;
    // Stays set after trClose, so reopening does not repeat the announcement; only a stop clears
    // it.
    int32_t opened = 0;
};

TraceState gState;

// Keeps the caller's errno across a trace call.
struct ErrnoKeeper {
    // Taken at construction, so the object has to be declared before the first call that may
    // change errno.
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

void lockState()
{
    if (gState.exists)
        psMutexLock(&gState.stateLock, 0);
}

void unlockState()
{
    if (gState.exists)
        psMutexUnlock(&gState.stateLock);
}

void lockFile()
{
    if (gState.haveFileLock)
        psMutexLock(&gState.fileLock, 0);
}

void unlockFile()
{
    if (gState.haveFileLock)
        psMutexUnlock(&gState.fileLock);
}

void ensureFileLock()
{
    if (!gState.haveFileLock && gState.exists)
        gState.haveFileLock = psMutexInit(&gState.fileLock, nullptr, nullptr) == 0;
}

void notice(const char* text)
{
    if (gState.consoleOutput) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

// Changes only the ASCII letters, whatever the locale, so the bytes of multibyte characters pass
// through unaltered.
std::string upper(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

bool sizeLimited()
{
    return gState.file != nullptr && !gState.fileIsStream && gState.wrapMode;
}

std::string sourceName(const char* source)
{
    if (source == nullptr)
        return std::string();
    const char* pSlash = std::strrchr(source, '/');
    return pSlash == nullptr ? source : pSlash + 1;
}

// ---- Class list parsing ------------------------------------------------------

void switchAll(bool on)
{
    // ALL and -ALL leave the time stamp and position switches alone: they shape the line and do
    // not select trace points.
    for (int32_t i = 0; i < TR_CLASS_COUNT; ++i)
        if (i != TR_TIMESTAMP && i != TR_PREFIX)
            trSwitch[i] = on ? 1 : 0;
}

const trAggregateRow* findAggregate(const std::string& name)
{
    for (const trAggregateRow* pRow = trAggregateTable(); pRow->name != nullptr; ++pRow)
        if (name == pRow->name)
            return pRow;
    return nullptr;
}

// Applies one token; forcedOff when an enclosing aggregate had "-".
int32_t parseToken(std::string token, bool forcedOff, int32_t quiet, int depth)
{
    // An enclosing minus can only switch off. With "-GROUP", a member written "-X" is off as well;
    // two minus signs do not cancel out.
    bool off = forcedOff;
    if (!token.empty() && token[0] == '-') {
        off = true;
        token.erase(0, 1);
    }
    token = upper(token);
    // ALL is tested first, then aggregates, then single classes, so an aggregate hides a class of
    // the same name.
    if (token == "ALL") {
        switchAll(!off);
        return 0;
    }
    if (const trAggregateRow* pAggregate = findAggregate(token)) {
        // Ends the recursion when aggregates contain each other or themselves.
        if (depth > 16)
            return -1;
        const char* p = pAggregate->members;
        while (*p != 0) {
            while (*p == ' ')
                ++p;
            const char* pStart = p;
            while (*p != 0 && *p != ' ')
                ++p;
            // Members already applied stay as they are when a later one fails; nothing is rolled
            // back.
            if (p > pStart && parseToken(std::string(pStart, p), off, quiet, depth + 1) != 0)
                return -1;
        }
        return 0;
    }
    int32_t classId = trFindClass(token.c_str());
    if (classId < 0) {
        if (!quiet) {
            std::printf("Invalid trace flag: %s\n", token.c_str());
            std::fflush(stdout);
        }
        return -1;
    }
    trSwitch[classId] = off ? 0 : 1;
    return 0;
}

// Applies the tokens from left to right, so the later of two conflicting ones wins: "ALL -X"
// leaves X off, while "-X ALL" turns it on. A null list counts as empty and succeeds. A bad token
// ends the parse with the earlier ones still in effect.
int32_t parseList(const char* list, int32_t quiet)
{
    const char* p = list == nullptr ? "" : list;
    while (*p != 0) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* pStart = p;
        while (*p != 0 && *p != ' ' && *p != '\t')
            ++p;
        if (p == pStart)
            continue;
        if (static_cast<size_t>(p - pStart) > kMaxToken)
            return -1;
        if (parseToken(std::string(pStart, p), false, quiet, 0) != 0)
            return -1;
    }
    return 0;
}

// Caches whether one of these five classes is on, so trAnySpecial needs a single read. It must run
// again after the switches change.
void recomputeSpecial()
{
    gState.anySpecial = (trSwitch[TR_COMM] || trSwitch[TR_COMMDETAIL] || trSwitch[TR_COMMFULL] || trSwitch[TR_DELTA] ||
                         trSwitch[TR_DELTASTAT])
                            ? 1
                            : 0;
}

// The error class survives a stop, so errors are traced again as soon as an output is next opened
// and active, without being asked for.
void clearClassesExceptError()
{
    uint8_t error = trSwitch[TR_ERROR];
    std::memset(trSwitch, 0, sizeof trSwitch);
    trSwitch[TR_ERROR] = error;
}

// ---- Output --------------------------------------------------------------------

// Writes text at the file's current position; false on failure.
bool putText(const std::string& text)
{
    if (gState.file == nullptr)
        return false;
    if (text.empty())
        return true;
    // Success here means that the stream took the bytes; callers flush and check that too where
    // the loss of a record matters.
    return std::fwrite(text.data(), 1, text.size(), gState.file) == text.size();
}

// Stores filePos in the header's 12-byte field, which starts right after the 12 characters of
// "ZARN Trace  ". The field is padded with blanks to a fixed width, so a shorter number wipes out
// the digits of a longer one and the bytes behind it are not touched.
void writePosition()
{
    if (gState.file == nullptr)
        return;
    char field[13];
    std::snprintf(field, sizeof field, "%-12" PRIu64, static_cast<uint64_t>(gState.filePos));
    // Flushing first puts the record in the file before the header points past it.
    std::fflush(gState.file);
    std::fseek(gState.file, 12, SEEK_SET);
    std::fwrite(field, 1, 12, gState.file);
    std::fflush(gState.file);
    // Back to the end of the data, because callers go on to write the end marker there.
    std::fseek(gState.file, gState.filePos, SEEK_SET);
}

// Limit of the current file. With a maximum of 2500 MB and segments of 1000 MB, segments 1 and 2
// may hold 1000 MB each and segment 3 the remaining 500 MB.
uint64_t segmentLimitBytes()
{
    uint32_t limitMB;
    if (gState.segCount < 2)
        limitMB = gState.maxMB;
    else if (gState.curSeg == gState.segCount)
        limitMB = gState.lastSegMB;
    else
        limitMB = gState.segSizeMB;
    return static_cast<uint64_t>(limitMB) * kMegabyte;
}

int32_t openOutput();

// Gives the requested name itself for a single file, or the name with the segment number added:
// "/tmp/t" becomes "/tmp/t.2" for segment 2.
std::string segmentFileName()
{
    std::string name = gState.requestedName;
    if (gState.segCount > 1) {
        // Appended piece by piece: g++ 12 warns (-Wrestrict) on a literal
        // added to a temporary string.
        name += '.';
        name += std::to_string(gState.curSeg);
    }
    return name;
}

// Moves to the start of the data, or to the next segment's file, when n more
// bytes would pass the limit. Called with fileLock held.
void checkSegment(size_t n)
{
    if (!sizeLimited())
        return;
    uint64_t limit = segmentLimitBytes();
    // A limit of 0 means unlimited. For 1 MB, or 1048576 bytes, a text of 100 bytes still fits at
    // position 1048459, as 100 + 1048459 + 17 equals the limit; one byte further on it does not.
    if (limit == 0 || static_cast<uint64_t>(n) + static_cast<uint64_t>(gState.filePos) + 17 <= limit)
        return;
    // The notice replaces the end marker that follows the last record.
    std::fseek(gState.file, gState.filePos, SEEK_SET);
    if (gState.segCount < 2)
        putText("\nContinued at beginning of file\n\n");
    else {
        char line[64];
        // The modulo leads the last segment back to the first: with 3 segments, 3 % 3 + 1 names
        // segment 1 and 2 % 3 + 1 names segment 3.
        std::snprintf(line, sizeof line, "\nContinued at beginning of segment %u\n\n",
                      gState.curSeg % gState.segCount + 1);
        putText(line);
    }
    std::fflush(gState.file);
    gState.filePos = gState.fileStart;
    // A single file keeps its stream, and older records are overwritten from fileStart on; the
    // header in front of them stays.
    if (gState.segCount < 2) {
        std::fseek(gState.file, gState.filePos, SEEK_SET);
        return;
    }
    gState.continuing = 1;
    std::fclose(gState.file);
    // Cleared before the next open, so that a failure there leaves a null stream and not a closed
    // one. emit then reports a failed write, which stops the trace.
    gState.file = nullptr;
    gState.prevSeg = gState.curSeg;
    gState.curSeg = gState.curSeg >= gState.segCount ? 1 : gState.curSeg + 1;
    gState.fileName = segmentFileName();
    // Opening in this mode truncates, so coming round to a segment again discards its old records.
    openOutput();
    gState.continuing = 0;
}

// Writes prefix and text to the output by its kind. Returns the characters
// written, or -1 when the write failed.
int32_t emit(const std::string& prefix, const std::string& text)
{
    // The handler gets the text without the prefix, and its return value is passed on; a negative
    // one therefore counts as a failed write and stops tracing.
    if (gState.handlerMode) {
        if (gState.consoleHandler == nullptr)
            return 0;
        return gState.consoleHandler(TR_HANDLER_LINE, text.c_str(), gState.consoleArg);
    }
    if (gState.file == nullptr)
        return 0;
    if (gState.fileIsStream) {
        if (!gState.consoleOutput)
            return 0;
        std::string line = prefix + text;
        if (std::fputs(line.c_str(), gState.file) < 0)
            return -1;
        std::fflush(gState.file);
        return static_cast<int32_t>(line.size());
    }
    std::string line = prefix + text;
    lockFile();
    int32_t written = -1;
    // Tested again under the lock, since another thread may have closed the file or failed to
    // change segments while this one waited.
    if (gState.file != nullptr) {
        if (gState.wrapMode) {
            std::fflush(gState.file);
            checkSegment(line.size());
            // checkSegment may have changed the stream, or left none.
            if (gState.file != nullptr) {
                std::fseek(gState.file, gState.filePos, SEEK_SET);
                if (putText(line) && std::fflush(gState.file) == 0) {
                    // The position advances only after the record has been flushed; the header and
                    // then the end marker follow. An interruption in between leaves the header
                    // pointing to the end of complete records.
                    gState.filePos += static_cast<int64_t>(line.size());
                    writePosition();
                    putText(kEndOfData);
                    std::fflush(gState.file);
                    written = static_cast<int32_t>(line.size());
                }
            }
        } else if (putText(line)) {
            std::fflush(gState.file);
            written = static_cast<int32_t>(line.size());
        }
    }
    unlockFile();
    return written;
}

// Builds the part of the line in front of the text from the switches that are on. With process and
// thread ids it might read "[000042] [7] : ". It can also write: a change of thread puts a banner
// into the output before the line itself.
std::string linePrefix()
{
    std::string prefix;
    bool any = false;
    if (trSwitch[TR_TIMESTAMP]) {
        utDate now;
        uint32_t micro = 0;
        utGetDateTimeMs(&now, &micro);
        char dateText[UT_DATE_TEXT_SIZE];
        char timeText[UT_DATE_TEXT_SIZE];
        utFormatDate(&now, dateText, timeText);
        // Only the part up to the first blank is kept, so the milliseconds can follow the time
        // directly.
        if (char* pBlank = std::strchr(timeText, ' '))
            *pBlank = 0;
        char* pEnd = dateText + std::strlen(dateText);
        while (pEnd > dateText && pEnd[-1] == ' ')
            *--pEnd = 0;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%s %s.%03u ", dateText, timeText, micro / 1000);
        prefix += stamp;
        any = true;
    }
    if (trSwitch[TR_PID]) {
        char pid[32];
        std::snprintf(pid, sizeof pid, "[%.6u] ", pslayer::processId());
        prefix += pid;
        any = true;
    }
    if (trSwitch[TR_TID]) {
        char banner[256] = {0};
        char tag[64] = {0};
        (gState.threadTag != nullptr ? gState.threadTag : trThreadBanner)(banner, sizeof banner, tag, sizeof tag);
        if (banner[0] != 0) {
            // checkSegment expects fileLock to be held. The lock is released again before emit,
            // which takes it itself.
            if (sizeLimited()) {
                lockFile();
                checkSegment(69);
                unlockFile();
            }
            emit(std::string(), banner);
        }
        prefix += tag;
        any = true;
    }
    if (trSwitch[TR_CLIENTTYPE]) {
        // Kinds 0 to 12 have their own tag; a negative or larger number gets the last one, so the
        // index stays inside the table.
        int32_t kind = gState.clientType >= 0 && gState.clientType < 13 ? gState.clientType : 13;
        prefix += kClientKinds[kind];
    }
    // The client type alone does not set this, so a line with only that tag has no colon.
    if (any)
        prefix += ": ";
    return prefix;
}

// Opens the output named by fileName; used by trOpenFile and by the segment
// change. Called with fileLock held when a segment changes.
int32_t openOutput()
{
    const std::string& name = gState.fileName;
    if (gState.wrapMode) {
        std::FILE* pFile = nullptr;
        bool continued = false;
        // Only a single file can be carried on from an earlier run; segments are always started
        // afresh.
        if (gState.segCount < 2 && !gState.continuing && pslayer::fileExists(name.c_str())) {
            pFile = pslayer::openFile(name.c_str(), "r+");
            if (pFile != nullptr) {
                char first[256] = {0};
                unsigned offset = 0;
                unsigned maximum = 0;
                uint64_t size = 0;
                uint64_t allocated = 0;
                pslayer::fileSizes(name.c_str(), &size, &allocated);
                // The old file is kept only if its header has the expected form and the new
                // maximum covers both its size and its recorded maximum. A file made for 100 MB is
                // continued with a limit of 200 MB but started again with 50 MB.
                if (std::fgets(first, sizeof first, pFile) != nullptr &&
                    std::sscanf(first, "ZARN Trace  %u %u", &offset, &maximum) == 2 &&
                    size <= static_cast<uint64_t>(gState.maxMB) * kMegabyte && gState.maxMB >= maximum) {
                    continued = true;
                    char field[12];
                    std::snprintf(field, sizeof field, "%-10u", gState.maxMB);
                    // Offset 24 is the maximum's field, after the 12-character title and the
                    // 12-character position. Writing exactly 10 characters keeps the header's
                    // length. The seek is also required by C between reading and writing the same
                    // stream.
                    std::fseek(pFile, 24, SEEK_SET);
                    std::fwrite(field, 1, 10, pFile);
                    std::fflush(pFile);
                    // The data begin after the header line and its empty line.
                    std::fseek(pFile, 0, SEEK_SET);
                    int c;
                    int newlines = 0;
                    int64_t pos = 0;
                    // The start is counted rather than assumed, because the length of the header
                    // line depends on the text it was written with.
                    while (newlines < 2 && (c = std::fgetc(pFile)) != EOF) {
                        ++pos;
                        if (c == '\n')
                            ++newlines;
                    }
                    gState.fileStart = pos;
                    std::fseek(pFile, 0, SEEK_END);
                    gState.filePos = std::ftell(pFile);
                } else {
                    std::fclose(pFile);
                    pFile = nullptr;
                }
            }
        }
        if (!continued) {
            pFile = pslayer::openFile(name.c_str(), "w+");
            if (pFile == nullptr)
                return -1;
            char header[256];
            // The twelve digits only reserve the room that writePosition fills later, so their
            // number must not change.
            std::snprintf(header, sizeof header,
                          "ZARN Trace  123456789012%-10u Orvane Halvex 8.1.9.0 DEVBUILD Build date: %s\n\n",
                          gState.maxMB, kBuildDate);
            std::fputs(header, pFile);
            std::fflush(pFile);
            gState.fileStart = std::ftell(pFile);
            gState.filePos = gState.fileStart;
        }
        gState.file = pFile;
        gState.fileIsStream = false;
        char line[80];
        if (gState.continuing)
            std::snprintf(line, sizeof line, "Continued from end of segment %u\n\n", gState.prevSeg);
        else {
            std::snprintf(line, sizeof line, "BEGINNING NEW TRACE\n\n");
            // A continued file may be nearly full, in which case this goes back to its start
            // first. A segment change skips the check, as the new file is empty.
            checkSegment(std::strlen(line));
        }
        if (gState.file == nullptr)
            return -1;
        std::fseek(gState.file, gState.filePos, SEEK_SET);
        putText(line);
        gState.filePos += static_cast<int64_t>(std::strlen(line));
        writePosition();
        putText(kEndOfData);
        std::fflush(gState.file);
        return 0;
    }
    // Without a size limit, earlier traces are kept and each opening adds a new heading behind
    // them.
    std::FILE* pFile = pslayer::openFile(name.c_str(), "a");
    if (pFile == nullptr)
        return -1;
    std::fprintf(pFile, "ZARN Trace  Orvane Halvex 8.1.9.0 DEVBUILD\nBuild Date: %s\nBEGINNING NEW TRACE\n\n",
                 kBuildDate);
    std::fflush(pFile);
    gState.file = pFile;
    gState.fileIsStream = false;
    return 0;
}

// Ends whichever output is in use and leaves the state without one. Standard streams are only let
// go, not closed, since the rest of the process uses them. The file name is cleared last because
// the failure notice needs it.
void closeOutput()
{
    if (gState.handlerMode && gState.consoleHandler != nullptr && !gState.continuing)
        gState.consoleHandler(TR_HANDLER_END, nullptr, gState.consoleArg);
    gState.handlerMode = 0;
    if (gState.file != nullptr && !gState.fileIsStream) {
        lockFile();
        if (gState.wrapMode && !gState.continuing) {
            // This longer marker starts where the ordinary end marker stands and covers it: 22
            // bytes over 14.
            std::fseek(gState.file, gState.filePos, SEEK_SET);
            putText("\nEND OF DATA - close\n\n");
        }
        if (std::fclose(gState.file) != 0) {
            char line[6400];
            std::snprintf(line, sizeof line, "Unable to close trace output file %s: %s \n", gState.fileName.c_str(),
                          std::strerror(errno));
            notice(line);
        }
        gState.file = nullptr;
        unlockFile();
    }
    gState.file = nullptr;
    gState.fileIsStream = false;
    gState.fileName.clear();
}

// Returns to the state before any set-up: classes off except errors, no limits, no requested name.
// With close at 0 the output stays open. The caller holds stateLock, and fileLock is taken inside
// it, in the documented order.
void stopTrace(int32_t close)
{
    clearClassesExceptError();
    // A write in progress ends before the output goes.
    lockFile();
    unlockFile();
    if (close)
        closeOutput();
    gState.maxMB = 0;
    gState.segSizeMB = 0;
    gState.lastSegMB = 0;
    gState.segCount = 1;
    gState.curSeg = 1;
    gState.prevSeg = 0;
    gState.wrapMode = 0;
    gState.maxSet = 0;
    gState.opened = 0;
    gState.requestedName.clear();
    gState.defaultsPending = 1;
    gState.active = 0;
}

// Common end of the writing calls. Returns 0 when there is no output, otherwise what emit reports;
// a failure is turned into a stop, one notice and 0.
int32_t writeLine(const std::string& text, bool withPrefix)
{
    if (gState.file == nullptr && !gState.handlerMode)
        return 0;
    std::string prefix = withPrefix ? linePrefix() : std::string();
    int32_t written = emit(prefix, text);
    if (written < 0) {
        // Name and errno are saved first, because stopTrace clears the name and its calls may
        // change errno.
        std::string name = gState.fileName;
        int error = errno;
        lockState();
        stopTrace(1);
        unlockState();
        char line[6400];
        if (withPrefix)
            std::snprintf(line, sizeof line, "Unable to write to trace file %s. Tracing disabled.\n", name.c_str());
        else
            std::snprintf(line, sizeof line, "Unable to write to trace file %s error is (%d) %s. Tracing disabled.\n",
                          name.c_str(), error, std::strerror(error));
        notice(line);
        return 0;
    }
    return written;
}

// Shortens from the end, so an over-long text also loses its final line break.
std::string cut(std::string text)
{
    if (text.size() > kMaxLine)
        text.resize(kMaxLine);
    return text;
}

std::string positionPrefix(const char* source, int32_t line)
{
    if (!trSwitch[TR_PREFIX])
        return std::string();
    return nlFormat("%-20s(%4u): ", sourceName(source).c_str(), static_cast<uint32_t>(line));
}

std::string narrow(const std::u16string& wide)
{
    std::string text;
    nlWideToMb(wide.c_str(), text, "_");
    return text;
}

// The trace text of a narrow or a wide format; the trace file is narrow.
std::string formatted(const char* format, va_list arguments)
{
    return nlFormatV(format, arguments);
}

std::string formatted(const char16_t* format, va_list arguments)
{
    return narrow(nlFormatWV(format, arguments));
}

// Returns the length of the text after the cut, without the prefix, whether or not the write
// worked. The activity check comes first, so an idle trace point costs no formatting.
template <typename C>
int32_t printAt(const char* source, int32_t line, const C* format, va_list arguments)
{
    ErrnoKeeper keep;
    if (!trIsActive())
        return 0;
    std::string text = cut(positionPrefix(source, line) + formatted(format, arguments));
    writeLine(text, true);
    return static_cast<int32_t>(text.size());
}

// Adds neither prefix nor position, for pieces of a line or ready-made blocks. Unlike printAt it
// returns what writeLine reports.
template <typename C>
int32_t printRaw(const C* format, va_list arguments)
{
    ErrnoKeeper keep;
    if (!trIsActive())
        return 0;
    return writeLine(cut(formatted(format, arguments)), false);
}
}  // namespace

// ---- Set-up and control ----------------------------------------------------

int32_t trInit(int32_t clientType, int32_t threadNumber, trThreadTagFunction threadTag)
{
    if (gState.exists)
        return 0;
    ErrnoKeeper keep;
    clearClassesExceptError();
    trClearTestFlags();
    if (psMutexInit(&gState.stateLock, nullptr, nullptr) != 0)
        return -1;
    // Set only once stateLock works, since the lock helpers rely on it.
    gState.exists = true;
    gState.clientType = clientType;
    gState.threadNumber = threadNumber;
    gState.threadTag = threadTag != nullptr ? threadTag : trThreadBanner;
    gState.defaultsPending = 1;
    gState.consoleOutput = 1;
    gState.curSeg = 1;
    gState.segCount = 1;
    gState.maxMB = 0;
    gState.segSizeMB = 0;
    gState.lastSegMB = 0;
    gState.prevSeg = 0;
    ensureFileLock();
    return 0;
}

// No other thread may be tracing by now, as both mutexes are destroyed. Resetting the whole state
// also drops the handler, the echo file and the identification, and allows a new trInit.
void trTerm()
{
    if (!gState.exists)
        return;
    ErrnoKeeper keep;
    lockState();
    stopTrace(1);
    unlockState();
    if (gState.haveFileLock)
        psMutexDestroy(&gState.fileLock);
    psMutexDestroy(&gState.stateLock);
    clearClassesExceptError();
    trClearTestFlags();
    gState = TraceState{};
}

int32_t trSetFlags(const char* list, int32_t quiet)
{
    ErrnoKeeper keep;
    lockState();
    // The defaults are applied before the list, so that "-PREFIX" in it can still turn them off.
    if (gState.defaultsPending) {
        trSwitch[TR_TIMESTAMP] = 1;
        trSwitch[TR_PREFIX] = 1;
        gState.defaultsPending = 0;
    }
    int32_t result = parseList(list, quiet);
    if (result == 0 && (trSwitch[TR_COMMDETAIL] || trSwitch[TR_COMMFULL])) {
        trPrintf(__FILE__, __LINE__, "COMMDETAIL and COMMFULL traceflags not currently supported\n");
        // Both classes are switched off again after the notice, so no trace point sees them on.
        parseList("-COMMDETAIL -COMMFULL", quiet);
    }
    recomputeSpecial();
    // Tracing counts as active even after a bad list, because the tokens in front of the bad one
    // are in force.
    gState.active = 1;
    unlockState();
    return result;
}

int32_t trSetMax(uint32_t megabytes)
{
    lockState();
    // Zero removes the limit but still counts as a setting, so the first open turns on time stamps
    // and positions.
    if (megabytes == 0) {
        gState.maxMB = 0;
        gState.wrapMode = 0;
        gState.maxSet = 1;
        unlockState();
        return 0;
    }
    gState.maxMB = megabytes;
    gState.wrapMode = 1;
    gState.maxSet = 1;
    unlockState();
    // Segment count and last size depend on the maximum and are worked out again here. Above 1000
    // MB the trace is split even if nobody asked for it. stateLock is released first because
    // trSetSegmentSize takes it itself.
    if (gState.segSizeMB != 0)
        trSetSegmentSize(gState.segSizeMB);
    else if (megabytes > 1000)
        trSetSegmentSize(1000);
    ensureFileLock();
    return 0;
}

int32_t trSetSegmentSize(uint32_t megabytes)
{
    lockState();
    if (megabytes == 0) {
        gState.segSizeMB = 0;
        gState.lastSegMB = 0;
        gState.curSeg = 1;
        gState.prevSeg = 0;
        gState.continuing = 0;
        gState.segCount = 1;
        unlockState();
        return 0;
    }
    if (gState.maxMB != 0) {
        uint32_t maximum = gState.maxMB;
        if (megabytes > maximum)
            megabytes = maximum;
        // Rounds up, so the segments cover the maximum: 2500 MB by 1000 gives 2499 / 1000 + 1 = 3
        // with a last one of 500 MB, and 2000 MB gives 2 with a full last one.
        gState.segCount = (maximum - 1) / megabytes + 1;
        gState.lastSegMB = maximum % megabytes == 0 ? megabytes : maximum % megabytes;
    } else {
        // Without a maximum the count is so high that new segments keep being added and none is
        // reused in practice.
        gState.segCount = 0xFFFFFFFFu;
        gState.lastSegMB = megabytes;
    }
    gState.segSizeMB = megabytes;
    gState.wrapMode = 1;
    gState.maxSet = 1;
    ensureFileLock();
    unlockState();
    return 0;
}

// Takes no lock itself; trOpenFile calls it while holding stateLock. Matching quotes are removed,
// the three stream names are recognised in either case, and a relative path is made absolute, so
// later changes of directory do not move the segments.
int32_t trSetFileName(const char* name)
{
    if (name == nullptr || *name == 0 || std::strlen(name) > kMaxName) {
        notice("Invalid trace file name\n");
        return -1;
    }
    std::string given = name;
    if (given.size() >= 2 && (given.front() == '"' || given.front() == '\'') && given.back() == given.front())
        given = given.substr(1, given.size() - 2);
    std::string special = upper(given);
    if (special == "STDOUT" || special == "STDERR" || special == "CONSOLE") {
        gState.fileName = special;
        if (gState.requestedName.empty())
            gState.requestedName = special;
        return 0;
    }
    if (given.empty() || given[0] != '/')
        given = korvane::platform::joinPath(pslayer::currentDirectory(), given);
    // The first name stays until tracing stops. After "/tmp/a", a call with "/tmp/b" still yields
    // "/tmp/a" as the file name.
    if (gState.requestedName.empty())
        gState.requestedName = given;
    gState.fileName = segmentFileName();
    return 0;
}

// Sets a name only if none is in force; an earlier one is kept and the call still succeeds.
int32_t trSetFileNameOnly(const char* name)
{
    if (name == nullptr || *name == 0 || std::strlen(name) > kMaxName) {
        nlprintf(1824);
        return -1;
    }
    if (!gState.requestedName.empty())
        return 0;
    return trSetFileName(name);
}

// Opens the output once; with one already in use it returns 0 and changes no stream. A file that
// cannot be opened stops tracing and gives 426, while an invalid name gives -1.
int32_t trOpenFile(const char* name, int32_t announce)
{
    ErrnoKeeper keep;
    lockState();
    if (trSetFileName(name) != 0) {
        unlockState();
        return -1;
    }
    if (gState.file != nullptr || gState.handlerMode) {
        unlockState();
        return 0;
    }
    const std::string kind = gState.fileName;
    if (kind == "CONSOLE") {
        // The handler has to answer 0 to the query before lines are sent to it. Without a handler,
        // or with another answer, nothing is opened and the result is still 0.
        if (gState.consoleHandler != nullptr &&
            gState.consoleHandler(TR_HANDLER_QUERY, nullptr, gState.consoleArg) == 0) {
            gState.handlerMode = 1;
            gState.wrapMode = 0;
            gState.active = 1;
            gState.opened = 1;
            notice("Tracing to stderr\n");
        }
        unlockState();
        return 0;
    }
    if (kind == "STDOUT" || kind == "STDERR") {
        // A stream cannot be rewound, so size limits are dropped.
        gState.wrapMode = 0;
        gState.file = kind == "STDOUT" ? stdout : stderr;
        gState.fileIsStream = true;
        gState.opened = 1;
        trPrintf(__FILE__, __LINE__, kind == "STDOUT" ? "Tracing to stdout\n" : "Tracing to stderr\n");
        unlockState();
        return 0;
    }
    // openOutput may reach checkSegment, which needs fileLock. It is released before the
    // announcement, whose lines take it in emit.
    lockFile();
    int32_t rc = openOutput();
    unlockFile();
    if (rc != 0) {
        char line[6400];
        std::snprintf(line, sizeof line, "Unable to open trace output file %s\n", gState.fileName.c_str());
        notice(line);
        stopTrace(1);
        unlockState();
        return kRcCannotOpen;
    }
    // Only the first open since a stop gets here.
    if (!gState.opened) {
        if (gState.maxSet) {
            gState.active = 1;
            trSwitch[TR_TIMESTAMP] = 1;
            trSwitch[TR_PREFIX] = 1;
        }
        if (announce) {
            utDate now;
            utGetLocalDate(&now);
            char dateText[UT_DATE_TEXT_SIZE];
            char timeText[UT_DATE_TEXT_SIZE];
            utFormatDate(&now, dateText, timeText);
            writeLine(nlFormat("Tracing to file: %s\n", gState.fileName.c_str()), true);
            writeLine(nlFormat("Tracefile maximum length set to %lu MB.\n", gState.maxMB), true);
            writeLine(
                nlFormat("----------------------------------------------------------------\n%s %s - Trace begun.\n",
                         dateText, timeText),
                true);
        }
        gState.active = 1;
    }
    gState.opened = 1;
    unlockState();
    return 0;
}

// Closes the output but keeps the requested name, so the trace can be opened again under it. With
// stopClasses the switches and limits are reset too.
int32_t trClose(int32_t stopClasses)
{
    ErrnoKeeper keep;
    lockState();
    if (stopClasses) {
        clearClassesExceptError();
        gState.maxMB = 0;
        gState.segSizeMB = 0;
        gState.lastSegMB = 0;
        gState.segCount = 1;
        gState.curSeg = 1;
    }
    closeOutput();
    unlockState();
    return 0;
}

int32_t trStop(int32_t close)
{
    ErrnoKeeper keep;
    lockState();
    stopTrace(close);
    unlockState();
    return 0;
}

// Joins a trace that is already open, or else opens its own file without announcing it. The name
// handed out is allocated with strdup and belongs to the caller. Returns 109 for a missing
// argument, 102 when that copy fails, or the code from trOpenFile.
int32_t trStartStatusLog(const char* directory, const char* name, char** pNameOut)
{
    if (directory == nullptr || name == nullptr || *directory == 0 || *name == 0)
        return 109;
    if (gState.opened) {
        trSwitch[TR_STATUSLOG] = 1;
        if (pNameOut != nullptr) {
            *pNameOut = strdup(gState.fileName.c_str());
            if (*pNameOut == nullptr)
                return 102;
        }
        return 0;
    }
    std::string path = directory;
    if (path.back() != '/')
        path += '/';
    path += name;
    // The flags come first because they also make tracing active. Source positions are left out
    // unless a trace was already running.
    trSetFlags(trIsActive() ? "STATUSLOG" : "STATUSLOG -PREFIX", 1);
    int32_t rc = trOpenFile(path.c_str(), 0);
    if (rc != 0)
        return rc;
    if (pNameOut != nullptr) {
        *pNameOut = strdup(path.c_str());
        if (*pNameOut == nullptr)
            return 102;
    }
    return 0;
}

void trSetConsoleHandler(trConsoleHandler handler, void* argument)
{
    lockState();
    gState.consoleHandler = handler;
    gState.consoleArg = argument;
    unlockState();
}

void trSetEchoFile(std::FILE* file)
{
    gState.echoFile = file;
}

void trSetIdent(const char* text)
{
    gState.ident = text == nullptr ? "" : text;
}

const char* trGetIdent()
{
    return gState.ident.c_str();
}

void trDisableConsoleOutput()
{
    gState.consoleOutput = 0;
}

void trActivateIfNamed()
{
    if (!gState.requestedName.empty())
        gState.active = 1;
}

void trDeactivate()
{
    gState.active = 0;
}

// Asked at nearly every trace point, so it takes no lock. Tracing needs an output as well as the
// active mark, and a standard stream counts only while console output is allowed.
int32_t trIsActive()
{
    if (!gState.exists || !gState.active)
        return 0;
    if (gState.handlerMode)
        return 1;
    if (gState.file == nullptr)
        return 0;
    return (gState.consoleOutput || !gState.fileIsStream) ? 1 : 0;
}

// The pointer refers to the state's own string and holds only until the name changes or is
// cleared.
const char* trGetFileName()
{
    return gState.fileName.c_str();
}

int32_t trIsActiveFlag()
{
    return gState.active;
}

int32_t trIsOpened()
{
    return gState.opened;
}

int32_t trAnySpecial()
{
    return gState.anySpecial;
}

// ---- Writing -------------------------------------------------------------------

int32_t trWriteLine(const char* text)
{
    ErrnoKeeper keep;
    return writeLine(text == nullptr ? "" : text, true);
}

int32_t trWriteRaw(const char* text)
{
    ErrnoKeeper keep;
    return writeLine(text == nullptr ? "" : text, false);
}

int32_t trVPrintf(const char* source, int32_t line, const char* format, va_list arguments)
{
    return printAt(source, line, format, arguments);
}

int32_t trVPrintfW(const char* source, int32_t line, const char16_t* format, va_list arguments)
{
    return printAt(source, line, format, arguments);
}

int32_t trPrintf(const char* source, int32_t line, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = trVPrintf(source, line, format, arguments);
    va_end(arguments);
    return result;
}

int32_t trPrintfW(const char* source, int32_t line, const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = trVPrintfW(source, line, format, arguments);
    va_end(arguments);
    return result;
}

// Tests the class before the arguments are touched, so a class that is off costs only the check.
int32_t trFlagPrintf(int32_t classId, const char* source, int32_t line, const char* format, ...)
{
    if (!trIsOn(classId) || !trIsActive())
        return 0;
    va_list arguments;
    va_start(arguments, format);
    int32_t result = trVPrintf(source, line, format, arguments);
    va_end(arguments);
    return result;
}

int32_t trRawPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = printRaw(format, arguments);
    va_end(arguments);
    return result;
}

int32_t trRawPrintfW(const char16_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t result = printRaw(format, arguments);
    va_end(arguments);
    return result;
}

namespace {
// Sends an error to two places on separate conditions: to the error log unless the test flag turns
// that off or the log is closed, and to the trace if it is active. Returns 0 when there is no
// active trace, even if the log got the text.
int32_t errorTrace(const char* source, int32_t line, int32_t flags, const std::string& body)
{
    bool diagnosticsOff = trTestFlagOn("DISABLEDIAGLOGMSGS");
    bool active = trIsActive();
    if (diagnosticsOff && !active)
        return 0;
    std::string text = cut(positionPrefix(source, line) + body);
    if (!diagnosticsOff && nlErrorLogOpen()) {
        char* pIntro = nlMsgOnly(361, nullptr);
        std::string logged = (pIntro != nullptr ? std::string(pIntro) : std::string()) + text;
        std::free(pIntro);
        nlWriteErrorLog(logged.c_str());
    }
    if (!active)
        return 0;
    // A bit other than 2 in flags forces the line out while the error class is off: flags 2 leaves
    // 0 and does not, flags 3 leaves 1 and does.
    if (trSwitch[TR_ERROR] || (flags & ~2) != 0)
        writeLine(text, true);
    return static_cast<int32_t>(text.size());
}
}  // namespace

int32_t trErr(const char* source, int32_t line, int32_t flags, const char* format, ...)
{
    ErrnoKeeper keep;
    va_list arguments;
    va_start(arguments, format);
    // Formatted without asking whether tracing is active, since the error log may take the text
    // even then.
    std::string body = formatted(format, arguments);
    va_end(arguments);
    return errorTrace(source, line, flags, body);
}

int32_t trErrW(const char* source, int32_t line, int32_t flags, const char16_t* format, ...)
{
    ErrnoKeeper keep;
    va_list arguments;
    va_start(arguments, format);
    std::string body = formatted(format, arguments);
    va_end(arguments);
    return errorTrace(source, line, flags, body);
}

// Issues a numbered message and copies it to the trace when errors are traced or flags ask for it.
// The global return code is raised in either case. Numbers above 9999 go to the error log as plain
// text; the others are built by nlvStampedMsg, which also supplies the result.
int32_t trMsg(const char* source, int32_t line, int32_t flags, int32_t msgNum, ...)
{
    ErrnoKeeper keep;
    nlRaiseGlobalRC(msgNum);
    bool toTrace = trIsActive() && (trSwitch[TR_ERROR] || (flags & ~2) != 0);
    va_list arguments;
    va_start(arguments, msgNum);
    int32_t result = 0;
    if (msgNum > 9999) {
        char* pText = nlvMsgOnly(msgNum, nullptr, arguments);
        std::string text = cut(positionPrefix(source, line) + (pText == nullptr ? "" : pText));
        std::free(pText);
        int32_t rc = nlWriteErrorLog(text.c_str());
        if (toTrace)
            writeLine(text, true);
        // The writer's result may be a code or a length. Values from 100 to 999 are taken as codes
        // unless they equal the text's length: for a text of 250 characters, 621 becomes -621,
        // whereas 250 stays 250.
        result = rc != 0 && rc != static_cast<int32_t>(text.size()) && rc > 0 && rc >= 100 && rc < 1000
                     ? -rc
                     : static_cast<int32_t>(text.size());
    } else {
        char* pText = nullptr;
        int32_t length = nlvStampedMsg(&pText, msgNum, arguments);
        if (pText != nullptr) {
            if (toTrace)
                trPrintf(source, line, "%s", pText);
            if (gState.echoFile != nullptr) {
                std::fputs(pText, gState.echoFile);
                std::fflush(gState.echoFile);
            }
            std::free(pText);
        }
        result = length;
    }
    va_end(arguments);
    return result;
}

int32_t trMsgToTrace(const char* source, int32_t line, int32_t msgNum, ...)
{
    ErrnoKeeper keep;
    if (!trIsActive())
        return 0;
    va_list arguments;
    va_start(arguments, msgNum);
    char* pText = nlvMsgOnly(msgNum, nullptr, arguments);
    va_end(arguments);
    if (pText == nullptr)
        return 0;
    int32_t result = trPrintf(source, line, "%s", pText);
    std::free(pText);
    return result;
}

void trFuncEnter(trFuncRecord* pRecord, const char* source, int32_t line, const char* functionName,
                 const int32_t* pResult)
{
    ErrnoKeeper keep;
    // Filled in even while entry tracing is off, because exit tracing has its own switch. The
    // record keeps pointers, so the names and the result variable must live until trFuncExit.
    if (pRecord != nullptr)
        *pRecord = trFuncRecord{functionName, source, line, pResult};
    if (trIsOn(TR_ENTER))
        trPrintf(source, line, "ENTER =====> %s\n", functionName == nullptr ? "" : functionName);
}

void trFuncExit(trFuncRecord* pRecord)
{
    ErrnoKeeper keep;
    if (pRecord == nullptr || !trIsOn(TR_EXIT))
        return;
    const char* pName = pRecord->functionName == nullptr ? "" : pRecord->functionName;
    // The result is read here, through the pointer, so the line shows the value at exit.
    if (pRecord->pResult != nullptr)
        trPrintf(pRecord->source, pRecord->line, "EXIT  <===== %s, rc = %d\n", pName, *pRecord->pResult);
    else
        trPrintf(pRecord->source, pRecord->line, "EXIT  <===== %s\n", pName);
}

// The default tag function. The tag is filled on every call, the banner only when the calling
// thread differs from the previous one; two threads writing in turn therefore get a banner at each
// change.
void trThreadBanner(char* banner, size_t bannerSize, char* tag, size_t tagSize)
{
    uint32_t self = pslayer::currentThreadId();
    if (banner != nullptr && bannerSize > 0) {
        banner[0] = 0;
        if (self != gState.lastThread) {
            gState.lastThread = self;
            const char* pKind = gState.clientType == 6                                ? "CAD    "
                                : (gState.clientType == 7 || gState.clientType == 12) ? "Agent  "
                                                                                      : "       ";
            std::snprintf(banner, bannerSize, "\n%32s thread %s%2d================>\n", "New", pKind, 0);
        }
    }
    if (tag != nullptr && tagSize > 0)
        std::snprintf(tag, tagSize, "[%u] ", self);
}

// ---- Used by the status reports and dumps ---------------------------------

bool trWithFileLock(size_t byteCount, void (*fn)(void* context), void* context)
{
    if (!sizeLimited() && !gState.handlerMode)
        return false;
    if (gState.handlerMode) {
        // There is no file to protect or measure here, so no lock is taken.
        fn(context);
        return true;
    }
    lockFile();
    // Room for the whole block is made before fn starts, so a wrap does not split it. If the next
    // segment cannot be opened, trOutputFile returns null inside fn.
    checkSegment(byteCount);
    fn(context);
    unlockFile();
    return true;
}

std::FILE* trOutputFile()
{
    return gState.file;
}

int32_t trHandlerMode()
{
    return gState.handlerMode;
}

int32_t trWrapMode()
{
    return gState.wrapMode;
}

uint32_t trMaxMB()
{
    return gState.maxMB;
}

uint32_t trSegmentSizeMB()
{
    return gState.segSizeMB;
}

uint32_t trSegmentCount()
{
    return gState.segCount;
}

uint32_t trLastSegmentMB()
{
    return gState.lastSegMB;
}

uint32_t trCurrentSegment()
{
    return gState.curSeg;
}

const char* trRequestedName()
{
    return gState.requestedName.c_str();
}
