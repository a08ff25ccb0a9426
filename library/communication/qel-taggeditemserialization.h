#pragma once

#include <cstddef>
#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-serialization.h"

// The number items and arrays that the tagged text forms share: "\nint=",
// "\nuint=" (printed signed), "\nlong=", "\nulong=" (printed signed),
// "\ndouble=" ("%f"), "\nnum=" and "\narr=" with its count before the
// elements. Where the text goes, how an item ends and how a count read is
// checked belong to the concrete form.
class QEL_TaggedItemSerialization : public QEL_Serialization {
public:
    ~QEL_TaggedItemSerialization() override;

    void writeNum(int64_t value) override;
    int64_t readNum() override;
    void writeIntArray(const int32_t* values, int32_t count) override;
    void writeInt(int32_t value) override;
    int32_t* readIntArray(int32_t& count) override;
    int32_t readInt() override;
    void writeUInt(uint32_t value) override;
    uint32_t readUInt() override;
    void writeLongArray(const int32_t* values, int32_t count) override;
    void writeLong(int32_t value) override;
    int32_t* readLongArray(int32_t& count) override;
    int32_t readLong() override;
    void writeULong(uint32_t value) override;
    uint32_t readULong() override;
    void writeDoubleArray(const double* values, int32_t count) override;
    void writeDouble(double value) override;
    double* readDoubleArray(int32_t& count) override;
    double readDouble() override;
    void writeStringArray(const QEL_WString* values, int32_t count) override;
    QEL_WString* readStringArray(int32_t& count) override;

protected:
    QEL_TaggedItemSerialization();

    // Writes the tag and the printed number as one item, ended as the form ends it.
    virtual void writeNumberItem(const char* tag, const char* number, size_t length) = 0;
    // Reads the tag and the number behind it; a leading '-' gives the two's complement.
    virtual uint64_t popD(const char* tag) = 0;
    virtual double popF(const char* tag) = 0;
    // The element count of an array, refused before anything is allocated.
    virtual int32_t popArrayCount() = 0;

    // The number text of an item as an unsigned 64-bit value; a leading '-'
    // gives the two's complement, so the negative texts of the writers come
    // back as the same bits. No digits at all read as 0, as these readers
    // have always taken them.
    static uint64_t parseNumber(const char* pDigits, size_t length);

private:
    void writeArrayCount(int32_t count);
    void writeNumber(const char* tag, int64_t value);
};
