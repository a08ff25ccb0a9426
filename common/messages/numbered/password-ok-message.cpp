/*
 * Carries the new password and the server name, and builds a printable form that leaves the
 * password out.
 */
#include "common/messages/numbered/password-ok-message.h"

Password_OK_Message::Password_OK_Message()
{
    getHeader().setType(TYPE);
}

Password_OK_Message::~Password_OK_Message() = default;

void Password_OK_Message::write()
{
    openSection();
    QEL_Message::write();
    putText(mNewPassword);
    putText(mBrevikserver);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Password_OK_Message::read()
{
    QEL_Message::read();
    mNewPassword = getText();
    mBrevikserver = getText();
    step();
    step();
}

QEL_WString Password_OK_Message::printText() const
{
    // A fresh message: one that was read cannot write its text again.
    Password_OK_Message masked;
    masked.getHeader().setType(getHeader().getType());
    masked.mNewPassword = QEL_WString(u"***");
    // Copied by hand: a field added to the class stays at its default in the printed text until it
    // is copied here too.
    masked.mBrevikserver = mBrevikserver;
    masked.write();
    return masked.getBlockText();
}
