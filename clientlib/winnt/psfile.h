#ifndef KORVANE_CLIENTLIB_WINNT_PSFILE_H
#define KORVANE_CLIENTLIB_WINNT_PSFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "clientlib/ut/utdate.h"

// Volumes, directories, paths, file sizes, file times and the choice of the
// repository file for the user's language, over platform/korvane-pslayer.
// Local paths use '/'; the home platform's \\host\X$\rest form is written
// //host/X$/rest. Stateless; any thread.

enum {
    PS_RC_EMPTY_NAME = 104,  // also: the file system is supported
    PS_RC_BAD_PATH = 109,
    PS_RC_DIR_NOT_CREATED = 131,
    PS_RC_LOCK_FAILED = 164,
};

// Room for the results of the path functions.
constexpr size_t PS_PATH_SIZE = 6256;
// Room for a language code ("enu") or a repository file name.
constexpr size_t PS_LANGUAGE_SIZE = 4;
constexpr size_t PS_REPOS_NAME_SIZE = 64;

// A file time: 100-nanosecond intervals since 1 January 1601 (UTC).
using psFileTime = uint64_t;

// The times of one directory entry as the home platform's find functions
// report them.
struct psFindData {
    psFileTime creationTime;
    psFileTime lastAccessTime;
    psFileTime lastWriteTime;
};

int32_t psFileLock(int32_t volumeHandle);
int32_t psFileUnlock(int32_t volumeHandle);
void psMoveFilesInDir(const char* from, const char* to);
int32_t psMkdirPath(const char* path, const void* securityAttributes);
int32_t psCanCreatePath(const char* path);
int32_t psFullPath(const char* name, char* out, size_t outSize);
int32_t psAbsolutePrefix(char* out, size_t outSize, const char* name);
int32_t psFileSize(const char* name, uint64_t* size);
int32_t psCheckFileSystem(const char* path, char* nameOut, size_t nameSize);
int32_t psIsRemoteName(const char* name);
std::FILE* psFopen(const char* path, const char* mode, int32_t* result);
void psFreeHolder(void** holder);

void psGetReposLanguage(char* out);  // PS_LANGUAGE_SIZE bytes
void psGetReposName(char* out, size_t outSize, int32_t snapshotProduct, const char* directory);
void psGetUserLanguage(char* out);  // PS_LANGUAGE_SIZE bytes
// The home platform's three-letter abbreviation of the language of a locale
// name ("de_DE.UTF-8" gives "DEU"); "ENU" for one it does not know.
void psLanguageAbbreviation(const char* localeName, char* out);

void psFileTimeToText(psFileTime fileTime, char* out, size_t outSize);
std::time_t psFileTimeToTime(psFileTime fileTime);
void psFileTimeToDate(psFileTime fileTime, utDate* date);
void psFileTimeToTm(psFileTime fileTime, struct tm* out);
void psSystemTimeToTm(const utSystemTime* systemTime, struct tm* out);
void psSystemTimeToDate(const utSystemTime* systemTime, utDate* date);
// Creation time into first, last write time into second.
void psFindDataTimes(const psFindData* record, char* first, char* second, size_t textSize);
// The file time of a time value, and back (for callers that have one).
psFileTime psFileTimeOf(std::time_t value);

#endif
