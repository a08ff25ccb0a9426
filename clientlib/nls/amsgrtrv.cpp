/*
 * Looks up numbered messages in fixed-record repository files, fills the caller's arguments into
 * their insert slots and returns the finished text as narrow or 16-bit characters. nlInit opens a
 * language file and an English file into one shared state and takes the identifier prefix from the
 * header record. A lookup then goes through a short most-recently-used list and, on a miss, from
 * an index entry to the record, trying the English file when the language file has no answer. The
 * text getters share getMessageFrom, which formats under the lock and hands the caller a calloc'd
 * copy. Before nlInit and after nlTerm they deliver no text.
 */
#include "clientlib/nls/amsgrtrv.h"

#include "clientlib/nls/nllocale.h"
#include "clientlib/nls/nlscharbuffer.h"
#include "clientlib/nls/nlswcharbuffer.h"
#include "clientlib/ut/globalrc.h"
#include "clientlib/ut/logutils.h"
#include "platform/korvane-pslayer.h"

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Texts of the repository are UTF-8 and this platform's narrow code page is
// UTF-8 as well, so the code-page conversion that the home platform applies to
// every text read from a repository has nothing to do here.

namespace {

// Indexed by severity code, so the order is fixed: 5 gives W and 6 gives E, the same numbers that
// select the handlers used by report and readFailure.
const char kSeverityLetters[] = "ZTRKIWESL";
const char kDefaultRepository[] = "kelenu.txt";

// Recursive because the entry points nest: nlGetMsgSeverity holds it while nlFindMsg locks it
// again, and an output handler called under the lock may come back in on the same thread.
std::recursive_mutex gMutex;
std::atomic<bool> gMutexCreated{false};  // set by the first open, cleared by nlTerm
nlsRepository gState;                    // guarded by gMutex

void nlDefaultOutput(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool hasIdentifier(int32_t severity)
{
    // Codes 0 to 2 and 8 are bare texts. The others begin with an identifier: prefix QMR, number
    // 101 and severity 6 give "QMR0101E ".
    return severity > 2 && severity != 8;
}

// Passes a text to a handler unless the output mode keeps texts back.
void callHandler(int32_t severity, const char* text)
{
    // A severity outside the handler table is dropped, not sent to the default handler.
    if (gState.outputMode == 4 || severity < 0 || severity >= NL_HANDLER_COUNT)
        return;
    // An empty slot falls back to stdout, so texts still appear when no reset has filled the
    // table.
    nlsOutputHandler handler = gState.outputHandlers[severity];
    (handler ? handler : nlDefaultOutput)(text);
}

// Builds one of the repository's own error or warning texts and passes it on;
// with info, the text is also kept there for the caller of the open.
__attribute__((format(printf, 3, 4))) void report(int32_t handler, nlsInfo* info, const char* format, ...)
{
    char text[NL_INFO_MESSAGE_SIZE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (info) {
        // info gets the text before callHandler looks at the output mode, so the caller can read
        // the reason even in mode 4, where no handler runs. The terminator goes to index
        // NL_INFO_MESSAGE_SIZE, so the field has to be one byte longer than that.
        std::strncpy(info->message, text, NL_INFO_MESSAGE_SIZE);
        info->message[NL_INFO_MESSAGE_SIZE] = '\0';
    }
    callHandler(handler, text);
}

// A message that cannot be read: the text goes to the error handler, and 9999,
// the internal-error message, raises the process-wide return code.
__attribute__((format(printf, 2, 3))) void readFailure(bool toErrorLog, const char* format, ...)
{
    char text[NL_INFO_MESSAGE_SIZE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    callHandler(6, text);
    // Of the callers, just the empty index entry in ReadIndex asks for the error log as well;
    // failed reads and allocations go to the handler alone.
    if (toErrorLog)
        nlWriteErrorLog(text);
    nlRaiseGlobalRC(9999);
}

const char* reposNameText()
{
    // The name is null until an open sets it and again after nlFreeReposName, and a null pointer
    // must not reach a %s.
    return gState.reposName ? gState.reposName : "";
}

void copyBounded(char* out, size_t outSize, const char* text)
{
    // A size of zero would wrap in outSize - 1 and turn the bound into a huge one.
    if (outSize == 0)
        return;
    std::strncpy(out, text, outSize - 1);
    // strncpy leaves no terminator when the text fills the space, so it is written in either case.
    out[outSize - 1] = '\0';
}

// Repository names without a directory are looked up in the directory.
std::string joinName(const char* directory, const char* name)
{
    // One slash anywhere makes the name a complete path, and the directory is then ignored. "msg"
    // and "kelenu.txt" give "msg/kelenu.txt", while "./kelenu.txt" stays as it is.
    if (std::strchr(name, '/'))
        return name;
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

// Only a regular file is opened, and without waiting: a FIFO named like the
// catalogue would otherwise hold the open until a writer came. *pNotRegular
// tells the caller that something else stands at the path. The file is read
// whole at once: with a cache of ten messages a run's lines miss it again
// and again, and each miss read the index and the record, two seeks and two
// reads of 4 KiB in the file (some 250 system calls in one run of the
// daemon, a hundred in trevle's).
FILE* nlOpenReposFile(const std::string& path, bool* pNotRegular)
{
    constexpr size_t kWholeLimit = 16u << 20;
    return pslayer::openRegularFileInMemory(path.c_str(), pNotRegular, kWholeLimit);
}

// A directory, FIFO or device where the repository should be has no header
// record to read.
int32_t refuseNotRegular(nlsInfo* info, const std::string& path)
{
    report(6, info, "QMR0103E Error trying to read header record from message repository '%s'.\n", path.c_str());
    return NL_RC_BAD_HEADER;
}

void closeFiles()
{
    // Both pointers can hold the same stream, after an English-only open or a language fallback.
    // It is then closed once, through englishFile; closing it twice would be undefined behaviour.
    if (gState.reposFile && gState.reposFile != gState.englishFile)
        std::fclose(gState.reposFile);
    if (gState.englishFile)
        std::fclose(gState.englishFile);
    // Cleared pointers make isOpen false and a repeated close harmless.
    gState.reposFile = nullptr;
    gState.englishFile = nullptr;
}

bool isOpen()
{
    return gMutexCreated && (gState.reposFile || gState.englishFile);
}

uint16_t getU16(const unsigned char* p)
{
    // Numbers in the repository are big-endian, whatever the host uses: bytes 0x12 0x34 give
    // 0x1234.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t getU32(const unsigned char* p)
{
    // The casts come before the shifts because a byte promotes to signed int, and shifting 0x80 or
    // more left by 24 would reach its sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// ---- cache ---------------------------------------------------------------

void nlCacheUnlink(nlsMsg** head, nlsMsg* entry)
{
    // The list is circular, so an entry that is its own neighbour is the last one and the list
    // becomes empty.
    if (entry->next == entry) {
        *head = nullptr;
    } else {
        entry->prev->next = entry->next;
        entry->next->prev = entry->prev;
        // The head moves on before the entry goes away; otherwise it would point at memory the
        // caller is about to free.
        if (*head == entry)
            *head = entry->next;
    }
    entry->next = entry->prev = entry;
}

void nlCacheInsert(nlsMsg** head, nlsMsg* entry)
{
    // New entries go to the front. Together with the move to the front on a hit, this keeps the
    // list in order of use, with the least recently used entry at head->prev.
    if (!*head) {
        entry->next = entry->prev = entry;
    } else {
        nlsMsg* first = *head;
        entry->next = first;
        entry->prev = first->prev;
        first->prev->next = entry;
        first->prev = entry;
    }
    *head = entry;
}

// ---- reading ---------------------------------------------------------------

FILE* chooseFile(int32_t english)
{
    // When there is no language file, the English stream is recorded in both pointers, so that
    // closeFiles and the fallback test in nlFindMsg recognise them as one file.
    if (english || !gState.reposFile) {
        if (!gState.reposFile)
            gState.reposFile = gState.englishFile;
        return gState.englishFile;
    }
    return gState.reposFile;
}

uint16_t ReadIndex(int32_t msgNum, int32_t english)
{
    FILE* file = chooseFile(english);
    if (!file)
        return 0;
    unsigned char entry[2];
    // The index is an array of two-byte entries in which message 1 sits at byte 64: message 101 is
    // found at 2 * 101 + 62 = 264.
    long offset = 2L * msgNum + 62;
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(entry, 1, 2, file) != 2) {
        // The stream stays open for later lookups, so the end-of-file or error mark left by this
        // one is removed.
        std::clearerr(file);
        readFailure(false, "QMR0105E Error trying to read index for message %u from repository '%s'.\n",
                    static_cast<unsigned>(msgNum), reposNameText());
        return 0;
    }
    // Record numbers count from 1, which leaves 0 free to mean that the message does not exist.
    uint16_t record = getU16(entry);
    if (record == 0)
        readFailure(true, "QMR0106E Message index not found for message %u.\n", static_cast<unsigned>(msgNum));
    return record;
}

nlsMsg* ReadMsg(int32_t msgNum, int32_t english)
{
    // The parts are assembled in the shared gState.msgBuf, so the caller must hold gMutex. The
    // result is a calloc'd entry for the caller to link or free, or null once the failure has been
    // reported.
    uint16_t record = ReadIndex(msgNum, english);
    if (record == 0)
        return nullptr;
    FILE* file = chooseFile(english);
    // Record 1 starts at offset 0 and record 3 at two record lengths. After this seek the parts
    // are read one behind the other without seeking again.
    if (std::fseek(file, long(record - 1) * long(NL_RECORD_SIZE), SEEK_SET) != 0) {
        std::clearerr(file);
        readFailure(false, "QMR0107E Error trying to read header for message %u from repository '%s'.\n",
                    static_cast<unsigned>(msgNum), reposNameText());
        return nullptr;
    }
    char* buf = gState.msgBuf;
    size_t used = 0;
    size_t bodyOffset = 0;
    bool identifierWritten = false;
    int32_t severity = 0;
    char response[16] = "";
    bool more = true;
    while (more) {
        unsigned char header[2];
        if (std::fread(header, 1, 2, file) != 2) {
            std::clearerr(file);
            readFailure(false, "QMR0107E Error trying to read header for message %u from repository '%s'.\n",
                        static_cast<unsigned>(msgNum), reposNameText());
            return nullptr;
        }
        // The top bit says that another part follows, the next four bits are the severity, three
        // bits the response length and the low byte the text length. 0xB140 means: more to come,
        // severity 6, one response byte, 64 text bytes.
        uint16_t h = getU16(header);
        more = (h & 0x8000) != 0;
        // Each part carries its own severity, and the last part's value is the one stored in the
        // entry.
        severity = (h >> 11) & 0x0F;
        size_t responseLen = (h >> 8) & 0x07;
        size_t textLen = h & 0xFF;
        // Three bits allow at most 7 bytes, so r and response have room for them and the
        // terminator. A later part with a response replaces an earlier one.
        if (responseLen > 0) {
            char r[8];
            if (std::fread(r, 1, responseLen, file) != responseLen) {
                std::clearerr(file);
                readFailure(false,
                            "QMR0119E Error trying to read response string for message %u from repository '%s'.\n",
                            static_cast<unsigned>(msgNum), reposNameText());
                return nullptr;
            }
            std::memcpy(response, r, responseLen);
            response[responseLen] = '\0';
        }
        // The identifier is written once, ahead of the first part whose severity calls for it.
        if (hasIdentifier(severity) && !identifierWritten) {
            identifierWritten = true;
            char id[32];
            // The number is cut to its last four digits: message 12345 is shown as 2345, and
            // message 7 as 0007.
            int n = std::snprintf(id, sizeof id, "%s%04u%c ", gState.prefix, static_cast<unsigned>(msgNum % 10000),
                                  nlSeverityLetter(severity));
            size_t idLen = n < 0 ? 0 : std::min<size_t>(n, sizeof id - 1);
            if (used + idLen < NL_MSGBUF_SIZE) {
                // bodyOffset marks an identifier at the very front of the text. If earlier parts
                // have already put text there, it stays 0 and the identifier counts as part of the
                // body.
                if (used == 0)
                    bodyOffset = idLen;
                std::memcpy(buf + used, id, idLen);
                used += idLen;
            }
        }
        // A part without text, or one that would not fit the assembly buffer,
        // makes the message unreadable rather than cut.
        if (textLen == 0 || used + textLen >= NL_MSGBUF_SIZE || std::fread(buf + used, 1, textLen, file) != textLen) {
            std::clearerr(file);
            readFailure(false, "QMR0108E Error trying to read text for message %u from repository '%s'.\n",
                        static_cast<unsigned>(msgNum), reposNameText());
            return nullptr;
        }
        used += textLen;
    }
    // calloc zeroes the five extra bytes, so the text is terminated without a separate step.
    nlsMsg* msg = static_cast<nlsMsg*>(std::calloc(1, offsetof(nlsMsg, text) + used + 5));
    if (!msg) {
        readFailure(false, "QMR0109E Insufficient memory for allocation of message structure.\n");
        return nullptr;
    }
    msg->next = msg->prev = msg;
    msg->msgNum = static_cast<uint16_t>(msgNum);
    msg->severity = static_cast<uint8_t>(severity);
    std::memcpy(msg->response, response, sizeof response);
    // The length has to be stored, because a body with ordered inserts contains zero bytes and
    // strlen would stop at the first.
    msg->textLen = static_cast<uint32_t>(used);
    msg->bodyOffset = static_cast<uint32_t>(bodyOffset);
    std::memcpy(msg->text, buf, used);
    return msg;
}

// ---- formatting ------------------------------------------------------------

// Sink over a repository output buffer (narrow or wide).
class BufferSink : public nlFormatSink {
public:
    // The sink keeps a reference, so the buffer must outlive it.
    BufferSink(nlsBuffer& buffer, size_t limit) : nlFormatSink(limit), mBuffer(buffer) {}

protected:
    void writeNarrow(const char* text, size_t count) override { mBuffer.append(text, count); }
    void writeWide(const char16_t* text, size_t count) override { mBuffer.nlAppendWide(text, count); }

private:
    nlsBuffer& mBuffer;
};

// Sink over a caller's plain buffer; the limit leaves room for the terminator.
template <typename Unit>
class PlainSink : public nlFormatSink {
public:
    // outSize must be at least 1: with 0 the limit would wrap and the terminator would land
    // outside the buffer. The functions that build this sink turn away a zero size first.
    PlainSink(Unit* out, size_t outSize) : nlFormatSink(outSize - 1), mOut(out) { mOut[0] = 0; }

protected:
    void writeNarrow(const char* text, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            put(text[i]);
        // The buffer is terminated after each write, so it holds a valid string whenever
        // formatting stops.
        mOut[mLen] = 0;
    }
    void writeWide(const char16_t* text, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            put(text[i]);
        mOut[mLen] = 0;
    }

private:
    void put(char c)
    {
        // The width is settled at compile time. One unit in gives one unit out in both directions,
        // so mLen and the limit count the same thing.
        if constexpr (sizeof(Unit) == 1)
            mOut[mLen++] = c;
        else
            mOut[mLen++] = nlWidenByte(c);
    }
    void put(char16_t u)
    {
        if constexpr (sizeof(Unit) == 1)
            mOut[mLen++] = nlNarrowUnit(u);
        else
            mOut[mLen++] = u;
    }

    Unit* mOut;
    size_t mLen = 0;
};

// The text of one insert slot, kept in 16-bit units so that narrow and wide
// inserts both survive until the output decides the width.
class SlotSink : public nlFormatSink {
public:
    explicit SlotSink(size_t limit) : nlFormatSink(limit) {}
    std::u16string text;

protected:
    void writeNarrow(const char* t, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            text.push_back(nlWidenByte(t[i]));
    }
    void writeWide(const char16_t* t, size_t count) override { text.append(t, count); }
};

// Checks that a slot's format agrees with its declared argument kind, and keeps the parsed
// conversion in the descriptor for formatBody. Reading a variable argument as the wrong type is
// undefined, so disagreement refuses the body before any argument is touched.
bool checkDescriptor(nlsForm0::Descriptor& d)
{
    // A conversion can take at most two extra arguments, a star width and a star precision.
    if (d.extraCount > 2 || d.kind > NL_KIND_FLOAT)
        return false;
    nlConversion& c = d.conversion;
    // The conversion must span the whole format: "%d" passes, but "%d x" is refused because the
    // conversion ends after two of its four characters.
    if (!nlParseConversion(d.format, d.formatLen, c) || c.length != d.formatLen)
        return false;
    // A percent sign takes no argument and so cannot be an insert. The stars must match the
    // announced extras, as "%*d" does with an extraCount of 1; otherwise later arguments would be
    // read from the wrong place.
    if (c.kind == nlValueKind::Percent || c.starCount() != d.extraCount)
        return false;
    switch (d.kind) {
    case NL_KIND_STRING:
        return c.kind == nlValueKind::Text || c.kind == nlValueKind::WideText;
    case NL_KIND_INT32:
    case NL_KIND_INT64:
        return c.isInteger() || c.kind == nlValueKind::Char || c.kind == nlValueKind::WideChar;
    default:
        return c.kind == nlValueKind::Double;
    }
}

// Length of a zero-terminated piece inside [p, end); the end of the text
// terminates the last piece.
size_t pieceLength(const char* p, const char* end, bool& terminated)
{
    // p may equal end, which gives an empty, unterminated piece. In "ab", zero, "cd" the first
    // piece has length 2 and is terminated; the second has length 2 and is not.
    const void* zero = std::memchr(p, '\0', end - p);
    terminated = zero != nullptr;
    return zero ? static_cast<const char*>(zero) - p : end - p;
}

// Formats a body into the sink. Returns -1 when the body is refused; then no
// argument has been read.
int32_t formatBody(nlFormatSink& sink, const char* body, size_t bodyLen, nlArgumentSource& args)
{
    if (bodyLen == 0)
        return 0;
    // The first byte selects the layout: 1 is a printf-style format read in argument order, 0 is a
    // table of ordered inserts.
    if (body[0] == 1) {
        bool terminated;
        size_t len = pieceLength(body + 1, body + bodyLen, terminated);
        return nlFormatDirect(sink, body + 1, len, args);
    }
    // Any other first byte produces no text and still counts as success.
    if (body[0] != 0)
        return 0;
    // Room for 255 inserts is some 18 KB, and most messages have a few: the
    // parse sets every field the formatting reads, so one layout per thread
    // serves every message (nothing formatted here calls back into it).
    thread_local nlsForm0 layout;
    // The whole layout is checked before the first argument is read, which is what lets a refusal
    // leave the arguments untouched.
    if (!nlParseForm0(body, bodyLen, layout))
        return -1;
    const nlsForm0& f = layout;
    // Arguments can only be read in the order they were passed, while the text may need them in
    // another. So they are formatted into slots first and written out afterwards.
    std::vector<std::u16string> slots(static_cast<size_t>(f.count));
    // All slots draw on this one allowance, so the inserts of a message together stay below
    // NL_MSGBUF_SIZE units.
    size_t slotRoom = NL_MSGBUF_SIZE - 1;
    for (int32_t i = 0; i < f.count; ++i) {
        // order[i] is the slot that the i-th argument fills. With order {1, 0} the first argument
        // is formatted by descriptor 1 into slot 1, and the second lands in slot 0 and appears
        // first in the text.
        int32_t d = f.order[i];
        SlotSink slot(slotRoom);
        nlFormatConversion(slot, f.descriptors[d].conversion, args);
        slotRoom -= slot.written();
        slots[d] = std::move(slot.text);
    }
    // There is one more segment than there are inserts: segment 0 opens the text, and segment j +
    // 1 follows slot j.
    sink.putNarrow(f.segments[0], std::min(f.segmentLens[0], NL_SEGMENT_MAX));
    for (int32_t j = 0; j < f.count; ++j) {
        sink.putWide(slots[j].data(), slots[j].size());
        sink.putNarrow(f.segments[j + 1], std::min(f.segmentLens[j + 1], NL_SEGMENT_MAX));
    }
    return 0;
}

size_t bodyLimit(const char* body, size_t bodyLen, bool wide)
{
    // Only a direct format going to a wide buffer gets the separate limit; ordered inserts use
    // NL_OUTPUT_SIZE at either width.
    if (bodyLen > 0 && body[0] == 1 && wide)
        return NL_WIDE_WORK_SIZE;
    return NL_OUTPUT_SIZE;
}

// Formats message msgNum into the buffer (identifier, then body) under the
// lock. Returns the severity code, or -1 when there is no text.
int32_t formatMessage(int32_t msgNum, nlsBuffer& buffer, nlArgumentSource& args)
{
    // The entry still belongs to the cache and a later lookup may free it, so the caller keeps the
    // lock until the text has been formatted.
    nlsMsg* msg = nlFindMsg(msgNum);
    if (!msg)
        return -1;
    // With a bodyOffset of 0 there is nothing to copy here: an identifier that was written behind
    // earlier text comes out with the body.
    if (hasIdentifier(msg->severity) && msg->bodyOffset > 0)
        buffer.append(msg->text, msg->bodyOffset);
    const char* body = msg->text + msg->bodyOffset;
    size_t bodyLen = msg->textLen - msg->bodyOffset;
    BufferSink sink(buffer, bodyLimit(body, bodyLen, buffer.isNarrow() == 0));
    // By now the buffer may already hold the identifier. The -1 makes getMessageFrom discard the
    // buffer, so no half message gets out.
    if (formatBody(sink, body, bodyLen, args) < 0) {
        report(6, nullptr,
               "QMR0120E Message %u in repository '%s' has a format that cannot be used safely; "
               "its text is not shown.\n",
               static_cast<unsigned>(msgNum), reposNameText());
        return -1;
    }
    return msg->severity;
}

template <typename Unit, typename Buffer>
int32_t getMessageFrom(int32_t msgNum, Unit** out, nlArgumentSource& args, int32_t* severityOut, bool english)
{
    *out = nullptr;
    // Both results are set before anything can fail, so the caller finds null and 0 on every error
    // path.
    if (severityOut)
        *severityOut = 0;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!isOpen()) {
        // A pending request for English is dropped, or it would apply to the first lookup after a
        // later open.
        gState.useEnglish = 0;
        return -1;
    }
    // The flag is set under the lock that also covers the lookup, so another thread's lookup
    // cannot use it up in between.
    if (english)
        gState.useEnglish = 1;
    Buffer buffer;
    int32_t severity = formatMessage(msgNum, buffer, args);
    if (severity < 0)
        return -1;
    // getLength counts bytes: 24 bytes in a wide buffer are 12 units. The result excludes the
    // terminator, which comes from the zeroed spare units.
    size_t units = buffer.getLength() / sizeof(Unit);
    // Ten spare characters: 10 bytes narrow, 20 bytes wide.
    Unit* text = static_cast<Unit*>(std::calloc(units + 10, sizeof(Unit)));
    if (!text)
        return -1;
    if (units > 0)
        std::memcpy(text, buffer.getData(), units * sizeof(Unit));
    *out = text;
    if (severityOut)
        *severityOut = severity;
    return static_cast<int32_t>(units);
}

template <typename Unit, typename Buffer>
int32_t getMessage(int32_t msgNum, Unit** out, va_list args, int32_t* severityOut, bool english)
{
    va_list copy;
    // Reading goes through a copy, so the caller's list is not advanced. The local also gives
    // &copy the right type on platforms where va_list is an array and the parameter has decayed to
    // a pointer.
    va_copy(copy, args);
    nlVaListSource source(&copy);
    int32_t result = getMessageFrom<Unit, Buffer>(msgNum, out, source, severityOut, english);
    va_end(copy);
    return result;
}

// Characters of a UTF-8 text: every byte that does not continue a sequence
// starts a character, so an invalid byte counts as one.
int32_t countChars(const char* text)
{
    int32_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "Grüße" is seven bytes and counts
    // as 5.
    for (; *text; ++text)
        if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool nlReadHeaderRecord(nlsInfo* info, int32_t& rc)
{
    unsigned char header[NL_HEADER_SIZE];
    if (std::fseek(gState.reposFile, 0, SEEK_SET) != 0 ||
        std::fread(header, 1, NL_HEADER_SIZE, gState.reposFile) != NL_HEADER_SIZE) {
        std::clearerr(gState.reposFile);
        report(6, info, "QMR0103E Error trying to read header record from message repository '%s'.\n", reposNameText());
        rc = NL_RC_BAD_HEADER;
        return false;
    }
    // The first four bytes must hold the control value; only then are the other header fields
    // used. rc is set on failure only.
    if (getU32(header) != NL_CONTROL_VALUE) {
        report(6, info, "QMR0113E Message repository '%s' has an invalid control record.\n", reposNameText());
        rc = NL_RC_BAD_CONTROL;
        return false;
    }
    // Bytes 27 to 29 hold the identifier prefix without a terminator. A zero in byte 27 means that
    // the file has none.
    if (header[27] != 0) {
        std::memcpy(gState.prefix, header + 27, 3);
        gState.prefix[3] = '\0';
    } else {
        std::strcpy(gState.prefix, "QMR");
    }
    // These are the repository's own format codes; nlInit keeps them wherever its caller passed 0.
    if (info) {
        info->dateFormat = header[20];
        info->timeFormat = header[21];
        info->numberFormat = header[22];
    }
    return true;
}

// The fallback warning names the language the caller asked for: a known
// language tag in the name, else the three characters after a component
// prefix.
void warnLanguageFallback(nlsInfo* info, const char* directory, const char* name)
{
    std::string upper = name;
    // Only ASCII letters are raised, which keeps the comparison independent of the locale.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    static const char* const tags[] = {"ENU", "PTB", "CHS", "CHT", "FRA", "DEU", "ITA", "JPN", "KOR", "ESP"};
    for (const char* tag : tags) {
        // The tag may stand anywhere in the name. If a name contains several, the first in table
        // order decides.
        if (upper.find(tag) != std::string::npos) {
            report(5, info,
                   "QMR0102W Unable to open the message repository %s. The American English repository will "
                   "be used instead.\n",
                   joinName(directory, name).c_str());
            return;
        }
    }
    std::string language = "en_US";
    static const char* const prefixes[] = {"LUMOS", "LUMOE", "QXMF", "KEL"};
    size_t best = std::string::npos;
    for (const char* prefix : prefixes) {
        // The prefix found furthest to the right wins. The characters are taken from the original
        // name, so their case is kept: "kelplk.txt" matches KEL at 0 and yields "plk". Without any
        // prefix the text says en_US.
        size_t at = upper.rfind(prefix);
        if (at != std::string::npos && (best == std::string::npos || at >= best)) {
            best = at;
            language = std::string(name).substr(at + std::strlen(prefix), 3);
        }
    }
    report(5, info,
           "A message repository is not available for your system's configured language %s. The US English "
           "message repository is used instead.",
           language.c_str());
}

int32_t nlOpenFiles(const char* reposFile, int32_t cacheSize, const char* directory, nlsInfo* info,
                    const char* englishFile)
{
    // englishFile must not be null here; nlInit replaces a missing one. Overlong names are refused
    // without a report, so info->message stays empty.
    if ((reposFile && std::strlen(reposFile) > NL_MAX_REPOS_NAME) || std::strlen(englishFile) > NL_MAX_REPOS_NAME ||
        (directory && std::strlen(directory) > NL_MAX_DIRECTORY))
        return NL_RC_OPEN_FAILED;
    // Called for its side effect: it sets gMutexCreated, without which isOpen stays false.
    nlGetMutex();
    gState.cacheSize = cacheSize;
    if (!directory || !*directory)
        directory = ".";
    if (reposFile && *reposFile) {
        nlFreeReposName();
        std::string englishPath = joinName(directory, englishFile);
        bool notRegular = false;
        // An English file still open from an earlier call is kept and not opened again.
        if (!gState.englishFile) {
            gState.englishFile = nlOpenReposFile(englishPath, &notRegular);
            if (notRegular)
                return refuseNotRegular(info, englishPath);
            if (!gState.englishFile) {
                report(6, info, "QMR0101E Unable to open English message repository '%s'.\n", englishFile);
                return NL_RC_OPEN_FAILED;
            }
        }
        std::string path = joinName(directory, reposFile);
        // If both names lead to the same path, one stream serves both roles.
        FILE* language = path == englishPath ? gState.englishFile : nlOpenReposFile(path, &notRegular);
        if (notRegular)
            return refuseNotRegular(info, path);
        // The old language file is closed only if it is a stream of its own, because the English
        // one is still needed.
        if (gState.reposFile && gState.reposFile != gState.englishFile)
            std::fclose(gState.reposFile);
        gState.reposFile = nullptr;
        if (language) {
            gState.reposFile = language;
            gState.reposName = strdup(path.c_str());
        } else {
            // Tells the caller which language the texts will really have; nlInit had put the
            // requested name here.
            if (info)
                copyBounded(info->localeName, sizeof info->localeName, "en_US");
            gState.reposFile = gState.englishFile;
            gState.reposName = strdup(englishPath.c_str());
            warnLanguageFallback(info, directory, reposFile);
        }
        if (!gState.reposName)
            return NL_RC_NO_MEMORY;
    } else {
        // Without a repository name the default file takes both roles, and whatever was open
        // before is closed first.
        std::string path = joinName(directory, kDefaultRepository);
        nlFreeReposName();
        gState.reposName = strdup(path.c_str());
        if (!gState.reposName)
            return NL_RC_NO_MEMORY;
        closeFiles();
        bool notRegular = false;
        FILE* file = nlOpenReposFile(path, &notRegular);
        if (notRegular)
            return refuseNotRegular(info, path);
        if (!file)
            return NL_RC_OPEN_FAILED;
        gState.englishFile = gState.reposFile = file;
    }
    int32_t rc = 0;
    // The prefix and format codes come from reposFile, which is the English stream after a
    // fallback.
    if (!nlReadHeaderRecord(info, rc))
        return rc;
    return 0;
}

// A body's ordered-insert layout, checked against the text's bounds.
bool parseForm0(const char* body, size_t bodyLen, nlsForm0& out)
{
    // Byte 0 is the layout mark and byte 5 the number of inserts. Then follow one order byte per
    // insert, one descriptor per insert (extra count, kind, zero-terminated format) and count + 1
    // text segments. The result points into body, so body must stay in place while out is used.
    if (bodyLen < 6 || body[0] != 0)
        return false;
    const char* end = body + bodyLen;
    // The cast keeps counts above 127 from turning negative where char is signed.
    out.count = static_cast<uint8_t>(body[5]);
    const char* p = body + 6;
    if (static_cast<size_t>(end - p) < static_cast<size_t>(out.count))
        return false;
    out.order = reinterpret_cast<const uint8_t*>(p);
    // The order bytes later index the slots and the descriptors, so each must be below the count.
    for (int32_t i = 0; i < out.count; ++i)
        if (out.order[i] >= out.count)
            return false;
    p += out.count;
    for (int32_t i = 0; i < out.count; ++i) {
        // The shortest descriptor is two bytes and the terminator of an empty format.
        if (end - p < 3)
            return false;
        nlsForm0::Descriptor& d = out.descriptors[i];
        d.extraCount = static_cast<uint8_t>(p[0]);
        d.kind = static_cast<uint8_t>(p[1]);
        p += 2;
        bool terminated;
        d.format = p;
        d.formatLen = pieceLength(p, end, terminated);
        if (!terminated || !checkDescriptor(d))
            return false;
        p += d.formatLen + 1;
    }
    for (int32_t i = 0; i <= out.count; ++i) {
        if (p > end)
            return false;
        bool terminated;
        out.segments[i] = p;
        out.segmentLens[i] = pieceLength(p, end, terminated);
        p += out.segmentLens[i] + 1;
        // Only the last segment may end with the body. "Hello ", zero, "!" serves one insert:
        // "Hello " needs its zero, "!" does not. Afterwards p can stand one past end, but the loop
        // is over by then.
        if (!terminated && i < out.count)
            return false;
    }
    return true;
}

void resetState(const nlsOutputHandler* handlers)
{
    // Files, cached entries and the name are released before the memset, which would otherwise
    // wipe the only pointers to them.
    closeFiles();
    nlCacheFlush(0);
    nlCacheFlush(1);
    nlFreeReposName();
    std::memset(&gState, 0, sizeof gState);
    nlInitLocale(1);
    for (int32_t i = 0; i < NL_HANDLER_COUNT; ++i) {
        nlsOutputHandler h = handlers ? handlers[i] : nullptr;
        // Null handlers become the default one, so a caller may supply just some of them.
        gState.outputHandlers[i] = h ? h : nlDefaultOutput;
    }
    gState.schedLineStart = 1;
    std::strcpy(gState.prefix, "QMR");
}

// Narrows a wide name for the open; false when it is longer than limit bytes.
bool narrowName(const char16_t* name, size_t limit, std::string& out)
{
    out.clear();
    if (!name)
        return true;
    for (size_t i = 0; name[i]; ++i) {
        // A name of exactly limit units still passes; the next unit is the one refused. A null
        // name counts as success with an empty result.
        if (out.size() >= limit)
            return false;
        out.push_back(nlNarrowUnit(name[i]));
    }
    return true;
}

}  // namespace

// ---- public entry points ------------------------------------------------------

std::recursive_mutex& nlGetMutex()
{
    // Asking for the mutex also marks it as created. That alone does not make the repository open,
    // since isOpen wants a file as well.
    gMutexCreated = true;
    return gMutex;
}

char nlSeverityLetter(int32_t code)
{
    // sizeof includes the terminator, hence the - 1. A record can carry severities up to 15, so 9
    // to 15 show '?' in their identifier.
    if (code < 0 || code >= static_cast<int32_t>(sizeof kSeverityLetters - 1))
        return '?';
    return kSeverityLetters[code];
}

nlsRepository* nlReset()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    resetState(nullptr);
    return &gState;
}

nlsRepository* nlResetWithHandlers(const nlsOutputHandler* handlers)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    resetState(handlers);
    return &gState;
}

nlsRepository* nlGetControl()
{
    // This is the live state, handed out without locking. Code that uses its fields while other
    // threads look up messages has to hold the mutex.
    return &gState;
}

void nlSetPrefix(const char* prefix)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Cached messages keep the identifier they were read with, so a new prefix shows only in
    // messages read afterwards. The next successful open sets the prefix again from the header.
    copyBounded(gState.prefix, sizeof gState.prefix, prefix ? prefix : "");
}

void nlFreeReposName()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    std::free(gState.reposName);
    gState.reposName = nullptr;
}

void nlSetEnglishNext()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Holds for one lookup: nlFindMsg clears the flag as soon as it has read it.
    gState.useEnglish = 1;
}

void nlCacheFlush(int32_t list)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (list < 0 || list > 1)
        return;
    // Unlinking moves the head to the next entry and sets it to null after the last, which ends
    // the loop.
    while (nlsMsg* entry = gState.cache[list]) {
        nlCacheUnlink(&gState.cache[list], entry);
        std::free(entry);
    }
}

int32_t nlInit(const char* reposFile, int32_t cacheSize, const char* directory, int32_t outputMode, int32_t dateFormat,
               int32_t timeFormat, int32_t numberFormat, nlsInfo* info, const char* englishFile)
{
    std::lock_guard<std::recursive_mutex> lock(nlGetMutex());
    if (info) {
        copyBounded(info->localeName, sizeof info->localeName, reposFile ? reposFile : "");
        info->message[0] = '\0';
        info->dateFormat = info->timeFormat = info->numberFormat = 0;
    }
    gState.outputMode = outputMode;
    if (!englishFile || !*englishFile)
        englishFile = kDefaultRepository;
    int32_t rc = nlOpenFiles(reposFile, cacheSize, directory, info, englishFile);
    if (rc != 0) {
        // A repository that failed its checks is not read at all, so that a
        // damaged or foreign file can never be taken for messages.
        closeFiles();
    }
    int32_t codes[3] = {dateFormat, timeFormat, numberFormat};
    int32_t* targets[3] = {info ? &info->dateFormat : nullptr, info ? &info->timeFormat : nullptr,
                           info ? &info->numberFormat : nullptr};
    for (int32_t i = 0; i < 3; ++i) {
        // A nonzero code from the caller wins and is also stored in info; a zero takes the
        // header's value. If the caller passes 0 and the header says 2, then 2 is set. Without
        // info there is nowhere to take it from and the 0 is passed on.
        if (codes[i] != 0 && targets[i])
            *targets[i] = codes[i];
        else if (codes[i] == 0 && targets[i])
            codes[i] = *targets[i];
    }
    nlSetDateFormat(codes[0]);
    nlSetTimeFormat(codes[1]);
    nlSetNumberFormat(codes[2]);
    gState.stampConsole = 0;
    // Set after a failed open too, so the return code tells whether messages can be read, not this
    // flag.
    gState.initialised = 1;
    return rc;
}

int32_t nlInitW(const char16_t* reposFile, int32_t cacheSize, const char16_t* directory, int32_t outputMode,
                int32_t dateFormat, int32_t timeFormat, int32_t numberFormat, nlsInfo* info,
                const char16_t* englishFile)
{
    std::string repos, dir, english;
    if (!narrowName(reposFile, NL_MAX_REPOS_NAME + 1, repos) || !narrowName(directory, NL_MAX_DIRECTORY + 1, dir) ||
        !narrowName(englishFile, NL_MAX_DIRECTORY + 1, english))
        return NL_RC_OPEN_FAILED;
    // A null name is passed on as null, not as an empty string, so nlInit sees the same arguments
    // as from a narrow caller.
    return nlInit(reposFile ? repos.c_str() : nullptr, cacheSize, directory ? dir.c_str() : nullptr, outputMode,
                  dateFormat, timeFormat, numberFormat, info, englishFile ? english.c_str() : nullptr);
}

int32_t nlTerm()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (gState.reposFile && gState.reposFile != gState.englishFile)
        std::fflush(gState.reposFile);
    if (gState.englishFile)
        std::fflush(gState.englishFile);
    closeFiles();
    // Entries read from the closed files must not answer for a later open.
    nlCacheFlush(0);
    nlCacheFlush(1);
    // Only the flag is cleared. The mutex itself lives on, so calls after this one can still lock
    // it and then find the repository closed.
    gMutexCreated = false;
    gState.initialised = 0;
    return 0;
}

nlsMsg* nlFindMsg(int32_t msgNum)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // List 0 holds normal lookups and list 1 those that asked for English, so the same number can
    // be cached in both languages.
    int32_t list = gState.useEnglish ? 1 : 0;
    int32_t english = gState.useEnglish;
    // The request is used up before any check, so a lookup that fails does not leave it behind for
    // the next.
    gState.useEnglish = 0;
    if (msgNum < 0 || msgNum > 0xFFFF || !isOpen())
        return nullptr;
    nlsMsg** head = &gState.cache[list];
    int32_t counted = 0;
    if (nlsMsg* first = *head) {
        nlsMsg* entry = first;
        do {
            ++counted;
            if (entry->msgNum == msgNum) {
                // A hit moves to the front and so becomes the last candidate for eviction. The
                // returned entry stays the cache's property: callers must not free it, and it is
                // valid only while the lock is held.
                nlCacheUnlink(head, entry);
                nlCacheInsert(head, entry);
                return entry;
            }
            entry = entry->next;
        } while (entry != first);
    }
    nlsMsg* msg = ReadMsg(msgNum, english);
    // The English copy is cached in list 0 like a normal hit, so the next request for the number
    // needs no file. The failed first attempt has by now reported its error and raised the return
    // code.
    if (!msg && !english && gState.reposFile != gState.englishFile)
        msg = ReadMsg(msgNum, 1);
    if (!msg)
        return nullptr;
    // On a miss the loop has counted the whole list. With a cacheSize of 10 and ten entries, the
    // oldest goes and the new one makes ten again. Even a cacheSize of 0 keeps one entry, because
    // the returned pointer needs an owner.
    if (counted >= gState.cacheSize && *head) {
        nlsMsg* last = (*head)->prev;
        nlCacheUnlink(head, last);
        std::free(last);
    }
    nlCacheInsert(head, msg);
    return msg;
}

int32_t nlGetMsg(int32_t msgNum, char** out, va_list args, int32_t* severityOut)
{
    return getMessage<char, nlsCharBuffer>(msgNum, out, args, severityOut, false);
}

int32_t nlGetMsgW(int32_t msgNum, char16_t** out, va_list args, int32_t* severityOut)
{
    return getMessage<char16_t, nlsWcharBuffer>(msgNum, out, args, severityOut, false);
}

char* nlGetEnglishMsg(int32_t msgNum, ...)
{
    // Stays null when there is no text; otherwise the block belongs to the caller.
    char* text = nullptr;
    va_list args;
    va_start(args, msgNum);
    getMessage<char, nlsCharBuffer>(msgNum, &text, args, nullptr, true);
    va_end(args);
    return text;
}

char16_t* nlGetEnglishMsgW(int32_t msgNum, ...)
{
    char16_t* text = nullptr;
    va_list args;
    va_start(args, msgNum);
    getMessage<char16_t, nlsWcharBuffer>(msgNum, &text, args, nullptr, true);
    va_end(args);
    return text;
}

int32_t nlvEnglishMsgLen(char** out, int32_t msgNum, va_list args)
{
    getMessage<char, nlsCharBuffer>(msgNum, out, args, nullptr, true);
    // Counts characters, unlike nlvMsgLen, which returns bytes: for "Grüße" this gives 5 and that
    // one 7.
    return *out ? countChars(*out) : 0;
}

int32_t nlvEnglishMsgLenW(char16_t** out, int32_t msgNum, va_list args)
{
    int32_t units = getMessage<char16_t, nlsWcharBuffer>(msgNum, out, args, nullptr, true);
    // Counts 16-bit units, and a failure's -1 becomes 0, so only *out tells an empty text from a
    // missing one.
    return *out ? units : 0;
}

int32_t nlEnglishMsgLen(char** out, int32_t msgNum, ...)
{
    va_list args;
    va_start(args, msgNum);
    int32_t len = nlvEnglishMsgLen(out, msgNum, args);
    va_end(args);
    return len;
}

int32_t nlEnglishMsgLenW(char16_t** out, int32_t msgNum, ...)
{
    va_list args;
    va_start(args, msgNum);
    int32_t len = nlvEnglishMsgLenW(out, msgNum, args);
    va_end(args);
    return len;
}

char* nlGetMsgText(int32_t msgNum, ...)
{
    char* text = nullptr;
    va_list args;
    va_start(args, msgNum);
    getMessage<char, nlsCharBuffer>(msgNum, &text, args, nullptr, false);
    va_end(args);
    return text;
}

char16_t* nlGetMsgTextW(int32_t msgNum, ...)
{
    char16_t* text = nullptr;
    va_list args;
    va_start(args, msgNum);
    getMessage<char16_t, nlsWcharBuffer>(msgNum, &text, args, nullptr, false);
    va_end(args);
    return text;
}

int32_t nlvMsgLen(char** out, int32_t msgNum, va_list args)
{
    int32_t len = getMessage<char, nlsCharBuffer>(msgNum, out, args, nullptr, false);
    // The length is in bytes without the terminator, and 0 when there is no text.
    return *out ? len : 0;
}

int32_t nlvMsgLenW(char16_t** out, int32_t msgNum, va_list args)
{
    int32_t len = getMessage<char16_t, nlsWcharBuffer>(msgNum, out, args, nullptr, false);
    return *out ? len : 0;
}

int32_t nlMsgLen(char** out, int32_t msgNum, ...)
{
    va_list args;
    va_start(args, msgNum);
    int32_t len = nlvMsgLen(out, msgNum, args);
    va_end(args);
    return len;
}

int32_t nlMsgLenW(char16_t** out, int32_t msgNum, ...)
{
    va_list args;
    va_start(args, msgNum);
    int32_t len = nlvMsgLenW(out, msgNum, args);
    va_end(args);
    return len;
}

int32_t nlGetMsgSeverity(int32_t msgNum)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!isOpen())
        return NL_SEV_ERROR;
    nlsMsg* msg = nlFindMsg(msgNum);
    // 255 cannot be a real severity, as the record has just four bits for it. It means that the
    // open repository has no readable message of this number.
    return msg ? msg->severity : 255;
}

int32_t nlGetMsgResponse(int32_t msgNum, char* out, size_t outSize)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!isOpen())
        return -1;
    nlsMsg* msg = nlFindMsg(msgNum);
    if (!msg)
        return -1;
    // The response is at most 7 characters, and an empty string if the message has none. On -1 the
    // caller's buffer is left unchanged.
    copyBounded(out, outSize, msg->response);
    return 0;
}

int32_t nlGetMsgTemplate(int32_t msgNum, char* out, size_t outSize, int32_t english)
{
    if (outSize == 0)
        return -1;
    // Emptied before the first possible failure, so from here on the buffer holds a valid string
    // whatever happens.
    out[0] = '\0';
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!isOpen())
        return -1;
    if (english)
        gState.useEnglish = 1;
    nlsMsg* msg = nlFindMsg(msgNum);
    if (!msg)
        return -1;
    // Capping the identifier at outSize - 1 leaves at least one unit for nlStarInserts, which
    // refuses a size of zero.
    size_t id = hasIdentifier(msg->severity) ? std::min<size_t>(msg->bodyOffset, outSize - 1) : 0;
    std::memcpy(out, msg->text, id);
    out[id] = '\0';
    int32_t len = nlStarInserts(msg->text + msg->bodyOffset, msg->textLen - msg->bodyOffset, out + id, outSize - id);
    return len < 0 ? -1 : 0;
}

void nlOutput(int32_t severity, const char* text)
{
    if (!text)
        return;
    // The handler gets a bounded copy, so a long text is cut to NL_OUTPUT_SIZE - 1 bytes. Without
    // memory for the copy the text is dropped.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[NL_OUTPUT_SIZE]);
    if (!copy)
        return;
    copyBounded(copy.get(), NL_OUTPUT_SIZE, text);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    callHandler(severity, copy.get());
}

bool nlParseForm0(const char* body, size_t bodyLen, nlsForm0& out)
{
    return parseForm0(body, bodyLen, out);
}

namespace {
// Formats a message body with the caller's arguments into out, limit units
// at most; the caller's list is read through a copy.
template <typename Unit>
int32_t orderInserts(const char* body, size_t bodyLen, Unit* out, size_t limit, va_list args)
{
    PlainSink<Unit> sink(out, limit);
    va_list copy;
    va_copy(copy, args);
    nlVaListSource source(&copy);
    int32_t rc = formatBody(sink, body, bodyLen, source);
    va_end(copy);
    // The count excludes the terminator and, for a text that was cut, covers only what was
    // written.
    return rc < 0 ? -1 : static_cast<int32_t>(sink.written());
}
}  // namespace

int32_t nlOrderInsertToBuf(const char* body, size_t bodyLen, char* out, size_t outSize, va_list args)
{
    if (!out || outSize == 0)
        return -1;
    return orderInserts(body, bodyLen, out, outSize, args);
}

int32_t nlOrderInsertToBufW(const char* body, size_t bodyLen, char16_t* out, size_t outSize, va_list args)
{
    if (!out || outSize == 0)
        return -1;
    // However large the caller's buffer is, at most NL_WIDE_WORK_SIZE units are used, terminator
    // included.
    return orderInserts(body, bodyLen, out, std::min(outSize, NL_WIDE_WORK_SIZE), args);
}

int32_t nlStarInserts(const char* body, size_t bodyLen, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return -1;
    // Shows a message without its arguments: each insert becomes a star and no argument is read.
    // "Copied %d%%" comes out as "Copied *%%".
    PlainSink<char> sink(out, outSize);
    if (bodyLen == 0)
        return 0;
    if (body[0] == 1) {
        bool terminated;
        size_t len = pieceLength(body + 1, body + bodyLen, terminated);
        const char* f = body + 1;
        size_t start = 0;
        for (size_t i = 0; i < len; ++i) {
            if (f[i] != '%')
                continue;
            nlConversion c;
            // A percent sign that starts no valid conversion stays as text: start is not moved, so
            // the next copied stretch includes it.
            if (!nlParseConversion(f + i, len - i, c))
                continue;
            sink.putNarrow(f + start, i - start);
            sink.putNarrow(c.kind == nlValueKind::Percent ? "%%" : "*", c.kind == nlValueKind::Percent ? 2 : 1);
            // One less than the length, because the loop adds the last step itself.
            i += c.length - 1;
            start = i + 1;
        }
        sink.putNarrow(f + start, len - start);
        return static_cast<int32_t>(sink.written());
    }
    if (body[0] != 0)
        return 0;
    // The layout is too large for a comfortable place on the stack, so it is allocated for the
    // duration of the call.
    auto layout = std::make_unique<nlsForm0>();
    if (!parseForm0(body, bodyLen, *layout))
        return -1;
    // Which argument fills which slot does not matter here, since each slot shows the same star
    // between its two segments.
    for (int32_t i = 0; i <= layout->count; ++i) {
        if (i > 0)
            sink.putNarrow("*", 1);
        sink.putNarrow(layout->segments[i], layout->segmentLens[i]);
    }
    return static_cast<int32_t>(sink.written());
}

int32_t nlGetMsgValues(int32_t msgNum, char** out, const nlInsertValue* values, size_t count, int32_t english,
                       int32_t* severityOut)
{
    // The same path as the variadic getters, with the arguments taken from an array, for callers
    // that hold their inserts as values.
    nlValueSource source(values, count);
    int32_t len = getMessageFrom<char, nlsCharBuffer>(msgNum, out, source, severityOut, english != 0);
    return *out ? len : 0;
}
