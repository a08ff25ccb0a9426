#pragma once

#include <cstdint>

#include "common/messages/numbered/error-reply-message.h"
#include "library/base/qel-wstring.h"

// A class-named backup request failed.
//
// Threading: one thread at a time builds, writes or reads a message.
class Backup_Err_Message : public Error_Reply_Message {
public:
    static constexpr int32_t TYPE = 207;

    Backup_Err_Message();
    ~Backup_Err_Message() override;

    // No sender fills it.
    QEL_WString getSecondText() const { return mSecondText; }
    void setSecondText(const QEL_WString& value) { mSecondText = value; }

protected:
    void putTrailing() override;
    void getTrailing() override;

private:
    QEL_WString mSecondText;
};
