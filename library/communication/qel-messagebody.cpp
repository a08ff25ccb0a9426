#include "library/communication/qel-messagebody.h"

QEL_MessageBody::QEL_MessageBody() : QEL_MessageBlock(QEL_WString(u"body")) {}

QEL_MessageBody::~QEL_MessageBody() = default;

void QEL_MessageBody::write()
{
    openSection();
    writePart(mVersion);
}

void QEL_MessageBody::read()
{
    rewind();
    readPart(mVersion);
}
