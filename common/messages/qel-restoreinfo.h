#pragma once

#include <array>
#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// Restore bookkeeping that a mux key may carry: where the stored object lies
// (five position values, the first the media index), whether its media are
// disk (media class 16) or removable, and a 64-bit value of the stored
// object's description. Equality and hash are those of its text.
//
// Threading: a value object; one thread at a time.
class QEL_RestoreInfo : public QEL_SerializableClass<QEL_RestoreInfo> {
public:
    static constexpr const char16_t* kClassName = u"QEL_RestoreInfo";
    static constexpr int32_t kClassVersion = 1;
    static constexpr uint8_t kDiskMedia = 16;

    using Position = std::array<uint32_t, 5>;

    // Position 0,0,0,0,0, disk media, object value 0.
    QEL_RestoreInfo();
    QEL_RestoreInfo(uint64_t objectValue, uint8_t mediaClass, const Position& position);
    QEL_RestoreInfo(const QEL_RestoreInfo& other);
    QEL_RestoreInfo& operator=(const QEL_RestoreInfo& other);
    ~QEL_RestoreInfo() override;

    QEL_RestoreInfo* clone() const override { return new QEL_RestoreInfo(*this); }
    QEL_CString toString() const override;
    // The object value as two uints (high half first), the media class as a
    // uint, then the five position values.
    void writeObject(QEL_Serialization& serialization) const override;
    // Keeps the low byte of the media class item.
    void readObject(QEL_Serialization& serialization) override;

    static QEL_RestoreInfo& asRestoreInfo(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_RestoreInfo& asRestoreInfo(const QEL_Serializable& object) { return castFrom(object); }

    bool isDiskMedia() const { return mMediaClass == kDiskMedia; }
    uint64_t getObjectValue() const { return mObjectValue; }
    uint8_t getMediaClass() const { return mMediaClass; }
    const Position& getPosition() const { return mPosition; }

private:
    Position mPosition;
    uint8_t mMediaClass;
    uint64_t mObjectValue;
};
