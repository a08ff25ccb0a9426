/*
 * Writes and reads a message's header section as version, type and subtype. Both directions keep
 * the same order; the last step in read leaves the header itself.
 */
#include "library/communication/qel-messageheader.h"

QEL_MessageHeader::QEL_MessageHeader() : QEL_MessagePart(u"header"), mType(0), mSubtype(0) {}

QEL_MessageHeader::~QEL_MessageHeader() = default;

void QEL_MessageHeader::writeContent(QEL_MessageBlock& target) const
{
    mVersion.writeInto(target);
    target.putIntPart(u"type", mType);
    target.putIntPart(u"subtype", mSubtype);
}

void QEL_MessageHeader::read()
{
    rewind();
    readPart(mVersion);
    skipPart(u"type");
    mType = getInt();
    step();
    skipPart(u"subtype");
    mSubtype = getInt();
    step();
    step();
}
