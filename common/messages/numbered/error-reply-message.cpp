/*
 * Writes and reads the body shared by the numbered error replies; the derived class supplies the
 * type number, and both directions must keep the same item order.
 */
#include "common/messages/numbered/error-reply-message.h"

Error_Reply_Message::Error_Reply_Message(int32_t type)
    : mIdx(0),
      mReturnCode(0),
      mThirdCode(0),
      mFourthCode(0),
      mFifthCode(0)
{
    getHeader().setType(type);
}

Error_Reply_Message::~Error_Reply_Message() = default;

void Error_Reply_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    putInt(mReturnCode);
    putInt(mThirdCode);
    putInt(mFourthCode);
    putInt(mFifthCode);
    putText(mErrorString);
    // Runs before the two closings so that the extra items of a subclass still fall inside the
    // section.
    putTrailing();
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Error_Reply_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    mReturnCode = getInt();
    mThirdCode = getInt();
    mFourthCode = getInt();
    mFifthCode = getInt();
    mErrorString = getText();
    getTrailing();
    step();
    step();
}
