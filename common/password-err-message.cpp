/*
 * Sends and receives an error report as five integers and a text, after the part that QEL_Message
 * handles itself; read must take the fields in the order in which write puts them.
 */
#include "common/password-err-message.h"

Password_Err_Message::Password_Err_Message() : mIdx(0), mReturnCode(0), mThirdCode(0), mFourthCode(0), mFifthCode(0)
{
    getHeader().setType(TYPE);
}

Password_Err_Message::~Password_Err_Message() = default;

void Password_Err_Message::write()
{
    openSection();
    QEL_Message::write();
    putInt(mIdx);
    putInt(mReturnCode);
    putInt(mThirdCode);
    putInt(mFourthCode);
    putInt(mFifthCode);
    putText(mErrorString);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void Password_Err_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    mReturnCode = getInt();
    mThirdCode = getInt();
    mFourthCode = getInt();
    mFifthCode = getInt();
    mErrorString = getText();
    // Two steps answer the two end manipulators at the close of write.
    step();
    step();
}
