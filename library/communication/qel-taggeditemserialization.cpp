/*
 * Turns numbers and arrays into tagged items and back, leaving the text itself to the concrete
 * form. Writers print into a stack buffer and pass tag and digits to writeNumberItem; readers get
 * 64 bits from popD, or a double from popF, and narrow them to the type asked for. Arrays are a
 * count item followed by ordinary items, so they use the same single-value methods. Both sides
 * must therefore agree on the type of each element.
 */
#include "library/communication/qel-taggeditemserialization.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-system.h"

namespace {

template <class T>
T* allocateArray(int32_t count)
{
    // A count of 0 still allocates one element, so an empty array also comes back as a pointer to
    // delete[].
    T* array = new (std::nothrow) T[count > 0 ? count : 1];
    if (array == nullptr) {
        raiseOutOfMemory(__FILE__, __LINE__);
    }
    return array;
}

// Calls read n times and returns a new array, which the caller releases with delete[]. count is
// set only at the end: if an element fails to read, it keeps its old value and the elements so far
// are freed.
template <class T, class Read>
T* readArray(int32_t n, int32_t& count, Read read)
{
    // Gathered as the elements arrive: a count alone takes no memory.
    std::vector<T> elements;
    for (int32_t i = 0; i < n; ++i) {
        elements.push_back(read());
    }
    // Owns the array while the elements move in, so an exception from a move does not leak it.
    std::unique_ptr<T[]> array(allocateArray<T>(n));
    std::move(elements.begin(), elements.end(), array.get());
    count = n;
    return array.release();
}

}  // namespace

QEL_TaggedItemSerialization::QEL_TaggedItemSerialization() = default;

uint64_t QEL_TaggedItemSerialization::parseNumber(const char* pDigits, size_t length)
{
    if (length == 0) {
        return 0;
    }
    return QEL_System::parseUInt64Text(std::string_view(pDigits, length));
}

QEL_TaggedItemSerialization::~QEL_TaggedItemSerialization() = default;

// --- Writing --------------------------------------------------------------------

void QEL_TaggedItemSerialization::writeNum(int64_t value)
{
    writeNumber("\nnum=", value);
}

void QEL_TaggedItemSerialization::writeInt(int32_t value)
{
    writeNumber("\nint=", value);
}

void QEL_TaggedItemSerialization::writeUInt(uint32_t value)
{
    // Printed as signed: peers read the text back as the same 32 bits.
    writeNumber("\nuint=", static_cast<int32_t>(value));
}

void QEL_TaggedItemSerialization::writeLong(int32_t value)
{
    writeNumber("\nlong=", value);
}

void QEL_TaggedItemSerialization::writeULong(uint32_t value)
{
    // 4294967295 is written as -1, and readULong takes the low 32 bits and returns 4294967295
    // again.
    writeNumber("\nulong=", static_cast<int32_t>(value));
}

void QEL_TaggedItemSerialization::writeDouble(double value)
{
    // As %f: six decimals, "nan" and "inf" as the C library spells them; the
    // largest double has 309 digits before the point.
    char number[400];
    // The longest result is a sign, 309 digits, the point and six decimals, 317 characters in all.
    // It fits the buffer, so the conversion's error code needs no check.
    const std::to_chars_result end =
        std::to_chars(std::begin(number), std::end(number), value, std::chars_format::fixed, 6);
    writeNumberItem("\ndouble=", number, size_t(end.ptr - number));
}

void QEL_TaggedItemSerialization::writeArrayCount(int32_t count)
{
    writeNumber("\narr=", count);
}

void QEL_TaggedItemSerialization::writeNumber(const char* tag, int64_t value)
{
    // The same digits as the C library's %d.
    char number[24];
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no closing null,
    // so the length is passed on.
    const std::to_chars_result end = std::to_chars(std::begin(number), std::end(number), value);
    writeNumberItem(tag, number, size_t(end.ptr - number));
}

void QEL_TaggedItemSerialization::writeIntArray(const int32_t* values, int32_t count)
{
    // The array {3, -1} gives the items "\narr=2", "\nint=3" and "\nint=-1"; each element carries
    // its own tag.
    writeArrayCount(count);
    for (int32_t i = 0; i < count; ++i) {
        writeInt(values[i]);
    }
}

void QEL_TaggedItemSerialization::writeLongArray(const int32_t* values, int32_t count)
{
    writeArrayCount(count);
    for (int32_t i = 0; i < count; ++i) {
        writeLong(values[i]);
    }
}

void QEL_TaggedItemSerialization::writeDoubleArray(const double* values, int32_t count)
{
    writeArrayCount(count);
    for (int32_t i = 0; i < count; ++i) {
        writeDouble(values[i]);
    }
}

void QEL_TaggedItemSerialization::writeStringArray(const QEL_WString* values, int32_t count)
{
    writeArrayCount(count);
    for (int32_t i = 0; i < count; ++i) {
        // The concrete form decides how a string is written; only the count in front is fixed
        // here.
        writeString(values[i]);
    }
}

// --- Reading --------------------------------------------------------------------

int64_t QEL_TaggedItemSerialization::readNum()
{
    return static_cast<int64_t>(popD("\nnum="));
}

int32_t QEL_TaggedItemSerialization::readInt()
{
    // "-5" comes from popD as 2^64 - 5. Its low 32 bits are 4294967291, which as a signed value is
    // -5 again.
    return static_cast<int32_t>(static_cast<uint32_t>(popD("\nint=")));
}

uint32_t QEL_TaggedItemSerialization::readUInt()
{
    return static_cast<uint32_t>(popD("\nuint="));
}

int32_t QEL_TaggedItemSerialization::readLong()
{
    return static_cast<int32_t>(static_cast<uint32_t>(popD("\nlong=")));
}

uint32_t QEL_TaggedItemSerialization::readULong()
{
    return static_cast<uint32_t>(popD("\nulong="));
}

double QEL_TaggedItemSerialization::readDouble()
{
    return popF("\ndouble=");
}

int32_t* QEL_TaggedItemSerialization::readIntArray(int32_t& count)
{
    // The count is read before the first element, as the arguments are evaluated before readArray
    // runs. Each element must then carry the "\nint=" tag, so an array from writeLongArray does
    // not match.
    return readArray<int32_t>(popArrayCount(), count, [this] { return readInt(); });
}

int32_t* QEL_TaggedItemSerialization::readLongArray(int32_t& count)
{
    return readArray<int32_t>(popArrayCount(), count, [this] { return readLong(); });
}

double* QEL_TaggedItemSerialization::readDoubleArray(int32_t& count)
{
    return readArray<double>(popArrayCount(), count, [this] { return readDouble(); });
}

QEL_WString* QEL_TaggedItemSerialization::readStringArray(int32_t& count)
{
    // An element of any length passes through readString, so the limits of the concrete form hold
    // for each one.
    return readArray<QEL_WString>(popArrayCount(), count, [this] { return readString(); });
}
