#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>

#include "library/base/qel-countedpointer.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-portal.h"

class QEL_Serializable;

// The unit that travels on every connection: a text of 16-bit characters made
// of named sections (":" name "{" content "}") and typed items, framed on the
// portal by a length header and optionally followed by one serialisable
// object.
//
// Items: ":int{%d}", ":uint{%d}" (printed signed), ":long{%d}", ":ulong{%u}",
// ":double{%.1f}", ":size_t{%d}", ":text{" characters "}:tend{}",
// ":base64{" lines of 76 characters each ended by LF "}", ":bool{true}" or
// ":bool{false}". Nothing is escaped: a text holding "}:tend{}" is refused by
// the writer (VQM9206E), since the reader would cut it there.
//
// Frame: ":length{N}" (or ":serial{N}" when an object follows), the block
// text, a 16-bit NUL, then for ":serial{" the object in the portal form of
// QEL_PortalSerialization. N is the byte count of the text; every character
// travels high byte first. A frame above the frame limit (64 MiB unless set
// otherwise), and an object whose counts cannot fit that limit, are refused
// before anything is allocated and the connection is closed, since its byte
// stream can no longer be trusted. Memory follows the bytes that have
// arrived, and a frame whose first byte has come must arrive whole within
// the frame read time limit; otherwise the read fails as a broken stream.
//
// A received text is shared, never copied, by the parts read from it; only
// the elements of a block list, which live on in arrays, keep a copy of their
// own section instead.
//
// Reading is positional: each reader compares the keyword of the item it
// expects and moves behind it. The name of a section is stepped over without
// comparison; the closing braces a reader steps over must be there, so an
// item a peer smuggled into a text cannot pass for the rest of the message.
// A wrong item sets error code 100 and raises QEL_IllegalParameterException
// VQM9206E; a frame that cannot be read or written sets code 101.
//
// Threading: a block is used by one thread. write (portal, time-out) holds the
// portal's write lock from the first byte of the frame to the last byte of its
// object, so frames of several threads never interleave.
class QEL_MessageBlock {
public:
    // Called with the block and 1 when writing, 0 when reading.
    using Manipulator = void (*)(QEL_MessageBlock& block, int32_t writing);

    static constexpr int32_t ERROR_NONE = 0;
    static constexpr int32_t ERROR_ITEM_TYPE = 100;
    static constexpr int32_t ERROR_STREAM = 101;

    static constexpr int64_t DEFAULT_MAX_FRAME_SIZE = 64 * 1024 * 1024;
    // Seconds a frame that has started arriving may take to arrive whole.
    static constexpr int32_t DEFAULT_FRAME_READ_TIME_LIMIT = 600;

    explicit QEL_MessageBlock(const QEL_WString& name);
    explicit QEL_MessageBlock(const char16_t* pName);
    QEL_MessageBlock(const QEL_MessageBlock& other);
    QEL_MessageBlock& operator=(const QEL_MessageBlock& other);
    virtual ~QEL_MessageBlock();

    // Builds the block's text from its parts; the base does nothing.
    virtual void write();
    // Parses the block's parts from the text at the position; the base does
    // nothing.
    virtual void read();
    // The size of one element of an array of this class, by which block lists
    // step through a plain array.
    virtual size_t elementSize() const;

    void openSection();
    void closeSection();
    // Back to behind the block's own opening brace.
    void rewind();

    void putInt(int32_t value);
    void putUInt(uint32_t value);
    void putLong(int32_t value);
    void putULong(uint32_t value);
    void putDouble(double value);
    void putSizeT(size_t value);
    // QEL_IllegalParameterException VQM9206E for a text holding "}:tend{}".
    void putText(const QEL_WString& value);
    void putBase64(const void* pBytes, size_t length);
    void putBool(bool value);

    int32_t getInt();
    uint32_t getUInt();
    int32_t getLong();
    uint32_t getULong();
    double getDouble();
    size_t getSizeT();
    QEL_WString getText();
    // Decodes into the buffer and returns the number of bytes. A value that
    // would not fit the capacity, or that is not well-formed Base64, is
    // refused (error code 100, VQM9206E).
    size_t getBase64(void* pBuffer, size_t capacity);
    bool getBool();

    QEL_MessageBlock& writePart(QEL_MessageBlock& part);
    // Appends ":" name "{", as writePart of a block of that name that holds
    // nothing of its own; its items follow, then closeSection.
    void openPart(const char16_t* pName);
    // A part of that name that holds one int and nothing else.
    void putIntPart(const char16_t* pName, int32_t value);
    // As readPart of a block of that name whose read is the base's: steps
    // over the part's name and opening brace without comparing them.
    void skipPart(const char16_t* pName);
    QEL_MessageBlock& readPart(QEL_MessageBlock& part);
    // As readPart, but the part starts reading at this block's position.
    QEL_MessageBlock& readNested(QEL_MessageBlock& part);

    QEL_MessageBlock& applyWriteManipulator(Manipulator manipulator);
    QEL_MessageBlock& applyReadManipulator(Manipulator manipulator);
    // Appends "}" when writing; steps over the "}" when reading.
    static void end(QEL_MessageBlock& block, int32_t writing);
    // Steps over one closing brace.
    void step();

    // The object carried with the block. An object attached for sending stays
    // its sender's; another object than the one attached raises
    // QEL_IllegalStateException VQM9211E. A received object belongs to the
    // block and the parts read from it until one of them takes it out; an
    // object nobody took goes with the last of them.
    void setSerializable(QEL_Serializable* object);
    QEL_Serializable* getSerializable() const;
    bool hasSerializable() const { return getSerializable() != nullptr; }
    // The received object, now owned by the caller; null when there is none or
    // it was taken already (or was attached for sending).
    QEL_Serializable* takeSerializable();

    void setError(int32_t code, const QEL_WString& text);
    // Returns the code and the text and clears both.
    int32_t takeError(QEL_WString& text);
    void clearError();
    int32_t getErrorCode() const { return mErrorCode; }
    const QEL_WString& getErrorText() const { return mErrorText; }

    void setCount(int32_t count) { mCount = count; }
    int32_t getCount() const { return mCount; }

    // Lists of the block's count of values.
    void putIntList(const int32_t* values);
    void putLongList(const int32_t* values);
    void putDoubleList(const double* values);
    void putTextList(const QEL_WString* values);
    void writeBlockList(QEL_MessageBlock* pElements);
    // The count of the list at the position, stored as the block's count. A
    // negative count, or one whose elements cannot fit the rest of the text,
    // is refused (error code 100, VQM9206E) before the caller allocates.
    int32_t readListHeader();
    void getIntList(int32_t* values);
    void getLongList(int32_t* values);
    void getDoubleList(double* values);
    void getTextList(QEL_WString* values);
    void readBlockList(QEL_MessageBlock* pElements);

    // Frames the block onto the portal; time-out in seconds, 0 meaning none.
    // A failure sets code 101 and raises QEL_MessageStreamException.
    void write(const QEL_CountedPointer<QEL_Portal>& pcPortal, int32_t timeout);
    // Takes one frame (and its object) from the portal and parses it.
    void readAtLeast(const QEL_CountedPointer<QEL_Portal>& pcPortal);

    // Writes the 16-bit NUL that ends a frame to a byte stream and flushes it.
    static std::ostream& endFrame(std::ostream& stream);

    // The largest frame text a receiver accepts, in bytes; any thread.
    static void setMaxFrameSize(int64_t bytes);
    static int64_t getMaxFrameSize();
    // How long a frame may take from its first byte to its last, object
    // included, in seconds; 0 means no limit. Any thread.
    static void setFrameReadTimeLimit(int32_t seconds);
    static int32_t getFrameReadTimeLimit();

    // The whole text the block holds (a received block shares it with its parts).
    const QEL_WString& getWholeText() const { return mText; }
    const QEL_WString& getKey() const { return mKey; }
    size_t getPosition() const { return mPosition; }
    size_t getStart() const { return mStart; }
    // The text from the block's start to its end.
    QEL_WString getBlockText() const;

protected:
    // Sets error code 100 with the text and raises VQM9206E (name, value).
    [[noreturn]] void refuse(const QEL_WString& errorText, const char* pName, const QEL_WString& value, int32_t line);

private:
    // Builds the opened section in one block, which the key shares.
    void initKey(const char16_t* pName, size_t length);
    void appendItem(const char16_t* pKeyword, size_t keywordLength, const char* pValue, size_t valueLength);
    template <typename T>
    void appendNumber(const char16_t* pKeyword, size_t keywordLength, T value);
    // At most count characters at the position; fewer at the end of the text.
    QEL_WString peek(size_t count) const;
    // Checks the keyword at the position and returns the value's bounds.
    void takeItem(const char16_t* pKeyword, const char* pTypeText, size_t* pValueStart, size_t* pValueEnd,
                  bool textFirst = false);
    QEL_WString takeValue(const char16_t* pKeyword, const char* pTypeText);
    void readFrame(const QEL_CountedPointer<QEL_Portal>& pcPortal);
    // The text for reading: const access never makes a shared text private.
    const QEL_WString& readText() const { return mText; }
    // Room for so many more characters, the text doubling when it grows.
    void makeRoom(size_t characters);
    // Drops the share of the text read from, keeping its own section.
    void keepOwnText();

    QEL_WString mText;
    size_t mPosition;
    size_t mStart;
    QEL_WString mKey;
    int32_t mErrorCode;
    QEL_WString mErrorText;
    int32_t mCount;
    struct Attachment;
    // Shared by the block and every part read from or written into it.
    std::shared_ptr<Attachment> mpAttachment;
};
