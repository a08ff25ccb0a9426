// Message repository: reader of numbered message files and formatter of their
// texts. The same file format holds the storage client's own repository and
// the system's message catalogue ("zarnerp.cat").
//
// Threading: one process-wide state. Every lookup, format and open runs under
// the repository lock, a recursive mutex, because the error texts of a failed
// read reach the output handlers while the lock is held and a handler may
// look up a message again. The lock is taken after the class library's
// catalogue lock, never before it.
//
// File layout (all numbers big-endian):
//   bytes 0-63   header: control value 0x63554126, default date/time/number
//                format codes at 20/21/22, identifier prefix at 27-30
//   2n + 62      16-bit record number of message n (0: no such message)
//   (k - 1) x 64 record k: parts of [16-bit header][response][text bytes];
//                header bit 15 = another part follows, bits 11-14 severity
//                code, bits 8-10 response length, bits 0-7 text length
// A body starts with a form byte: 1 = one format string, 0 = ordered inserts
// (count, order list, descriptors, segments).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "clientlib/nls/nlformat.h"

constexpr uint32_t NL_CONTROL_VALUE = 0x63554126;
constexpr size_t NL_HEADER_SIZE = 64;
constexpr size_t NL_RECORD_SIZE = 64;
constexpr size_t NL_MSGBUF_SIZE = 19600;
constexpr size_t NL_OUTPUT_SIZE = 19597;
constexpr size_t NL_WIDE_WORK_SIZE = 7087;
constexpr size_t NL_SEGMENT_MAX = 7087;
constexpr size_t NL_MAX_REPOS_NAME = 6255;
constexpr size_t NL_MAX_DIRECTORY = 6000;
constexpr size_t NL_INFO_MESSAGE_SIZE = 6294;
constexpr int32_t NL_HANDLER_COUNT = 9;

// Result codes of the open.
constexpr int32_t NL_RC_NO_MEMORY = 102;
constexpr int32_t NL_RC_OPEN_FAILED = 610;
constexpr int32_t NL_RC_BAD_HEADER = 611;
constexpr int32_t NL_RC_BAD_CONTROL = 612;

// Severity codes; their letters are "ZTRKIWESL". Codes 3 to 7 carry an
// identifier, the others are plain texts.
constexpr int32_t NL_SEV_TEXT = 1;
constexpr int32_t NL_SEV_INFO = 4;
constexpr int32_t NL_SEV_WARNING = 5;
constexpr int32_t NL_SEV_ERROR = 6;
constexpr int32_t NL_SEV_SEVERE = 7;

// Form-0 descriptor value kinds.
constexpr uint8_t NL_KIND_STRING = 0;
constexpr uint8_t NL_KIND_INT32 = 1;
constexpr uint8_t NL_KIND_INT64 = 2;
constexpr uint8_t NL_KIND_FLOAT = 3;

using nlsOutputHandler = void (*)(const char* text);

// One cached message, one allocation. `text` holds the identifier (when the
// message has one, its first `bodyOffset` bytes) and the body; form-0 bodies
// contain zero bytes, so `textLen` gives the length. Two zero bytes follow.
struct nlsMsg {
    nlsMsg* next;
    nlsMsg* prev;
    uint16_t msgNum;
    uint8_t severity;
    char response[16];
    uint32_t textLen;
    uint32_t bodyOffset;
    char text[1];
};

struct nlsRepository {
    nlsOutputHandler outputHandlers[NL_HANDLER_COUNT];
    char prefix[4];
    nlsMsg* cache[2];  // [0] language, [1] English; each the most recently used entry
    FILE* reposFile;   // may be the same stream as englishFile
    FILE* englishFile;
    char* reposName;  // owned
    char msgBuf[NL_MSGBUF_SIZE];
    int32_t cacheSize;
    int32_t useEnglish;
    int32_t initialised;
    int32_t schedLineStart;
    int32_t outputMode;  // 4: texts are not passed to the output handlers
    int32_t stampConsole;
};

struct nlsInfo {
    char localeName[NL_MAX_REPOS_NAME + 1];
    char message[NL_INFO_MESSAGE_SIZE + 1];
    int32_t dateFormat;
    int32_t timeFormat;
    int32_t numberFormat;
};

// Layout of a form-0 body, as found in the file. Pointers point into the
// cached text.
struct nlsForm0 {
    static constexpr int32_t kMaxInserts = 255;
    struct Descriptor {
        uint8_t extraCount;
        uint8_t kind;
        const char* format;
        size_t formatLen;
        nlConversion conversion;
    };
    int32_t count;
    const uint8_t* order;
    Descriptor descriptors[kMaxInserts];
    const char* segments[kMaxInserts + 1];
    size_t segmentLens[kMaxInserts + 1];
};

// Open and close.
nlsRepository* nlReset();
nlsRepository* nlResetWithHandlers(const nlsOutputHandler* handlers);
nlsRepository* nlGetControl();
void nlSetPrefix(const char* prefix);
int32_t nlInit(const char* reposFile, int32_t cacheSize, const char* directory, int32_t outputMode, int32_t dateFormat,
               int32_t timeFormat, int32_t numberFormat, nlsInfo* info, const char* englishFile);
int32_t nlInitW(const char16_t* reposFile, int32_t cacheSize, const char16_t* directory, int32_t outputMode,
                int32_t dateFormat, int32_t timeFormat, int32_t numberFormat, nlsInfo* info,
                const char16_t* englishFile);
int32_t nlTerm();
void nlFreeReposName();

// The repository lock. Holding it, a caller may use nlFindMsg and read the
// returned entry until it releases the lock.
std::recursive_mutex& nlGetMutex();
nlsMsg* nlFindMsg(int32_t msgNum);
void nlSetEnglishNext();
void nlCacheFlush(int32_t list);

// Lookup and formatting. Texts are new allocations for the caller to free();
// narrow results carry 10 spare bytes, wide ones 20. No message (unknown
// number, repository not open, refused body): *out is null.
int32_t nlGetMsg(int32_t msgNum, char** out, va_list args, int32_t* severityOut);
int32_t nlGetMsgW(int32_t msgNum, char16_t** out, va_list args, int32_t* severityOut);
char* nlGetEnglishMsg(int32_t msgNum, ...);
char16_t* nlGetEnglishMsgW(int32_t msgNum, ...);
int32_t nlEnglishMsgLen(char** out, int32_t msgNum, ...);
int32_t nlEnglishMsgLenW(char16_t** out, int32_t msgNum, ...);
int32_t nlvEnglishMsgLen(char** out, int32_t msgNum, va_list args);
int32_t nlvEnglishMsgLenW(char16_t** out, int32_t msgNum, va_list args);
char* nlGetMsgText(int32_t msgNum, ...);
char16_t* nlGetMsgTextW(int32_t msgNum, ...);
int32_t nlMsgLen(char** out, int32_t msgNum, ...);
int32_t nlMsgLenW(char16_t** out, int32_t msgNum, ...);
int32_t nlvMsgLen(char** out, int32_t msgNum, va_list args);
int32_t nlvMsgLenW(char16_t** out, int32_t msgNum, va_list args);
// The same with inserts of known kinds (see nlValueSource): an insert of
// another kind than the message expects is converted, never misread. english
// chooses the repository; returns the length in bytes.
int32_t nlGetMsgValues(int32_t msgNum, char** out, const nlInsertValue* values, size_t count, int32_t english,
                       int32_t* severityOut);

// Severity code 0 to 15 of a message; 6 when the repository is not open, 255
// when the message is not found.
int32_t nlGetMsgSeverity(int32_t msgNum);
// Letter of a severity code; '?' for a code beyond the table.
char nlSeverityLetter(int32_t code);
// 0, or -1 when not found or not open. The copies are cut to outSize.
int32_t nlGetMsgResponse(int32_t msgNum, char* out, size_t outSize);
int32_t nlGetMsgTemplate(int32_t msgNum, char* out, size_t outSize, int32_t english);
// Hands a copy of the text to the output handler of the severity.
void nlOutput(int32_t severity, const char* text);

// Body helpers. nlParseForm0 checks every bound and every descriptor (kind,
// extra argument count, and a single conversion that matches the kind) and
// answers false for anything it cannot use safely.
bool nlParseForm0(const char* body, size_t bodyLen, nlsForm0& out);
// Formats a body (form byte first) into a caller's buffer of outSize bytes or
// units, always terminated. Returns the length, or -1 for a refused body.
int32_t nlOrderInsertToBuf(const char* body, size_t bodyLen, char* out, size_t outSize, va_list args);
int32_t nlOrderInsertToBufW(const char* body, size_t bodyLen, char16_t* out, size_t outSize, va_list args);
// The body with every insert replaced by "*" ("%%" stays).
int32_t nlStarInserts(const char* body, size_t bodyLen, char* out, size_t outSize);
