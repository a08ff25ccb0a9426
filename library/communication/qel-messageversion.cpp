#include "library/communication/qel-messageversion.h"

QEL_MessageVersion::QEL_MessageVersion(int32_t version) : QEL_MessageBlock(u"version"), mVersion(version) {}

QEL_MessageVersion::~QEL_MessageVersion() = default;

void QEL_MessageVersion::write()
{
    openSection();
    writeContent(*this);
    applyWriteManipulator(end);
}

void QEL_MessageVersion::writeInto(QEL_MessageBlock& target) const
{
    target.openPart(u"version");
    writeContent(target);
    target.closeSection();
}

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
