#include "library/communication/qel-message.h"

QEL_Message::QEL_Message() : QEL_MessageBlock(QEL_WString(u"message")) {}

QEL_Message::~QEL_Message() = default;

void QEL_Message::write()
{
    writePart(mVersion);
    writePart(mHeader);
    writePart(mInfo);
    writePart(mBody);
}

void QEL_Message::read()
{
    readPart(mVersion);
    readPart(mHeader);
    readPart(mInfo);
    readPart(mBody);
}
