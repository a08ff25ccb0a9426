/*
 * Carries the text of a failed frame and a time-out mark that post uses to decide on a shutdown.
 * Built from a plain C string, the exception counts as not timed out.
 */
#include "library/communication/qel-messagestreamexception.h"

QEL_MessageStreamException::QEL_MessageStreamException(const QEL_WString& text, bool timedOut)
    : mText(text),
      mTimedOut(timedOut)
{}

QEL_MessageStreamException::QEL_MessageStreamException(const char* pText) : mText(pText), mTimedOut(false) {}

QEL_MessageStreamException::QEL_MessageStreamException(const QEL_MessageStreamException& other) = default;

QEL_MessageStreamException& QEL_MessageStreamException::operator=(const QEL_MessageStreamException& other) = default;

QEL_MessageStreamException::~QEL_MessageStreamException() = default;

QEL_WString QEL_MessageStreamException::getMessage() const
{
    return mText;
}
