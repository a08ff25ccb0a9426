/*
 * Names the block "part" through the base constructor and reports the size of this type as its
 * element size.
 */
#include "common/messages/qel-listpart.h"

QEL_ListPart::QEL_ListPart() : QEL_MessageBlock(QEL_WString(u"part")) {}

QEL_ListPart::QEL_ListPart(const QEL_ListPart& other) = default;

QEL_ListPart& QEL_ListPart::operator=(const QEL_ListPart& other) = default;

QEL_ListPart::~QEL_ListPart() = default;

size_t QEL_ListPart::elementSize() const
{
    return sizeof(QEL_ListPart);
}
