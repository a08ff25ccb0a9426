#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/messages/qel-listpart.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-messageblock.h"

// One file of a numbered request: its position in the request's list, the
// file name, the backup id of the stored object (at most 16 characters) and
// fields the daemon leaves empty or 0. Written as its own section "part".
//
// Threading: used by one thread at a time, like the message that holds it.
class VORN_FilePart : public QEL_ListPart {
public:
    class List;

    VORN_FilePart();
    VORN_FilePart(const VORN_FilePart& other);
    VORN_FilePart& operator=(const VORN_FilePart& other);
    ~VORN_FilePart() override;

    using QEL_MessageBlock::write;
    void write() override;
    // The position stands behind the part's opening brace.
    void read() override;
    size_t elementSize() const override;

    int32_t getPosition() const { return mPosition; }
    void setPosition(int32_t position) { mPosition = position; }
    int32_t getSecondNumber() const { return mSecondNumber; }
    void setSecondNumber(int32_t value) { mSecondNumber = value; }
    QEL_WString getFileName() const { return mFileName; }
    void setFileName(const QEL_WString& fileName) { mFileName = fileName; }
    QEL_WString getDescription() const { return mDescription; }
    void setDescription(const QEL_WString& description) { mDescription = description; }
    QEL_WString getThirdText() const { return mThirdText; }
    void setThirdText(const QEL_WString& value) { mThirdText = value; }
    double getSize() const { return mSize; }
    void setSize(double size) { mSize = size; }

    // The characters of the shortest part a peer can send, by which a count
    // read from a peer is checked against the text that follows it.
    static size_t minimalTextLength();

private:
    int32_t mPosition;
    int32_t mSecondNumber;
    QEL_WString mFileName;
    QEL_WString mDescription;
    QEL_WString mThirdText;
    double mSize;
};

// The part list of a numbered request: a count and an array of parts owned
// by the message. On the wire the section "list" holds the section "parts"
// with the count, then one section "part" per element.
class VORN_FilePart::List {
public:
    List();
    List(const List& other);
    List& operator=(const List& other);
    ~List();

    // Copies the count parts.
    void setFiles(const VORN_FilePart* pFiles, int32_t count);
    int32_t getCount() const { return mCount; }
    // The count parts and one spare behind them; null until parts are set
    // or read.
    const VORN_FilePart* getFiles() const { return mpFiles.get(); }

    void write(QEL_MessageBlock& block) const;
    // A count that is negative, or larger than the parts the rest of the
    // text can hold, is refused before anything is allocated: error code 100
    // on the block and QEL_IllegalParameterException VQM9206E.
    void read(QEL_MessageBlock& block);

private:
    int32_t mCount;
    // One spare part behind the count, as the readers of the family expect.
    std::unique_ptr<VORN_FilePart[]> mpFiles;
};
