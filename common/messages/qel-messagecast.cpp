/*
 * Renders an object as text by having it write itself into a string serialization.
 */
#include "common/messages/qel-messagecast.h"

#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-stringserialization.h"

QEL_CString QEL_printableText(const QEL_Serializable& object)
{
    QEL_StringSerialization serialization;
    // Must come before writeObject, so that masking is in force when the first field is written.
    QEL_Serialization::TraceEncryption masking(serialization);
    object.writeObject(serialization);
    return serialization.getString();
}
