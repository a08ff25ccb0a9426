#ifndef KORVANE_CLIENTLIB_NLS_AMSGLOG_H
#define KORVANE_CLIENTLIB_NLS_AMSGLOG_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Message output of the storage-client library: formats repository messages
// (language repository) and sends them on to files, the output handlers of
// the repository state, the error and schedule logs and the process-wide
// return code, and builds the binary insert lists of log events. Each entry
// holds the repository lock only while it formats; the logs, the return code
// and the handlers are reached after it is released. Texts returned to the
// caller are the caller's to free with free().

// Flags of an event record.
enum {
    NL_EVENT_NEWLINE = 0x01,
    NL_EVENT_STDOUT = 0x02,
    NL_EVENT_ERRORLOG = 0x04,
    NL_EVENT_INSERTS = 0x08,
    NL_EVENT_HANDLER = 0x20,
    NL_EVENT_NO_SCHEDLOG = 0x40,
};

// Event record of nlLogPrintf.
struct nlEventRecord {
    uint16_t msgNum;
    uint16_t length;      // set to the length of the formatted text
    uint8_t eventType;    // set from the severity
    uint8_t insertCount;  // set to the number of inserts
    uint8_t flags;
};

// Insert item types.
enum {
    NL_ITEM_CHAR = 1,
    NL_ITEM_SHORT = 2,  // low 16 bits, 16-bit big-endian
    NL_ITEM_LONG = 3,   // low 16 bits as a 32-bit big-endian number
    NL_ITEM_STRING = 5,
};

char* nlLogMsg(char** out, int32_t msgNum, ...);
char16_t* nlLogMsgW(char16_t** out, int32_t msgNum, ...);
int32_t nlLogMsgLen(char** out, int32_t msgNum, ...);
int32_t nlLogMsgLenW(char16_t** out, int32_t msgNum, ...);
int32_t nlvStampedMsg(char** out, int32_t msgNum, va_list arguments);
int32_t nlvStampedMsgW(char16_t** out, int32_t msgNum, va_list arguments);
int32_t nlLogEvent(int32_t msgNum, int32_t eventClass, int32_t enabled, ...);

int32_t nlfprintf(std::FILE* file, int32_t msgNum, ...);
int32_t nlprintf(int32_t msgNum, ...);
int32_t nlvfprintf(std::FILE* file, int32_t msgNum, va_list arguments);

int32_t nlLogPrintf(nlEventRecord* event, uint8_t* buffer, uint32_t available, va_list arguments);
// Appends one insert item at *cursor and advances it. value points to the
// character (char or char16_t), the zero-terminated string (narrow or wide)
// or the 32-bit number of the item. Returns the item's length in bytes.
uint32_t nlInsertItem(uint8_t** cursor, int32_t type, int32_t wide, const void* value);

// The formatted text of a message (language repository) with nothing sent
// anywhere, or null; severity (optional) receives its severity code.
char* nlMsgOnly(int32_t msgNum, uint8_t* severity, ...);
char* nlvMsgOnly(int32_t msgNum, uint8_t* severity, va_list arguments);

#endif
