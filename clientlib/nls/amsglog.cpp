/*
 * Formats a numbered message with the caller's arguments and passes the text to the files, logs
 * and output handlers that the severity, the repository state and the caller's flags select.
 * Narrow and wide entry points share templates built on overloaded helpers. The texts come from
 * the C allocator and change hands by pointer, so each is returned, freed or replaced by a stamped
 * copy. Order matters in two places: a console stamp is taken from the error log after the message
 * was written there, and insert items are built from a copy of the arguments before the text uses
 * them up.
 */
#include "clientlib/nls/amsglog.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "clientlib/nls/amsgrtrv.h"
#include "clientlib/nls/nlbyteorder.h"
#include "clientlib/nls/nlfile.h"
#include "clientlib/nls/nlmbconv.h"
#include "clientlib/nls/nlprintf.h"
#include "clientlib/ut/globalrc.h"
#include "clientlib/ut/logutils.h"
#include "clientlib/ut/trace.h"
#include "clientlib/ut/trtestflags.h"
#include "clientlib/ut/utdate.h"

namespace {
// Makes unique_ptr release message texts with free, since its default delete does not fit memory
// from the C allocator.
struct FreeText {
    void operator()(void* p) const { std::free(p); }
};

// Compares the stream only, not what is behind it: a stdout redirected to a file still counts as
// the console.
bool isConsole(std::FILE* file)
{
    return file == stdout || file == stderr;
}

// "date time" of the last error-log write when that log is open, else now.
std::string stampText()
{
    utDate when;
    // The callers write the error log first, so with the log open the console shows the same time
    // as the entry just written there.
    if (nlErrorLogOpen())
        when = nlErrorLogRec()->lastWrite;
    else
        utGetLocalDate(&when);
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(&when, dateText, timeText);
    return std::string(dateText) + " " + timeText;
}

// Serves nlLogPrintf, which prints to stdout before it writes the error log; the log's last write
// would still be that of an earlier message.
std::string nowText()
{
    utDate now;
    utGetLocalDate(&now);
    char dateText[UT_DATE_TEXT_SIZE];
    char timeText[UT_DATE_TEXT_SIZE];
    utFormatDate(&now, dateText, timeText);
    return std::string(dateText) + " " + timeText;
}

int32_t stampConsole()
{
    nlsRepository* pState = nlGetControl();
    return pState == nullptr ? 0 : pState->stampConsole;
}

// Without a repository state the mode is 0, and as only 4 holds output back, messages still come
// out.
int32_t outputMode()
{
    nlsRepository* pState = nlGetControl();
    return pState == nullptr ? 0 : pState->outputMode;
}

// The type of the text pointer selects this overload or the wide one below, so messageText needs
// no branch on its character type.
void getText(int32_t msgNum, va_list arguments, int32_t* pSeverity, char** ppText)
{
    nlGetMsg(msgNum, ppText, arguments, pSeverity);
}

void getText(int32_t msgNum, va_list arguments, int32_t* pSeverity, char16_t** ppText)
{
    nlGetMsgW(msgNum, ppText, arguments, pSeverity);
}

void writeErrorLog(const char* pText)
{
    nlWriteErrorLog(pText);
}

void writeErrorLog(const char16_t* pText)
{
    nlWriteErrorLogW(pText);
}

// Formats a message, narrow or wide; text null when there is none.
template <typename C>
C* messageText(int32_t msgNum, va_list arguments, int32_t* pSeverity)
{
    C* pText = nullptr;
    int32_t severity = 0;
    // Uses up the caller's arguments. Whoever needs them a second time must take a va_copy
    // beforehand, as buildInsertItems does.
    getText(msgNum, arguments, &severity, &pText);
    if (pSeverity != nullptr)
        *pSeverity = severity;
    return pText;
}

char* copyText(const std::string& text)
{
    char* pCopy = static_cast<char*>(std::malloc(text.size() + 10));
    if (pCopy != nullptr)
        std::memcpy(pCopy, text.c_str(), text.size() + 1);
    return pCopy;
}

// Text of nlLogMsg and its wide twin: sets the return code and logs
// severities 5 and above.
template <typename C>
C* logMessage(int32_t msgNum, va_list arguments, int32_t* pSeverity)
{
    int32_t severity = 0;
    C* pText = messageText<C>(msgNum, arguments, &severity);
    // Raised even when there is no text, so a message that could not be formatted still counts in
    // the return code.
    nlRaiseGlobalRC(msgNum);
    if (pText != nullptr && severity >= 5)
        writeErrorLog(pText);
    if (pSeverity != nullptr)
        *pSeverity = severity;
    return pText;
}

// The text goes to the caller when it asked for it, else it is freed.
template <typename C>
void handOut(C** out, C* pText)
{
    // A null text needs no special case: the caller receives the null, or free ignores it.
    if (out != nullptr)
        *out = pText;
    else
        std::free(pText);
}

// The formatted text with the console stamp in front when asked for.
char* stamped(char* pText, int32_t severity)
{
    // Takes over pText: it comes back unchanged, or is freed once its characters are in the new
    // copy. Callers must go on with the returned pointer, which is null if the copy could not be
    // allocated.
    if (pText == nullptr || !stampConsole() || severity <= 4)
        return pText;
    char* pStamped = copyText(stampText() + " " + pText);
    std::free(pText);
    return pStamped;
}

uint8_t eventTypeOf(int32_t severity)
{
    // Severities 4 to 7 map to the severity minus 2, so 6 gives 4. Severity 1 stands apart with 7,
    // and anything else gives 0.
    switch (severity) {
    case 1:
        return 7;
    case 4:
        return 2;
    case 5:
        return 3;
    case 6:
        return 4;
    case 7:
        return 5;
    default:
        return 0;
    }
}

// Appends a number item: type 2 holds the low 16 bits as 16 bits, type 3
// as a 32-bit number.
void putNumberItem(std::string& items, int32_t type, uint32_t value)
{
    uint8_t bytes[8];
    // Both types keep just the low 16 bits; type 3 only widens them again. 70000 is 0x11170, so
    // its type 3 item is 00 08 00 03 00 00 11 70, where the leading length counts the four header
    // bytes too.
    uint16_t data = static_cast<uint16_t>(value & 0xFFFF);
    uint16_t length = type == NL_ITEM_SHORT ? 6 : 8;
    nlPutU16BE(bytes, length);
    nlPutU16BE(bytes + 2, static_cast<uint16_t>(type));
    if (type == NL_ITEM_SHORT)
        nlPutU16BE(bytes + 4, data);
    else
        nlPutU32BE(bytes + 4, data);
    items.append(reinterpret_cast<const char*>(bytes), length);
}

void putStringItem(std::string& items, const std::string& text)
{
    // The 16-bit length includes the 4 header bytes, so at most 65,531 bytes of text fit and the
    // rest is cut. "abc" becomes 00 07 00 05 61 62 63, without a zero byte.
    std::string data = text.size() > 0xFFFF - 4 ? text.substr(0, 0xFFFF - 4) : text;
    uint8_t header[4];
    nlPutU16BE(header, static_cast<uint16_t>(data.size() + 4));
    nlPutU16BE(header + 2, NL_ITEM_STRING);
    items.append(reinterpret_cast<const char*>(header), 4);
    items += data;
}

// Consumes one argument of the given kind.
void skipArgument(nlArgKind kind, va_list& arguments)
{
    switch (kind) {
    // Characters are promoted to int when passed through an ellipsis, so they are read as int like
    // the 32-bit numbers.
    case nlArgInt32:
    case nlArgUInt32:
    case nlArgNarrowChar:
    case nlArgWideChar:
        (void)va_arg(arguments, int);
        break;
    case nlArgInt64:
    case nlArgUInt64:
        (void)va_arg(arguments, long long);
        break;
    case nlArgDouble:
        (void)va_arg(arguments, double);
        break;
    case nlArgLongDouble:
        (void)va_arg(arguments, long double);
        break;
    case nlArgNarrowText:
    case nlArgWideText:
    case nlArgPointer:
    case nlArgCountPointer:
        (void)va_arg(arguments, void*);
        break;
    case nlArgNone:
        break;
    }
}

std::string wideArgumentText(const char16_t* pText)
{
    std::string text;
    nlWideToMb(pText, text, "_");
    return text;
}

// Wraps the list so that helpers can take it by reference. Some platforms define va_list as an
// array, others as a plain value; through the struct each read moves the one shared list on both.
struct Arguments {
    va_list list;
};

// Items of a one-format body: one per integer, pointer or unsigned
// conversion; every conversion's arguments are read by their kind.
void itemsOfFormat(const char* pFormat, size_t length, Arguments& args, std::string& items, int32_t* pCount)
{
    trFlagPrintf(TR_EVENT, __FILE__, __LINE__, "fastpath\n");
    int32_t count = 0;
    // The copy supplies the terminating zero that the loop stops at, as the format is handed over
    // by length.
    std::string formatText(pFormat, length);
    for (const char* p = formatText.c_str(); *p != 0; ++p) {
        if (*p != '%')
            continue;
        nlFormatSpec spec = nlParseFormatSpec(p + 1);
        if (spec.conversion == '%') {
            p += spec.consumed;
            continue;
        }
        // A percent sign that starts no readable conversion takes no argument; the scan goes on
        // with the next character.
        if (spec.conversion == 0)
            continue;
        p += spec.consumed;
        ++count;
        // A width or precision given as an argument stands before the value in the list, so these
        // ints must be read first and in this order.
        if (spec.widthFromArgument)
            (void)va_arg(args.list, int);
        if (spec.precisionFromArgument)
            (void)va_arg(args.list, int);
        nlArgKind kind = nlFormatArgKind(spec, false);
        switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            // The read must match the width the caller passed, or every later argument would be
            // taken from the wrong place. For "%d" with -1 the value is 0xFFFFFFFF, and the item
            // keeps 0000FFFF.
            uint64_t value = kind == nlArgInt64 || kind == nlArgUInt64 ? va_arg(args.list, unsigned long long)
                                                                       : va_arg(args.list, unsigned);
            trFlagPrintf(TR_EVENT, __FILE__, __LINE__, "   found int '%d'\n", static_cast<int32_t>(value));
            putNumberItem(items, NL_ITEM_LONG, static_cast<uint32_t>(value));
            break;
        }
        case 'u': {
            uint64_t value = kind == nlArgUInt64 ? va_arg(args.list, unsigned long long) : va_arg(args.list, unsigned);
            trFlagPrintf(TR_EVENT, __FILE__, __LINE__, "   found unsigned '%u'\n", static_cast<uint32_t>(value));
            putNumberItem(items, NL_ITEM_SHORT, static_cast<uint32_t>(value));
            break;
        }
        case 'p': {
            // The pointer itself is the insert; it is shown as text.
            void* pValue = va_arg(args.list, void*);
            trFlagPrintf(TR_EVENT, __FILE__, __LINE__, "   found pointer '%p'\n", pValue);
            putStringItem(items, nlFormat("%p", pValue));
            break;
        }
        default:
            // Text, characters and floating-point values give no item here, but their argument is
            // still consumed: in "%s %d" the number would otherwise be read from the string's
            // place.
            skipArgument(kind, args.list);
            break;
        }
    }
    *pCount = count;
}

// Items of an ordered-insert body: one per argument group in the caller's
// order, typed by the descriptor of the slot it fills.
void itemsOfForm0(const nlsForm0& form, Arguments& args, std::string& items)
{
    for (int32_t i = 0; i < form.count; ++i) {
        // order maps the position in the argument list to a slot: with order {1, 0} the first
        // argument is read as descriptor 1 says and the second as descriptor 0 says.
        const nlsForm0::Descriptor& descriptor = form.descriptors[form.order[i]];
        for (uint8_t extra = 0; extra < descriptor.extraCount; ++extra)
            (void)va_arg(args.list, int);
        switch (descriptor.kind) {
        case NL_KIND_STRING:
            if (descriptor.conversion.kind == nlValueKind::WideText)
                putStringItem(items, wideArgumentText(va_arg(args.list, const char16_t*)));
            else {
                const char* pText = va_arg(args.list, const char*);
                // A null string still yields an item, the bare header 00 04 00 05, so later items
                // keep their position.
                putStringItem(items, pText == nullptr ? "" : pText);
            }
            break;
        case NL_KIND_INT32:
            putNumberItem(items, NL_ITEM_LONG, va_arg(args.list, unsigned));
            break;
        case NL_KIND_INT64:
            putNumberItem(items, NL_ITEM_LONG, static_cast<uint32_t>(va_arg(args.list, unsigned long long)));
            break;
        case NL_KIND_FLOAT:
            (void)va_arg(args.list, double);
            break;
        default:
            break;
        }
    }
}

// Builds the insert items under the repository lock. Returns false with the
// buffer holding "?????" (or "??????" when the repository is not open) for
// an unknown message.
bool buildInsertItems(nlEventRecord* event, uint8_t* buffer, uint32_t available, va_list arguments, std::string& items)
{
    // pMsg points into the repository, so the lock stays held until the message body has been
    // read.
    std::lock_guard<std::recursive_mutex> guard(nlGetMutex());
    nlsRepository* pState = nlGetControl();
    nlsMsg* pMsg = pState != nullptr && pState->initialised ? nlFindMsg(event->msgNum) : nullptr;
    if (pMsg == nullptr) {
        const char* pMarks = pState != nullptr && pState->initialised ? "?????" : "??????";
        nlCopyBounded(reinterpret_cast<char*>(buffer), available, pMarks);
        return false;
    }
    event->eventType = eventTypeOf(pMsg->severity);
    const char* pBody = pMsg->text + pMsg->bodyOffset;
    size_t bodyLength = pMsg->textLen - pMsg->bodyOffset;
    Arguments args;
    // nlLogPrintf formats the text from the same arguments afterwards, so the items are read from
    // a copy and the original list stays at its start.
    va_copy(args.list, arguments);
    // The first byte of the body tells its form: 1 for a single format string, 0 for ordered
    // inserts. Any other value adds no items and leaves insertCount as the caller set it.
    if (bodyLength > 0 && pBody[0] == 1) {
        int32_t count = 0;
        // The body need not end in a zero byte: the search stops after bodyLength - 1 bytes, the
        // form byte being already taken off.
        size_t formatLength = ::strnlen(pBody + 1, bodyLength - 1);
        itemsOfFormat(pBody + 1, formatLength, args, items, &count);
        event->insertCount = static_cast<uint8_t>(count);
    } else if (bodyLength > 0 && pBody[0] == 0) {
        static thread_local nlsForm0 form;
        if (nlParseForm0(pBody, bodyLength, form)) {
            itemsOfForm0(form, args, items);
            event->insertCount = static_cast<uint8_t>(form.count);
        }
    }
    va_end(args.list);
    return true;
}
}  // namespace

char* nlvMsgOnly(int32_t msgNum, uint8_t* severity, va_list arguments)
{
    int32_t code = 0;
    char* pText = messageText<char>(msgNum, arguments, &code);
    if (severity != nullptr)
        *severity = static_cast<uint8_t>(code);
    return pText;
}

char* nlMsgOnly(int32_t msgNum, uint8_t* severity, ...)
{
    va_list arguments;
    va_start(arguments, severity);
    char* pText = nlvMsgOnly(msgNum, severity, arguments);
    va_end(arguments);
    return pText;
}

// The pointer in *out and the returned one are the same text, to be freed once. With out null the
// return value is the only hold on it.
char* nlLogMsg(char** out, int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    char* pText = logMessage<char>(msgNum, arguments, nullptr);
    va_end(arguments);
    if (out != nullptr)
        *out = pText;
    return pText;
}

char16_t* nlLogMsgW(char16_t** out, int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    char16_t* pText = logMessage<char16_t>(msgNum, arguments, nullptr);
    va_end(arguments);
    if (out != nullptr)
        *out = pText;
    return pText;
}

int32_t nlLogMsgLen(char** out, int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    char* pText = logMessage<char>(msgNum, arguments, nullptr);
    va_end(arguments);
    // Measured before handOut, which frees the text when the caller did not ask for it.
    int32_t length = pText == nullptr ? 0 : static_cast<int32_t>(std::strlen(pText));
    handOut(out, pText);
    return length;
}

int32_t nlLogMsgLenW(char16_t** out, int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    char16_t* pText = logMessage<char16_t>(msgNum, arguments, nullptr);
    va_end(arguments);
    int32_t length = static_cast<int32_t>(nlU16Length(pText));
    handOut(out, pText);
    return length;
}

int32_t nlvStampedMsg(char** out, int32_t msgNum, va_list arguments)
{
    int32_t severity = 0;
    // The error log receives the text without a stamp, because logMessage writes it before the
    // stamp is added. The returned length includes the stamp.
    char* pText = logMessage<char>(msgNum, arguments, &severity);
    pText = stamped(pText, severity);
    int32_t length = pText == nullptr ? 0 : static_cast<int32_t>(std::strlen(pText));
    handOut(out, pText);
    return length;
}

int32_t nlvStampedMsgW(char16_t** out, int32_t msgNum, va_list arguments)
{
    int32_t severity = 0;
    char16_t* pText = logMessage<char16_t>(msgNum, arguments, &severity);
    if (pText != nullptr && stampConsole() && severity > 4) {
        std::u16string stamp;
        if (nlMbToWide((stampText() + " ").c_str(), stamp) == 0) {
            stamp += pText;
            // copy adds no terminator; the zeroed memory from calloc provides it. The old text is
            // freed only after the new one is filled, so if the conversion or the allocation fails
            // the caller gets the text without a stamp.
            char16_t* pStamped = static_cast<char16_t*>(std::calloc(stamp.size() + 10, sizeof(char16_t)));
            if (pStamped != nullptr) {
                stamp.copy(pStamped, stamp.size());
                std::free(pText);
                pText = pStamped;
            }
        }
    }
    int32_t length = static_cast<int32_t>(nlU16Length(pText));
    handOut(out, pText);
    return length;
}

int32_t nlLogEvent(int32_t msgNum, int32_t eventClass, int32_t enabled, ...)
{
    (void)eventClass;
    // A disabled event still raises the return code. The -1 sets it apart from an enabled event
    // without text, which returns 0.
    if (!enabled) {
        nlRaiseGlobalRC(msgNum);
        return -1;
    }
    va_list arguments;
    va_start(arguments, enabled);
    char* pText = nullptr;
    int32_t length = nlvStampedMsg(&pText, msgNum, arguments);
    va_end(arguments);
    std::free(pText);
    return length;
}

namespace {
// Common path of nlvfprintf and nlfprintf; writeItself selects nlfprintf.
int32_t emitMessage(std::FILE* file, int32_t msgNum, va_list arguments, bool writeItself)
{
    int32_t severity = 0;
    std::unique_ptr<char, FreeText> text(messageText<char>(msgNum, arguments, &severity));
    nlRaiseGlobalRC(msgNum);
    if (!text)
        return 0;
    // The schedule log takes messages of every severity, the error log only those above 4.
    if (nlSchedLogOpen())
        nlWriteSchedLog(text.get());
    if (severity > 4 && nlErrorLogOpen())
        nlWriteErrorLog(text.get());
    // Must follow the error-log write, whose time it shows. Other files get no stamp.
    if (stampConsole() && severity > 4 && isConsole(file)) {
        std::string stamp = stampText() + " ";
        nlFputs(stamp.c_str(), file);
    }
    if (writeItself) {
        // Mode 4 holds back the text on the console but not in a real file: with mode 4 a message
        // for stdout is dropped here, while one for an opened file is written.
        if (outputMode() != 4 || (file != nullptr && !isConsole(file)))
            nlFputs(text.get(), file);
    } else if (outputMode() != 4)
        nlOutput(severity, text.get());
    return 0;
}
}  // namespace

// The text goes to nlOutput together with its severity, not to file; file only decides whether a
// console stamp is written.
int32_t nlvfprintf(std::FILE* file, int32_t msgNum, va_list arguments)
{
    return emitMessage(file, msgNum, arguments, false);
}

int32_t nlfprintf(std::FILE* file, int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    int32_t result = emitMessage(file, msgNum, arguments, true);
    va_end(arguments);
    return result;
}

int32_t nlprintf(int32_t msgNum, ...)
{
    va_list arguments;
    va_start(arguments, msgNum);
    int32_t result = emitMessage(stdout, msgNum, arguments, true);
    va_end(arguments);
    return result;
}

// The buffer's size is not known here, so the caller must leave room for the data plus 4 bytes,
// 65,535 at most.
uint32_t nlInsertItem(uint8_t** cursor, int32_t type, int32_t wide, const void* value)
{
    if (cursor == nullptr || *cursor == nullptr)
        return 0;
    std::string data;
    switch (type) {
    case NL_ITEM_CHAR:
        if (wide) {
            // The second unit is the terminator, so that one character can go through the string
            // conversion.
            char16_t unit[2] = {value == nullptr ? u'\0' : *static_cast<const char16_t*>(value), 0};
            if (nlWideToMb(unit, data, nullptr) != 0) {
                trFlagPrintf(TR_NLS, __FILE__, __LINE__, "nlInsertItem: item could not be converted to multibyte\n");
                data.clear();
            }
        } else if (value != nullptr)
            data.assign(1, *static_cast<const char*>(value));
        break;
    case NL_ITEM_STRING:
        if (value == nullptr)
            break;
        if (wide)
            nlWideToMb(static_cast<const char16_t*>(value), data, "_");
        else
            data = static_cast<const char*>(value);
        break;
    default:
        trFlagPrintf(TR_NLS, __FILE__, __LINE__, "nlInsertItem: unsupported type %d\n", type);
        break;
    }
    if (data.size() > 0xFFFF - 4)
        data.resize(0xFFFF - 4);
    // The character "A" as type 1 is stored as 00 05 00 01 41; the cursor moves on by 5, which is
    // also the result, so calls can be chained to build a list.
    uint8_t* p = *cursor;
    nlPutU16BE(p, static_cast<uint16_t>(data.size() + 4));
    nlPutU16BE(p + 2, static_cast<uint16_t>(type));
    std::memcpy(p + 4, data.data(), data.size());
    *cursor = p + 4 + data.size();
    return static_cast<uint32_t>(data.size() + 4);
}

int32_t nlLogPrintf(nlEventRecord* event, uint8_t* buffer, uint32_t available, va_list arguments)
{
    if (trIsOn(TR_ENTER) && trIsOn(TR_DEBUG))
        trPrintf(__FILE__, __LINE__, "Enter: nlLogPrintf\n");
    if (event == nullptr || buffer == nullptr)
        return 0;
    trFlagPrintf(TR_EVENT, __FILE__, __LINE__, "nlLogPrintf: msg number = %d\n", event->msgNum);
    std::string items;
    // Without this flag the buffer receives the text alone, and eventType and insertCount keep the
    // caller's values.
    if (event->flags & NL_EVENT_INSERTS) {
        if (!buildInsertItems(event, buffer, available, arguments, items))
            return 0;
        if (items.size() > available) {
            trFlagPrintf(TR_ERROR, __FILE__, __LINE__,
                         "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
                         static_cast<int32_t>(items.size()), available);
            return 0;
        }
    }
    int32_t severity = 0;
    std::unique_ptr<char, FreeText> text(messageText<char>(event->msgNum, arguments, &severity));
    nlRaiseGlobalRC(event->msgNum);
    if (!text) {
        trFlagPrintf(TR_ERROR, __FILE__, __LINE__, "nlLogPrintf(): No memory to generate %d message; returning.\n",
                     event->msgNum);
        return 0;
    }
    size_t textLength = std::strlen(text.get());
    size_t total = items.size() + textLength;
    if (total > available) {
        trFlagPrintf(TR_ERROR, __FILE__, __LINE__, "nlLogPrintf(): msgSize(%d) greater than avail(%d); returning.\n",
                     static_cast<int32_t>(total), available);
        return 0;
    }
    std::memcpy(buffer, items.data(), items.size());
    std::memcpy(buffer + items.size(), text.get(), textLength);
    // The zero byte is written only if there is room. With 20 bytes available, 8 of items and 12
    // of text are accepted without a terminator, so readers must go by the lengths.
    if (total < available)
        buffer[total] = 0;
    // Counts the text alone, capped at what 16 bits hold; the result of the function counts the
    // items as well.
    event->length = static_cast<uint16_t>(textLength > 0xFFFF ? 0xFFFF : textLength);
    // A separate copy, so the newline reaches the outputs below but neither the buffer nor the
    // recorded length.
    std::string emitted = text.get();
    if (event->flags & NL_EVENT_NEWLINE)
        emitted += '\n';
    if (event->flags & NL_EVENT_STDOUT) {
        // The test flag stamps messages of every severity; otherwise the repository must ask for
        // stamps and the severity be above 4.
        if (trTestFlagOn("CLCTIMESTAMP") || (severity > 4 && stampConsole()))
            nlFputs((nowText() + " ").c_str(), stdout);
        nlFputs(emitted.c_str(), stdout);
    }
    if (event->flags & NL_EVENT_ERRORLOG)
        nlWriteErrorLog(emitted.c_str());
    // The schedule log is on unless its flag turns it off, the reverse of the other outputs, which
    // need their flag set.
    if (!(event->flags & NL_EVENT_NO_SCHEDLOG) && nlSchedLogOpen())
        nlWriteSchedLog(emitted.c_str());
    if (event->flags & NL_EVENT_HANDLER)
        nlOutput(severity, emitted.c_str());
    return static_cast<int32_t>(total);
}
