#include "common/storage/qel-brevik-exception.h"

#include "common/storage/qel-brevik-session.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaulttrace.h"

namespace QEL_Brevik {

namespace {

QEL_CString describe(uint32_t handle, int16_t rc)
{
    QEL_CString text = MsgText(handle, rc);
    text.append(" (rc=");
    text.append(QEL_CString(std::to_string(rc).c_str()));
    text.append(").");
    return text;
}

}  // namespace

Exception::Exception(const QEL_CString& explanation, int16_t rc)
    : QEL_Exception(QEL_MsgString(-1, QEL_WString(explanation), nullptr)),
      mHandle(0),
      mRc(rc),
      mWhat(explanation)
{
    traceText();
}

Exception::Exception(uint32_t handle, int16_t rc)
    : QEL_Exception(QEL_MsgString(-1, QEL_WString(describe(handle, rc)), nullptr)),
      mHandle(handle),
      mRc(rc),
      mWhat(getMsgString().toAscii())
{
    traceText();
}

Exception::Exception(const Exception& other) = default;

Exception& Exception::operator=(const Exception& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

Exception::~Exception() = default;

Exception* Exception::clone() const
{
    return new Exception(*this);
}

bool Exception::isInstanceOf(const QEL_WString& className) const
{
    return className == QEL_WString(u"QEL_Brevik::Exception") || QEL_Exception::isInstanceOf(className);
}

void Exception::raise() const
{
    throw Exception(*this);
}

void Exception::traceText() const
{
    QEL_TRACE(ZARN_MIN, "QEL_Brevik::Exception(rc=" << mRc << "): " << mWhat.data());
}

}  // namespace QEL_Brevik
