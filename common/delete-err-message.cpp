/*
 * Carries the result of a failed delete, an index, four codes and an error text, through a message
 * stream; read() must take the fields in the order in which write() puts them.
 */
#include "common/delete-err-message.h"

Delete_Err_Message::Delete_Err_Message() : mIdx(0), mReturnCode(0), mThirdCode(0), mFourthCode(0), mFifthCode(0)
{
    getHeader().setType(TYPE);
}

Delete_Err_Message::~Delete_Err_Message() = default;

void Delete_Err_Message::write()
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

void Delete_Err_Message::read()
{
    QEL_Message::read();
    mIdx = getInt();
    mReturnCode = getInt();
    mThirdCode = getInt();
    mFourthCode = getInt();
    mFifthCode = getInt();
    mErrorString = getText();
    // One step for each of the two end marks of write().
    step();
    step();
}
