#pragma once

#include <cstddef>

#include "library/communication/qel-messageblock.h"

// The block "part" of an element in a list of message blocks. It has no
// fields; its subclasses report their own size, so that a list stored as a
// plain array of them can be stepped through by this type.
class QEL_ListPart : public QEL_MessageBlock {
public:
    QEL_ListPart();
    QEL_ListPart(const QEL_ListPart& other);
    QEL_ListPart& operator=(const QEL_ListPart& other);
    ~QEL_ListPart() override;

    using QEL_MessageBlock::write;
    size_t elementSize() const override;
};
