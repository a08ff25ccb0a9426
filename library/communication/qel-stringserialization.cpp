/*
 * Writes items to the end of one string, or reads them back from it with a cursor that moves only
 * forward. The constructor fixes the direction, and the readers raise an error on an object built
 * for writing. Each reader demands its own tag at the cursor, so items must be read in the order
 * and with the types they were written. Numbers end at a delimiter, while strings and class names
 * carry their length in front; take checks these lengths against the text that is left.
 */
#include "library/communication/qel-stringserialization.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "library/base/qel-exception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serializable.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"

namespace {

// reader is the label the message shows for the failed step, and line is the caller's, so the
// error points at the check and not at this helper.
[[noreturn]] void raiseBadItem(const char16_t* reader, int32_t line)
{
    throw QEL_InstantiationException(QEL_MsgString(9205, "VQM9205E", reader, QEL_sourceName(__FILE__), line));
}

}  // namespace

QEL_StringSerialization::QEL_StringSerialization() : mReading(false) {}

QEL_StringSerialization::QEL_StringSerialization(const QEL_CString& text)
    : mText(text.data(), text.length()),
      mReading(true)
{}

QEL_StringSerialization::~QEL_StringSerialization() = default;

QEL_CString QEL_StringSerialization::getString() const
{
    if (mReading) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return QEL_CString(mText.data(), mText.size());
}

// --- Writing --------------------------------------------------------------------

void QEL_StringSerialization::append(const char* bytes, size_t count)
{
    mText.append(bytes, count);
}

void QEL_StringSerialization::appendFormatted(const char* format, ...)
{
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up its argument list, so a second pass needs this copy. Each path
    // below ends it with va_end.
    va_copy(again, arguments);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // A formatting error adds nothing to the text.
    if (needed < 0) {
        va_end(again);
        return;
    }
    // needed leaves out the closing null: 127 characters still fit the buffer, 128 take the second
    // pass.
    if (static_cast<size_t>(needed) < sizeof buffer) {
        mText.append(buffer, static_cast<size_t>(needed));
    } else {
        // Only "%f" of a huge double gets here.
        std::string large(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, again);
        mText.append(large.data(), static_cast<size_t>(needed));
    }
    va_end(again);
}

void QEL_StringSerialization::writeObject(const QEL_Serializable* object)
{
    QEL_TRACE(EXTENDED, "writing object into a string");
    // The frame goes around whatever the base class writes for the object, so nested objects nest
    // their frames too.
    append("\n(", 2);
    QEL_Serialization::writeObject(object);
    append("\n)", 2);
}

// An item has no end mark of its own; the line feed that opens the next tag ends it. The ints 5
// and 7 become "\nint=5\nint=7".
void QEL_StringSerialization::writeNumberItem(const char* tag, const char* number, size_t length)
{
    mText.append(tag);
    mText.append(number, length);
}

void QEL_StringSerialization::writeCString(const QEL_CString& value)
{
    // "a,b" becomes "\nstring=3,a,b". The count in front lets the value hold commas and line feeds
    // without escaping.
    appendFormatted("\nstring=%zu,", value.length());
    append(value.data(), value.length());
}

void QEL_StringSerialization::writeString(const QEL_WString& value)
{
    // One byte per character, its low byte; the count is the characters.
    writeCString(value.toAscii());
}

int32_t QEL_StringSerialization::writeClassHeader(const QEL_WString& className, int32_t highestVersion)
{
    const int32_t version = chooseClassVersion(className, highestVersion);
    const QEL_CString name = className.toAscii();
    // Name "Abc" with version 2 becomes "\nversion=3,Abc,2". The version chosen is also returned
    // to the caller.
    appendFormatted("\nversion=%zu,", name.length());
    append(name.data(), name.length());
    appendFormatted(",%" PRId32, version);
    return version;
}

// --- Reading --------------------------------------------------------------------

void QEL_StringSerialization::requireReading(int32_t line) const
{
    if (!mReading) {
        raiseIllegalAccess(__FILE__, line);
    }
}

size_t QEL_StringSerialization::remaining() const
{
    // Cannot wrap below zero: each step of the cursor is checked against the end of the text
    // first.
    return mText.size() - mCursor;
}

// Hands out a pointer into mText and moves the cursor past the bytes. They are not null-terminated
// at count, so callers must use the length they asked for.
const char* QEL_StringSerialization::take(size_t count)
{
    requireReading(__LINE__);
    // Comparing with what is left avoids a sum of cursor and count, which could overflow.
    if (count > remaining()) {
        raiseBadItem(u"_popS", __LINE__);
    }
    const char* start = mText.data() + mCursor;
    mCursor += count;
    return start;
}

void QEL_StringSerialization::expect(const char* tag, const char16_t* reader, int32_t line)
{
    const size_t length = std::strlen(tag);
    // The cursor has moved past the tag's length even when the comparison fails. A text too short
    // for the tag raises the error in take, under the label "_popS".
    const char* found = take(length);
    if (std::memcmp(found, tag, length) != 0) {
        raiseBadItem(reader, line);
    }
}

uint64_t QEL_StringSerialization::popD(const char* tag)
{
    expect(tag, u"_popD", __LINE__);
    // The number ends before the nearest ',' or LF, which stays for the next
    // reader, or at the end of the text.
    size_t end = mText.find_first_of(",\n", mCursor);
    if (end == std::string::npos) {
        end = mText.size();
    }
    // For "\nstring=3,abc" the tag is gone by now, the value is 3 and the cursor stops on the
    // comma.
    const uint64_t value = parseNumber(mText.data() + mCursor, end - mCursor);
    mCursor = end;
    return value;
}

double QEL_StringSerialization::popF(const char* tag)
{
    expect(tag, u"_popF", __LINE__);
    size_t end = mText.find('\n', mCursor);
    if (end == std::string::npos) {
        end = mText.size();
    }
    // strtod needs a null-terminated text, hence the copy. Text that is no number gives 0.
    const std::string number(mText, mCursor, end - mCursor);
    mCursor = end;
    return std::strtod(number.c_str(), nullptr);
}

int32_t QEL_StringSerialization::popCount(const char* tag)
{
    // A count of "-1" arrives as 64 one bits; the low 32 bits turn it back into -1, which the
    // check below refuses.
    const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(popD(tag)));
    // Every counted thing takes at least one byte of input, so a count beyond
    // what is left is a broken or hostile text: refuse it before allocating.
    if (count < 0 || static_cast<size_t>(count) > remaining()) {
        raiseBadItem(u"_popS", __LINE__);
    }
    return count;
}

QEL_Serializable* QEL_StringSerialization::readObject()
{
    QEL_TRACE(EXTENDED, "reading object from a string");
    // The frame is compared with mText directly and not through take, so the direction has to be
    // checked here.
    requireReading(__LINE__);
    if (remaining() < 2 || mText.compare(mCursor, 2, "\n(") != 0) {
        raiseBadItem(u"pop", __LINE__);
    }
    mCursor += 2;
    // Holds the object until its closing frame is found; if that is missing, the exception frees
    // it. On success the caller takes ownership.
    std::unique_ptr<QEL_Serializable> object(QEL_Serialization::readObject());
    if (remaining() < 2 || mText.compare(mCursor, 2, "\n)") != 0) {
        raiseBadItem(u"pop", __LINE__);
    }
    mCursor += 2;
    return object.release();
}

int32_t QEL_StringSerialization::popArrayCount()
{
    return popCount("\narr=");
}

QEL_CString QEL_StringSerialization::readCString()
{
    const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(popD("\nstring=")));
    // A negative count would become a huge size_t in the cast below. Counts that are merely too
    // large are caught by take before the string is built.
    if (count < 0) {
        raiseBadItem(u"_popS", __LINE__);
    }
    take(1);  // the ','
    return QEL_CString(take(static_cast<size_t>(count)), static_cast<size_t>(count));
}

QEL_WString QEL_StringSerialization::readString()
{
    const QEL_CString bytes = readCString();
    // Each byte sign-extended, as every narrow text widens.
    return QEL_WString(bytes.data(), bytes.length());
}

int32_t QEL_StringSerialization::readClassHeader(const QEL_WString& className, int32_t highestVersion)
{
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(popD("\nversion=")));
    if (length < 0) {
        raiseBadItem(u"_popS", __LINE__);
    }
    take(1);                            // the ','
    take(static_cast<size_t>(length));  // the stream's class name, not compared
    // Here the comma after the name serves as the tag, and the number runs to the next line feed
    // or comma.
    const int32_t version = static_cast<int32_t>(static_cast<uint32_t>(popD(",")));
    checkClassVersion(className, version, highestVersion);
    return version;
}
