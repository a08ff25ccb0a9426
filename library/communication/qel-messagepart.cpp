/*
 * Writes one section, either as a block of its own or into another's text. The name is kept by
 * pointer, so its characters must outlive the part.
 */
#include "library/communication/qel-messagepart.h"

QEL_MessagePart::QEL_MessagePart(const char16_t* pName) : QEL_MessageBlock(pName), mpName(pName) {}

QEL_MessagePart::~QEL_MessagePart() = default;

void QEL_MessagePart::write()
{
    openSection();
    writeContent(*this);
    applyWriteManipulator(end);
}

void QEL_MessagePart::writeInto(QEL_MessageBlock& target) const
{
    target.openPart(mpName);
    writeContent(target);
    target.closeSection();
}
