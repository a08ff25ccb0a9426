#pragma once

#include <cstdint>

#include "common/messages/numbered/error-reply-message.h"
#include "library/base/qel-wstring.h"

// A numbered restore failed; no deliverable sends it.
//
// Threading: one thread at a time builds, writes or reads a message.
class Restore_Err_Message : public Error_Reply_Message {
public:
    static constexpr int32_t TYPE = 211;

    Restore_Err_Message();
    ~Restore_Err_Message() override;

    // No sender fills it.
    QEL_WString getSecondText() const { return mSecondText; }
    void setSecondText(const QEL_WString& value) { mSecondText = value; }

protected:
    void putTrailing() override;
    void getTrailing() override;

private:
    QEL_WString mSecondText;
};
