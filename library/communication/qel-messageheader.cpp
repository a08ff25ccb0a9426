#include "library/communication/qel-messageheader.h"

QEL_MessageHeader::QEL_MessageHeader() : QEL_MessageBlock(QEL_WString(u"header")), mType(0), mSubtype(0) {}

QEL_MessageHeader::~QEL_MessageHeader() = default;

void QEL_MessageHeader::write()
{
    openSection();
    writePart(mVersion);
    QEL_MessageBlock type(QEL_WString(u"type"));
    writePart(type);
    putInt(mType);
    applyWriteManipulator(end);
    QEL_MessageBlock subtype(QEL_WString(u"subtype"));
    writePart(subtype);
    putInt(mSubtype);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_MessageHeader::read()
{
    rewind();
    readPart(mVersion);
    QEL_MessageBlock type(QEL_WString(u"type"));
    readPart(type);
    mType = getInt();
    step();
    QEL_MessageBlock subtype(QEL_WString(u"subtype"));
    readPart(subtype);
    mSubtype = getInt();
    step();
    step();
}
