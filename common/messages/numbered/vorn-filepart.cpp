/*
 * Holds the file parts of a numbered request and moves them to and from the message text. The list
 * owns an array that it fills by copying or by reading from a message block, and each part writes
 * and reads its own fields. A count that arrives in a message is checked against the remaining
 * text before the array is allocated. New contents replace the old ones only once they are
 * complete.
 */
#include "common/messages/numbered/vorn-filepart.h"

#include <string>

#include "library/base/qel-illegalparameterexception.h"

VORN_FilePart::VORN_FilePart() : mPosition(0), mSecondNumber(0), mSize(0) {}

// A copy is a fresh block with the six fields: the text and positions of a
// part that was read belong to the message it was read from.
VORN_FilePart::VORN_FilePart(const VORN_FilePart& other)
    : QEL_ListPart(),
      mPosition(other.mPosition),
      mSecondNumber(other.mSecondNumber),
      mFileName(other.mFileName),
      mDescription(other.mDescription),
      mThirdText(other.mThirdText),
      mSize(other.mSize)
{}

// The base class is not assigned: the target keeps its own block state and takes over only the six
// fields.
VORN_FilePart& VORN_FilePart::operator=(const VORN_FilePart& other)
{
    mPosition = other.mPosition;
    mSecondNumber = other.mSecondNumber;
    mFileName = other.mFileName;
    mDescription = other.mDescription;
    mThirdText = other.mThirdText;
    mSize = other.mSize;
    return *this;
}

VORN_FilePart::~VORN_FilePart() = default;

void VORN_FilePart::write()
{
    openSection();
    putInt(mPosition);
    putInt(mSecondNumber);
    putText(mFileName);
    putText(mDescription);
    putText(mThirdText);
    putDouble(mSize);
    closeSection();
}

void VORN_FilePart::read()
{
    mPosition = getInt();
    mSecondNumber = getInt();
    mFileName = getText();
    mDescription = getText();
    mThirdText = getText();
    mSize = getDouble();
    step();
}

size_t VORN_FilePart::elementSize() const
{
    // Stepping through the array by a QEL_ListPart pointer would use the smaller base size, so the
    // element reports its full one.
    return sizeof(VORN_FilePart);
}

size_t VORN_FilePart::minimalTextLength()
{
    // Measured once, on the first call, by writing a part with empty texts and zeros.
    static const size_t length = [] {
        VORN_FilePart empty;
        empty.write();
        return empty.getBlockText().length();
    }();
    return length;
}

// --- List -----------------------------------------------------------------------

VORN_FilePart::List::List() : mCount(0) {}

VORN_FilePart::List::List(const List& other) : mCount(0)
{
    setFiles(other.getFiles(), other.mCount);
}

VORN_FilePart::List& VORN_FilePart::List::operator=(const List& other)
{
    if (&other != this) {
        setFiles(other.getFiles(), other.mCount);
    }
    return *this;
}

VORN_FilePart::List::~List() = default;

void VORN_FilePart::List::setFiles(const VORN_FilePart* pFiles, int32_t count)
{
    if (count < 0 || (count > 0 && pFiles == nullptr)) {
        throw QEL_IllegalParameterException("file part count", std::to_string(count).c_str(), __FILE__, __LINE__);
    }
    // Filled before the old array is released, so pFiles may point into this very list.
    std::unique_ptr<VORN_FilePart[]> copy(new VORN_FilePart[count + 1]);
    for (int32_t i = 0; i < count; ++i) {
        copy[i] = pFiles[i];
    }
    mpFiles = std::move(copy);
    mCount = count;
}

void VORN_FilePart::List::write(QEL_MessageBlock& block) const
{
    block.setCount(mCount);
    block.writeBlockList(mpFiles.get());
}

void VORN_FilePart::List::read(QEL_MessageBlock& block)
{
    const int32_t count = block.readListHeader();
    const size_t length = block.getWholeText().length();
    // With 100 characters left and a shortest part of 40, 100 / 40 allows 2 parts, so a count of 3
    // is refused; -1 turns into a huge size_t and is refused too.
    const size_t left = length > block.getPosition() ? length - block.getPosition() : 0;
    // Each part the count announces takes at least the text of an empty one.
    if (static_cast<size_t>(count) > left / minimalTextLength()) {
        const std::string value = std::to_string(count);
        block.setError(
            QEL_MessageBlock::ERROR_ITEM_TYPE,
            QEL_WString("Error: file part count does not fit the message. Count = ") + QEL_WString(value.c_str()));
        throw QEL_IllegalParameterException("file part count", value.c_str(), __FILE__, __LINE__);
    }
    std::unique_ptr<VORN_FilePart[]> files(new VORN_FilePart[count + 1]);
    // If this throws, the list still has its former parts and count.
    block.readBlockList(files.get());
    mpFiles = std::move(files);
    mCount = count;
}
