/*
 * Builds and throws the exceptions behind the checked casts of the class template. They stand
 * outside the template, so its instantiations share one copy.
 */
#include "library/base/qel-serializableclass.h"

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"

void QEL_raiseWrongClass(const QEL_Serializable& object, const char16_t* expected, const char* sourceFile, int32_t line)
{
    QEL_raiseWrongClass(object.getClassName(), expected, sourceFile, line);
}

void QEL_raiseWrongClass(const QEL_WString& className, const char16_t* expected, const char* sourceFile, int32_t line)
{
    throw QEL_IllegalParameterException(className, QEL_WString(expected), sourceFile, line);
}

void QEL_raiseNullObject(const char* sourceFile, int32_t line)
{
    // QEL_sourceName interns the bare name, so the pointer put into the message stays valid for
    // the process.
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(sourceFile), line));
}
