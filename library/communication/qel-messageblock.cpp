/*
 * Builds a message as one growing text of nested sections and typed items, and moves it over a
 * portal as a frame with its length in front. Writers append to mText; readers check the keyword
 * at mPosition and move behind the item, so both sides must name the same items in the same order.
 * A part being read works on its parent's text and hands the position back. Sending runs write()
 * and then frames the text; receiving checks the header, gathers the text, attaches an object if
 * one follows and then runs read().
 */
#include "library/communication/qel-messageblock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-timeoutexception.h"
#include "library/communication/qel-messagestreamexception.h"
#include "library/communication/qel-portalserialization.h"
#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-receivedtext.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaulttrace.h"

// An attached object and whether it is to be deleted here. Blocks hold it through a shared
// pointer, so copies and parts refer to one object and one flag. An owned object goes with the
// last block that refers to it, unless takeSerializable has cleared the flag; one that is not
// owned must outlive the blocks that use it.
struct QEL_MessageBlock::Attachment {
    QEL_Serializable* pObject = nullptr;
    bool owned = false;

    Attachment(QEL_Serializable* pGiven, bool isOwned) : pObject(pGiven), owned(isOwned) {}
    ~Attachment()
    {
        if (owned) {
            delete pObject;
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
};

namespace {

// Settings for the whole process, atomic because one thread may change them while another reads a
// frame.
std::atomic<int64_t> maxFrameSize{QEL_MessageBlock::DEFAULT_MAX_FRAME_SIZE};
std::atomic<int32_t> frameReadTimeLimit{QEL_MessageBlock::DEFAULT_FRAME_READ_TIME_LIMIT};

const char16_t kTextEnd[] = u"}:tend{}";
// Must equal the number of characters in kTextEnd, because takeItem moves the position on by this
// amount.
constexpr size_t kTextEndLength = 8;
const char kReadFailed[] = "Error: read from unicode socket failed";
const char kSendFailed[] = "Error: send to unicode socket failed";
// No list element is shorter than an empty section (":x{}").
constexpr size_t kMinElementCharacters = 4;
// The frame text is read in pieces of this many bytes (an even number), so
// memory follows what has arrived.
constexpr size_t kReceiveBytes = 64 * 1024;
// A text being written grows by doubling from here.
constexpr size_t kFirstWriteCharacters = 256;
// Names up to this long, with ":" and "{", are opened on the stack.
constexpr size_t kShortName = 64;
// An item's value is widened in pieces of this many characters.
constexpr size_t kItemPieceCharacters = 64;
// Base64 lines as the writer makes them.
constexpr size_t kBase64LineBytes = 57;
// 57 bytes are 19 groups of three, and each group becomes four characters: 19 * 4 = 76.
constexpr size_t kBase64LineCharacters = 76;
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QEL_WString widen(const char* pText)
{
    return QEL_WString(pText);
}

// Leading sign and digits, as the readers of these items have always taken
// them; characters behind the digits are ignored.
int64_t parseDecimal(const QEL_WString& text, size_t start, size_t end, bool* pNegative = nullptr)
{
    size_t i = start;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Gathered without a sign, and held at the largest value instead of wrapping when there are
    // too many digits. "-12abc" gives -12, and a text with no digits gives 0.
    uint64_t value = 0;
    for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - u'0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    if (pNegative != nullptr) {
        *pNegative = negative;
    }
    // Negated while still unsigned, where wrapping is defined: 5 becomes 2^64 - 5, which the
    // conversion turns into -5.
    return negative ? int64_t(0 - value) : int64_t(value);
}

// Gives -1 for a character outside the alphabet, since 0 is the value of A. The fill character =
// also gives -1, so getBase64 handles it before calling this.
int32_t decodeBase64Character(char16_t c)
{
    if (c >= u'A' && c <= u'Z') {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9') {
        return c - u'0' + 52;
    }
    if (c == u'+') {
        return 62;
    }
    if (c == u'/') {
        return 63;
    }
    return -1;
}

void traceFrame(const char* pDirection, bool serial, int64_t bytes)
{
    // The header and the length only: the text may hold secrets.
    QEL_TRACE(SOCKET_DATA, pDirection << (serial ? " :serial{" : " :length{") << bytes << "}");
}

// Called while another error is about to be raised; an exception from stop must not take that
// error's place.
void stopQuietly(const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    try {
        pcPortal->stop(QEL_Portal::DUPLEX);
    } catch (const QEL_Exception& exception) {
        QEL_TRACE(TRACE_ALL, exception.getMessage().toAscii().data() << " ignored.");
    } catch (...) {
        QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
    }
}

// The first character of a frame may keep the reader waiting as long as the
// connection is idle; it starts the frame's deadline for everything after it.
char16_t readCharacter(const QEL_CountedPointer<QEL_Portal>& pcPortal, QEL_FrameDeadline& deadline)
{
    unsigned char bytes[2];
    pcPortal->readBy(bytes, 2, deadline);
    // Called after every character, but just the first call has an effect, because a running
    // deadline is left as it is. With a limit of 0 it does not start at all.
    deadline.start(QEL_MessageBlock::getFrameReadTimeLimit());
    return static_cast<char16_t>((bytes[0] << 8) | bytes[1]);
}

// A received character, printable in a message text.
std::string shown(char16_t c)
{
    if (c >= 0x20 && c < 0x7F) {
        return std::string(1, char(c));
    }
    // Makes a control character visible in the error text: a NUL is shown as 0x0000.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", unsigned(c));
    return buffer;
}

[[noreturn]] void raiseFrameError(const std::string& text, int32_t line)
{
    throw QEL_IllegalStateException(QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), line, text.c_str()));
}

}  // namespace

QEL_MessageBlock::QEL_MessageBlock(const QEL_WString& name)
    : mPosition(0),
      mStart(0),
      mErrorCode(ERROR_NONE),
      mCount(0)
{
    initKey(name.view().data(), name.length());
}

QEL_MessageBlock::QEL_MessageBlock(const char16_t* pName)
    : mPosition(0),
      mStart(0),
      mErrorCode(ERROR_NONE),
      mCount(0)
{
    initKey(pName, QEL_WString::textLength(pName));
}

// The copy refers to the same attachment, so an owned object is still deleted once, after the last
// of the copies.
QEL_MessageBlock::QEL_MessageBlock(const QEL_MessageBlock& other) = default;

QEL_MessageBlock& QEL_MessageBlock::operator=(const QEL_MessageBlock& other) = default;

QEL_MessageBlock::~QEL_MessageBlock() = default;

// A plain block consists of its opened section alone, so there is nothing to add. The list writers
// depend on this: writePart with a plain block named "list" appends exactly :list{.
void QEL_MessageBlock::write() {}

void QEL_MessageBlock::read() {}

// The distance between two elements in a block list. A subclass with members of its own has to
// return its own size, or the list would look for the second element inside the first.
size_t QEL_MessageBlock::elementSize() const
{
    return sizeof(QEL_MessageBlock);
}

void QEL_MessageBlock::initKey(const char16_t* pName, size_t length)
{
    // Every block starts as its opened section, and most never hold more (the
    // names of parts): one block for the text, shared by the key.
    if (length + 2 <= kShortName) {
        char16_t opened[kShortName];
        opened[0] = u':';
        std::copy_n(pName, length, opened + 1);
        opened[length + 1] = u'{';
        mText = QEL_WString(opened, length + 2);
    } else {
        std::u16string opened(1, u':');
        opened.append(pName, length);
        opened.push_back(u'{');
        mText = QEL_WString(opened.data(), opened.size());
    }
    mKey = mText;
    // Cuts the brace off again, so the key is the name with its colon. For "list" the text is
    // :list{, the key :list and the position 6, just behind the brace.
    mKey.remove(length + 1);
    mPosition = length + 2;
}

void QEL_MessageBlock::openSection()
{
    const size_t keyLength = mKey.length();
    const std::u16string_view text = mText.view();
    // A block that holds its opened section and nothing else keeps it as it
    // is: a part is opened once when it is made and again when it is written.
    if (text.size() != keyLength + 1 || text.back() != u'{' || text.substr(0, keyLength) != mKey.view()) {
        // Drops what an earlier use left in the text, so that a block written twice does not hold
        // its items twice.
        mText = mKey;
        mText.append(u'{');
    }
    mPosition = mStart + keyLength + 1;
}

// Appends the same characters as writePart does for a plain block of this name, but without
// building a block. skipPart is its counterpart for reading.
void QEL_MessageBlock::openPart(const char16_t* pName)
{
    const size_t length = QEL_WString::textLength(pName);
    makeRoom(length + 2);
    mText.append(u':');
    mText.append(pName);
    mText.append(u'{');
}

// With the name "count" and the value 3 this appends :count{:int{3}}.
void QEL_MessageBlock::putIntPart(const char16_t* pName, int32_t value)
{
    openPart(pName);
    putInt(value);
    closeSection();
}

void QEL_MessageBlock::closeSection()
{
    makeRoom(1);
    mText.append(u'}');
}

void QEL_MessageBlock::makeRoom(size_t characters)
{
    // The strings' own growth adds at most 1024 characters at a time, which
    // makes a long text quadratic to build; a block's text doubles instead.
    const size_t length = mText.length();
    const size_t needed = length + characters;
    const size_t room = mText.capacity() / sizeof(char16_t);
    if (needed <= room) {
        return;
    }
    // Takes the larger of double the room and what is needed now, so one long item does not cause
    // several steps. With room for 256 and 250 in use, 10 more characters need 260 and get 512.
    QEL_WString larger(std::max(needed, std::max(2 * room, kFirstWriteCharacters)));
    larger.append(mText);
    mText = larger;
}

void QEL_MessageBlock::rewind()
{
    // Counted from mStart, so a part inside a message goes back to its own first item and not to
    // the message's.
    mPosition = mStart + mKey.length() + 1;
}

QEL_WString QEL_MessageBlock::peek(size_t count) const
{
    // Clipped at the end of the text instead of raising. A message that stops too early therefore
    // shows up in takeItem as a keyword that does not match.
    if (mPosition >= mText.length()) {
        return QEL_WString();
    }
    const size_t left = mText.length() - mPosition;
    return mText.subString(mPosition, count < left ? count : left);
}

QEL_WString QEL_MessageBlock::getBlockText() const
{
    return mStart == 0 ? mText : mText.subString(mStart);
}

// --- Writers ---------------------------------------------------------------------

void QEL_MessageBlock::appendItem(const char16_t* pKeyword, size_t keywordLength, const char* pValue,
                                  size_t valueLength)
{
    // The lengths serve to reserve room, with 2 for the braces; the keyword itself is appended up
    // to its NUL. For :int{42} that is 4 + 2 + 2 = 8 characters.
    makeRoom(keywordLength + valueLength + 2);
    mText.append(pKeyword);
    mText.append(u'{');
    // Widened piece by piece on the stack: an item makes no string of its own.
    char16_t piece[kItemPieceCharacters + 1];
    for (size_t done = 0; done < valueLength;) {
        const size_t n = std::min(valueLength - done, kItemPieceCharacters);
        for (size_t i = 0; i < n; ++i) {
            piece[i] = static_cast<char16_t>(static_cast<signed char>(pValue[done + i]));
        }
        // The append needs a terminated string, which is why the array has one element more than a
        // piece.
        piece[n] = u'\0';
        mText.append(piece);
        done += n;
    }
    mText.append(u'}');
}

template <typename T>
void QEL_MessageBlock::appendNumber(const char16_t* pKeyword, size_t keywordLength, T value)
{
    // The same digits as the C library's %d and %u.
    char digits[24];
    // std::to_chars writes no NUL, so the length is taken from the end pointer. The longest 32-bit
    // value, -2147483648, needs 11 of the 24 characters.
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
    appendItem(pKeyword, keywordLength, digits, size_t(end.ptr - digits));
}

void QEL_MessageBlock::putInt(int32_t value)
{
    appendNumber(u":int", 4, value);
}

// 4294967295 goes out as :uint{-1}; getUInt keeps the low 32 bits of the parsed -1 and so has
// 4294967295 again.
void QEL_MessageBlock::putUInt(uint32_t value)
{
    // Printed signed; the reader keeps the 32 bits, so the value comes back.
    appendNumber(u":uint", 5, static_cast<int32_t>(value));
}

void QEL_MessageBlock::putLong(int32_t value)
{
    appendNumber(u":long", 5, value);
}

// Printed without a sign, unlike putUInt: 4294967295 goes out as :ulong{4294967295}.
void QEL_MessageBlock::putULong(uint32_t value)
{
    appendNumber(u":ulong", 6, value);
}

void QEL_MessageBlock::putDouble(double value)
{
    // As %.1f: the fixed form with one decimal, "nan" and "inf" as the C library spells them.
    char digits[400];
    // The largest double has 309 digits before the point; with a sign, the point and one decimal
    // that is 312 characters, which fits. The item carries one decimal and no more: 3.14159
    // arrives as 3.1.
    const std::to_chars_result end =
        std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed, 1);
    appendItem(u":double", 7, digits, size_t(end.ptr - digits));
}

void QEL_MessageBlock::putSizeT(size_t value)
{
    // The low 32 bits, printed signed, as peers have always written sizes.
    appendNumber(u":size_t", 7, static_cast<int32_t>(static_cast<uint32_t>(value)));
}

void QEL_MessageBlock::putText(const QEL_WString& value)
{
    // The text is written without any escaping, so an end sequence inside it would end the item
    // early, and the rest would be read as items of the message. A single } does no harm, because
    // the reader looks for the whole sequence.
    if (value.index(kTextEnd) >= 0) {
        // The text itself is not named: it may be a secret.
        throw QEL_IllegalParameterException(
            QEL_CString(":text"), QEL_CString("a text holding the end sequence }:tend{}"), __FILE__, __LINE__);
    }
    makeRoom(value.length() + 6 + kTextEndLength);
    mText.append(u":text{");
    mText.append(value);
    mText.append(kTextEnd);
}

void QEL_MessageBlock::putBase64(const void* pBytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(pBytes);
    // Four characters per three bytes and a line end per 57 bytes.
    makeRoom(10 + (length + 2) / 3 * 4 + length / kBase64LineBytes + 1);
    mText.append(u":base64{");
    // Since 57 is a multiple of three, every line but the last consists of full groups, and fill
    // characters can occur at the end of the value only.
    for (size_t line = 0; line < length; line += kBase64LineBytes) {
        const size_t lineEnd = line + kBase64LineBytes < length ? line + kBase64LineBytes : length;
        for (size_t i = line; i < lineEnd; i += 3) {
            // One byte left over gives two characters and ==, two bytes give three characters and
            // =. The single byte 0x41 becomes QQ==.
            const size_t n = lineEnd - i < 3 ? lineEnd - i : 3;
            const uint32_t group =
                (uint32_t(p[i]) << 16) | (n > 1 ? uint32_t(p[i + 1]) << 8 : 0) | (n > 2 ? uint32_t(p[i + 2]) : 0);
            mText.append(char16_t(kBase64Alphabet[(group >> 18) & 0x3F]));
            mText.append(char16_t(kBase64Alphabet[(group >> 12) & 0x3F]));
            mText.append(n > 1 ? char16_t(kBase64Alphabet[(group >> 6) & 0x3F]) : u'=');
            mText.append(n > 2 ? char16_t(kBase64Alphabet[group & 0x3F]) : u'=');
        }
        // The last line gets its line end too. An empty value has no line and goes out as
        // :base64{}.
        mText.append(u'\n');
    }
    mText.append(u'}');
}

void QEL_MessageBlock::putBool(bool value)
{
    if (value) {
        appendItem(u":bool", 5, "true", 4);
    } else {
        appendItem(u":bool", 5, "false", 5);
    }
}

// --- Readers ---------------------------------------------------------------------

void QEL_MessageBlock::refuse(const QEL_WString& errorText, const char* pName, const QEL_WString& value, int32_t line)
{
    // Records the reason in the block before raising, so that whoever catches the exception can
    // still fetch it with takeError.
    setError(ERROR_ITEM_TYPE, errorText);
    throw QEL_IllegalParameterException(QEL_WString(pName), value, __FILE__, line);
}

// Checks the keyword at the position, finds the end of the item and reports the value as a range
// of mText, so numbers are parsed in place. The position moves only after the checks have passed.
// With :int{42} at position 10 the value is the range from 15 up to 17, and the next item starts
// at 18.
void QEL_MessageBlock::takeItem(const char16_t* pKeyword, const char* pTypeText, size_t* pValueStart, size_t* pValueEnd,
                                bool textFirst)
{
    const QEL_WString keyword(pKeyword);
    const size_t length = keyword.length();
    const QEL_WString found = peek(length);
    if (found != keyword) {
        setError(ERROR_ITEM_TYPE, widen(pTypeText) + found);
        if (textFirst) {
            throw QEL_IllegalParameterException(found, keyword, __FILE__, __LINE__);
        }
        throw QEL_IllegalParameterException(keyword, found, __FILE__, __LINE__);
    }
    // One flag has two effects: the order of the two arguments in the exception above, and the end
    // sequence the item is searched for.
    const bool isText = textFirst;
    // A text may contain braces, so it ends at }:tend{} and not at the first }. The search starts
    // behind the keyword.
    const int32_t close = mText.index(isText ? kTextEnd : u"}", mPosition + length);
    if (close < 0) {
        refuse(widen("Error: value not closed. Keyword = ") + keyword, "item end",
               isText ? QEL_WString(kTextEnd) : QEL_WString(u"}"), __LINE__);
    }
    const size_t valueEnd = size_t(close);
    size_t valueStart = mPosition + length + 1;
    // Happens when the closing brace follows the keyword directly, as in :int}. The range then
    // becomes empty, so that end minus start cannot wrap around.
    if (valueStart > valueEnd) {
        valueStart = valueEnd;
    }
    *pValueStart = valueStart;
    *pValueEnd = valueEnd;
    mPosition = valueEnd + (isText ? kTextEndLength : 1);
}

QEL_WString QEL_MessageBlock::takeValue(const char16_t* pKeyword, const char* pTypeText)
{
    size_t start = 0;
    size_t end = 0;
    takeItem(pKeyword, pTypeText, &start, &end);
    return mText.subString(start, end - start);
}

int32_t QEL_MessageBlock::getInt()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":int", "Error: parameter is not an integer value. Keyword = ", &start, &end);
    // Goes through uint32_t, so a number beyond 32 bits keeps its low bits: 4294967297 reads as 1.
    return static_cast<int32_t>(static_cast<uint32_t>(parseDecimal(mText, start, end)));
}

uint32_t QEL_MessageBlock::getUInt()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":uint", "Error: parameter is not an unsigned integer value. Keyword = ", &start, &end);
    return static_cast<uint32_t>(parseDecimal(mText, start, end));
}

int32_t QEL_MessageBlock::getLong()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":long", "Error: parameter is not a long value. Keyword = ", &start, &end);
    return static_cast<int32_t>(static_cast<uint32_t>(parseDecimal(mText, start, end)));
}

uint32_t QEL_MessageBlock::getULong()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":ulong", "Error: parameter is not an unsigned long value. Keyword = ", &start, &end);
    return static_cast<uint32_t>(parseDecimal(mText, start, end));
}

double QEL_MessageBlock::getDouble()
{
    const QEL_CString value = takeValue(u":double", "Error: parameter is not a double value. Keyword = ").toAscii();
    // strtod understands the "nan" and "inf" that putDouble writes, and gives 0 for a value that
    // holds no number.
    return std::strtod(value.data(), nullptr);
}

size_t QEL_MessageBlock::getSizeT()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":size_t", "Error: parameter is not a size_t value. Keyword = ", &start, &end);
    return static_cast<size_t>(parseDecimal(mText, start, end));
}

QEL_WString QEL_MessageBlock::getText()
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":text", "Error: parameter is not a string value. Keyword = ", &start, &end, true);
    return mText.subString(start, end - start);
}

// Collects four characters into 24 bits and then writes up to three bytes, returning how many were
// written in all. QUJD gives the group 0x414243 and so the bytes 0x41, 0x42 and 0x43. When a later
// group is malformed, the bytes of the earlier ones are already in the buffer.
size_t QEL_MessageBlock::getBase64(void* pBuffer, size_t capacity)
{
    size_t start = 0;
    size_t end = 0;
    takeItem(u":base64", "Error: parameter is not a base64 value. Keyword = ", &start, &end);
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    size_t written = 0;
    uint32_t group = 0;
    int32_t groupCharacters = 0;
    int32_t padding = 0;
    size_t lineCharacters = 0;
    bool lineTooLong = false;
    // Leaves by an exception, so the code behind a call to it does not run with the bad value.
    const auto malformed = [this](const char* pReason) {
        refuse(widen("Error: base64 value is malformed: ") + widen(pReason), ":base64", widen(pReason), __LINE__);
    };
    for (size_t i = start; i < end; ++i) {
        const char16_t c = readText()[i];
        // Line ends may stand anywhere, even inside a group; they neither count as characters nor
        // end the group.
        if (c == u'\n' || c == u'\r') {
            lineCharacters = 0;
            continue;
        }
        if (++lineCharacters > kBase64LineCharacters && !lineTooLong) {
            // Said once per value: the line's length does not change its bytes.
            lineTooLong = true;
            QEL_TRACE(COMM_MIN, "Line length exceeded.");
        }
        int32_t sextet;
        if (c == u'=') {
            // The first byte of a group needs two characters, so a fill can stand in third or
            // fourth place only.
            if (groupCharacters < 2) {
                malformed("fill character too early in a group");
            }
            ++padding;
            sextet = 0;
        } else {
            sextet = decodeBase64Character(c);
            if (sextet < 0) {
                malformed("character outside the alphabet");
            }
            // Holds within a group, where padding counts the fills, and behind a filled group,
            // where it is -1. QQ==QQ== is therefore refused at the third Q.
            if (padding != 0) {
                malformed("character behind the fill characters");
            }
        }
        group = (group << 6) | uint32_t(sextet);
        if (++groupCharacters < 4) {
            continue;
        }
        // Each fill character takes one byte away: QUJD has none and gives three bytes, QQ== has
        // two and gives one.
        const size_t bytes = size_t(3 - padding);
        // Tested for the whole group before its first byte is stored, so nothing is written beyond
        // capacity.
        if (written + bytes > capacity) {
            malformed("more bytes than the buffer holds");
        }
        pOut[written++] = static_cast<unsigned char>(group >> 16);
        if (bytes > 1) {
            pOut[written++] = static_cast<unsigned char>(group >> 8);
        }
        if (bytes > 2) {
            pOut[written++] = static_cast<unsigned char>(group);
        }
        group = 0;
        groupCharacters = 0;
        if (padding > 0) {
            padding = -1;  // only line ends may follow
        }
    }
    if (groupCharacters != 0) {
        malformed("incomplete group of four characters");
    }
    return written;
}

bool QEL_MessageBlock::getBool()
{
    // Anything but exactly "true" reads as false, without an error.
    return takeValue(u":bool", "Error: parameter is not a bool value. Keyword = ") == u"true";
}

// --- Parts and manipulators ------------------------------------------------------

QEL_MessageBlock& QEL_MessageBlock::writePart(QEL_MessageBlock& part)
{
    // The part builds its own text first, which is then appended here as it stands. No closing
    // brace is added: the caller does that with closeSection, after any further items of the
    // section.
    part.write();
    const QEL_WString text = part.getBlockText();
    makeRoom(text.length());
    mText.append(text);
    // An object in a part moves up to this block, so that the outermost block has it when the
    // frame is sent. If both have one, setSerializable accepts the same object and refuses a
    // different one.
    if (part.hasSerializable()) {
        if (!hasSerializable()) {
            mpAttachment = part.mpAttachment;
        } else {
            setSerializable(part.getSerializable());
        }
    }
    return *this;
}

QEL_MessageBlock& QEL_MessageBlock::readPart(QEL_MessageBlock& part)
{
    // The part gets the whole text and a start within it. With this block at 10 and a part named
    // "list", the part starts at 10 and reads its items from 16, behind :list{. This block then
    // goes on where the part stopped; if the part's read raises, the position here stays at 10.
    part.mText = mText;
    part.mStart = mPosition;
    part.mPosition = part.mStart + part.mKey.length() + 1;
    part.mpAttachment = mpAttachment;
    part.read();
    mPosition = part.mPosition;
    return *this;
}

void QEL_MessageBlock::skipPart(const char16_t* pName)
{
    // The 2 stands for the colon and the brace that openPart adds: "parts" moves the position on
    // by 7.
    mPosition += QEL_WString::textLength(pName) + 2;
}

QEL_MessageBlock& QEL_MessageBlock::readNested(QEL_MessageBlock& part)
{
    part.mText = mText;
    part.mStart = mPosition;
    // Unlike in readPart, the position stays on the part's opening name, so the part's own read()
    // has to step over it.
    part.mPosition = mPosition;
    part.mpAttachment = mpAttachment;
    part.read();
    mPosition = part.mPosition;
    return *this;
}

QEL_MessageBlock& QEL_MessageBlock::applyWriteManipulator(Manipulator manipulator)
{
    manipulator(*this, 1);
    return *this;
}

QEL_MessageBlock& QEL_MessageBlock::applyReadManipulator(Manipulator manipulator)
{
    manipulator(*this, 0);
    return *this;
}

// Lets one manipulator serve both directions: applyWriteManipulator passes 1 and a brace is
// appended, applyReadManipulator passes 0 and the brace is checked and stepped over.
void QEL_MessageBlock::end(QEL_MessageBlock& block, int32_t writing)
{
    if (writing != 0) {
        block.closeSection();
    } else {
        block.step();
    }
}

void QEL_MessageBlock::step()
{
    // Every character a reader steps over is a section's closing brace; anything
    // else there is an item the message does not have, perhaps one smuggled in
    // through a text.
    if (mPosition >= mText.length() || readText()[mPosition] != u'}') {
        const QEL_WString found = peek(8);
        refuse(widen("Error: end of section expected. Found = ") + found, "}", found, __LINE__);
    }
    ++mPosition;
}

// --- Attached object -------------------------------------------------------------

void QEL_MessageBlock::setSerializable(QEL_Serializable* object)
{
    QEL_Serializable* const pCurrent = getSerializable();
    // Setting the same object again is accepted and leaves its ownership as it is. Null is refused
    // once an object is attached, so it cannot be used to detach one; on a block without an object
    // it does nothing.
    if (pCurrent != nullptr && object != pCurrent) {
        std::string text = "a block carries one object; refused another: ";
        if (object != nullptr) {
            text += object->getClassName().toAscii().data();
        } else {
            text += "null";
        }
        throw QEL_IllegalStateException(
            QEL_MsgString(9211, "VQM9211E", QEL_sourceName(__FILE__), int32_t(__LINE__), text.c_str()));
    }
    if (pCurrent == nullptr && object != nullptr) {
        // Not owned: the caller keeps the object and has to keep it alive until the block has been
        // sent.
        mpAttachment = std::make_shared<Attachment>(object, false);
    }
}

QEL_Serializable* QEL_MessageBlock::getSerializable() const
{
    return mpAttachment ? mpAttachment->pObject : nullptr;
}

QEL_Serializable* QEL_MessageBlock::takeSerializable()
{
    // Hands the duty to delete over to the caller. The flag lies in the shared attachment, so
    // copies and parts no longer delete the object either, and a second call gives null, although
    // getSerializable still returns the object. An object that came through setSerializable is not
    // handed out, as the blocks never owned it.
    if (!mpAttachment || !mpAttachment->owned) {
        return nullptr;
    }
    mpAttachment->owned = false;
    return mpAttachment->pObject;
}

// --- Errors ----------------------------------------------------------------------

void QEL_MessageBlock::setError(int32_t code, const QEL_WString& text)
{
    mErrorCode = code;
    mErrorText = text;
}

int32_t QEL_MessageBlock::takeError(QEL_WString& text)
{
    const int32_t code = mErrorCode;
    text = mErrorText;
    // Fetching the error also clears it, so a second call gives ERROR_NONE and an empty text.
    clearError();
    return code;
}

void QEL_MessageBlock::clearError()
{
    mErrorCode = ERROR_NONE;
    mErrorText = QEL_WString();
}

// --- Lists -----------------------------------------------------------------------

namespace {

// Every typed list has one wire form: "list" holding a "parts" count, then one "part" per value.
template <typename T, typename Put>
void putListOf(QEL_MessageBlock& block, int32_t count, const T* values, Put put)
{
    // The values 7 and 8 as integers become :list{:parts{:int{2}}:part{:int{7}}:part{:int{8}}}.
    // The public methods pass mCount as the count, so it must be set beforehand and values must
    // hold that many.
    QEL_MessageBlock list(u"list");
    block.writePart(list);
    QEL_MessageBlock parts(u"parts");
    block.writePart(parts);
    block.putInt(count);
    block.closeSection();
    for (int32_t i = 0; i < count; ++i) {
        QEL_MessageBlock part(u"part");
        block.writePart(part);
        put(values[i]);
        block.closeSection();
    }
    block.closeSection();
}

template <typename T, typename Get>
void getListOf(QEL_MessageBlock& block, int32_t count, T* values, Get get)
{
    // Expects that readListHeader has run: it moved the position behind the count and set mCount,
    // which the array behind values must be large enough for.
    for (int32_t i = 0; i < count; ++i) {
        QEL_MessageBlock part(u"part");
        block.readPart(part);
        values[i] = get();
        block.step();
    }
    // Closes the list section that readListHeader left open, so this is needed for an empty list
    // as well.
    block.step();
}

}  // namespace

void QEL_MessageBlock::putIntList(const int32_t* values)
{
    putListOf(*this, mCount, values, [this](int32_t value) { putInt(value); });
}

void QEL_MessageBlock::putLongList(const int32_t* values)
{
    putListOf(*this, mCount, values, [this](int32_t value) { putLong(value); });
}

void QEL_MessageBlock::putDoubleList(const double* values)
{
    putListOf(*this, mCount, values, [this](double value) { putDouble(value); });
}

void QEL_MessageBlock::putTextList(const QEL_WString* values)
{
    putListOf(*this, mCount, values, [this](const QEL_WString& value) { putText(value); });
}

void QEL_MessageBlock::writeBlockList(QEL_MessageBlock* pElements)
{
    QEL_MessageBlock list(u"list");
    writePart(list);
    QEL_MessageBlock parts(u"parts");
    writePart(parts);
    putInt(mCount);
    closeSection();
    // With a count of 0 pElements is not touched, so it need not point to anything.
    if (mCount > 0) {
        const size_t size = pElements->elementSize();
        for (int32_t i = 0; i < mCount; ++i) {
            // The elements may be of a larger subclass, so indexing the base pointer would give
            // wrong addresses. The place is computed in bytes instead: with a size of 200, element
            // 2 lies at byte 400.
            writePart(*reinterpret_cast<QEL_MessageBlock*>(reinterpret_cast<char*>(pElements) + i * size));
        }
    }
    closeSection();
}

// Has to run before a list's elements are read. It steps over the opening of the list and its
// count, and leaves the position on the first element, or on the closing brace of an empty list.
int32_t QEL_MessageBlock::readListHeader()
{
    QEL_MessageBlock list(u"list");
    readPart(list);
    QEL_MessageBlock parts(u"parts");
    readPart(parts);
    const int32_t count = getInt();
    step();
    // Refused before any caller allocates for the elements.
    const size_t left = mPosition < mText.length() ? mText.length() - mPosition : 0;
    // With 40 characters left at most 10 elements can follow, so a count of 11 is refused. The
    // negative case is tested first, because the conversion to size_t would turn it into a huge
    // number.
    if (count < 0 || size_t(count) > left / kMinElementCharacters) {
        const QEL_WString value = QEL_WString(u"") + int64_t(count);
        refuse(widen("Error: list count does not fit the message. Count = ") + value, "list count", value, __LINE__);
    }
    // Set only after the check, so a refused count does not replace the earlier one.
    mCount = count;
    return count;
}

void QEL_MessageBlock::getIntList(int32_t* values)
{
    getListOf(*this, mCount, values, [this] { return getInt(); });
}

void QEL_MessageBlock::getLongList(int32_t* values)
{
    getListOf(*this, mCount, values, [this] { return getLong(); });
}

void QEL_MessageBlock::getDoubleList(double* values)
{
    getListOf(*this, mCount, values, [this] { return getDouble(); });
}

void QEL_MessageBlock::getTextList(QEL_WString* values)
{
    getListOf(*this, mCount, values, [this] { return getText(); });
}

void QEL_MessageBlock::readBlockList(QEL_MessageBlock* pElements)
{
    if (mCount > 0) {
        const size_t size = pElements->elementSize();
        for (int32_t i = 0; i < mCount; ++i) {
            QEL_MessageBlock& element =
                *reinterpret_cast<QEL_MessageBlock*>(reinterpret_cast<char*>(pElements) + i * size);
            readPart(element);
            // Has to follow readPart, because the position that readPart leaves in the element
            // marks where its section ends.
            element.keepOwnText();
        }
    }
    step();
}

void QEL_MessageBlock::keepOwnText()
{
    // The elements of a list live on with the message that was read; each
    // keeps its own section rather than a share of the whole text.
    const size_t end = mPosition < mText.length() ? mPosition : mText.length();
    // Both ends are clipped to the text, so the length below cannot wrap around.
    const size_t start = mStart < end ? mStart : end;
    mText = mText.subString(start, end - start);
    // Keeps the position on the same character of the shorter text: with start 100 and the
    // position at 160, the 60 characters in between are kept and the position becomes 60.
    mPosition -= start;
    mStart = 0;
}

// --- Frames ----------------------------------------------------------------------

void QEL_MessageBlock::write(const QEL_CountedPointer<QEL_Portal>& pcPortal, int32_t timeout)
{
    // The time-out bounds the whole frame and its object, however slowly the
    // peer takes it.
    QEL_FrameDeadline deadline;
    // Started before the lock is requested, so the wait for another writer uses up part of the
    // time-out.
    deadline.start(timeout);
    // Held until the frame and its object are out, so that frames of several threads on one portal
    // do not mix.
    QEL_MutexLock lock(pcPortal->getWriteLock());
    write();
    const bool serial = hasSerializable();
    const size_t characters = mText.length() - mStart;
    char header[32];
    std::memcpy(header, serial ? ":serial{" : ":length{", 8);
    // Both markers have 8 characters. The number counts bytes, two per character, and leaves out
    // the header itself and the closing NUL: a text of 10 characters gives :length{20}.
    char* const pHeaderEnd = std::to_chars(header + 8, header + sizeof header - 1, 2 * characters).ptr;
    *pHeaderEnd = '}';
    const int headerLength = int(pHeaderEnd + 1 - header);
    const size_t total = size_t(headerLength) + characters;
    // Two bytes for each character and two for the closing NUL. The nothrow form gives null on
    // failure, so the library's own out-of-memory error is raised.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[2 * total + 2]);
    if (!buffer) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    try {
        unsigned char* p = buffer.get();
        // High byte first, the order in which readCharacter puts the two bytes together. The
        // header is plain ASCII, so its high bytes are 0.
        for (int i = 0; i < headerLength; ++i) {
            *p++ = 0;
            *p++ = static_cast<unsigned char>(header[i]);
        }
        const QEL_WString& text = readText();
        for (size_t i = 0; i < characters; ++i) {
            const char16_t c = text[mStart + i];
            *p++ = static_cast<unsigned char>(c >> 8);
            *p++ = static_cast<unsigned char>(c & 0xFF);
        }
        *p++ = 0;
        *p++ = 0;
        traceFrame("sending", serial, int64_t(2 * characters));
        if (serial) {
            // The frame leaves with the object's first bytes: a message that
            // fits the serialisation's gathering is one write, not two.
            QEL_PortalSerialization serialization(pcPortal);
            serialization.setWriteDeadline(deadline);
            serialization.writeObject(getSerializable(), timeout, buffer.get(), 2 * total + 2);
        } else {
            // secondsLeft raises here if the wait for the lock and the building of the text have
            // used up the time; nothing has been sent by then.
            pcPortal->write(buffer.get(), 2 * total + 2, deadline.secondsLeft());
        }
    } catch (const QEL_TimeoutException& exception) {
        setError(ERROR_STREAM, widen(kSendFailed));
        // The true marks a time-out for the caller. This handler stands before the general one,
        // which would otherwise take the exception and lose the mark.
        throw QEL_MessageStreamException(exception.getMessage(), true);
    } catch (const QEL_Exception& exception) {
        setError(ERROR_STREAM, widen(kSendFailed));
        throw QEL_MessageStreamException(exception.getMessage());
    } catch (...) {
        setError(ERROR_STREAM, widen(kSendFailed));
        throw QEL_MessageStreamException("unknown exception caught");
    }
}

void QEL_MessageBlock::readAtLeast(const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    clearError();
    // Emptied because readFrame appends to the text. The position is not reset: read() starts
    // where the block stands, which for a new block is just behind its opened name. When readFrame
    // raises, read() does not run.
    mText = QEL_WString();
    readFrame(pcPortal);
    read();
}

void QEL_MessageBlock::readFrame(const QEL_CountedPointer<QEL_Portal>& pcPortal)
{
    // Taken once, so a change to the setting does not affect a frame that is already being read.
    const int64_t limit = getMaxFrameSize();
    QEL_FrameDeadline deadline;
    bool serial = false;
    uint64_t length = 0;
    try {
        static const char16_t kLength[] = u":length{";
        static const char16_t kSerial[] = u":serial{";
        const char16_t* pExpected = kLength;
        for (int32_t i = 0; i < 8; ++i) {
            const char16_t c = readCharacter(pcPortal, deadline);
            // The second character tells the two markers apart. The first is a colon in both, so
            // nothing compared so far has to be checked again.
            if (i == 1 && c == u's') {
                pExpected = kSerial;
                serial = true;
            }
            if (c != pExpected[i]) {
                setError(ERROR_STREAM, widen(kReadFailed));
                raiseFrameError(
                    "initial :length{ not found - data=" + shown(c) + " - position=" + std::to_string(i + 1), __LINE__);
            }
        }
        std::string digits;
        for (;;) {
            const char16_t c = readCharacter(pcPortal, deadline);
            if (c == u'}') {
                break;
            }
            if (c == 0) {
                setError(ERROR_STREAM, widen(kReadFailed));
                throw QEL_MessageStreamException("initial :length{} not found - c=0");
            }
            if (c < u'0' || c > u'9') {
                setError(ERROR_STREAM, widen(kReadFailed));
                raiseFrameError("number missing after length - data=" + shown(c) + " - number=" + digits, __LINE__);
            }
            digits.push_back(char(c));
            length = length * 10 + uint64_t(c - u'0');
            // Tested at every digit instead of after the brace: with a limit of 1000, the length
            // 1001 is refused as soon as its fourth digit arrives.
            if (length > uint64_t(limit)) {
                // Refused before anything is allocated; what follows cannot be
                // found in the stream any more, so the connection goes.
                setError(ERROR_STREAM, widen(kReadFailed));
                stopQuietly(pcPortal);
                throw QEL_MessageStreamException(QEL_WString(("frame length " + digits + "... is above the limit of " +
                                                              std::to_string(limit) + " bytes; connection closed")
                                                                 .c_str()));
            }
        }
    } catch (const QEL_MessageStreamException&) {
        // Passed on unchanged, because the error is already recorded; the handlers below would
        // wrap it a second time.
        throw;
    } catch (const QEL_TimeoutException& exception) {
        setError(ERROR_STREAM, widen(kReadFailed));
        throw QEL_MessageStreamException(exception.getMessage(), true);
    } catch (const QEL_Exception& exception) {
        setError(ERROR_STREAM, widen(kReadFailed));
        throw QEL_MessageStreamException(exception.getMessage());
    } catch (...) {
        setError(ERROR_STREAM, widen(kReadFailed));
        throw QEL_MessageStreamException("unknown exception in readAtLeast()");
    }
    traceFrame("received", serial, int64_t(length));

    bool objectOverLimit = false;
    try {
        // The text and its 16-bit NUL, in pieces: memory follows the bytes
        // that have arrived, not the length the peer announced.
        QEL_ReceivedText text(size_t(length / 2));
        // Includes the closing NUL, which must be taken off the connection although it is not
        // kept; otherwise it would be read as the start of the object or of the next frame.
        const size_t total = size_t(length) + 2;
        // Rounded down to whole characters: a length of 7 gives 6 bytes of text, while total stays
        // at 9 so that everything announced is consumed.
        const size_t textBytes = size_t(length / 2) * 2;
        std::unique_ptr<unsigned char[]> piece(
            new (std::nothrow) unsigned char[total < kReceiveBytes ? total : kReceiveBytes]);
        if (!piece) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        for (size_t done = 0; done < total;) {
            const size_t n = total - done < kReceiveBytes ? total - done : kReceiveBytes;
            pcPortal->readBy(piece.get(), n, deadline);
            // Cuts the NUL off the text, even when it arrives in a piece of its own. A length of
            // 100000 is read as 65536 and 34466 bytes, and 34464 of the second piece are text.
            if (done < textBytes) {
                text.appendBytes(piece.get(), textBytes - done < n ? textBytes - done : n);
            }
            done += n;
        }
        // Added only when the whole text has arrived, so a broken connection leaves no partial
        // text in the block.
        mText.append(text.take());
        if (serial) {
            QEL_PortalSerialization serialization(pcPortal);
            // Text and object share one limit: with a limit of 1000 and a text of 300 bytes, the
            // object may take 700. The deadline passed on below is likewise the one already
            // running for the text.
            serialization.setReadLimit(limit - int64_t(length));
            serialization.setReadDeadline(deadline);
            QEL_Serializable* pObject = nullptr;
            try {
                pObject = serialization.readObject();
            } catch (...) {
                // Asked here because the serialisation is gone by the time the outer handlers run.
                objectOverLimit = serialization.limitExceeded();
                throw;
            }
            // Owned, unlike an object given to setSerializable: it was created by reading, so the
            // blocks delete it unless takeSerializable is called.
            mpAttachment = std::make_shared<Attachment>(pObject, true);
        }
    } catch (const QEL_TimeoutException& exception) {
        setError(ERROR_STREAM, widen(kReadFailed));
        throw QEL_MessageStreamException(exception.getMessage(), true);
    } catch (const QEL_Exception& exception) {
        setError(ERROR_STREAM, widen(kReadFailed));
        if (objectOverLimit) {
            // The rest of the object is still in the stream and would be taken for the header of
            // the next frame, so the connection cannot be used further.
            stopQuietly(pcPortal);
            throw QEL_MessageStreamException(exception.getMessage() + u"; connection closed");
        }
        throw QEL_MessageStreamException(exception.getMessage());
    } catch (...) {
        setError(ERROR_STREAM, widen(kReadFailed));
        throw QEL_MessageStreamException("unknown exception caught");
    }
}

std::ostream& QEL_MessageBlock::endFrame(std::ostream& stream)
{
    // Two zero bytes are one 16-bit NUL, the same ending that write puts behind a frame. The flush
    // sends it on together with whatever the stream still holds.
    stream.put('\0');
    stream.put('\0');
    return stream.flush();
}

void QEL_MessageBlock::setMaxFrameSize(int64_t bytes)
{
    maxFrameSize = bytes;
}

int64_t QEL_MessageBlock::getMaxFrameSize()
{
    return maxFrameSize.load();
}

void QEL_MessageBlock::setFrameReadTimeLimit(int32_t seconds)
{
    // 0 or less switches the limit off, because the deadline ignores such a start. A frame whose
    // deadline is already running keeps its end time.
    frameReadTimeLimit = seconds;
}

int32_t QEL_MessageBlock::getFrameReadTimeLimit()
{
    return frameReadTimeLimit.load();
}
