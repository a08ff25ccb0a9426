/*
 * Both ways of writing the section go through writeContent, so read meets one layout whichever was
 * used.
 */
#include "library/communication/qel-messagebody.h"

QEL_MessageBody::QEL_MessageBody() : QEL_MessageBlock(u"body") {}

QEL_MessageBody::~QEL_MessageBody() = default;

void QEL_MessageBody::write()
{
    openSection();
    writeContent(*this);
}

void QEL_MessageBody::writeInto(QEL_MessageBlock& target) const
{
    // Left open, as write leaves it: the message's items follow.
    target.openPart(u"body");
    writeContent(target);
}

void QEL_MessageBody::writeContent(QEL_MessageBlock& target) const
{
    mVersion.writeInto(target);
}

void QEL_MessageBody::read()
{
    // The version comes first in the section, so parsing restarts there wherever the position
    // stood.
    rewind();
    readPart(mVersion);
}
