#ifndef KORVANE_CLIENTLIB_UT_LOGUTILS_H
#define KORVANE_CLIENTLIB_UT_LOGUTILS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "clientlib/ut/utdate.h"

// Log files of the storage-client library. A wrapping log never grows past
// its maximum size: a header line records where the next record goes, and
// the oldest records are overwritten in place behind a wrap marker. A plain
// log grows and is pruned of lines older than its retention when opened.
// Both rewrite a log only through a new file in the log's directory that is
// renamed over it, so a failure part-way leaves the old content whole.
//
// The library keeps two logs, the error log (every message of severity 5 and
// above) and the schedule log. The error-log writer runs under the
// repository lock; the schedule-log writer takes no lock (its callers have
// released the repository lock). A log record belongs to one thread at a time.

constexpr size_t UT_LOG_PATH_SIZE = 6004;
constexpr size_t UT_LOG_PATH_MAX = 6000;
constexpr uint32_t UT_KEEP_FOREVER = 10000;  // retention that prunes nothing

// Result codes of the log writers.
enum {
    UT_RC_NO_MEMORY = 102,
    UT_RC_NO_TEXT = 109,
    UT_RC_WRITE_FAILED = 621,
};

struct utLogRec {
    char path[UT_LOG_PATH_SIZE];
    int32_t headerLineLength;  // length of the file's first line plus 1
    utDate lastWrite;
    uint8_t lastWriteSpare;
    int32_t maxSize;  // wrap size in bytes; 0 for a plain log
    int32_t isOpen;
    int32_t wrapping;
    int32_t nextWrite;  // offset of the next record of a wrapping log
    char* saveName;     // owned; receives pruned lines
    uint32_t retentionDays;
    char pruneMode;  // 'S' keeps pruned lines in the save file
    uint32_t error;  // last errno of an operation on this log
    std::FILE* file;
    int32_t pruneFailed;
    int32_t spare;
    int32_t unicode;  // binary modes; a new wide-named log starts with FF FE
};

void utInitLogRec(utLogRec* rec, int32_t maxSize, const char* saveName, uint32_t retentionDays, char pruneMode,
                  int32_t spare, int32_t unicode);
void utClearLogRec(utLogRec* rec);
std::FILE* utOpenLog(utLogRec* rec, const char* path);
std::FILE* utOpenLogW(utLogRec* rec, const char16_t* path);
int32_t utWrapFile(utLogRec* rec, const char* path, int32_t newFile);
void utCheckWrap(utLogRec* rec, int32_t size);
void utSetNextWrite(utLogRec* rec);
int32_t utPruneFile(utLogRec* rec, const char* path, const char* saveName, std::FILE** holder, uint32_t retentionDays);
// Opens a new temporary file next to the log, exclusively; its name goes to
// nameOut (nameSize bytes). Returns it or null.
std::FILE* openTemp(utLogRec* rec, const char* logPath, char* nameOut, size_t nameSize);
int32_t utBuildPath(const char* path);

int32_t nlWriteErrorLog(const char* text);
int32_t nlWriteErrorLogW(const char16_t* text);
int32_t nlWriteSchedLog(const char* text);
int32_t nlWriteSchedLogW(const char16_t* text);
void nlSetLogsEnabled(int32_t enabled);
// The two log records of the process.
utLogRec* nlErrorLogRec();
utLogRec* nlSchedLogRec();
// Whether the error log / schedule log takes texts now.
bool nlErrorLogOpen();
bool nlSchedLogOpen();

// The wrap marker and the end-of-data marker (messages 11144 and 11143, or
// the library's own texts when the repository has none).
const char* utWrapMarker();
const char* utEndMarker();

const utDate* utRecLastWrite(const utLogRec* rec);
void utSetLastWrite(utLogRec* rec, const utDate* date);

#endif
