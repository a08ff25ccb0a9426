#include "library/base/qel-serializableclass.h"

#include "library/base/qel-illegalparameterexception.h"

void QEL_raiseWrongClass(const QEL_Serializable& object, const char16_t* expected, const char* sourceFile, int32_t line)
{
    throw QEL_IllegalParameterException(object.getClassName(), QEL_WString(expected), sourceFile, line);
}
