// Text formatting and parsing helpers.
#include "library/base/qel-system.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "library/base/qel-errnoexception.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-stringtokenizer.h"
#include "library/communication/qel-serializable.h"
#include "library/communication/qel-stringserialization.h"
#include "library/thread/qel-stacktracemark.h"
#include "platform/korvane-time.h"

namespace {

// A unit word from the message catalogue, narrowed.
QEL_CString unitWord(int32_t number, const char* pIdentifier)
{
    // The result owns its text. A caller that passes data() of it to printed must keep the object
    // alive until that call returns, which a temporary in the same expression does.
    return QEL_MsgString(number, pIdentifier).toAscii();
}

// The attribute lets the compiler check callers' values against the format: argument 1 is the
// format and the values start at argument 2.
QEL_CString printed(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// Formats in two passes. Texts of up to 255 characters come straight from the stack buffer; a
// longer one is formatted again into a heap buffer of the exact size that the first pass reported.
// A formatting error gives an empty string.
QEL_CString printed(const char* pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    // The first vsnprintf uses up its argument list, so the second pass needs a copy taken
    // beforehand. Each way out must end both lists.
    va_list again;
    va_copy(again, arguments);
    char small[256];
    int length = std::vsnprintf(small, sizeof small, pFormat, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return QEL_CString();
    }
    // The length leaves out the terminator, so 255 still fits and 256 does not: at 256 the last
    // character would have been cut off.
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        return QEL_CString(small, static_cast<size_t>(length));
    }
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), pFormat, again);
    va_end(again);
    return QEL_CString(large.data(), static_cast<size_t>(length));
}

// The unit a byte count is shown in: the scaled value, whether it is whole
// bytes, and the unit's message.
struct ByteUnit {
    double value;
    bool bytes;
    int32_t number;
    const char* identifier;
};

// The unit changes well above its own size, which keeps more digits in view: 5000 stays in bytes,
// and exactly 2^31 is still shown as 2048 megabytes. The tests run from large to small except that
// bytes come before kilobytes, so kilobytes take what is left, 10000 to 9999999. A negative count
// falls under the bytes test and is shown unscaled.
ByteUnit chooseByteUnit(int64_t count)
{
    const double x = static_cast<double>(count);
    if (x > 2199023255552.0) {  // 2^41
        return {x / 1099511627776.0, false, 1034, "NLS_TERABYTES"};
    }
    if (x > 2147483648.0) {  // 2^31
        return {x / 1073741824.0, false, 1035, "NLS_GIGABYTES"};
    }
    if (count >= 10000000) {
        return {x / 1048576.0, false, 1036, "NLS_MEGABYTES"};
    }
    if (count < 10000) {
        return {x, true, 1038, "NLS_BYTES"};
    }
    return {x / 1024.0, false, 1037, "NLS_KILOBYTES"};
}

}  // namespace

// Shows the largest unit that is not zero and each smaller one after it, even when that is zero,
// with at least two digits apiece. 3605 seconds give hours 1, minutes 0 and seconds 5, so the text
// starts at "01" hours and keeps "00" minutes.
QEL_WString QEL_System::formatDuration(int64_t seconds)
{
    const int64_t days = seconds / 86400;
    // Hours are what remains after whole days: 90061 seconds are 25 hours in total, less 24 for
    // the one day, which leaves 1 hour, 1 minute and 1 second.
    const int64_t hours = seconds / 3600 - days * 24;
    const int64_t minutes = (seconds % 3600) / 60;
    const int64_t secs = (seconds % 3600) % 60;
    const QEL_CString secondsWord = unitWord(1005, "NLS_SECONDS");
    QEL_CString text;
    if (days > 0) {
        // The day is the one unit here with a separate singular word; the others use the same word
        // for 1 as for more.
        const QEL_CString dayWord = days == 1 ? unitWord(1020, "NLS_DAY") : unitWord(1028, "NLS_DAYS");
        text = printed("%02" PRId64 " %s %02" PRId64 " %s %02" PRId64 " %s %02" PRId64 " %s", days, dayWord.data(),
                       hours, unitWord(1018, "NLS_HOURS").data(), minutes, unitWord(1010, "NLS_MINUTES").data(), secs,
                       secondsWord.data());
    } else if (hours > 0) {
        text = printed("%02" PRId64 " %s %02" PRId64 " %s %02" PRId64 " %s", hours, unitWord(1018, "NLS_HOURS").data(),
                       minutes, unitWord(1010, "NLS_MINUTES").data(), secs, secondsWord.data());
    } else if (minutes > 0) {
        text = printed("%02" PRId64 " %s %02" PRId64 " %s", minutes, unitWord(1010, "NLS_MINUTES").data(), secs,
                       secondsWord.data());
    } else {
        text = printed("%02" PRId64 " %s", secs, secondsWord.data());
    }
    return QEL_WString(text);
}

QEL_WString QEL_System::formatBytes(int64_t count)
{
    const ByteUnit unit = chooseByteUnit(count);
    const QEL_CString word = unitWord(unit.number, unit.identifier);
    return QEL_WString(printed(unit.bytes ? "%.0f %s" : "%.3f %s", unit.value, word.data()));
}

// Fits number, blank and unit word into at most width characters. The result is not padded, so a
// short one stays shorter than width.
QEL_WString QEL_System::formatBytesFixed(int64_t count, uint16_t width)
{
    const ByteUnit unit = chooseByteUnit(count);
    QEL_CString number = printed(unit.bytes ? "%.0f" : "%.3f", unit.value);
    // Three characters are set aside for the blank and a two-letter unit word. With width 9 the
    // number gets 6, so 1572864000 bytes, formatted as "1500.000", are cut to "1500.0". Digits are
    // dropped here, not rounded.
    const size_t numberWidth = width > 3 ? static_cast<size_t>(width) - 3 : 0;
    QEL_CString text = number.subString(0, numberWidth);
    text.append(" ");
    text.append(unitWord(unit.number, unit.identifier));
    // A unit word longer than two letters could still pass the limit, hence the second cut.
    return QEL_WString(text.subString(0, width));
}

// Cuts to three decimals instead of rounding: 2.9999 gives "2.999". The buffer must hold
// DECIMAL3_BUFFER_SIZE bytes, since that is the limit given to snprintf whatever the caller's real
// size.
void QEL_System::formatDecimal3(char* pBuffer, double value)
{
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    unsigned fraction = 0;
    // For an infinity the difference below is not a number, and converting that to unsigned is
    // undefined. Infinities and NaN therefore keep the fraction 0.
    if (std::isfinite(magnitude)) {
        fraction = static_cast<unsigned>((magnitude - whole) * 1000.0);
        // A product that reached 1000 would need a fourth digit and spoil the fixed width.
        if (fraction > 999) {
            fraction = 999;
        }
    }
    // The sign is taken from the value and put on the whole part, as the fraction is unsigned. For
    // -0.5 the whole part is a negative zero, which prints as "-0", so the text is "-0.500" and
    // the sign is not lost.
    std::snprintf(pBuffer, DECIMAL3_BUFFER_SIZE, "%.0f.%03u", std::signbit(value) ? -whole : whole, fraction);
}

QEL_CString QEL_System::formatDecimal3(double value)
{
    char buffer[DECIMAL3_BUFFER_SIZE];
    formatDecimal3(buffer, value);
    return QEL_CString(buffer);
}

// Formats the time in local time. A null or empty format gives an empty string at once;
// initialLength is just a first guess at the buffer size, raised to 16 when smaller.
QEL_CString QEL_System::formatTime(int64_t time, const char* pFormat, size_t initialLength)
{
    if (pFormat == nullptr || *pFormat == '\0') {
        return QEL_CString();
    }
    std::tm fields{};
    korvane::platform::localTime(time, fields);
    // strftime answers 0 both for a buffer that is too small and for a text
    // that is empty (a format such as "%p" in some locales); a blank appended
    // to the format tells the two apart, so the buffer grows only while it is
    // really too small.
    std::string format(pFormat);
    format.push_back(' ');
    size_t size = initialLength < 16 ? 16 : initialLength;
    for (;;) {
        std::vector<char> buffer;
        try {
            buffer.resize(size);
        } catch (const std::bad_alloc&) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &fields);
        if (length > 0) {
            // The length counts the blank added to the format, so one less is the text asked for.
            // An empty text has length 1 here and comes back empty.
            return QEL_CString(buffer.data(), length - 1);
        }
        // Ends the doubling, so that a format which never yields anything raises out of memory
        // instead of looping for ever.
        if (size > (static_cast<size_t>(1) << 30)) {
            raiseOutOfMemory(__FILE__, __LINE__);
        }
        size *= 2;
    }
}

// Writes one line for each 16 bytes: position, eight groups of two bytes in hex, then the same
// bytes as characters. The position is the offset when relative is set, otherwise the memory
// address, cut to its low 32 bits in both cases. A length of 0 gives no lines.
QEL_CString QEL_System::hexDump(const void* pData, uint64_t length, bool relative)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(pData);
    // A line takes 69 characters: 10 for the position, 40 for the hex groups, 16 for the
    // characters and 3 for the ending. 70 a line covers that.
    QEL_CString text(static_cast<size_t>((length / 16 + 1) * 70));
    for (uint64_t offset = 0; offset < length; offset += 16) {
        // The last block may be short. Copying it into a zeroed block avoids reading past the data
        // and keeps the columns aligned: 20 bytes give a second line with 4 real bytes and 12
        // shown as 00 and as dots.
        unsigned char block[16] = {};
        const uint64_t count = length - offset < 16 ? length - offset : 16;
        std::memcpy(block, bytes + offset, static_cast<size_t>(count));
        const uint32_t shown = relative ? static_cast<uint32_t>(offset)
                                        : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes + offset));
        char line[80];
        int used = std::snprintf(line, sizeof line,
                                 "%08x: %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x ",
                                 shown, block[0], block[1], block[2], block[3], block[4], block[5], block[6], block[7],
                                 block[8], block[9], block[10], block[11], block[12], block[13], block[14], block[15]);
        text.append(line, static_cast<size_t>(used));
        char printable[16];
        makePrintable(printable, reinterpret_cast<const char*>(block), 16);
        text.append(printable, 16);
        text.append("  \n");
    }
    return text;
}

// Replaces control characters and bytes above 0x7F with dots, one for one, so positions are kept.
// No terminator is written, which is why hexDump appends the result with an explicit length.
// Source and target may be the same buffer.
char* QEL_System::makePrintable(char* pTarget, const char* pSource, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(pSource[i]);
        pTarget[i] = (c < 0x20 || c > 0x7F) ? '.' : static_cast<char>(c);
    }
    return pTarget;
}

// "a,b,c" gives "c"; a text without a comma comes back whole.
QEL_CString QEL_System::afterLastComma(const QEL_CString& text)
{
    int32_t last = text.lastIndexOf(',');
    if (last < 0) {
        return text;
    }
    return text.subString(static_cast<size_t>(last) + 1);
}

QEL_CString QEL_System::toString(int64_t value)
{
    return printed("%" PRId64, value);
}

QEL_WString QEL_System::toWString(int64_t value)
{
    return QEL_WString(toString(value));
}

// Pads with zeros on the left, and the width includes the sign: -5 with width 4 gives "-005". A
// number wider than that is not cut. The width is capped at 1023 before it is narrowed to the int
// that printf expects.
QEL_CString QEL_System::toString(int64_t value, uint64_t width)
{
    const int shownWidth = width > 1023 ? 1023 : static_cast<int>(width);
    return printed("%0*" PRId64, shownWidth, value);
}

QEL_CString QEL_System::toString(const QEL_Serializable& object)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    QEL_StringSerialization serialization;
    serialization.writeObject(&object);
    return serialization.getString();
}

QEL_CString QEL_System::toString(const QEL_Serializable* object)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    QEL_StringSerialization serialization;
    serialization.writeObject(object);
    return serialization.getString();
}

QEL_WString QEL_System::toWString(const QEL_Serializable& object)
{
    return QEL_WString(toString(object));
}

QEL_WString QEL_System::toWString(const QEL_Serializable* object)
{
    return QEL_WString(toString(object));
}

namespace {

// The decimal number of the whole text after leading blanks, with a leading
// '-' when allowMinus is set (it gives the two's complement). Anything else,
// an empty text included, raises QEL_ErrnoException EINVAL; a number beyond
// 64 bits ERANGE.
uint64_t parseDecimal(std::string_view text, bool allowMinus, const char* pSourceFile, int32_t line)
{
    size_t at = 0;
    // Blanks are skipped in front only; one after the digits meets the digit test below and raises
    // EINVAL.
    while (at < text.length() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    const bool negative = allowMinus && at < text.length() && text[at] == '-';
    if (negative) {
        ++at;
    }
    // Catches a text with no digits at all, such as blanks or a lone '-', which would otherwise
    // come out as 0.
    if (at == text.length()) {
        throw QEL_ErrnoException(EINVAL, pSourceFile, line);
    }
    uint64_t value = 0;
    for (; at < text.length(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            throw QEL_ErrnoException(EINVAL, pSourceFile, line);
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, because the unsigned product would wrap unnoticed. With value
        // 1844674407370955161 a digit 5 still passes and gives the 64-bit maximum, while a digit 6
        // lowers the limit to 1844674407370955160 and raises ERANGE.
        if (value > (UINT64_MAX - digit) / 10) {
            throw QEL_ErrnoException(ERANGE, pSourceFile, line);
        }
        value = value * 10 + digit;
    }
    // "-1" becomes 2^64 - 1, which a caller that converts it to int64_t sees as -1.
    return negative ? ~value + 1 : value;
}

}  // namespace

// The text is read as decimal whatever the radix argument says.
uint64_t QEL_System::parseUInt64(const QEL_CString& text, int32_t /*radix*/)
{
    return parseDecimal(text.view(), true, __FILE__, __LINE__);
}

uint64_t QEL_System::parseUInt64Text(std::string_view text)
{
    return parseDecimal(text, true, __FILE__, __LINE__);
}

// Unlike the two parsers above, a '-' is not a sign here and raises EINVAL.
uint64_t QEL_System::parseUnsignedDecimal(const QEL_CString& text)
{
    return parseDecimal(text.view(), false, __FILE__, __LINE__);
}

// Looks at the characters only. Leading blanks, which the parsers accept, make it false, and there
// is no range check, so a text of 30 digits is true here but raises ERANGE when parsed.
bool QEL_System::isNumber(const QEL_CString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Splits the text into lines and each line into cells. Rows are added behind those the table
// already holds; it is not cleared first.
void QEL_System::parseTable(const QEL_CString& text, const QEL_CString& delimiter, Table& table,
                            bool skipLinesWithoutDelimiter)
{
    static const char kEndOfLine[] = "E O L";
    QEL_StringTokenizer lines(text);
    for (QEL_CString line = lines.nextToken("\n"); !line.isEmpty(); line = lines.nextToken("\n")) {
        QEL_TRACE(APPLICATION_MIN, "line.data() = " << line);
        if (skipLinesWithoutDelimiter && !line.contains(delimiter, QEL_CString::exact)) {
            QEL_TRACE(APPLICATION_MIN, "Ignoring current line");
            continue;
        }
        Row row;
        QEL_StringTokenizer cells(line);
        // The end of a line is recognised by a marker text instead of an empty token, so that an
        // empty cell can be stored without ending its row.
        for (QEL_CString cell = cells.nextToken(delimiter, true, QEL_CString(kEndOfLine)); cell != kEndOfLine;
             cell = cells.nextToken(delimiter, true, QEL_CString(kEndOfLine))) {
            row.push_back(cell);
        }
        table.push_back(row);
    }
    traceTable(table);
}

void QEL_System::traceTable(const Table& table)
{
    // Leaves early so that the text is not built when nobody will see it.
    if (!traceEnabled(APPLICATION_MIN)) {
        return;
    }
    QEL_CString text("\n\n");
    for (const Row& row : table) {
        for (const QEL_CString& cell : row) {
            text.append(" -> ");
            text.append(cell);
        }
        text.append("\n");
    }
    traceText("outString.data() = ", text, __FILE__, __LINE__);
}

void QEL_System::traceText(const char* pLabel, const QEL_CString& text, const char* pSourceFile, int32_t line)
{
    if (traceEnabled(APPLICATION_MIN)) {
        // The lock is held for the whole line, so that threads tracing through here do not mix
        // their output. The level is tested first to spare the lock when tracing is off.
        QEL_MutexLock lock(&traceLock);
        traceLine(APPLICATION_MIN, pSourceFile, line) << (pLabel == nullptr ? "" : pLabel) << text << std::endl;
    }
}
