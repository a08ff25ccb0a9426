/*
 * Makes backup identifiers from the clock, turns them back into times, and derives work file names
 * and short text fields. An identifier is a prefix filled up to six characters, the letter 'A' and
 * nine base-36 digits of a millisecond value; CreateBID writes this form, and getTimeFromBid reads
 * it as well as an older one that spells out the date. Creation is serialised by a mutex within
 * the process and a lock file between the user's processes, taken in that order. The work file
 * names lie in one directory beside the executable, made on demand. The clock texts are returned
 * in buffers that belong to the calling thread.
 */
#include "common/profiles/qel-backupidentifier.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-system.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutex.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-privatefiles.h"
#include "platform/korvane-time.h"
#include "platform/korvane-toolrunner.h"

namespace {

// The position of a character is its digit value; digitValue is the inverse and must change
// together with this table.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kLockFileName = "korvane-bid.lock";
// Held after the clock is read, so that the next creator reads a later one.
constexpr uint32_t kPauseMilliseconds = 125;
// How long a creator waits for the others of its user. Each holds the lock
// for the pause and a little more, so this is a queue of hundreds; a holder
// that does not let go (a stopped process) ends the wait with VQM8762E.
constexpr uint32_t kLockWaitMilliseconds = 60000;

QEL_Mutex bidMutex;  // serialises creation within the process; taken before the host lock

// The lock of identifier creation between the processes of this user,
// held for the object's lifetime: "korvane-<uid>/korvane-bid.lock" in the
// temporary directory, a directory only this user can write into or enter,
// so no other user can put a FIFO or a link at the name, nor hold the lock.
// The wait for it is bounded, so a held lock gives an error, never a hang.
class HostLock {
public:
    explicit HostLock(uint32_t waitMilliseconds)
    {
        const QEL_CString directory = QEL_System::makeAbsolutePath(
            QEL_CString("korvane-") + QEL_System::toString(static_cast<int64_t>(korvane::platform::effectiveUserId())),
            QEL_System::getTempDirectory());
        // Serves the error message only; the open below takes the directory and the file name
        // separately.
        const QEL_CString path = QEL_System::makeAbsolutePath(QEL_CString(kLockFileName), directory);
        std::string problem;
        int error = korvane::platform::openOwnLockFile(std::string(directory.data(), directory.length()), kLockFileName,
                                                       mFd, problem);
        if (error == 0) {
            error = korvane::platform::lockExclusiveWithin(mFd, waitMilliseconds);
            if (error != 0) {
                // A constructor that throws gets no destructor call, so the descriptor has to be
                // closed here.
                korvane::platform::unlockAndClose(mFd);
                // Whole seconds: a wait of 60000 ms is reported as 60, one below 1000 ms as 0.
                problem = error == EWOULDBLOCK ? "another process held it for more than " +
                                                     std::to_string(waitMilliseconds / 1000u) + " seconds"
                                               : std::string(QEL_ErrnoException::systemErrorText(error).data());
            }
        }
        if (error != 0) {
            throw QEL_Exception(QEL_MsgString(8762, "VQM8762E", path.data(), problem.c_str()));
        }
    }
    ~HostLock() { korvane::platform::unlockAndClose(mFd); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    int mFd = -1;
};

// Runs from 0 to 999 and starts again. It comes from the monotonic clock, so it is not the
// fraction of the current wall-clock second.
uint32_t millisecondCounter()
{
    return static_cast<uint32_t>(korvane::platform::monotonicMilliseconds() % 1000u);
}

// Collects the digits from the lowest up, putting each in front, and fills up with zeros to nine:
// 36 gives "000000010". The loop runs once even for 0, which gives nine zeros. A value that needs
// more than nine digits is not cut.
std::string base36(uint64_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    if (digits.size() < 9) {
        digits.insert(0, 9 - digits.size(), '0');
    }
    return digits;
}

// Expects a character that base36 writes, a decimal digit or a capital letter: '7' gives 7, 'A'
// gives 10, 'Z' gives 35. Nothing else is rejected.
int32_t digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Letters count from 10 upwards, as the identifiers write them.
    return c - 'A' + 10;
}

// The 24 characters of a ctime text, independent of the locale.
void formatCtime(int64_t seconds, char* pBuffer)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm fields{};
    korvane::platform::localTime(seconds, fields);
    // A day or month out of range falls back to the first entry, which keeps the index within the
    // table.
    const int day = fields.tm_wday >= 0 && fields.tm_wday < 7 ? fields.tm_wday : 0;
    const int month = fields.tm_mon >= 0 && fields.tm_mon < 12 ? fields.tm_mon : 0;
    // The bound is fixed, so the caller's buffer must hold 80 bytes, though the text takes only 24
    // and its terminator.
    std::snprintf(pBuffer, 80, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[day], kMonths[month], fields.tm_mday,
                  fields.tm_hour, fields.tm_min, fields.tm_sec, 1900 + fields.tm_year);
    // Cuts off what a year of more than four digits would add.
    pBuffer[24] = '\0';
}

// Writes 14 digits, year first and seconds last, so that comparing two such texts as strings
// compares their times. The buffer must hold 80 bytes, as for formatCtime.
void formatTimestamp(int64_t seconds, char* pBuffer)
{
    const QEL_CString text = QEL_System::formatTime(seconds, "%Y%m%d%H%M%S", 80);
    std::snprintf(pBuffer, 80, "%s", text.data());
}

// A '/' or ".." could lead the joined name out of the work file directory. The test looks for the
// two dots anywhere, so "a..b" is refused too.
void checkNamePart(const QEL_CString& text)
{
    const std::string part(text.data(), text.length());
    if (part.find('/') != std::string::npos || part.find("..") != std::string::npos) {
        throw QEL_Exception(QEL_MsgString(8761, "VQM8761E", text.data()));
    }
}

// Joins kind and parts: "clone_" with "X" and "Y" gives "clone_X_Y" in the tempfiles directory.
// The parts are checked first, so a refused one raises VQM8761E before that directory is made.
QEL_CString workFileName(const char* pKind, const QEL_CString& a, const QEL_CString& b)
{
    checkNamePart(a);
    checkNamePart(b);
    QEL_CString name(pKind);
    name.append(a);
    name.append("_");
    name.append(b);
    return QEL_System::makeAbsolutePath(name, getTempFileDirectory());
}

}  // namespace

QEL_WString CreateBID(const QEL_CString& prefix, uint64_t offset)
{
    return CreateBID(prefix, offset, kLockWaitMilliseconds);
}

// Reads the clock only with both locks held and returns with the pause behind it. On return the
// host lock goes first and the mutex after it, the reverse of the order they were taken in.
QEL_WString CreateBID(const QEL_CString& prefix, uint64_t offset, uint32_t lockWaitMilliseconds)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x40000);
    QEL_MutexLock processLock(&bidMutex);
    HostLock hostLock(lockWaitMilliseconds);
    const uint64_t seconds = static_cast<uint64_t>(korvane::platform::now());
    // The offset counts seconds and shifts the time the identifier will decode to. With second
    // 1700000000, offset 0 and counter 0 the value is 1700000000000, whose digits are "0LOYW3V28".
    const uint64_t value = (seconds + offset) * 1000u + millisecondCounter();
    const std::string digits = base36(value);
    std::string identifier(prefix.data(), prefix.length());
    // Puts the 'A' at index 6, where getTimeFromBid looks for it. A longer prefix is not cut, and
    // the identifier then exceeds the 16 characters that function accepts.
    if (identifier.size() < 6) {
        identifier.append(6 - identifier.size(), ' ');
    }
    identifier += 'A';
    identifier += digits;
    // Has to stay inside the locked scope: after the locks are gone, another creator could read
    // the same second and counter.
    QEL_System::sleep(kPauseMilliseconds);
    return QEL_WString(QEL_CString(identifier.data(), identifier.size()));
}

// Chooses the decoder by the character at index 6: 'A' marks nine base-36 digits from index 7,
// anything else the older form, whose ten characters start at index 6 itself. Any length but 16
// raises VQM9202E. The result is 0 whenever the function returns, and pBuffer must hold 80 bytes
// for both forms.
int32_t getTimeFromBid(const QEL_CString& identifier, char* pBuffer, bool timestampForm)
{
    if (identifier.length() != 16) {
        QEL_TRACE(0x400, "BID <" << identifier.data() << "> is not a valid BID, since it's not 16 char's long.");
        throw QEL_IllegalStateException(QEL_MsgString(9202, "VQM9202E", QEL_sourceName(__FILE__), __LINE__));
    }
    if (identifier[6] == 'A') {
        decodeBidTime(identifier.data() + 7, pBuffer, timestampForm);
    } else {
        decodeOldBidTime(identifier.data() + 6, pBuffer, timestampForm);
    }
    return 0;
}

QEL_CString getBidTimestamp(const QEL_WString& identifier)
{
    char buffer[80] = {};
    getTimeFromBid(identifier.toAscii(), buffer, true);
    return QEL_CString(buffer);
}

// Undoes base36 and drops the counter: "0LOYW3V28" gives 1700000000000 and, divided by 1000,
// second 1700000000. It reads nine digits at most and stops earlier at a terminator. An offset
// given at creation is still contained in the time.
void decodeBidTime(const char* pDigits, char* pBuffer, bool timestampForm)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 9 && pDigits[i] != '\0'; ++i) {
        value = value * 36 + static_cast<uint64_t>(digitValue(pDigits[i]));
    }
    const int64_t seconds = static_cast<int64_t>(value / 1000);
    if (timestampForm) {
        formatTimestamp(seconds, pBuffer);
    } else {
        formatCtime(seconds, pBuffer);
    }
}

// Reads two characters each for year, month, day, hour and minute. The date goes through the local
// time conversion, which also supplies the weekday for the ctime form.
void decodeOldBidTime(const char* pDigits, char* pBuffer, bool timestampForm)
{
    const auto pair = [pDigits](size_t at) {
        const char text[3] = {pDigits[at], pDigits[at + 1], '\0'};
        return std::atoi(text);
    };
    std::tm fields{};
    fields.tm_year = decodeTwoDigitNumber(pDigits);
    // tm_mon counts from 0, so "03" becomes 2.
    fields.tm_mon = pair(2) - 1;
    fields.tm_mday = pair(4);
    // Noon lies far enough from midnight that a daylight-saving shift of an hour cannot move the
    // date; tm_isdst -1 leaves it to the conversion to find out whether one applies.
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    const int64_t seconds = korvane::platform::makeLocalTime(fields);
    if (timestampForm) {
        formatTimestamp(seconds, pBuffer);
        return;
    }
    formatCtime(seconds, pBuffer);
    // "Www Mmm dd hh:mm:ss yyyy": the hour and minute come from the identifier.
    pBuffer[11] = pDigits[6];
    pBuffer[12] = pDigits[7];
    pBuffer[14] = pDigits[8];
    pBuffer[15] = pDigits[9];
    pBuffer[17] = '0';
    pBuffer[18] = '0';
    pBuffer[24] = '\0';
}

// Gives the years since 1900, as tm_year wants them. Two digits stand for themselves: "99" gives
// 99. From 2000 on the second character is a letter, and 17 less turns 'A' into '0': "0D" becomes
// "03", plus 100 is 103, the year 2003. The first character is not read in that case.
int32_t decodeTwoDigitNumber(const char* pCharacters)
{
    if (pCharacters[1] < 'A') {
        const char text[3] = {pCharacters[0], pCharacters[1], '\0'};
        return std::atoi(text);
    }
    const char text[3] = {'0', static_cast<char>(pCharacters[1] - 17), '\0'};
    return std::atoi(text) + 100;
}

bool makePrivateDirectory(const QEL_CString& path)
{
    if (QEL_System::isDirectory(path)) {
        return true;
    }
    // The qualified name reaches the platform's function; without it the call would be this
    // function again.
    korvane::platform::makePrivateDirectory(path.data());
    // Another process may have made it meanwhile; what counts is that it is one.
    return QEL_System::isDirectory(path);
}

void requirePrivateDirectory(const QEL_CString& path)
{
    if (!makePrivateDirectory(path)) {
        throw QEL_IllegalAccessException(QEL_MsgString(8326, "VQM8326E", path.data()));
    }
}

// Every call makes sure that the directory exists, so a caller can create a file in it at once. If
// it cannot be made, VQM8760E is raised here instead of the VQM8326E of requirePrivateDirectory.
QEL_CString getTempFileDirectory()
{
    const QEL_CString directory =
        QEL_System::makeAbsolutePath(QEL_CString("tempfiles"), QEL_System::getExecutableDirectory());
    QEL_TRACE(0x400, "dirForTmpFiles.data()=" << directory.data());
    if (!makePrivateDirectory(directory)) {
        throw QEL_Exception(QEL_MsgString(8760, "VQM8760E", directory.data()));
    }
    return directory;
}

// Only composes the name; the directory is made if needed, but no file is created.
QEL_CString getCloneFileName(const QEL_CString& a, const QEL_CString& b)
{
    const QEL_CString name = workFileName("clone_", a, b);
    QEL_TRACE(0x400, "bidFileName.data()=" << name.data());
    return name;
}

QEL_CString getControlListFileName(const QEL_CString& a, const QEL_CString& b)
{
    const QEL_CString name = workFileName("cntrl_list_", a, b);
    QEL_TRACE(0x400, "cntlFileName.data()=" << name.data());
    return name;
}

QEL_OnlyPointer<QEL_File> createWorkFile(const QEL_CString& fileName)
{
    // The pointer owns the object before open is called, so an exception from open does not leak
    // it.
    QEL_OnlyPointer<QEL_File> file(new QEL_File());
    file->open(fileName, QEL_CString("wb"), true);
    return file;
}

// Puts the text in double quotes and a backslash before each quote inside: a"b becomes "a\"b". An
// empty text gives just the two quotes.
QEL_CString quoteString(const QEL_CString& text)
{
    QEL_CString result("\"");
    for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] == '"') {
            result.append("\\");
            QEL_TRACE(0x400, "fName.data()=" << result.data());
        }
        result.append(QEL_CString(text.data() + i, 1));
    }
    result.append("\"");
    return result;
}

// Turns the part after the last '#' into a number to sort by. The third character after it picks
// the group and the digits from the fourth on give the number: "#ab57" gives 0x40000007, "#ab07"
// gives 0xC0000007. A text without '#' gets the highest value of all. Any other group character,
// or a text that ends before it, raises VQM9211E.
uint32_t getSortSequenceNumber(const QEL_WString& text)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x80000);
    const QEL_CString narrow = text.toAscii();
    QEL_TRACE(0x80000, "bid.data()=" << narrow.data());
    const std::string value(narrow.data(), narrow.length());
    const size_t hash = value.rfind('#');
    if (hash == std::string::npos) {
        return 0xFFFFFFFFu;
    }
    // When the text ends right after the group character, the address is that of the terminator
    // and atol gives 0.
    const uint32_t number = hash + 4 <= value.size() ? static_cast<uint32_t>(std::atol(value.c_str() + hash + 4)) : 0u;
    const char mark3 = hash + 3 < value.size() ? value[hash + 3] : '\0';
    uint32_t result = 0;
    if (mark3 == '0') {
        result = number | 0xC0000000u;
    } else if (mark3 == '5') {
        result = (number & 0x7FFFFFFFu) | 0x40000000u;
    } else {
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), __LINE__, narrow.data()));
    }
    QEL_TRACE(0x40000, "result=" << result);
    return result;
}

bool isAllowedToHaveNoClientSection()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, 0x80000);
    const QEL_CString path = QEL_System::makeAbsolutePath(QEL_CString("trevle"), QEL_System::getExecutableDirectory());
    // exists answers true for anything but a directory; only a regular file counts.
    const bool regular = QEL_File::exists(path, 1) && (QEL_File::getStat(path).mode & 0170000) == 0100000;
    if (regular && QEL_System::isEnvSet("ORACLE_SID")) {
        QEL_TRACE(0x400, "found trevle: " << path.data() << " && ORACLE_SID");
        return true;
    }
    return false;
}

// Wants two blanks in the text, else gives 0. The number runs from the first blank to the next
// dot, and atol skips the blank and stops at the first character that is no digit: "ab 12.5 c"
// gives 12, "ab 12" gives 0.
int32_t getNumberAfterFirstBlank(const QEL_WString& text)
{
    const QEL_CString narrow = text.toAscii();
    const std::string value(narrow.data(), narrow.length());
    const size_t first = value.find(' ');
    if (first == std::string::npos || value.find(' ', first + 1) == std::string::npos) {
        return 0;
    }
    const size_t dot = value.find('.', first);
    const std::string number = value.substr(first, dot == std::string::npos ? std::string::npos : dot - first);
    return static_cast<int32_t>(std::atol(number.c_str()));
}

// Looks for the '#' only behind the first '@', so an earlier one does not matter: "x#a@b#c" gives
// "b". Without a later '#' the rest of the text is taken, without '@' nothing.
QEL_WString getTextBetweenAtAndHash(const QEL_WString& text)
{
    const std::u16string value(text.data(), text.length());
    const size_t at = value.find(u'@');
    if (at == std::u16string::npos) {
        return QEL_WString();
    }
    const size_t hash = value.find(u'#', at + 1);
    const std::u16string part =
        value.substr(at + 1, hash == std::u16string::npos ? std::u16string::npos : hash - at - 1);
    return QEL_WString(part.c_str());
}

// Leaves out the first 17 characters, whatever they are, and an '@' among them does not end the
// result. A text of 17 characters or fewer gives an empty one; without a later '@' the rest is
// taken.
QEL_WString getTextFromColumn17ToAt(const QEL_WString& text)
{
    const std::u16string value(text.data(), text.length());
    if (value.size() <= 17) {
        return QEL_WString();
    }
    const size_t at = value.find(u'@', 17);
    const std::u16string part = value.substr(17, at == std::u16string::npos ? std::u16string::npos : at - 17);
    return QEL_WString(part.c_str());
}

// The text stays valid until the same thread calls this function again, so two results in one
// expression would show the same time. The remainders keep each field at two digits.
const char* formatClockTime(int64_t seconds)
{
    thread_local char buffer[16];
    std::tm fields{};
    korvane::platform::localTime(seconds, fields);
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", fields.tm_hour % 100, fields.tm_min % 100,
                  fields.tm_sec % 100);
    return buffer;
}

const char* formatClockTimeMs()
{
    // A buffer of its own, so a text from formatClockTime survives this call. The twelve
    // characters and the terminator fit into 16 bytes.
    thread_local char buffer[16];
    std::tm fields{};
    korvane::platform::localTime(korvane::platform::now(), fields);
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d.%03u", fields.tm_hour % 100, fields.tm_min % 100,
                  fields.tm_sec % 100, static_cast<unsigned>(millisecondCounter()));
    return buffer;
}

bool isDirectory(const QEL_CString& path)
{
    // Only the answer 1 counts as a directory; every other value gives false.
    return QEL_File::isDirectoryPath(path) == 1;
}

QEL_CString normalizePath(const QEL_CString& path)
{
    return QEL_File::realPath(path);
}

// Multiplies b times, so 10 and 3 give 1000, and an exponent of 0 or below gives 1. An overflow
// wraps around modulo 2^64 without notice: 2 to the power 64 gives 0.
uint64_t integerPower(uint64_t a, int32_t b)
{
    uint64_t result = 1;
    for (int32_t i = 0; i < b; ++i) {
        result *= a;
    }
    return result;
}
