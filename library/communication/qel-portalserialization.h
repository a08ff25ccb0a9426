#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/base/qel-countedpointer.h"
#include "library/communication/qel-portal.h"
#include "library/communication/qel-framedeadline.h"
#include "library/communication/qel-taggeditemserialization.h"

// The tagged text form written straight onto a portal and read back from it:
// the wire form of every object that rides behind a message block.
//
// Items: "\nint=%d\n", "\nuint=%d\n" (printed signed), "\nlong=%d\n",
// "\nulong=%d\n" (printed signed), "\ndouble=%f\n", "\nnum=%lld\n",
// "\narr=%d\n" then the elements, "\ncstring=%d," then the bytes,
// "\nstring=%d," then the characters high byte first, class headers
// "\nversion=%d," name ",%d\n". An object is framed by "\n(" and "\n)".
// Secrets are scrambled by the SimpleEncryption installed for the
// serialisation's whole life.
//
// Reading waits without a time-out unless a deadline is set. Memory follows
// the bytes that have arrived, never a count announced ahead of them; class
// names longer than MAX_CLASS_NAME_LENGTH are refused before they are read.
// Everything read counts against a read
// limit (the message-block frame limit unless set otherwise): a negative
// count or a count that cannot fit what is left of the limit is refused with
// QEL_IllegalParameterException VQM9206E before anything is allocated, and
// limitExceeded then tells the caller that the connection's byte stream
// cannot be trusted any more.
//
// Threading: one thread. A writer holds the portal's write lock for the whole
// message, so items of two messages never interleave.
class QEL_PortalSerialization : public QEL_TaggedItemSerialization {
public:
    explicit QEL_PortalSerialization(const QEL_CountedPointer<QEL_Portal>& pcPortal);
    ~QEL_PortalSerialization() override;

    // Writes the object with its frame; a time-out (seconds) bounds the whole
    // object, not each write. Bytes given before it (the message frame the
    // object follows) go out first, gathered with the object's.
    void writeObject(const QEL_Serializable* object, int32_t timeout, const void* pBefore = nullptr,
                     size_t beforeSize = 0);
    void writeObject(const QEL_Serializable* object) override;
    QEL_Serializable* readObject() override;

    void setReadLimit(int64_t bytes) { mReadBudget = bytes; }
    bool limitExceeded() const { return mLimitExceeded; }
    // Every read from now on ends by the deadline (the frame's, when the
    // object follows a block); without one, reads wait without a limit.
    void setReadDeadline(const QEL_FrameDeadline& deadline) { mDeadline = deadline; }
    // The deadline of the frame the object follows; writeObject with a
    // time-out starts one of its own when none runs yet.
    void setWriteDeadline(const QEL_FrameDeadline& deadline) { mWriteDeadline = deadline; }

    void writeCString(const QEL_CString& value) override;
    void writeString(const QEL_WString& value) override;
    QEL_WString readString() override;
    QEL_CString readCString() override;
    QEL_WString readClassName() override;
    void refuseObjectDepth(int32_t depth) override;

    int32_t writeClassHeader(const QEL_WString& className, int32_t highestVersion) override;
    int32_t readClassHeader(const QEL_WString& className, int32_t highestVersion) override;

private:
    void writeFormatted(const char* format, ...);
    // Inside an object the bytes gather and leave in large pieces; outside
    // one they go to the portal at once. The time-out is taken only for a
    // write, so bytes that gather in memory cost no clock read.
    void put(const void* pBytes, size_t size);
    // The tag, the count and the character behind it, as one piece.
    void writeCount(const char* tag, size_t count, char last);
    void flushGathered();
    // The time-out of the next write: what is left of the deadline (which
    // runs whenever the time-out is above 0).
    int32_t writeTimeout() const;
    void readExactly(void* pBuffer, size_t size);
    // The tag (refused when the bytes differ) and the characters of a number
    // item up to its end (stop or otherStop, not kept), at most maxLength of
    // them; what has arrived of both is taken in one go.
    size_t popItem(const char* tag, char* pText, size_t maxLength, char stop, char otherStop, const char16_t* reader,
                   int32_t line);
    // The rest of a number item's characters, length of them already in
    // pText; what has arrived is taken in one go.
    size_t popNumberText(char* pText, size_t length, size_t maxLength, char stop, char otherStop,
                         const char16_t* reader);
    void expect(const char* tag, const char16_t* reader, int32_t line);
    void writeNumberItem(const char* tag, const char* number, size_t length) override;
    uint64_t popD(const char* tag) override;
    double popF(const char* tag) override;
    int32_t popArrayCount() override;
    // A count read by popD, refused when negative or when count units of
    // unitBytes each cannot fit what is left to read.
    int32_t popCount(const char* tag, const char* what, int64_t unitBytes);
    // largest: the fixed bound the count passed, or -1 for the read budget.
    [[noreturn]] void refuseCount(const char* what, int64_t count, int32_t line, int64_t largest = -1);
    // The characters of a string item whose count was read.
    QEL_WString readCharacters(int32_t count);

    QEL_CountedPointer<QEL_Portal> mpcPortal;
    int32_t mWriteTimeout;
    int64_t mReadBudget;
    bool mLimitExceeded;
    int32_t mWriteDepth;    // objects being written, nested ones included
    std::string mGathered;  // bytes of the object not yet on the portal
    QEL_FrameDeadline mDeadline;
    QEL_FrameDeadline mWriteDeadline;
    SimpleEncryption mEncryption;  // installed on this serialisation; goes first
};
