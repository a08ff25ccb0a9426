#pragma once

#include <cstdint>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The GLOBAL section of a snapshot profile: the settings of the snapshot-copy
// services that all database instances share, in six keywords:
//
//     PLENK_DIR       directory of the services (default: the program's)
//     PLENKD          host [port 1025..65535] of their daemon
//                     (default: this host, 57328)
//     TRACE           trace classes (default NO)
//     LOG             PLENKD, CLIENT and/or PLENKNAP (default all three)
//     VXC_FIPS_MODE   YES, NO or AUTO (default AUTO)
//     ENFORCE_TLSMAX  YES or NO (default NO); ENFORCE_TLS12 is read as it
//
// The defaults stand in a parent profile that the constructor installs. The
// directory's subdirectories "logs" and "shared" (which holds the services'
// password file) are created owner-only (0700) when the directory is read.
//
// Threading: one thread at a time, as every profile (readers that take
// values in upper case convert the stored values).
class QEL_VexpointProfileGlobal : public QEL_SerializableClass<QEL_VexpointProfileGlobal, QEL_Profile> {
public:
    // Bits of getLogComponents.
    enum LogComponent : int32_t { LOG_PLENKD = 1, LOG_CLIENT = 2, LOG_PLENKNAP = 4 };

    static constexpr const char16_t* kClassName = u"QEL_VexpointProfileGlobal";
    static constexpr int32_t kClassVersion = 1;

    QEL_VexpointProfileGlobal();
    // The profile's copy, the parent cloned.
    QEL_VexpointProfileGlobal(const QEL_VexpointProfileGlobal& other);
    // Only to itself; any other assignment raises QEL_IllegalAccessException
    // VQM9201E.
    QEL_VexpointProfileGlobal& operator=(const QEL_VexpointProfileGlobal& other);
    ~QEL_VexpointProfileGlobal() override;

    QEL_VexpointProfileGlobal* clone() const override { return new QEL_VexpointProfileGlobal(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // PLENK_DIR, PLENKD, ENFORCE_TLSMAX, TRACE for OPTIONAL; LOG,
    // VXC_FIPS_MODE for WRITTEN_WHEN_SET.
    ValueList getPropertyNames(int32_t categories, int32_t tolerant) override;
    // The directory and the daemon address are always written: values that
    // only the defaults hold are stored in the section first.
    void writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset) override;
    // ENFORCE_TLS12 is stored as ENFORCE_TLSMAX.
    void setParameter(const QEL_CString& keyword, const ValueList& values) override;
    // Runs the reader of one of the six keywords; any other passes.
    void validateParameter(const QEL_CString& keyword) override;

    // PLENK_DIR, an absolute path of an existing directory (VQM8332E,
    // VQM8345E); "logs" and "shared" are created in it when missing
    // (QEL_IllegalAccessException VQM8326E when that fails).
    QEL_CString getPlenkDir();
    // "shared/pwd.plenkd" inside getPlenkDir.
    QEL_CString getPlenkPasswordFile();
    // "logs" inside getPlenkDir.
    QEL_CString getLogDir();
    // The second value of PLENKD, "57328" without one. QEL_IllegalAccessException
    // VQM8327E when it is no number, VQM8460X outside 1025..65535, VQM8311E
    // for a third value.
    QEL_CString getPlenkdPort();
    // LogComponent bits; VQM8327E for another word, VQM8309E for none.
    int32_t getLogComponents();
    // The trace-class bits of the words; VQM8327E for an unknown word.
    uint32_t getTraceFlags();
    // YES, NO or AUTO (VQM8330E otherwise).
    QEL_CString getVxcFipsMode();
    // ENFORCE_TLSMAX is YES (VQM8354E for a word other than YES or NO).
    bool isTlsMaxEnforced();

    // The object when it is a GLOBAL section; QEL_IllegalParameterException
    // VQM9206E (its class name and ours) otherwise, VQM9203E for null.
    static QEL_VexpointProfileGlobal* assertClass(QEL_Serializable* object) { return castFrom(object); }
    // Same test; ownership moves to the result (it stays with the argument
    // on failure). Null gives null.
    static QEL_OnlyPointer<QEL_VexpointProfileGlobal> castToVexpointProfileGlobal(
        QEL_OnlyPointer<QEL_Serializable>& object)
    {
        return takeFrom(object);
    }
};
