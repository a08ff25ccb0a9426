#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-taggeditemserialization.h"

// The tagged text form in a narrow string: gives objects their text, hash and
// equality, fills trace lines, and is the body of the server-entry file.
//
// Items: "\nint=%d", "\nuint=%d" (printed signed), "\nlong=%d", "\nulong=%d"
// (printed signed), "\ndouble=%f", "\nnum=%lld", "\narr=%d" then the elements,
// "\nstring=%d," then the bytes (a wide string contributes the low byte of each
// character; the count is its characters), and class headers
// "\nversion=%d,%s,%d" (name length, name, version). An object is framed by
// "\n(" and "\n)".
//
// Built without text it writes (getString returns the text); built from a text
// it reads from the start. Counts and lengths read are checked against the
// input that remains before anything is allocated.
class QEL_StringSerialization : public QEL_TaggedItemSerialization {
public:
    QEL_StringSerialization();
    explicit QEL_StringSerialization(const QEL_CString& text);
    ~QEL_StringSerialization() override;

    void writeObject(const QEL_Serializable* object) override;
    QEL_Serializable* readObject() override;

    // The text written so far; QEL_IllegalAccessException VQM9201E when the
    // serialisation was built for reading.
    QEL_CString getString() const;

    void writeCString(const QEL_CString& value) override;
    void writeString(const QEL_WString& value) override;
    QEL_WString readString() override;
    QEL_CString readCString() override;

    int32_t writeClassHeader(const QEL_WString& className, int32_t highestVersion) override;
    int32_t readClassHeader(const QEL_WString& className, int32_t highestVersion) override;

private:
    void append(const char* bytes, size_t count);
    void appendFormatted(const char* format, ...);
    // Reading: the cursor walks mText.
    void requireReading(int32_t line) const;
    size_t remaining() const;
    void expect(const char* tag, const char16_t* reader, int32_t line);
    void writeNumberItem(const char* tag, const char* number, size_t length) override;
    uint64_t popD(const char* tag) override;
    double popF(const char* tag) override;
    int32_t popArrayCount() override;
    const char* take(size_t count);
    int32_t popCount(const char* tag);

    std::string mText;
    bool mReading;
    size_t mCursor = 0;
};
