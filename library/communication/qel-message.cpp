/*
 * Writes and reads the four leading parts of a message; both directions must keep the same order,
 * since parts are read by position.
 */
#include "library/communication/qel-message.h"

QEL_Message::QEL_Message() : QEL_MessageBlock(u"message") {}

QEL_Message::~QEL_Message() = default;

void QEL_Message::write()
{
    mVersion.writeInto(*this);
    mHeader.writeInto(*this);
    mInfo.writeInto(*this);
    mBody.writeInto(*this);
}

void QEL_Message::read()
{
    readPart(mVersion);
    readPart(mHeader);
    readPart(mInfo);
    readPart(mBody);
}
