/*
 * Moves a delete request to and from the message stream by position: the file parts, two numbers,
 * then five texts. A field added to write needs the same place in read, and a line in printText,
 * which copies field by field into a message of its own.
 */
#include "common/messages/numbered/deletemessage.h"

DeleteMessage::DeleteMessage() : mFirstNumber(0), mSecondNumber(0)
{
    getHeader().setType(TYPE);
}

DeleteMessage::~DeleteMessage() = default;

void DeleteMessage::write()
{
    openSection();
    QEL_Message::write();
    mFiles.write(*this);
    putInt(mFirstNumber);
    putInt(mSecondNumber);
    putText(mDescriptionFilter);
    putText(mServerName);
    putText(mNodeName);
    putText(mNodePassword);
    putText(mSessionOptions);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void DeleteMessage::read()
{
    QEL_Message::read();
    mFiles.read(*this);
    mFirstNumber = getInt();
    mSecondNumber = getInt();
    mDescriptionFilter = getText();
    mServerName = getText();
    mNodeName = getText();
    mNodePassword = getText();
    mSessionOptions = getText();
    // Steps past the two end marks that close the written message.
    step();
    step();
}

QEL_WString DeleteMessage::printText() const
{
    // A fresh message: one that was read cannot write its text again.
    DeleteMessage masked;
    masked.getHeader().setType(getHeader().getType());
    masked.mFiles = mFiles;
    masked.mFirstNumber = mFirstNumber;
    masked.mSecondNumber = mSecondNumber;
    masked.mDescriptionFilter = mDescriptionFilter;
    masked.mServerName = mServerName;
    masked.mNodeName = mNodeName;
    // Replaced before write runs, so the real password never enters the text that is returned.
    masked.mNodePassword = QEL_WString(u"***");
    masked.mSessionOptions = mSessionOptions;
    masked.write();
    return masked.getBlockText();
}
