/*
 * Carries Windows-style file calls over to a platform with '/' paths and POSIX time functions,
 * leaving the system work to pslayer. Paths given to psMkdirPath and psFullPath first pass through
 * absolutePath, which turns them into rooted local names or refuses them; moving a directory tree
 * creates its targets with psMkdirPath. File times are reduced to seconds since 1970 and split
 * into local or UTC fields before they become text or dates. The language functions shorten the
 * user's locale to a three-letter code, and the repository functions then probe two directories
 * for a file named after it.
 */
#include "clientlib/winnt/psfile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "clientlib/nls/amsglog.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/logutils.h"
#include "clientlib/ut/trace.h"
#include "platform/korvane-pathjoin.h"
#include "platform/korvane-pslayer.h"

namespace {
// Measured against PS_PATH_SIZE (6256), this leaves 256 bytes for the separator, the relative name
// and the terminator.
constexpr size_t kMaxCurrentDirectory = 6000;
// Seconds between 1 January 1601 and 1 January 1970.
constexpr int64_t kEpochDifference = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// Changes ASCII letters alone, whatever the C locale is, so the bytes of UTF-8 characters pass
// through unaltered.
std::string upperText(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lowerText(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Makes up to ten attempts with a one-second pause after each failed one. A lock that never
// succeeds therefore blocks the caller for about eleven seconds, an unlock for about ten, because
// locking also pauses once before its first attempt.
int32_t lockOrUnlock(int32_t handle, bool lock)
{
    const char* pName = lock ? "psFileLock" : "psFileUnlock";
    if (handle < 0)
        return PS_RC_LOCK_FAILED;
    if (lock)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    int32_t error = 0;
    int32_t tries = 0;
    for (tries = 1; tries <= 10; ++tries) {
        error = pslayer::lockDescriptor(handle, lock);
        if (error == 0)
            return 0;
        trFlagPrintf(TR_GENERAL, __FILE__, __LINE__,
                     lock ? "%s(): Error locking volume: '%d', try = '%d', error = '%d'"
                          : "%s(): Error unlocking volume: '%d', try = '%d', error = '%d'",
                     pName, handle, tries, error);
        // A bad descriptor cannot become good by waiting, so the remaining attempts are skipped.
        if (error == EBADF)
            break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::string text = nlFormat(lock ? "%s(): Unable to lock volume: '%d', try = '%d', error = '%d'"
                                     : "%s(): Unable to unlock volume: '%d', try = '%d', error = '%d'",
                                pName, handle, tries, error);
    char* pMessage = nlMsgOnly(5250, nullptr, pName, text.c_str(), PS_RC_LOCK_FAILED, "psfile", __LINE__);
    // The catalogue message may be null; the plain text then goes to the log instead. std::free
    // accepts null, so both cases share the clean-up below.
    const char* pLogged = pMessage != nullptr ? pMessage : text.c_str();
    nlWriteErrorLog(pLogged);
    trFlagPrintf(TR_GENERAL, __FILE__, __LINE__, "%s\n", pLogged);
    std::free(pMessage);
    return PS_RC_LOCK_FAILED;
}

// Makes a path absolute by the layer's rules; false for an unusable path.
bool absolutePath(const char* path, std::string& out)
{
    // Null and empty names are refused here, which lets the code below read given[0] without a
    // check.
    if (path == nullptr || *path == 0)
        return false;
    std::string given = path;
    // The length test keeps a bare "//" out of this branch; it is then treated as an ordinary
    // rooted path.
    if (given.size() > 2 && given[0] == '/' && given[1] == '/') {
        // //host/X$/rest names this computer's own disk.
        size_t hostEnd = given.find('/', 2);
        if (hostEnd == std::string::npos)
            return false;
        std::string host = given.substr(2, hostEnd - 2);
        size_t shareEnd = given.find('/', hostEnd + 1);
        std::string share =
            given.substr(hostEnd + 1, shareEnd == std::string::npos ? std::string::npos : shareEnd - hostEnd - 1);
        // Host names compare without regard to ASCII case. The share must be one character
        // followed by '$', and which character it is does not matter: on host "pc", both
        // "//pc/c$/tmp" and "//pc/d$/tmp" give "/tmp". Another computer's name is refused, not
        // treated as a local path.
        if (upperText(host) != upperText(pslayer::hostName()) || share.size() != 2 || share[1] != '$')
            return false;
        out = shareEnd == std::string::npos ? "/" : given.substr(shareEnd);
        return true;
    }
    if (given[0] == '/') {
        // Copied as it stands: "." and ".." inside a rooted path are not resolved.
        out = given;
        return true;
    }
    // Relative names, "." and ".." included, are taken from the current directory.
    std::string current = pslayer::currentDirectory();
    if (current.empty() || current.size() > kMaxCurrentDirectory)
        return false;
    out = korvane::platform::joinPath(current, given);
    return true;
}

// Must give 0 for a directory that already exists, because psMkdirPath calls it for every parent
// of a path and stops at the first other result.
int32_t makeOne(const std::string& path)
{
    return pslayer::makeDirectory(path.c_str());
}

// Local time fields of a file time, or false.
bool localFields(psFileTime fileTime, struct tm* out)
{
    // Divides before subtracting, so the result can go below zero for times before 1970. For
    // example, 116444736000000000 / 10000000 is 11644473600, which gives 0, the start of 1970.
    // Fractions of a second are dropped.
    std::time_t value = static_cast<std::time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference);
    return localtime_r(&value, out) != nullptr;
}

// Same arithmetic as localFields, but the fields are in UTC and do not depend on the time zone of
// the process.
bool utcFields(psFileTime fileTime, struct tm* out)
{
    std::time_t value = static_cast<std::time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kEpochDifference);
    return gmtime_r(&value, out) != nullptr;
}

// "ll_CC" of a locale name, without codeset and modifier.
std::string languageAndTerritory(const char* localeName)
{
    std::string name = localeName == nullptr ? "" : localeName;
    // Cuts at whichever mark comes first: "de_DE.UTF-8@euro" becomes "de_DE". A null locale name
    // gives an empty string, which callers treat as an unknown language.
    size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.resize(cut);
    return name;
}

bool existsIn(const std::string& directory, const std::string& name)
{
    // An empty directory means there is no place to look, so the name is not tried on its own.
    if (directory.empty())
        return false;
    std::string path = korvane::platform::joinPath(directory, name);
    return pslayer::fileExists(path.c_str());
}

std::string currentLocaleName()
{
    return pslayer::userLocaleName();
}
}  // namespace

int32_t psFileLock(int32_t volumeHandle)
{
    return lockOrUnlock(volumeHandle, true);
}

int32_t psFileUnlock(int32_t volumeHandle)
{
    return lockOrUnlock(volumeHandle, false);
}

// Moves a tree by recursion: subdirectories are recreated under the target and emptied in turn,
// while files are moved one at a time. Nothing is returned; failures appear in the trace and the
// remaining entries are still processed.
void psMoveFilesInDir(const char* from, const char* to)
{
    namespace fs = std::filesystem;
    const char* pName = "psMoveFilesInDir";
    if (from == nullptr || to == nullptr)
        return;
    // The target has to exist before the first move. Its result is not checked here, so a failure
    // shows up as failing moves.
    psMkdirPath(to, nullptr);
    std::error_code error;
    fs::directory_iterator entries(from, error);
    if (error) {
        trFlagPrintf(TR_FILEOPS, __FILE__, __LINE__, "%s(): FindFirstFile() returned '%d' for path '%s'\n", pName,
                     error.value(), (std::string(from) + "/*").c_str());
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        std::string name = entry.path().filename().string();
        std::string source = entry.path().string();
        std::string target = korvane::platform::joinPath(to, name);
        std::error_code kindError;
        // is_directory follows symbolic links, so the second test is needed to keep the recursion
        // inside the tree. A link to a directory is moved like a file.
        if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
            trFlagPrintf(TR_FILEOPS, __FILE__, __LINE__, "%s(): Found Dir : <%s> - to dir <%s>\n", pName,
                         source.c_str(), target.c_str());
            int32_t rc = psMkdirPath(target.c_str(), nullptr);
            if (rc != 0)
                trFlagPrintf(TR_FILEOPS, __FILE__, __LINE__, "%s(): Failed to create dir <%s>. rc=<%d>\n", pName,
                             target.c_str(), rc);
            // The recursive call also removes the source subdirectory if it ends up empty. Since
            // directories are handled before the leading-dot test, hidden directories are
            // descended into as well.
            psMoveFilesInDir(source.c_str(), target.c_str());
            continue;
        }
        // Hidden files (a leading dot) stay where they are.
        if (!name.empty() && name[0] == '.')
            continue;
        trFlagPrintf(TR_FILEOPS, __FILE__, __LINE__, "%s(): Moving file: <%s> to <%s>\n", pName, source.c_str(),
                     target.c_str());
        int32_t rc = pslayer::moveFile(source.c_str(), target.c_str());
        if (rc != 0)
            trFlagPrintf(TR_FILEOPS, __FILE__, __LINE__, "%s(): MovingFileEx() failed with <%d> to <%d>\n", pName, rc,
                         rc);
        // Succeeds once the directory is empty.
        std::error_code removeError;
        fs::remove(from, removeError);
    }
    // Covers directories that held no files, or whose last entry was a subdirectory. A directory
    // that still holds hidden or unmoved files is not empty, so the removal fails and the error is
    // deliberately dropped.
    std::error_code removeError;
    fs::remove(from, removeError);
}

// Creates the missing parents from the top down. On failure the directories made so far stay in
// place. An unusable path also sets errno to EINVAL.
int32_t psMkdirPath(const char* path, const void* securityAttributes)
{
    (void)securityAttributes;
    std::string full;
    if (!absolutePath(path, full)) {
        errno = EINVAL;
        return PS_RC_BAD_PATH;
    }
    if (full == "/")
        return 0;
    // The search starts at 1 to pass over the root. For "/a/b/c" the loop makes "/a" and "/a/b",
    // and the step after it makes "/a/b/c".
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        if (makeOne(full.substr(0, slash)) != 0)
            return PS_RC_DIR_NOT_CREATED;
    }
    // With a trailing slash, as in "/a/b/", the loop has already made the last directory.
    if (full.back() != '/' && makeOne(full) != 0)
        return PS_RC_DIR_NOT_CREATED;
    return 0;
}

// Answers by really creating the path, and the directories remain afterwards.
int32_t psCanCreatePath(const char* path)
{
    return psMkdirPath(path, nullptr) == 0 ? 1 : 0;
}

int32_t psFullPath(const char* name, char* out, size_t outSize)
{
    std::string full;
    if (!absolutePath(name, full))
        return PS_RC_BAD_PATH;
    // Equality is refused too, since the terminator needs a byte: a buffer of 10 takes at most 9
    // characters. On failure out is left untouched.
    if (full.size() >= outSize)
        return PS_RC_BAD_PATH;
    nlCopyBounded(out, outSize, full.c_str());
    return 0;
}

int32_t psAbsolutePrefix(char* out, size_t outSize, const char* name)
{
    // Names that contain a slash need no prefix. The result is 0 here as well, so callers cannot
    // tell from it whether out was written.
    if (name == nullptr || std::strchr(name, '/') != nullptr)
        return 0;
    while (*name == ' ')
        ++name;
    std::string full = korvane::platform::joinPath(pslayer::currentDirectory(), name);
    nlCopyBounded(out, outSize, full.c_str());
    return 0;
}

// On failure *size keeps its old value; size itself must not be null.
int32_t psFileSize(const char* name, uint64_t* size)
{
    if (name == nullptr || *name == 0)
        return PS_RC_EMPTY_NAME;
    uint64_t logical = 0;
    uint64_t allocated = 0;
    int32_t rc = pslayer::fileSizes(name, &logical, &allocated);
    if (rc != 0)
        return rc;
    // What the disk holds: less than the length for sparse or compressed
    // files; data kept inside the file's metadata occupies no blocks.
    *size = allocated != 0 && allocated < logical ? allocated : logical;
    return 0;
}

// Gives the same answer for every path and leaves nameOut unwritten, so callers must not read it
// unless they filled it themselves.
int32_t psCheckFileSystem(const char* path, char* nameOut, size_t nameSize)
{
    (void)path;
    (void)nameOut;
    (void)nameSize;
    return PS_RC_EMPTY_NAME;
}

int32_t psIsRemoteName(const char* name)
{
    (void)name;
    return 0;
}

std::FILE* psFopen(const char* path, const char* mode, int32_t* result)
{
    std::FILE* pFile = pslayer::openFile(path, mode);
    // errno is read straight after the open, before another call can change it.
    if (result != nullptr)
        *result = pFile != nullptr ? 0 : errno;
    return pFile;
}

// Frees both the pointed-to block and the holder, so both must come from malloc and the caller's
// pointer is dead afterwards.
void psFreeHolder(void** holder)
{
    if (holder == nullptr)
        return;
    std::free(*holder);
    std::free(holder);
}

// out needs PS_LANGUAGE_SIZE bytes: three letters and the terminator.
void psLanguageAbbreviation(const char* localeName, char* out)
{
    struct Row {
        const char* locale;  // "ll" or "ll_CC"
        const char* abbreviation;
    };
    // Territory rows come before the plain language row they refine.
    static const Row kRows[] = {
        {"en_GB", "ENG"}, {"en", "ENU"},    {"de_AT", "DEA"}, {"de_CH", "DES"}, {"de", "DEU"},    {"fr_CA", "FRC"},
        {"fr_BE", "FRB"}, {"fr_CH", "FRS"}, {"fr", "FRA"},    {"es_MX", "ESM"}, {"es", "ESN"},    {"it", "ITA"},
        {"ja", "JPN"},    {"ko", "KOR"},    {"pt_BR", "PTB"}, {"pt", "PTG"},    {"zh_CN", "CHS"}, {"zh_SG", "ZHI"},
        {"zh_TW", "CHT"}, {"zh_HK", "ZHH"}, {"zh", "CHS"},    {"nl", "NLD"},    {"sv", "SVE"},    {"ru", "RUS"},
        {"pl", "PLK"},    {"cs", "CSY"},    {"hu", "HUN"},    {"da", "DAN"},    {"fi", "FIN"},    {"nb", "NOR"},
        {"no", "NOR"},    {"el", "ELL"},    {"tr", "TRK"},
    };
    std::string name = languageAndTerritory(localeName);
    const char* pAbbreviation = "ENU";
    for (const Row& row : kRows) {
        size_t length = std::strlen(row.locale);
        // A row matches the whole name or the part before '_'. "de_DE" fails "de_AT" and "de_CH",
        // then matches "de" and gives "DEU", while a longer language code such as "den" does not
        // match "de".
        if (name.compare(0, length, row.locale) == 0 && (name.size() == length || name[length] == '_')) {
            pAbbreviation = row.abbreviation;
            break;
        }
    }
    nlCopyBounded(out, PS_LANGUAGE_SIZE, pAbbreviation);
}

void psGetReposLanguage(char* out)
{
    char abbreviation[PS_LANGUAGE_SIZE];
    psLanguageAbbreviation(currentLocaleName().c_str(), abbreviation);
    // Repository files use "esp" for Spanish, not the "ESN" of the table. Both have three letters,
    // so the copy fits the buffer.
    if (std::strcmp(abbreviation, "ESN") == 0)
        std::strcpy(abbreviation, "ESP");
    std::string language = lowerText(abbreviation);
    std::string file = "kel" + language + ".txt";
    // For "de_DE" this looks for "keldeu.txt", first in the current directory. The fallback "enu"
    // is returned without checking for its file.
    if (existsIn(pslayer::currentDirectory(), file) || existsIn(pslayer::environmentValue("BRV_DIR"), file))
        nlCopyBounded(out, PS_LANGUAGE_SIZE, language.c_str());
    else
        nlCopyBounded(out, PS_LANGUAGE_SIZE, "enu");
}

void psGetReposName(char* out, size_t outSize, int32_t snapshotProduct, const char* directory)
{
    char abbreviation[PS_LANGUAGE_SIZE];
    psLanguageAbbreviation(currentLocaleName().c_str(), abbreviation);
    if (std::strcmp(abbreviation, "ESN") == 0)
        std::strcpy(abbreviation, "ESP");
    std::string file = lowerText(std::string(snapshotProduct ? "qxm" : "kel") + abbreviation + ".txt");
    std::string second = pslayer::environmentValue("BRV_DIR");
    // The caller's directory counts only when BRV_DIR is empty; it does not add a third place to
    // search.
    if (second.empty() && directory != nullptr)
        second = directory;
    if (existsIn(pslayer::currentDirectory(), file) || existsIn(second, file))
        nlCopyBounded(out, outSize, file.c_str());
    else
        nlCopyBounded(out, outSize, "kelenu.txt");
}

void psGetUserLanguage(char* out)
{
    std::string name = languageAndTerritory(currentLocaleName().c_str());
    // Without '_' the find gives npos and substr keeps the whole name.
    std::string language = name.substr(0, name.find('_'));
    struct Row {
        const char* language;
        const char* code;
    };
    static const Row kRows[] = {
        {"de", "deu"}, {"en", "enu"}, {"es", "esp"}, {"fr", "fra"},
        {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"pt", "ptb"},
    };
    // Chinese is the one language here whose territory matters: names outside these three, such as
    // "zh_TW", get the traditional code.
    if (language == "zh") {
        bool simplified = name == "zh_CN" || name == "zh_SG" || name == "zh";
        nlCopyBounded(out, PS_LANGUAGE_SIZE, simplified ? "chs" : "cht");
        return;
    }
    for (const Row& row : kRows)
        if (language == row.language) {
            nlCopyBounded(out, PS_LANGUAGE_SIZE, row.code);
            return;
        }
    // Languages outside the table depend on an installed repository file: "nl" gives "nld" if
    // "kelnld.txt" is found, otherwise "enu".
    psGetReposLanguage(out);
}

// Values before 1601 would go negative and wrap in the unsigned result, so they must not be
// passed. A value of 0 gives 116444736000000000.
psFileTime psFileTimeOf(std::time_t value)
{
    return static_cast<psFileTime>((static_cast<int64_t>(value) + kEpochDifference) * kTicksPerSecond);
}

void psFileTimeToText(psFileTime fileTime, char* out, size_t outSize)
{
    if (out == nullptr || outSize == 0)
        return;
    // Zero stands for a time that is not set and is shown as a dash, not as a date in 1601.
    if (fileTime == 0) {
        nlCopyBounded(out, outSize, "-");
        return;
    }
    struct tm fields;
    // On a failed conversion out keeps its old content, so callers should fill it beforehand.
    if (!localFields(fileTime, &fields))
        return;
    utDate date;
    utTmToDate(&fields, &date);
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(&date, dateText, timeText);
    std::snprintf(out, outSize, "%s %s", dateText, timeText);
}

std::time_t psFileTimeToTime(psFileTime fileTime)
{
    struct tm fields;
    if (!utcFields(fileTime, &fields))
        return static_cast<std::time_t>(-1);
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

// The date keeps its old content if the time cannot be converted.
void psFileTimeToDate(psFileTime fileTime, utDate* date)
{
    struct tm fields;
    if (localFields(fileTime, &fields))
        utTmToDate(&fields, date);
}

void psFileTimeToTm(psFileTime fileTime, struct tm* out)
{
    // Failure yields all-zero fields. Day 0 occurs in no real date, so the case can be recognised.
    if (!utcFields(fileTime, out))
        std::memset(out, 0, sizeof *out);
}

void psSystemTimeToTm(const utSystemTime* systemTime, struct tm* out)
{
    utMktime(systemTime, out);
}

void psSystemTimeToDate(const utSystemTime* systemTime, utDate* date)
{
    // The first day of the file time range is copied without zone conversion; west of UTC its
    // early hours would otherwise turn into 31 December 1600.
    if (systemTime->year == 1601 && systemTime->month == 1 && systemTime->day == 1) {
        utSetYear(date, 1601);
        date->month = 1;
        date->day = 1;
        date->hour = static_cast<uint8_t>(systemTime->hour);
        date->minute = static_cast<uint8_t>(systemTime->minute);
        date->second = static_cast<uint8_t>(systemTime->second);
        return;
    }
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    fields.tm_year = systemTime->year - 1900;
    fields.tm_mon = systemTime->month - 1;
    fields.tm_mday = systemTime->day;
    fields.tm_hour = systemTime->hour;
    fields.tm_min = systemTime->minute;
    fields.tm_sec = systemTime->second;
    // timegm reads the fields as UTC, and localtime_r then moves them to the local zone, which can
    // change the day.
    std::time_t value = timegm(&fields);
    struct tm local;
    if (localtime_r(&value, &local) != nullptr)
        utTmToDate(&local, date);
}

// Both buffers must hold textSize bytes. A null record leaves them unwritten.
void psFindDataTimes(const psFindData* record, char* first, char* second, size_t textSize)
{
    if (record == nullptr)
        return;
    psFileTimeToText(record->creationTime, first, textSize);
    psFileTimeToText(record->lastWriteTime, second, textSize);
}
