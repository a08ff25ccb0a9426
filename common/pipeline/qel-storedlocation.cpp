/*
 * Pairs a stored description, unparsed, with its server as a mux key.
 */
#include "common/pipeline/qel-storedlocation.h"

QEL_MuxKey QEL_StoredLocation::muxKey(const QEL_WString& keyText, const QEL_ServerInfo& server)
{
    return QEL_MuxKey(keyText, server);
}
