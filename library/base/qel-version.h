#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-wstring.h"
#include "library/communication/qel-serializable.h"

// A component (a program, a library interface, the storage-manager API
// layer) and its four-part version. The programs send their versions to
// each other when a connection starts and compare them, so the serialised
// form is what the peers read: the base part, header "QEL_Version" version 1,
// the name as a wide string, then major, minor, level and fix as unsigned
// integers.
//
// Threading: a value object; one thread at a time.
class QEL_Version : public QEL_Serializable {
public:
    QEL_Version(const QEL_WString& name, uint16_t major, uint16_t minor, uint16_t level, uint16_t fix);
    QEL_Version(const QEL_Version& other);
    // Versions are not assigned: self-assignment does nothing, any other
    // raises QEL_IllegalAccessException VQM9201E.
    QEL_Version& operator=(const QEL_Version& other);
    ~QEL_Version() override;

    // "QEL_Version".
    QEL_WString getClassName() const override;
    QEL_Version* clone() const override;
    bool isInstanceOf(const QEL_WString& className) const override;
    // The version text "major.minor.level.fix" (a wide string takes it as it
    // is). The serialised text of a version is QEL_System::toString's.
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // True when this version is not above the other, comparing major, minor,
    // level and fix in turn as unsigned numbers. Versions of two components
    // cannot be compared: QEL_IllegalParameterException VQM9206E with the
    // other's name and this name.
    virtual bool isLessOrEqual(const QEL_Version& other) const;
    // Same name and the same four numbers.
    virtual bool isEqual(const QEL_Version& other) const;

    QEL_WString getName() const { return mName; }

    // The object as a version, for versions that arrive over a connection;
    // QEL_IllegalParameterException VQM9206E naming its class name and
    // "QEL_Version" when it is another class, QEL_NullPointerException
    // VQM9203E for no object.
    static QEL_Version* checkedCast(QEL_Serializable* object);

private:
    QEL_WString mName;
    uint16_t mMajor;
    uint16_t mMinor;
    uint16_t mLevel;
    uint16_t mFix;
};
