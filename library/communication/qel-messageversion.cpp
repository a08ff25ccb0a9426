/*
 * Holds one version number as a message section; read takes the number and then steps out of the
 * section.
 */
#include "library/communication/qel-messageversion.h"

QEL_MessageVersion::QEL_MessageVersion(int32_t version) : QEL_MessagePart(u"version"), mVersion(version) {}

QEL_MessageVersion::~QEL_MessageVersion() = default;

void QEL_MessageVersion::writeContent(QEL_MessageBlock& target) const
{
    target.putInt(mVersion);
}

void QEL_MessageVersion::read()
{
    rewind();
    mVersion = getInt();
    step();
}
