#include "common/storage/objectname.h"

#include <algorithm>
#include <cstring>

#include "library/thread/qel-defaulttrace.h"

namespace {

void putText(char* pField, size_t maximum, const QEL_CString& text)
{
    const size_t length = std::min(text.length(), maximum);
    std::memcpy(pField, text.data(), length);
    pField[length] = '\0';
}

}  // namespace

QEL_OnlyPointer<brvObjName> new_object_name(const QEL_CString& filespace, const QEL_WString& highLevel,
                                            const QEL_WString& lowLevel, uint8_t objectType)
{
    QEL_OnlyPointer<brvObjName> name(new brvObjName);
    std::memset(name.get(), 0, sizeof(brvObjName));
    putText(name->fs, BRV_FSNAME_MAX, filespace);
    putText(name->hl, BRV_HLNAME_MAX, highLevel.toAscii());
    putText(name->ll, BRV_LLNAME_MAX, lowLevel.toAscii());
    name->objType = objectType;
    QEL_TRACE(ZARN_MAX, objectNameText(*name).data());
    return name;
}

QEL_CString objectNameText(const brvObjName& name)
{
    QEL_CString text("[brvObjName fs=`");
    text.append(name.fs);
    text.append("', hl=`");
    text.append(name.hl);
    text.append("', ll=`");
    text.append(name.ll);
    text.append("']");
    return text;
}
