#pragma once

#include <cstdint>

#include "library/base/qel-wstring.h"
#include "library/communication/qel-message.h"

// A password change succeeded: the new node password and the server it
// belongs to.
//
// The new node password is a secret: printText shows it as "***", and no other
// form of the message may be traced or logged.
//
// Threading: one thread at a time builds, writes or reads a message.
class Password_OK_Message : public QEL_Message {
public:
    static constexpr int32_t TYPE = 235;

    Password_OK_Message();
    ~Password_OK_Message() override;

    using QEL_MessageBlock::write;
    void write() override;
    void read() override;

    // The new node password.
    QEL_WString getNewPassword() const { return mNewPassword; }
    void setNewPassword(const QEL_WString& value) { mNewPassword = value; }
    // The storage server name.
    QEL_WString getBrevikserver() const { return mBrevikserver; }
    void setBrevikserver(const QEL_WString& value) { mBrevikserver = value; }

    // The message text with the secret shown as "***".
    QEL_WString printText() const;

private:
    QEL_WString mNewPassword;
    QEL_WString mBrevikserver;
};
