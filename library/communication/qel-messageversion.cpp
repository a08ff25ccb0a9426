#include "library/communication/qel-messageversion.h"

QEL_MessageVersion::QEL_MessageVersion(int32_t version) : QEL_MessageBlock(QEL_WString(u"version")), mVersion(version)
{}

QEL_MessageVersion::~QEL_MessageVersion() = default;

void QEL_MessageVersion::write()
{
    openSection();
    putInt(mVersion);
    applyWriteManipulator(end);
}

void QEL_MessageVersion::read()
{
    rewind();
    mVersion = getInt();
    step();
}
