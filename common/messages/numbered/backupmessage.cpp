/*
 * Writes and reads the request's fields by position, without names, so write, read and the other
 * side must keep the same order. printText renders a masked copy through the same write.
 */
#include "common/messages/numbered/backupmessage.h"

BackupMessage::BackupMessage() : mEchoNumber(0)
{
    getHeader().setType(TYPE);
}

BackupMessage::~BackupMessage() = default;

void BackupMessage::write()
{
    openSection();
    QEL_Message::write();
    mFiles.write(*this);
    putText(mFirstText);
    putText(mServerName);
    putText(mNodeName);
    putText(mNodePassword);
    putText(mFifthText);
    putInt(mEchoNumber);
    putText(mSessionOptions);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void BackupMessage::read()
{
    QEL_Message::read();
    mFiles.read(*this);
    mFirstText = getText();
    mServerName = getText();
    mNodeName = getText();
    mNodePassword = getText();
    mFifthText = getText();
    mEchoNumber = getInt();
    mSessionOptions = getText();
    // The two steps pair with the two end marks that write puts last.
    step();
    step();
}

QEL_WString BackupMessage::printText() const
{
    // A fresh message: one that was read cannot write its text again.
    BackupMessage masked;
    // Copied so that a message whose header holds a type other than 103 prints its own.
    masked.getHeader().setType(getHeader().getType());
    masked.mFiles = mFiles;
    masked.mFirstText = mFirstText;
    masked.mServerName = mServerName;
    masked.mNodeName = mNodeName;
    masked.mNodePassword = QEL_WString(u"***");
    masked.mFifthText = mFifthText;
    masked.mEchoNumber = mEchoNumber;
    masked.mSessionOptions = mSessionOptions;
    masked.write();
    return masked.getBlockText();
}
