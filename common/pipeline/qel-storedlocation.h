#pragma once

#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "library/base/qel-wstring.h"

// A location of a stored object as an inquiry reports it: a mux key whose
// key text is the description the server stores, as it stands, with the
// server that holds it. The text is taken as it stands; the key's readers
// alone take it apart.
//
// Threading: none of its own; a value is built on the caller's thread.
class QEL_StoredLocation {
public:
    // Without restore info; the caller attaches one when it has it.
    static QEL_MuxKey muxKey(const QEL_WString& keyText, const QEL_ServerInfo& server);
};
