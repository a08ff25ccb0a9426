#include "common/messages/qel-messagecast.h"

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-stringserialization.h"

void QEL_raiseNullObject(const char* sourceFile, int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(sourceFile), line));
}

QEL_CString QEL_printableText(const QEL_Serializable& object)
{
    QEL_StringSerialization serialization;
    QEL_Serialization::TraceEncryption masking(serialization);
    object.writeObject(serialization);
    return serialization.getString();
}
