#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/util/qel-struct64.h"

namespace QEL_Brevik {
class Session;
}

// A file space on the storage server: its name, type and info text. Every
// caller uses the type "VORNV3" and the info "rr".
//
// Threading: a value object; one thread at a time. Registering and updating
// use the session's API handle, so they follow the session's rule of one
// user at a time.
class Filespace {
public:
    Filespace(const QEL_CString& name, const QEL_CString& type, const QEL_CString& info);

    const QEL_CString& name() const { return mName; }
    const QEL_CString& type() const { return mType; }
    const QEL_CString& info() const { return mInfo; }

    // brvRegisterFS on the session's server; an already registered file
    // space (2062) answers 0, any other code is returned as it is.
    int16_t register_in(QEL_Brevik::Session& session) const;
    // brvUpdateFS with the action; a non-zero protect size is stored and adds
    // the protect-size bit (0x200000) to the action.
    int16_t update(QEL_Brevik::Session& session, uint32_t action, dsStruct64_t protectSize) const;

    // "Filespace[name=`<name>',type=`<type>',info=`<info>']".
    QEL_CString toString() const;

private:
    QEL_CString mName;
    QEL_CString mType;
    QEL_CString mInfo;
};
