#include "library/communication/qel-portalserialization.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-messageblock.h"
#include "library/communication/qel-receivedtext.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Wide strings move in pieces of this many characters, so one piece's buffer
// is fixed.
constexpr size_t kPieceCharacters = 256;
// No number item of the writers is longer; a longer one is not a number.
constexpr size_t kMaxNumberLength = 64;
// Bytes of a number item taken from the portal at once.
constexpr size_t kMaxNumberPiece = 128;
// No item's tag is longer.
constexpr size_t kMaxTagLength = 16;
// The smallest item an array element can be ("\nint=0" and its stop byte).
constexpr int64_t kMinElementBytes = 7;
// An object's items gather in memory and go to the portal in pieces of at
// least this size (or whole, at its end): one socket write per item made a
// message of a few hundred items cost as many packets and wake-ups of the
// reader.
constexpr size_t kWriteGatherBytes = 64 * 1024;
// A number item (tag, digits of the largest double, line end) fits this.
constexpr size_t kMaxItemBytes = 448;

[[noreturn]] void raiseBadItem(const char16_t* reader, int32_t line)
{
    throw QEL_InstantiationException(QEL_MsgString(9205, "VQM9205E", reader, QEL_sourceName(__FILE__), line));
}

// Appends n bytes to a number item's characters; true when one of them
// ended the item (the bytes behind it are not looked at).
bool appendNumberText(const char* pBytes, size_t n, char* pText, size_t& length, size_t maxLength, char stop,
                      char otherStop, const char16_t* reader)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = pBytes[i];
        if (c == stop || c == otherStop) {
            return true;
        }
        if (length == maxLength) {
            raiseBadItem(reader, __LINE__);
        }
        pText[length++] = c;
    }
    return false;
}

}  // namespace

QEL_PortalSerialization::QEL_PortalSerialization(const QEL_CountedPointer<QEL_Portal>& pcPortal)
    : mpcPortal(pcPortal),
      mWriteTimeout(0),
      mReadBudget(QEL_MessageBlock::getMaxFrameSize()),
      mLimitExceeded(false),
      mWriteDepth(0),
      mEncryption(*this)
{}

QEL_PortalSerialization::~QEL_PortalSerialization() = default;

// --- Writing --------------------------------------------------------------------

void QEL_PortalSerialization::writeFormatted(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (needed < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(needed) < sizeof buffer) {
        va_end(again);
        put(buffer, static_cast<size_t>(needed));
        return;
    }
    // Only "%f" of a huge double gets here.
    std::string large(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    put(large.data(), static_cast<size_t>(needed));
}

void QEL_PortalSerialization::put(const void* pBytes, size_t size)
{
    if (mWriteDepth == 0) {
        mpcPortal->write(pBytes, size, writeTimeout());
        return;
    }
    if (mGathered.empty() && size >= kWriteGatherBytes) {
        // Large enough to leave as it is, without a copy.
        mpcPortal->write(pBytes, size, writeTimeout());
        return;
    }
    mGathered.append(static_cast<const char*>(pBytes), size);
    if (mGathered.size() >= kWriteGatherBytes) {
        flushGathered();
    }
}

void QEL_PortalSerialization::flushGathered()
{
    if (mGathered.empty()) {
        return;
    }
    // Cleared first: a failed write leaves nothing behind for a later object.
    std::string bytes;
    bytes.swap(mGathered);
    mpcPortal->write(bytes.data(), bytes.size(), writeTimeout());
}

void QEL_PortalSerialization::writeObject(const QEL_Serializable* object, int32_t timeout, const void* pBefore,
                                          size_t beforeSize)
{
    QEL_TRACE(EXTENDED, "writing object onto a portal");
    mWriteTimeout = timeout;
    // The whole object, nested objects included, goes out by one deadline.
    mWriteDeadline.start(timeout);
    ++mWriteDepth;
    try {
        if (beforeSize > 0) {
            put(pBefore, beforeSize);
        }
        put("\n(", 2);
        QEL_Serialization::writeObject(object);
        put("\n)", 2);
    } catch (...) {
        if (--mWriteDepth == 0) {
            mGathered.clear();
        }
        throw;
    }
    if (--mWriteDepth == 0) {
        flushGathered();
    }
}

void QEL_PortalSerialization::writeObject(const QEL_Serializable* object)
{
    // A nested object goes out under the time-out of the one around it.
    writeObject(object, mWriteTimeout);
}

int32_t QEL_PortalSerialization::writeTimeout() const
{
    return mWriteDeadline.isRunning() ? mWriteDeadline.secondsLeft() : mWriteTimeout;
}

void QEL_PortalSerialization::writeNumberItem(const char* tag, const char* number, size_t length)
{
    // Tag, number and line end leave as one piece, as they always have.
    char item[kMaxItemBytes];
    const size_t tagLength = std::strlen(tag);
    if (tagLength + length + 1 > sizeof item) {
        writeFormatted("%s%.*s\n", tag, int(length), number);
        return;
    }
    std::memcpy(item, tag, tagLength);
    std::memcpy(item + tagLength, number, length);
    item[tagLength + length] = '\n';
    put(item, tagLength + length + 1);
}

void QEL_PortalSerialization::writeCount(const char* tag, size_t count, char last)
{
    char item[64];
    const size_t tagLength = std::strlen(tag);
    std::memcpy(item, tag, tagLength);
    char* const pEnd = std::to_chars(item + tagLength, item + sizeof item - 1, count).ptr;
    *pEnd = last;
    put(item, size_t(pEnd + 1 - item));
}

void QEL_PortalSerialization::writeCString(const QEL_CString& value)
{
    writeCount("\ncstring=", value.length(), ',');
    put(value.data(), value.length());
}

void QEL_PortalSerialization::writeString(const QEL_WString& value)
{
    writeCount("\nstring=", value.length(), ',');
    const char16_t* pChars = value.data();
    unsigned char piece[2 * kPieceCharacters];
    for (size_t done = 0; done < value.length();) {
        const size_t count = value.length() - done < kPieceCharacters ? value.length() - done : kPieceCharacters;
        for (size_t i = 0; i < count; ++i) {
            piece[2 * i] = static_cast<unsigned char>(pChars[done + i] >> 8);
            piece[2 * i + 1] = static_cast<unsigned char>(pChars[done + i] & 0xFF);
        }
        put(piece, 2 * count);
        done += count;
    }
}

int32_t QEL_PortalSerialization::writeClassHeader(const QEL_WString& className, int32_t highestVersion)
{
    const int32_t version = chooseClassVersion(className, highestVersion);
    const QEL_CString name = className.toAscii();
    writeCount("\nversion=", name.length(), ',');
    put(name.data(), name.length());
    char item[16];
    item[0] = ',';
    char* const pEnd = std::to_chars(item + 1, item + sizeof item - 1, version).ptr;
    *pEnd = '\n';
    put(item, size_t(pEnd + 1 - item));
    return version;
}

// --- Reading --------------------------------------------------------------------

void QEL_PortalSerialization::readExactly(void* pBuffer, size_t size)
{
    if (int64_t(size) > mReadBudget) {
        refuseCount("read of bytes", int64_t(size), __LINE__);
    }
    mReadBudget -= int64_t(size);
    mpcPortal->readBy(pBuffer, size, mDeadline);
}

void QEL_PortalSerialization::refuseCount(const char* what, int64_t count, int32_t line, int64_t largest)
{
    mLimitExceeded = true;
    std::string value = std::to_string(count);
    if (count < 0) {
        value += " (negative)";
    } else if (largest >= 0) {
        value += " (more than " + std::to_string(largest) + ")";
    } else {
        value += " (more than the " + std::to_string(mReadBudget) + " bytes left to read)";
    }
    throw QEL_IllegalParameterException(QEL_CString(what), QEL_CString(value.c_str()), __FILE__, line);
}

void QEL_PortalSerialization::expect(const char* tag, const char16_t* reader, int32_t line)
{
    const size_t length = std::strlen(tag);
    char found[kMaxTagLength];
    readExactly(found, length);
    if (std::memcmp(found, tag, length) != 0) {
        raiseBadItem(reader, line);
    }
}

size_t QEL_PortalSerialization::popItem(const char* tag, char* pText, size_t maxLength, char stop, char otherStop,
                                        const char16_t* reader, int32_t line)
{
    const size_t tagLength = std::strlen(tag);
    // A budget without room for the tag and one byte more is refused by the
    // tag's read, as it always was.
    if (mReadBudget <= int64_t(tagLength)) {
        expect(tag, reader, line);
        return popNumberText(pText, 0, maxLength, stop, otherStop, reader);
    }
    // The tag and the number that have arrived are taken in one call.
    char piece[kMaxTagLength + kMaxNumberPiece];
    const size_t allowed = std::min({tagLength + maxLength + 1, sizeof piece, size_t(mReadBudget)});
    size_t n = mpcPortal->takeReceivedThrough(piece, allowed, tagLength, stop, otherStop);
    mReadBudget -= int64_t(n);
    if (n < tagLength) {
        readExactly(piece + n, tagLength - n);
        n = tagLength;
    }
    if (std::memcmp(piece, tag, tagLength) != 0) {
        raiseBadItem(reader, line);
    }
    size_t length = 0;
    if (appendNumberText(piece + tagLength, n - tagLength, pText, length, maxLength, stop, otherStop, reader)) {
        return length;
    }
    return popNumberText(pText, length, maxLength, stop, otherStop, reader);
}

size_t QEL_PortalSerialization::popNumberText(char* pText, size_t length, size_t maxLength, char stop, char otherStop,
                                              const char16_t* reader)
{
    for (;;) {
        // Bytes that wait in the portal are taken through the item's end in
        // one call; a byte at a time only when none wait. Never more than the
        // byte that ends the item, nor than the budget allows.
        char piece[kMaxNumberPiece];
        const size_t room = std::min<size_t>(maxLength + 1 - length, sizeof piece);
        const size_t allowed = mReadBudget > 0 ? std::min<size_t>(room, size_t(mReadBudget)) : 0;
        size_t n = allowed > 0 ? mpcPortal->takeReceivedThrough(piece, allowed, 0, stop, otherStop) : 0;
        if (n > 0) {
            mReadBudget -= int64_t(n);
        } else {
            readExactly(piece, 1);
            n = 1;
        }
        if (appendNumberText(piece, n, pText, length, maxLength, stop, otherStop, reader)) {
            return length;
        }
    }
}

uint64_t QEL_PortalSerialization::popD(const char* tag)
{
    char digits[kMaxNumberLength];
    const size_t length = popItem(tag, digits, kMaxNumberLength, ',', '\n', u"_popD", __LINE__);
    return parseNumber(digits, length);
}

double QEL_PortalSerialization::popF(const char* tag)
{
    char digits[kMaxNumberLength * 8 + 1];
    const size_t length = popItem(tag, digits, kMaxNumberLength * 8, '\n', '\n', u"_popF", __LINE__);
    digits[length] = '\0';
    return std::strtod(digits, nullptr);
}

int32_t QEL_PortalSerialization::popCount(const char* tag, const char* what, int64_t unitBytes)
{
    const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(popD(tag)));
    if (count < 0 || int64_t(count) * unitBytes > mReadBudget) {
        refuseCount(what, count, __LINE__);
    }
    return count;
}

QEL_Serializable* QEL_PortalSerialization::readObject()
{
    QEL_TRACE(EXTENDED, "reading object from a portal");
    char frame[2];
    readExactly(frame, 2);
    if (std::memcmp(frame, "\n(", 2) != 0) {
        raiseBadItem(u"pop", __LINE__);
    }
    std::unique_ptr<QEL_Serializable> object(QEL_Serialization::readObject());
    readExactly(frame, 2);
    if (std::memcmp(frame, "\n)", 2) != 0) {
        raiseBadItem(u"pop", __LINE__);
    }
    return object.release();
}

int32_t QEL_PortalSerialization::popArrayCount()
{
    return popCount("\narr=", "array count", kMinElementBytes);
}

QEL_CString QEL_PortalSerialization::readCString()
{
    const int32_t count = popCount("\ncstring=", "string length", 1);
    if (count == 0) {
        return QEL_CString();
    }
    mReadBudget -= count;
    // Read in chunks, so the string grows with the bytes received.
    return mpcPortal->readBytes(static_cast<size_t>(count), mDeadline.secondsLeft());
}

QEL_WString QEL_PortalSerialization::readString()
{
    return readCharacters(popCount("\nstring=", "string length", 2));
}

QEL_WString QEL_PortalSerialization::readClassName()
{
    const int32_t count = popCount("\nstring=", "string length", 2);
    if (count > MAX_CLASS_NAME_LENGTH) {
        refuseCount("class name length", count, __LINE__, MAX_CLASS_NAME_LENGTH);
    }
    return readCharacters(count);
}

void QEL_PortalSerialization::refuseObjectDepth(int32_t depth)
{
    // The rest of the object stays unread: the stream is out of step.
    refuseCount("object depth", depth, __LINE__, MAX_OBJECT_DEPTH);
}

QEL_WString QEL_PortalSerialization::readCharacters(int32_t count)
{
    QEL_ReceivedText text(static_cast<size_t>(count));
    unsigned char piece[2 * kPieceCharacters];
    for (size_t done = 0; done < size_t(count);) {
        const size_t n = size_t(count) - done < kPieceCharacters ? size_t(count) - done : kPieceCharacters;
        readExactly(piece, 2 * n);
        text.appendBytes(piece, 2 * n);
        done += n;
    }
    return text.take();
}

int32_t QEL_PortalSerialization::readClassHeader(const QEL_WString& className, int32_t highestVersion)
{
    const int32_t length = popCount("\nversion=", "class name length", 1);
    if (length > MAX_CLASS_NAME_LENGTH) {
        refuseCount("class name length", length, __LINE__, MAX_CLASS_NAME_LENGTH);
    }
    char name[MAX_CLASS_NAME_LENGTH];
    if (length > 0) {
        readExactly(name, size_t(length));  // the stream's class name, not compared
    }
    const int32_t version = static_cast<int32_t>(static_cast<uint32_t>(popD(",")));
    checkClassVersion(className, version, highestVersion);
    return version;
}
